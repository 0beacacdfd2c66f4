// Decoding a clip ahead of playback. One TVideoFrameExtractor per clip owns a worker thread that
// decodes up to five frames ahead of the show's position in the clip, and hands the UI thread
// the frame (or the two frames, when blending) that belong to the current time. Its five frame
// objects circulate between three queues: FreeFrames, DecodedFrames (filled by the worker, in
// decoding order) and ReadyFrames (read by the UI thread, in time order; the first is the frame
// to show). Seeks are decided on the UI thread and carried out by the worker; every decided seek
// raises the generation, and a frame decoded for an older generation is recycled instead of
// shown, so that seeking and looping never show a wrong frame.
//
// TVideoFrameFactory makes the frame objects (the GPU factory derives from it) and keeps the
// live extractors, so that finished ones are freed on the thread that asks for the next clip
// rather than on their workers.
//
// Threads: everything but the decoding itself happens under the extractor's monitor; the source
// is only touched by the worker. The owner of an extractor ends its worker with Reset before it
// lets the extractor go; the factory frees it once the worker has returned (and ends every
// worker still running when it is freed itself).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvMonitors.h"
#include "imaging/kvImage.h"
#include "media/kvVideoSource.h"

namespace app {

class TVideoFrameExtractor;

// One decoded frame.
class TVideoFrame : public TRefObject {
  using inherited = TRefObject;

public:
  TFrameInfo Info;  // its Index is the SerialNo once decoded
  TVideoParams Params;  // the source's, copied at creation
  RefPtr<TImage> Image;  // the picture, as a bitmap (this class's way of reading)
  int32_t SerialNo = 0;  // the order in which the worker took the frame
  bool IsSeekFrame = false;  // decoded right after a seek
  int32_t Generation = 0;    // the extractor's generation when the worker took the frame
  int32_t WantedLevel = 0;   // the extractor's level when the worker took the frame
  // What the picture was made at: the source's level and its texels per pixel of the clip.
  int32_t Level = 0;
  TFloatPoint Scale{1, 1};

  explicit TVideoFrame(TVideoSource* Source);

  virtual TImage* GetImage() { return Image; }
  // The decoded picture went away (its device memory was lost): it must be decoded again.
  virtual bool IsContentLost() { return false; }
  // Decodes the source's current frame into this frame: a 24-bit bitmap of the source's frame
  // size at its level, reused from the previous picture when it is of that size.
  virtual bool ReadFrame(TVideoSource* Source);

protected:
  // Level and Scale from the source that made the picture.
  void TakeLevel(TVideoSource* Source);

  void Dispose() override;
};

class TVideoFrameFactory : public TMonitor {
  using inherited = TMonitor;

public:
  std::vector<RefPtr<TVideoFrameExtractor>> Extractors;  // the live ones, under the monitor

  virtual RefPtr<TVideoFrame> CreateFrame(TVideoSource* Source);

  void RegisterExtractor(TVideoFrameExtractor* Extractor);
  // An extractor the factory does not know is an assertion failure.
  void UnregisterExtractor(TVideoFrameExtractor* Extractor);
  // Frees every extractor that was told to terminate and whose worker has returned; ForceAll
  // first tells every extractor to terminate and waits for their workers.
  void ReapExtractors(bool ForceAll);
  int32_t ExtractorCount();

protected:
  void Dispose() override;
};

class TVideoFrameExtractor : public TActiveMonitor {
  using inherited = TActiveMonitor;

public:
  static constexpr int32_t FrameCount = 5;
  // A level not known yet: the worker decodes nothing until one is set (or a frame is waited for).
  static constexpr int32_t UnknownLevel = -1;
  // The longest wait for one frame: far above a decoder's time for a frame of any clip it can play.
  static constexpr int32_t FrameWaitLimitMs = 2000;

  // Set at creation. Factory is cleared under the factory's monitor when it lets the extractor
  // go; Source is decoded by the worker alone (others read only its parameters and its blending
  // arithmetic).
  TVideoFrameFactory* Factory = nullptr;  // not counted
  RefPtr<TFrameSource> Source;
  double StartMs = 0;
  double Duration = 0;  // of the clip, taken from the source at creation

