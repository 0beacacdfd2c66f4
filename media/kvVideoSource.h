// What every moving picture of a show is read from: the description of a clip (TVideoParams),
// the frame a read produced (TFrameInfo), the abstract source (TVideoSource) and its
// frame-indexed refinement (TFrameSource) that every decoder implements, the image base into
// which sources decode (TYUVImage), and the replaceable factory that turns a file into a frame
// source. Sources speak milliseconds.
//
// A frame source is used by one thread at a time: the frame extractor's worker while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kvLists.h"
#include "foundation/kvMonitors.h"
#include "foundation/kvStream.h"
#include "imaging/kvBitmap.h"

namespace app {

// The YUV matrices of TVideoParams.ColorMatrix and TVideoDrawParams.Matrix; any other value
// is BT.709.
inline constexpr uint8_t vm_BT709 = 0;
inline constexpr uint8_t vm_BT2020 = 1;
inline constexpr uint8_t vm_BT601 = 2;

struct TVideoParams {
  int32_t Width = 0, Height = 0;  // picture size in pixels
  uint8_t AspectCode = 0;         // 2 for 16:9, 1 for 4:3, 0 otherwise
  uint8_t Interlaced = 0;
  uint8_t TopFieldFirst = 0;
  double FrameRate = 0;  // frames per second; 0 when the clip has no rate
  int32_t RateNum = 0, RateDen = 0;
  uint8_t IsRGB = 0;        // frames arrive as 32-bit RGBA rather than as YUV planes
  uint8_t ColorMatrix = 0;  // the YUV matrix: vm_BT709, vm_BT2020 or vm_BT601
  uint8_t TenBit = 0;       // the decoded planes have more than 8 bits
  int32_t AnimationMs = 0;  // total of an animation's frame delays; 0 for video files
  int32_t FrameCount = 0;
  std::u16string CodecName;  // short codec or file-type name
  int32_t Rotation = 0;      // degrees
};

struct TFrameInfo {
  int32_t Index = 0;
  double StartMs = 0;
  double EndMs = 0;
  uint8_t IsLast = 0;  // the frame reaches the end of the clip
};

// The per-request options of the frame-source factory; the FFmpeg video source is their reader.
struct TVideoExtParams {
  uint8_t UseHardware = 0;    // hardware decoding wanted
  uint8_t MultiThreaded = 0;  // decoder threads may follow the processor count
  std::u16string Filter;      // an FFmpeg filter-graph description used as it stands; empty for none
  uint8_t Stabilize = 0;
  uint8_t Denoise = 0;
  int32_t StabilizationMode = 0;  // 1 strong, 2 tripod, any other value medium
  int32_t DenoiseMode = 0;        // 1 strong, any other value medium
  int32_t Zoom = 0;               // passed to the stabilization filter
};

// Plane indexes of TYUVImage.
inline constexpr int32_t YUVPlaneY = 0;
inline constexpr int32_t YUVPlaneU = 1;
inline constexpr int32_t YUVPlaneV = 2;
inline constexpr int32_t YUVPlanePacked = 3;
inline constexpr int32_t YUVPlaneRGBA = 4;

// A decoded picture as planes that a decoder fills through locks. It carries its own monitor, so
// that a decoder thread writing planes and the UI thread preparing or releasing them exclude
// each other.
class TYUVImage : public TMonitor {
  using inherited = TMonitor;

public:
  int32_t Width = 0, Height = 0;
  uint8_t IsRGB = 0;     // one RGBA plane (index 4) instead of Y, U and V
  uint8_t IsPacked = 0;  // one packed plane (index 3) instead of Y, U and V
  // Set when the planes' device memory went away (the device was lost): the picture must be
  // decoded again. Written by the UI thread, read by the decoder's.
  std::atomic<uint8_t> ContentLost{0};

  TYUVImage(int32_t AWidth, int32_t AHeight) : Width(AWidth), Height(AHeight) {}

  // A bitmap over plane Index for the decoder to write, or null (no such plane, no device).
  virtual RefPtr<TBitmap> LockPlane(int32_t Index) = 0;
  // Hands back what LockPlane gave; true when the plane was updated from it.
  virtual bool UnlockPlane(int32_t Index, RefPtr<TBitmap> Bitmap) = 0;
  // Makes the planes' device objects ready for drawing.
  virtual void PrepareTextures() = 0;
};

class TVideoSource : public TRefObject {
  using inherited = TRefObject;

public:
  TVideoParams Params;
  // The level frames are made and kept at: each side of the picture halved Level times, rounded
  // up (0: the picture's own size). Set by the thread that decodes, before it decodes.
  int32_t Level = 0;

