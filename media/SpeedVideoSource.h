// A clip played through a speed curve: the show's time line is mapped onto the clip's before
// every seek, and the frames' times are mapped back, so that the extractor sees show times only.
#pragma once

#include "media/VideoSpeedHelper.h"
#include "media/kvVideoSource.h"

namespace app {

class TSpeedVideoSource : public TFrameSource {
  using inherited = TFrameSource;

public:
  RefPtr<TSpeedHelper> Curve;  // replaced whenever the clip is prepared again
  RefPtr<TFrameSource> Inner;

  // Takes over the file's source; a null one is an assertion failure.
  explicit TSpeedVideoSource(RefPtr<TFrameSource> AInner);

  bool SeekTime(double Ms, TFrameInfo& Info) override;
  bool NextFrame(TFrameInfo& Info) override;
  double GetBlendFactor(double StartMs, double EndMs, double TimeMs) override;
  bool CopyFrameToImage(TYUVImage* Image) override;
  bool CopyFrameToBitmap(TBitmap* Bitmap) override;
  bool GoToFrame(int32_t Index) override;

protected:
  void Dispose() override;

private:
  // Info's times from the clip's time line to the show's.
  void MapBack(TFrameInfo& Info) const;
};

}  // namespace app
