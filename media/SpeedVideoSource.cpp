// The speed source forwards every read to the file's source in clip time.
#include "media/SpeedVideoSource.h"

#include <utility>

namespace app {

// Plays the inner source along a speed curve. A seek turns the show time into clip time, lets the
// inner source find the frame and maps that frame's times back; copies, levels and steps by index
// go to the inner source without using the curve. Each timed call fetches the curve once and uses
// that reference throughout, so SetCurve on another thread cannot mix two curves within one call.
TSpeedVideoSource::TSpeedVideoSource(RefPtr<TFrameSource> AInner) : Inner(std::move(AInner)) {
  APP_ASSERT(Inner != nullptr);
  Params = Inner->Params;
  Level = Inner->Level;
}

namespace {

// Info's times from the clip's time line to the show's.
void MapBack(const TSpeedHelper* Curve, TFrameInfo& Info) {
  // At a steady speed of 2, a clip frame from 1000 to 1040 ms is shown from 500 to 520 ms.
  Info.StartMs = Curve->ClipToShow(Info.StartMs);
  Info.EndMs = Curve->ClipToShow(Info.EndMs);
}

}  // namespace

RefPtr<TSpeedHelper> TSpeedVideoSource::GetCurve() {
  std::lock_guard Hold(CurveLock);
  return FCurve;
}

void TSpeedVideoSource::SetCurve(RefPtr<TSpeedHelper> Curve) {
  RefPtr<TSpeedHelper> Old;
  {
    std::lock_guard Hold(CurveLock);
    Old = std::exchange(FCurve, std::move(Curve));
  }
  // The old curve is released outside the lock; a reader may still hold it.
}

bool TSpeedVideoSource::SeekTime(double Ms, TFrameInfo& Info) {
  const RefPtr<TSpeedHelper> Curve = GetCurve();
  if (!Inner || !Curve) return false;
  const bool Result = Inner->SeekTime(Curve->ShowToClip(Ms), Info);
  MapBack(Curve.Get(), Info);
  return Result;
}

bool TSpeedVideoSource::NextFrame(TFrameInfo& Info) {
  const RefPtr<TSpeedHelper> Curve = GetCurve();
  if (!Inner || !Curve) return false;
  const bool Result = Inner->NextFrame(Info);
  MapBack(Curve.Get(), Info);
  return Result;
}

double TSpeedVideoSource::GetBlendFactor(double StartMs, double EndMs, double TimeMs) {
  const RefPtr<TSpeedHelper> Curve = GetCurve();
  APP_ASSERT(Curve != nullptr);
  // The blend is measured in clip time, so it follows the curve inside a frame. With speed rising
  // from 0 to 2 over 1000 ms, show time 500 is clip time 250 of 1000, which gives 0.25 and not
  // 0.5.
  const double S = Curve->ShowToClip(StartMs);
  const double D = Curve->ShowToClip(EndMs) - S;
  const double P = Curve->ShowToClip(TimeMs) - S;
  // A clip that stands still between the two times has no length to divide by.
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

int32_t TSpeedVideoSource::SetLevel(int32_t ALevel) {
  Level = Inner ? Inner->SetLevel(ALevel) : inherited::SetLevel(ALevel);
  return Level;
}

TFloatPoint TSpeedVideoSource::LevelScale() { return Inner ? Inner->LevelScale() : inherited::LevelScale(); }

void TSpeedVideoSource::Dispose() {
  Inner.Reset();
  SetCurve(nullptr);
  inherited::Dispose();
}

}  // namespace app
