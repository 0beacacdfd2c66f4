// The frame source of video files: a clip of a slide asks it for frames by index or by time and
// gets them as planes or as a bitmap. It wraps one FFmpeg video decoder and decides whether the
// clip decodes on the GPU (at most ten clips at once, and only demanding ones keep their slot),
// how many decoder threads it gets, which filter graph (denoise, stabilization or the show's own
// description) the decoder is given, and whether a frame is reached by decoding on or by seeking.
//
// The named filter presets come from "videofilters.ini" in the program's folder, read again by
// every new source. The graphs need avfilter, which the loader does not load by default: without
// it the description is built and the clip plays unfiltered.
//
// No frame of more than the whole-picture area (MaxWholePictureArea) is decoded, when the streams
// are learnt as when the clip plays: a file announcing more gives no source. Frames are copied
// into the planes at the source's level, FFmpeg's own decoded frame being the only one of the
// clip's size.
//
// A source is used by one thread at a time; the hardware slots and the table of transform files
// are shared and guarded.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvIni.h"
#include "foundation/kvStream.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/kvVideoSource.h"

namespace app {

// The extensions of the video files this source takes.
inline constexpr std::u16string_view FFMpegVideoFileTypes =
    u"avi mpg mpeg mpe mp2 mov mp4 m4v mkv divx xvid 3gp wmv flv rm ram rmvb mts m2ts m2v m2t f4v webm ts";

// The matrix (TVideoParams.ColorMatrix) of a stream of colour space ColorSpace (FFmpeg's
// AVColorSpace) and Height lines: BT.2020 and BT.601 (SMPTE 170M, BT.470BG) as tagged; untagged
// streams below 720 lines are BT.601, as every player takes them; anything else BT.709.
uint8_t VideoMatrixOf(int32_t ColorSpace, int32_t Height);

class TVideoSource2 : public TFrameSource {
  using inherited = TFrameSource;

public:
  static constexpr int32_t MaxHardwareSlots = 10;
  static constexpr double FrameSpanMs = 33.333333333333336;

  std::u16string FileName;
  RefPtr<TStream> Stream;
  int64_t StreamStart = 0;
  RefPtr<TIniFile> Presets;
  bool UseHardware = false;  // holds a hardware slot
  bool HasPicture = false;
  bool Stabilize = false;
  std::u16string Filter;
  bool Denoise = false;
  int32_t StabilizationMode = 0, DenoiseMode = 0, Zoom = 0;
  bool MultiThreaded = false;
  int32_t FailureCount = 0;
  RefPtr<TFFMpegVideo> Decoder;  // null when the file did not open
  double FrameDurationUs = 0, FramesPerUs = 0;
  int32_t DecodedFrame = -1;
  int32_t LastFrame = 0;
  RefPtr<TFFVideoFormatConvertor> PlaneConvertor, BitmapConvertor, RGBAConvertor;

  // Takes the stream; Decoder stays null when no picture could be decoded from it (on the GPU
  // and then in software).
  TVideoSource2(RefPtr<TStream> AStream, const std::u16string& AFileName, const TVideoExtParams& Params);

  bool SeekTime(double Ms, TFrameInfo& Info) override;
  bool NextFrame(TFrameInfo& Info) override;
  bool CopyFrameToImage(TYUVImage* Image) override;
  bool CopyFrameToBitmap(TBitmap* Bitmap) override;
  std::u16string GetPixelFormatName() override;
  bool IsHardwareDecoded() override { return UseHardware; }
  bool GoToFrame(int32_t Index) override;
  // FFmpeg's frame is scaled to the level's size as it is copied (each field of an interlaced
  // frame on its own): a texel spans the picture's size over the level's.
  TFloatPoint LevelScale() override;

  // Decoder threads for a codec: the processor count for the codecs that decode in slices well
  // when MultiThreaded, else 1; 8 processors give 6.
  static int32_t ThreadCountFor(int32_t CodecId, bool MultiThreaded, int32_t Processors);
  // A path inside a filter description: ":" as two backslashes and ":", "\" as four.
  static std::u16string EscapeFilterPath(const std::u16string& Path);
  // The path kept for the transform file of a video (by its name without folder); the file
  // itself is only read when something else put it there.
  static std::u16string TransformFileName(const std::u16string& FileName);
  // The hardware slots in use.
  static int32_t HardwareSlotsInUse();

protected:
  void Dispose() override;

private:
  bool Open();
  std::u16string BuildFilterDescription();
  void FillParams();
  void FillInfo(TFrameInfo& Info) const;
  int32_t FrameIndexOfDecoded() const;
  bool SeekToFrame(int32_t& Index);
  void GiveSlotBack();
  void ReopenInSoftware();
};

RefPtr<TFrameSource> FFMpegFrameSourceHook(RefPtr<TStream> Stream, const std::u16string& FileName,
                                          const TVideoExtParams& Params);
bool FFMpegFrameSourceExtension(const std::u16string& FileName);

// Puts the factory and the extension predicate in front of the ones installed before.
void Initialize_FFMpegVideoSource2();
void Finalize_FFMpegVideoSource2();

}  // namespace app
