// Pictures the program has no decoder of its own for (TIFF, WebP) opened through FFmpeg: the
// first video frame of the file becomes the picture. Program start registers the loader for
// its extensions after every other loader, so it is the last one tried for them. FFmpeg decodes
// only whole frames, into a frame of the size the header announces before any data is read: a
// picture beyond what its file can hold (StillFrameArea) is not decoded at all, and of a larger
// one than what is decoded when opened (EagerDecodeArea) the store keeps the first level within
// that area, reduced as the frame is converted, and the file, from which a finer level is decoded
// again when one is asked for.
#pragma once

#include <span>
#include <string>

#include "foundation/kvStream.h"
#include "imaging/kvImage.h"

namespace app {

// Any still file may announce a picture of this many pixels and have it decoded, however few its
// bytes; a larger one as many as StillPixelsPerByte for each byte of the file. A photograph in the
// best compressed of these formats takes about a bit a pixel (8 pixels a byte), a drawing of flat
// colours less (ffmpeg's test pattern of 8000 x 8000 as a lossy WebP: 77 pixels a byte), and 256
// leaves room; a file of a few hundred bytes announcing a gigapixel holds none of it.
// MaxWholePictureArea bounds both.
extern int64_t StillAreaOfAnyFile;
inline constexpr int64_t StillPixelsPerByte = 256;

// The most pixels a still of FileBytes bytes is decoded at.
int64_t StillFrameArea(int64_t FileBytes);

// The still-image extensions the program decodes through FFmpeg, registered at start-up.
inline constexpr char16_t FFmpegStillImageWords[] = u"tif tiff webp";

// Registers LoadFFmpegStillStore for the extensions (FFmpegStillImageWords at start-up).
void RegisterFFmpegImageTypes(std::span<const std::u16string> Extensions);

// A store over the decoded first frame, or null with the stream where it was: when the
// libraries cannot be loaded, FFmpeg cannot open the file or decode a frame of some size within
// the area the file can hold (StillFrameArea), or the frame cannot be converted.
RefPtr<TBitmapStore> LoadFFmpegStillStore(RefPtr<TStream> Stream, const std::u16string& FileName, const TStoreHook& Hook);

}  // namespace app