  // Under the monitor: the worker and the UI thread meet here.
  std::deque<RefPtr<TVideoFrame>> FreeFrames, DecodedFrames, ReadyFrames;
  double WantedTime = 0;      // the show's position in the clip, clamped to the clip
  bool SeekPending = false;   // the worker's next frame comes from a seek to WantedTime
  int32_t Generation = 0;     // raised by every decided seek
  bool Filled = false;        // enough frames are ready to show
  bool EndReached = false;    // the last frame was decoded, or the source failed
  bool FrameBlending = false;  // the display blends the first two ready frames
  float BlendFactor = 0;       // weight of the second frame
  int32_t LastSerial = 0;      // the first ready frame's SerialNo at the last change
  float LastBlend = 0;         // BlendFactor at the last change
  int32_t ChangeCount = 0;     // raised whenever LastSerial or LastBlend changes
  // The level frames are decoded at (the source's frames at it, see TVideoSource.SetLevel), or
  // UnknownLevel.
  int32_t Level = 0;

  // Both must be given. Makes five frames through the factory; their pictures are made when they
  // are first decoded, at the level of that time.
  TVideoFrameExtractor(TVideoFrameFactory* AFactory, RefPtr<TFrameSource> ASource, double AStartMs,
                       int32_t ALevel = 0);
  // Registers with the factory, seeks to the start time when it is above 0 and starts the worker.
  void AfterConstruction() override;

  // The UI thread's calls. Every screen frame: UpdateQueue with the clip time; Seek when the clip
  // time jumps or a ready frame lost its picture (it is then decoded again); IsFrameReady to know whether the slide may be shown; WaitFrame after a seek when
  // the frame is needed at once; then GetReadyFrame(0) (and (1) when blending) to draw, with the
  // weight UpdateQueue returned.
  void Seek(double Ms);
  float UpdateQueue(double Ms);
  bool IsFrameReady();
  // Ready, or nothing more will come for the wanted time: the worker reached the clip's end or
  // failed with nothing to show, or it no longer runs. Whoever waits for a clip waits for this.
  bool IsSettled();
  // Waits for the frame of the wanted time, at most TimeoutMs on the program's clock (a decoder
  // that hangs must not hang its caller); true when it is ready.
  bool WaitFrame(int32_t TimeoutMs = FrameWaitLimitMs);
  void SetFrameBlending(bool Value);
  // The level the display needs frames at. A change decodes the frames of the wanted time again
  // at the new level (what is on screen stays there until they come); the first level known
  // starts the decoding.
  void SetLevel(int32_t ALevel);
  // Element I of ReadyFrames, or null. The UI thread's to draw until its next call.
  TVideoFrame* GetReadyFrame(int32_t I);

  // Ends the worker (without waiting for it) and recycles every frame; then lets the factory free
  // the extractors whose workers have returned. The extractor is not started again.
  void Reset();

protected:
  void Dispose() override;

private:
  int32_t NextSerial = 1;  // under the monitor

  void Execute();
  RefPtr<TVideoFrame> TakeFrame();
  void AppendReady(RefPtr<TVideoFrame> Frame);
  void MoveDecodedFrame(RefPtr<TVideoFrame> Frame);
  bool HasCurrentReadyFrame() const;
  void DropAllFrames();
  // Under the monitor: whether a ready frame must be decoded again (its picture was lost, or it
  // is of another level than the one wanted).
  bool ReadyFrameIsStale() const;
  // Outside the monitor, on the worker: the source at the frame's level, then Decode.
  template <class F>
  bool DecodeAtLevel(TVideoFrame* Frame, F Decode);
};

// An extractor over Source (taken over) on Factory's worker list, starting at StartMs; null for
// a null source. Afterwards the factory frees the extractors that have finished.
RefPtr<TVideoFrameExtractor> CreateVideoFrameExtractor(TVideoFrameFactory* Factory, RefPtr<TFrameSource> Source,
                                                       double StartMs, int32_t Level = 0);

}  // namespace app
