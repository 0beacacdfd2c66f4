// Named unpack methods: read-only streams that turn stored data back into its content, and
// their registry. Each stream keeps its own position in its source and places the source there
// under the source's lock for every read, so several can share one source.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"

namespace app {

class EUnpackError : public TCommonException {
  using TCommonException::TCommonException;
};

class TUnpackStream;
using TUnpackStreamClass = MetaClass<TUnpackStream, TStream*, int64_t>;
using TUnpackProgress = Method<void(TStream* Sender)>;

class TUnpackStream : public TStream {
  using inherited = TStream;

public:
  int64_t Size = 0;
  TUnpackProgress OnProgress;
  static const TUnpackStreamClass Class;

  TUnpackStream(TStream* Source, int64_t ASize);
  virtual const TUnpackStreamClass& ClassType() const { return Class; }
  int64_t GetSize() override { return Size; }
  void SetSize(int64_t) override {}
  int32_t Write(const void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;

protected:
  void DoChunk();
};

class TRestoreStream : public TUnpackStream {
  using inherited = TUnpackStream;

public:
  TStream* Source = nullptr;  // not owned
  int64_t Position = 0;
  int64_t Start = 0;
  static const TUnpackStreamClass Class;

  TRestoreStream(TStream* ASource, int64_t ASize);
  const TUnpackStreamClass& ClassType() const override { return Class; }
  int64_t GetPosition() override { return Position; }
  void SetPosition(int64_t P) override { Position = P; }
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;
};

// Holds one unpack-stream class in the registry.
class TUnpackClassWrapper {
public:
  const TUnpackStreamClass* StreamClass = nullptr;
};

void RegisterUnpackMethod(const std::u16string& Name, const TUnpackStreamClass* UnpackStreamClass);
// The class registered under Name (without case), or nil.
const TUnpackStreamClass* FindUnpackMethod(const std::u16string& Name);
int32_t UnpackMethodCount();

void Initialize_kvUnpackMethod();

}  // namespace app
