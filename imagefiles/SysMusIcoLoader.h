// Pictures for sound files: a page with a musical note and, at its foot, the file's extension
// in capitals ("MP3"). No audio data is read. One store per extension is shared by every request
// for it while any image refers to it.
#pragma once

#include <string>

#include "foundation/kvStream.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"

namespace app {

inline constexpr int32_t AudioPreviewSize = 256;
// The extension line: 50 pixels high, ending 21 pixels above the picture's foot.
inline constexpr int32_t AudioPreviewTextHeight = 50;
inline constexpr int32_t AudioPreviewTextBottomMargin = 21;

class TMusIcoStore : public TSysBitmapStore {
  using inherited = TSysBitmapStore;

public:
  int32_t Slot = -1;            // its place in the shared table
  RefPtr<TDirectBitmap> Icon;   // the shared artwork, never changed
  RefPtr<TBitmap> Picture;      // the artwork with the extension, made on the first request

  TMusIcoStore(const std::u16string& Name, int32_t ASlot, RefPtr<TDirectBitmap> AIcon, const TStoreHook& Hook);

  void LoadLevel(TMipLevel& Rec, int32_t Level) override;

protected:
  void Dispose() override;

private:
  void BuildPicture();
};

// The preview picture of a sound file, or null.
RefPtr<TImage> LoadAudioPreviewImage(const std::u16string& FileName);
// The loader of "mp3 wma ogg wav m4a flac" and ".audiopreview"; it never refuses.
RefPtr<TBitmapStore> LoadAudioPreviewStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                           const TStoreHook& Hook);
// The artwork without text: a white page with a folded corner and a blue eighth note.
RefPtr<TDirectBitmap> DrawAudioPreviewIcon();

void Initialize_SysMusIcoLoader();
void Finalize_SysMusIcoLoader();

}  // namespace app
