// Shared steps of the image fuzz targets: start-up of the image libraries and the road every
// picture of a show takes (the loader registry by file name, then the mip levels a slide asks
// for, at any announced size for the decoders that reduce while they read).
#pragma once

#include <climits>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imagefiles/ImageFiles.h"
#include "imagefiles/SysJpegLoader.h"
#include "imaging/Imaging.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvImage.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {

// The picture modules, and the picture targets' memory ceilings: a picture's cost follows the
// level asked for, never the size its file announces.
inline void SetUpImageLibraries() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  SetMemoryCeilings(PictureAllocationCeilingMb, PictureResidentCeilingMb);
}

// Pictures are decoded at most this large. A decoder that reduces rows while it reads them is
// fed at any announced size and asked for the level a slide would draw such a picture at (its
// work is then its data's rows plus this many pixels); a full-size decode above it is not run:
// its cost is the format's (a run-length BMP may end at once and still be a 200-megapixel
// picture), not a fault, and would drown the search in timeouts. The readers' size limits and
// their refusal of missing data are held by the tests.
inline constexpr int64_t MaxFuzzPixels = int64_t(1) << 20;

inline bool TooLargeToDecode(int64_t Width, int64_t Height) {
  const int64_t W = Width < 0 ? -Width : Width, H = Height < 0 ? -Height : Height;
  return W > 0 && H > 0 && W > MaxFuzzPixels / H;
}

// A picture larger than MaxFuzzPixels is asked for at the level a slide shows it at when that is
// at most this large: its decode then costs its data's rows and a level of this size.
inline constexpr int64_t MaxFuzzLevelPixels = int64_t(1) << 16;

// The level asked for: 0 within MaxFuzzPixels, else the level of at most MaxFuzzLevelPixels.
inline int32_t FuzzLevel(int64_t Width, int64_t Height) {
  const int64_t W = Width < 0 ? -Width : Width, H = Height < 0 ? -Height : Height;
  if (W <= 0 || H <= 0 || W > INT32_MAX || H > INT32_MAX || !TooLargeToDecode(W, H)) return 0;
  return LevelForArea({int32_t(W), int32_t(H)}, MaxFuzzLevelPixels);
}

inline RefPtr<TStream> StreamOfInput(const uint8_t* Data, size_t Size) {
  return New<TStringStream>(std::string(reinterpret_cast<const char*>(Data), Size));
}

// Stores whose levels are decoded at their own size: any announced size is fed to them. (A
// reducing store that decoded its picture whole when it was opened halves from that instead.)
inline bool ReducesWhileReading(TBitmapStore* Store) {
  if (auto* R = dynamic_cast<TReducingBitmapStore*>(Store)) return R->Decoded == nullptr;
  return dynamic_cast<TJpegBitmapStore*>(Store) != nullptr;
}

// The picture opened by name through the loader registry, as a show's image cache does; then
// the levels a slide may ask for, from the coarsest of Levels down to FuzzLevel (each decoded
// straight at its size where the decoder
// reduces while it reads, or scales as JPEG does), and the mip level built from that one by
// halving. A level that raises leaves the others to try.
inline void LoadThroughRegistry(const uint8_t* Data, size_t Size, const std::u16string& Name, int32_t Levels = 1) {
  RefPtr<TStream> S = StreamOfInput(Data, Size);
  RefPtr<TBitmapStore> Store = CreateBitmapStore(S.Get(), Name, TStoreHook{});
  if (Store == nullptr) return;
  const int32_t W = Store->Params.Width, H = Store->Params.Height;
  if (TooLargeToDecode(W, H) && !ReducesWhileReading(Store.Get())) return;
  const int32_t First = FuzzLevel(W, H);
  for (int32_t Level = First + Levels - 1; Level >= First - 1; --Level) {
    // Last, the level below the first: halved from it.
    const int32_t Asked = Level < First ? First + Levels : Level;
    try {
      Store->GetBitmap(Asked, nullptr, nullptr);
    } catch (const Exception&) {
    }
  }
}

}  // namespace app::fuzz
