// Decoded show pictures shared by (upper-case file name, file source), with a placeholder for
// missing or undecodable media.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "imaging/kvImage.h"
#include "show/kvQorFileAccessor2.h"

namespace app {

class TImageHandle : public TRefObject {
  using inherited = TRefObject;

public:
  std::recursive_mutex Lock;
  std::u16string Key;  // the cache list it belongs to
  RefPtr<TBitmapStore> Store;
  bool Loaded = false;
  int32_t SourceId = 0;

protected:
  void Dispose() override;
};

namespace kvQorFileAccessor2 {
// An image over a shared handle's store.
class TQorImage : public TImage {
  using inherited = TImage;

public:
  RefPtr<TImageHandle> Handle;
  explicit TQorImage(RefPtr<TImageHandle> AHandle);
  RefPtr<TImage> Clone() override;

protected:
  void Dispose() override;
};
}  // namespace kvQorFileAccessor2

// How many pictures one picture may be made of in a chain, itself included: a generated picture
// whose sources are fetched by name ("Mask: ", "Shadow: ", button faces) while it is made, their
// own sources, and so on. A longer chain (show data may nest names without end, or lead back to
// a name being made) gives no picture for any name in it, and one log line.
inline constexpr int32_t MaxPictureNameNesting = 8;

RefPtr<kvQorFileAccessor2::TQorImage> GetImageHandle(TFileSource* Source, const std::u16string& Name);
RefPtr<kvQorFileAccessor2::TQorImage> AccessorGetImage(TFileAccessor* Accessor, const std::u16string& Name);
// The placeholder picture: two lines (" Image not found ", " Image load error: ", " Video not
// found " or " Video load error: ", and the last component of the file name) drawn in the default
// font at half its size, light grey on dark grey; its name holds the two lines. Where no vector
// text can be made it is a dark grey block of 256 x 64.
RefPtr<TImage> CreateMissingMediaImage(const std::u16string& FileName, bool IsLoadError, bool IsVideo);
int32_t LiveImageHandles();

}  // namespace app
