// Shared steps of the image fuzz targets: start-up of the image libraries and the road every
// picture of a show takes (the loader registry by file name, then each mip level a slide asks for).
#pragma once

#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "imaging/kvImage.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {

inline void SetUpImageLibraries() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
}

// Pictures above this many pixels are not decoded. Their cost is the format's (a run-length BMP
// may end at once and still be a 200-megapixel picture; decoding it under the sanitizers takes
// a minute), not a fault, and would drown the search in timeouts; the readers' size limits and
// their refusal of missing data are held by the tests. Image fuzzers commonly cap so.
inline constexpr int64_t MaxFuzzPixels = int64_t(1) << 20;

inline bool TooLargeToDecode(int64_t Width, int64_t Height) {
  const int64_t W = Width < 0 ? -Width : Width, H = Height < 0 ? -Height : Height;
  return W > 0 && H > 0 && W > MaxFuzzPixels / H;
}

inline RefPtr<TStream> StreamOfInput(const uint8_t* Data, size_t Size) {
  return New<TStringStream>(std::string(reinterpret_cast<const char*>(Data), Size));
}

// The picture opened by name through the loader registry, as a show's image cache does, and its
// levels decoded from the smallest (Levels - 1) to the full size. Only the JPEG decoder makes
// smaller levels itself; the others' come from the common halving, which is no parser and would
// take most of the time. A level that raises leaves the others to try.
inline void LoadThroughRegistry(const uint8_t* Data, size_t Size, const std::u16string& Name, int32_t Levels = 1) {
  RefPtr<TStream> S = StreamOfInput(Data, Size);
  RefPtr<TBitmapStore> Store = CreateBitmapStore(S.Get(), Name, TStoreHook{});
  if (Store == nullptr || TooLargeToDecode(Store->Params.Width, Store->Params.Height)) return;
  for (int32_t Level = Levels - 1; Level >= 0; --Level) {
    try {
      Store->GetBitmap(Level, nullptr, nullptr);
    } catch (const Exception&) {
    }
  }
}

}  // namespace app::fuzz
