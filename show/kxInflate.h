// The unpack method "Inflate": raw deflate read through the foundation's inflater with a seek
// that restarts. Its source position is its own (see kvUnpackMethod).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/kxZLib.h"
#include "show/kvUnpackMethod.h"

namespace app::kxInflate {

inline constexpr int32_t InflateBufferSize = 1048576;

class TInflateStream : public TUnpackStream {
  using inherited = TUnpackStream;

public:
  int64_t Position = 0;  // bytes produced so far
  // The source (not owned), its position at creation and the 1 MiB input buffer.
  TSourceInflateInput Input;
  static const TUnpackStreamClass Class;

  TInflateStream(TStream* ASource, int64_t ASize);
  const TUnpackStreamClass& ClassType() const override { return Class; }
  int64_t GetPosition() override { return Position; }
  void SetPosition(int64_t P) override;
  // Fewer bytes than asked only at the end of the data; data cut short raises
  // EZDataTruncatedError with zlib's text "buffer error".
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;

protected:
  void Dispose() override;

private:
  std::unique_ptr<TInflateCore> FCore;
};

}  // namespace app::kxInflate

namespace app {
void Initialize_kxInflate();
}
