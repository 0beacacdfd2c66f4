// The speed source forwards every read to the file's source in clip time.
#include "media/SpeedVideoSource.h"

#include <utility>

namespace app {

TSpeedVideoSource::TSpeedVideoSource(RefPtr<TFrameSource> AInner) : Inner(std::move(AInner)) {
  APP_ASSERT(Inner != nullptr);
  Params = Inner->Params;
}

void TSpeedVideoSource::MapBack(TFrameInfo& Info) const {
  Info.StartMs = Curve->ClipToShow(Info.StartMs);
  Info.EndMs = Curve->ClipToShow(Info.EndMs);
}

bool TSpeedVideoSource::SeekTime(double Ms, TFrameInfo& Info) {
  if (!Inner || !Curve) return false;
  const bool Result = Inner->SeekTime(Curve->ShowToClip(Ms), Info);
  MapBack(Info);
  return Result;
}

bool TSpeedVideoSource::NextFrame(TFrameInfo& Info) {
  if (!Inner || !Curve) return false;
  const bool Result = Inner->NextFrame(Info);
  MapBack(Info);
  return Result;
}

double TSpeedVideoSource::GetBlendFactor(double StartMs, double EndMs, double TimeMs) {
  APP_ASSERT(Curve != nullptr);
  const double S = Curve->ShowToClip(StartMs);
  const double D = Curve->ShowToClip(EndMs) - S;
  const double P = Curve->ShowToClip(TimeMs) - S;
  if (D <= 0) return 0;
  return P > 0 && P <= D ? P / D : 0;
}

bool TSpeedVideoSource::CopyFrameToImage(TYUVImage* Image) { return Inner && Inner->CopyFrameToImage(Image); }

bool TSpeedVideoSource::CopyFrameToBitmap(TBitmap* Bitmap) { return Inner && Inner->CopyFrameToBitmap(Bitmap); }

bool TSpeedVideoSource::GoToFrame(int32_t Index) {
  if (!Inner) return false;
  TFrameInfo Info;
  return Inner->GetFrameInfo(Index, Info);
}

void TSpeedVideoSource::Dispose() {
  Inner.Reset();
  Curve.Reset();
  inherited::Dispose();
}

}  // namespace app
