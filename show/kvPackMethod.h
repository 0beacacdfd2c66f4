// Named pack methods: write-only streams that turn data into its stored form, and their registry.
// Each stream keeps its own position in its target and places the target there under the
// target's lock for every write.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"

namespace app {

class EPackError : public TCommonException {
  using TCommonException::TCommonException;
};

class TPackStream;
using TPackStreamClass = MetaClass<TPackStream, TStream*, int64_t>;
using TPackProgress = Method<void(TStream* Sender)>;

class TPackStream : public TStream {
  using inherited = TStream;

public:
  TPackProgress OnProgress;
  static const TPackStreamClass Class;

  TPackStream(TStream* Target, int64_t Size);
  virtual const TPackStreamClass& ClassType() const { return Class; }
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;

protected:
  void DoChunk();
};

class TStoreStream : public TPackStream {
  using inherited = TPackStream;

public:
  TStream* Target = nullptr;  // not owned
  int64_t Position = 0;
  int64_t Start = 0;
  int64_t Size = 0;
  static const TPackStreamClass Class;

  TStoreStream(TStream* ATarget, int64_t ASize);
  const TPackStreamClass& ClassType() const override { return Class; }
  int64_t GetPosition() override { return Position; }
  void SetPosition(int64_t P) override { Position = P; }
  int64_t GetSize() override { return Size; }
  void SetSize(int64_t N) override { Size = N; }
  int32_t Write(const void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;
};

void RegisterPackMethod(const std::u16string& Name, const TPackStreamClass* PackStreamClass);
// The class registered under Name (without case), or nil.
const TPackStreamClass* FindPackMethod(const std::u16string& Name);
int32_t PackMethodCount();

void Initialize_kvPackMethod();

}  // namespace app