  // Asks for frames at ALevel and answers the level they are made at: the base keeps two pixels
  // on each side (so that chroma planes of half the size keep one); a source may keep its frames
  // coarser where the picture could not be held finer. Frames read afterwards are of LevelSize.
  virtual int32_t SetLevel(int32_t ALevel);
  TBitmapSize LevelSize() const;
  // Texels of a frame per pixel of the picture, across and down (1 / 2^Level for frames that are
  // box reductions on the picture's grid).
  virtual TFloatPoint LevelScale();

  // Positions the source at Ms and decodes the frame there.
  virtual bool SeekTime(double Ms, TFrameInfo& Info);
  // Decodes the frame after the current one.
  virtual bool NextFrame(TFrameInfo& Info) = 0;
  // The weight of the next frame at TimeMs inside the frame StartMs .. EndMs: 0 outside it.
  virtual double GetBlendFactor(double StartMs, double EndMs, double TimeMs);
  // The current picture into the image's planes, or into a 24-bit bitmap.
  virtual bool CopyFrameToImage(TYUVImage* Image) = 0;
  virtual bool CopyFrameToBitmap(TBitmap* Bitmap) = 0;
  virtual std::u16string GetPixelFormatName();
  virtual bool IsHardwareDecoded() { return false; }

  // FrameCount x 1000 / FrameRate; 0 for a clip without a positive frame rate.
  static double GetDuration(const TVideoParams& Params);
};

// A source addressed by frame index: times follow from the frame rate, and seeking and stepping
// go through GoToFrame.
class TFrameSource : public TVideoSource {
  using inherited = TVideoSource;

public:
  RefPtr<TList> FrameList;  // for subclasses; its items are released with the source
  double FrameDurationMs = 0;  // 1000 / FrameRate, computed on first use
  int32_t CurrentFrame = 0;

  TFrameSource() : FrameList(New<TList>()) {}

  // Seeks to the frame holding Ms, then NextFrame.
  bool SeekTime(double Ms, TFrameInfo& Info) override;
  // GetFrameInfo of CurrentFrame, which then moves on by one.
  bool NextFrame(TFrameInfo& Info) override;

  // The start of frame Index in ms (0 without a positive frame rate); IsLast tells whether the
  // frame reaches the end of the clip.
  virtual double GetFrameTime(int32_t Index, bool& IsLast);
  // Makes frame Index the current decoded picture.
  virtual bool GoToFrame(int32_t Index) = 0;
  // The frame holding Ms (truncated; not clamped to the clip).
  virtual int64_t TimeToFrame(double Ms);
  // Info of frame Index (without a positive frame rate every frame spans 0 .. 0 and is the
  // last), and GoToFrame(Index).
  virtual bool GetFrameInfo(int32_t Index, TFrameInfo& Info);

protected:
  void Dispose() override;

private:
  double GetFrameDurationMs();
};

// A still picture (any pixel format) as a clip's frame: into the caller's bitmap, or into the
// RGBA plane of a video image between lock and unlock (the picture at the image's level). The area both cover is copied; false when
// the target has no rows to write.
bool CopyPictureToBitmap(TBitmap* Picture, TBitmap* Target);
bool CopyPictureToImage(TBitmap* Picture, TYUVImage* Image);

// Replaceable services, null at start. An installer keeps the previous value and passes on what
// it does not handle.
//   CreateFrameSourceHook: a frame source over the stream, which it keeps, or null.
//   IsFrameSourceExtensionHook: whether a file of that name may be a clip; each installer answers
//   true for its own extensions and asks the previous one otherwise (true when there is none).
using TCreateFrameSourceHook = RefPtr<TFrameSource> (*)(RefPtr<TStream> Stream, const std::u16string& FileName,
                                                        const TVideoExtParams& ExtParams);
using TFrameSourceExtensionHook = bool (*)(const std::u16string& FileName);
extern constinit TCreateFrameSourceHook CreateFrameSourceHook;
extern constinit TFrameSourceExtensionHook IsFrameSourceExtensionHook;

// A frame source for the stream, or null: none when no factory is installed or the extension
// predicate refuses the name. Pass the stream with std::move to hand it over; what no source
// takes is released.
RefPtr<TFrameSource> CreateFrameSource(RefPtr<TStream> Stream, const std::u16string& FileName,
                                       const TVideoExtParams& ExtParams);

}  // namespace app
