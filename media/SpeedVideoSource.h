// A clip played through a speed curve: the show's time line is mapped onto the clip's before
// every seek, and the frames' times are mapped back, so that the extractor sees show times only.
//
// The curve is replaced by the thread that prepares the slide while the extractor's worker reads
// it: each read takes its own reference under the curve's lock.
#pragma once

#include <mutex>

#include "media/VideoSpeedHelper.h"
#include "media/kvVideoSource.h"

namespace app {

class TSpeedVideoSource : public TFrameSource {
  using inherited = TFrameSource;

public:
  RefPtr<TFrameSource> Inner;

  // Takes over the file's source; a null one is an assertion failure.
  explicit TSpeedVideoSource(RefPtr<TFrameSource> AInner);

  // The curve in use (null before the first one is set); replaced whenever the clip is prepared.
  RefPtr<TSpeedHelper> GetCurve();
  void SetCurve(RefPtr<TSpeedHelper> Curve);

  bool SeekTime(double Ms, TFrameInfo& Info) override;
  bool NextFrame(TFrameInfo& Info) override;
  double GetBlendFactor(double StartMs, double EndMs, double TimeMs) override;
  bool CopyFrameToImage(TYUVImage* Image) override;
  bool CopyFrameToBitmap(TBitmap* Bitmap) override;
  bool GoToFrame(int32_t Index) override;
  // The file's source makes the frames, at its levels.
  int32_t SetLevel(int32_t ALevel) override;
  TFloatPoint LevelScale() override;

protected:
  void Dispose() override;

private:
  std::mutex CurveLock;
  RefPtr<TSpeedHelper> FCurve;  // guarded by CurveLock
};

}  // namespace app
