// The unpack method "Inflate": raw deflate read through zlib with a seek that restarts. Its
// source position is its own (see kvUnpackMethod).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kxZLib.h"
#include "show/kvUnpackMethod.h"

namespace app::kxInflate {

inline constexpr int32_t InflateBufferSize = 1048576;

class TInflateStream : public TUnpackStream {
  using inherited = TUnpackStream;

public:
  TStream* Source = nullptr;  // not owned
  int64_t Position = 0;       // bytes produced so far
  int64_t Start = 0;
  int64_t SourceRead = 0;     // bytes taken from the source so far
  bool Ended = false;
  std::vector<uint8_t> Buffer;
  z_stream ZState{};
  static const TUnpackStreamClass Class;

  TInflateStream(TStream* ASource, int64_t ASize);
  const TUnpackStreamClass& ClassType() const override { return Class; }
  int64_t GetPosition() override { return Position; }
  void SetPosition(int64_t P) override;
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;

protected:
  void Dispose() override;

private:
  bool FInitialized = false;
};

}  // namespace app::kxInflate

namespace app {
void Initialize_kxInflate();
}
