// Pictures the program has no decoder of its own for (TIFF, WebP) opened through FFmpeg: the
// first video frame of the file becomes the picture. Program start registers the loader for
// its extensions after every other loader, so it is the last one tried for them. FFmpeg decodes
// only whole frames: a picture beyond the whole-picture area (MaxWholePictureArea) is not decoded
// at all, and of a larger one than what is decoded when opened (EagerDecodeArea) the store keeps
// the first level within that area, reduced as the frame is converted, and the file, from which
// a finer level is decoded again when one is asked for.
#pragma once

#include <span>
#include <string>

#include "foundation/kvStream.h"
#include "imaging/kvImage.h"

namespace app {

// The still-image extensions the program decodes through FFmpeg, registered at start-up.
inline constexpr char16_t FFmpegStillImageWords[] = u"tif tiff webp";

// Registers LoadFFmpegStillStore for the extensions (FFmpegStillImageWords at start-up).
void RegisterFFmpegImageTypes(std::span<const std::u16string> Extensions);

// A store over the decoded first frame, or null with the stream where it was: when the
// libraries cannot be loaded, FFmpeg cannot open the file or decode a frame of some size within
// the whole-picture area, or the frame cannot be converted.
RefPtr<TBitmapStore> LoadFFmpegStillStore(RefPtr<TStream> Stream, const std::u16string& FileName, const TStoreHook& Hook);

}  // namespace app
