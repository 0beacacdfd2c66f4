// The frame arithmetic shared by every frame source, and the frame-source factory.
#include "media/kvVideoSource.h"

#include <algorithm>
#include <utility>

#include "foundation/Lang.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"

namespace app {

constinit TCreateFrameSourceHook CreateFrameSourceHook = nullptr;
constinit TFrameSourceExtensionHook IsFrameSourceExtensionHook = nullptr;

// ---------------------------------------------------------------------------------------------
// TVideoSource

bool TVideoSource::SeekTime(double, TFrameInfo&) { return false; }

int32_t TVideoSource::SetLevel(int32_t ALevel) {
  int32_t L = std::clamp(ALevel, 0, 30);
  while (L > 0 && (ReducedExtent(Params.Width, L) < 2 || ReducedExtent(Params.Height, L) < 2)) --L;
  Level = L;
  return Level;
}

TBitmapSize TVideoSource::LevelSize() const {
  if (Level == 0) return {Params.Width, Params.Height};
  return ReducedSize({Params.Width, Params.Height}, Level);
}

TFloatPoint TVideoSource::LevelScale() {
  const float K = 1.0f / float(int64_t(1) << Level);
  return {K, K};
}

double TVideoSource::GetBlendFactor(double StartMs, double EndMs, double TimeMs) {
  if (EndMs > StartMs && StartMs < TimeMs && TimeMs <= EndMs) return (TimeMs - StartMs) / (EndMs - StartMs);
  return 0;
}

std::u16string TVideoSource::GetPixelFormatName() { return u"PF_BGRA8"; }

double TVideoSource::GetDuration(const TVideoParams& Params) {
  // A clip without a frame rate (a damaged file, a stream that states none) has no length; the
  // extractor asks for it on every screen frame, so this must not fail.
  if (!(Params.FrameRate > 0)) return 0;
  return Params.FrameCount * 1000.0 / Params.FrameRate;
}

// ---------------------------------------------------------------------------------------------
// TFrameSource

double TFrameSource::GetFrameDurationMs() {
  if (FrameDurationMs == 0 && Params.FrameRate > 0) FrameDurationMs = 1000 / Params.FrameRate;
  return FrameDurationMs;
}

int64_t TFrameSource::TimeToFrame(double Ms) { return Trunc64(Ms * Params.FrameRate * 0.001); }

double TFrameSource::GetFrameTime(int32_t Index, bool& IsLast) {
  IsLast = false;
  if (!(Params.FrameRate > 0)) return 0;
  const double Duration = GetFrameDurationMs();
  const double Start = Index * Duration;
  IsLast = Start + Duration >= GetDuration(Params);
  return Start;
}

bool TFrameSource::GetFrameInfo(int32_t Index, TFrameInfo& Info) {
  Info.Index = Index;
  if (Params.FrameRate > 0) {
    bool IsLast = false, NextIsLast = false;
    Info.StartMs = GetFrameTime(Index, IsLast);
    // The index after the largest one wraps: frames that far out are never asked for.
    Info.EndMs = GetFrameTime(int32_t(uint32_t(Index) + 1u), NextIsLast);
    Info.IsLast = IsLast ? 1 : 0;
  } else {
    Info.StartMs = 0;
    Info.EndMs = 0;
    Info.IsLast = 1;
  }
  return GoToFrame(Index);
}

bool TFrameSource::SeekTime(double Ms, TFrameInfo& Info) {
  // Indexes beyond 32 bits keep their low bits, as every store into an index does.
  CurrentFrame = int32_t(uint32_t(uint64_t(TimeToFrame(Ms))));
  return NextFrame(Info);
}

bool TFrameSource::NextFrame(TFrameInfo& Info) {
  const bool Result = GetFrameInfo(CurrentFrame, Info);
  CurrentFrame = int32_t(uint32_t(CurrentFrame) + 1u);
  return Result;
}

void TFrameSource::Dispose() {
  if (FrameList) FrameList->Clear();
  FrameList.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Still pictures as frames

bool CopyPictureToBitmap(TBitmap* Picture, TBitmap* Target) {
  auto* Rows = dynamic_cast<TSysBitmap*>(Target);
  if (!Picture || !Rows || !Picture->PixelFormat || !Rows->PixelFormat) return false;
  Rows->CopyRect({0, 0, Rows->Width, Rows->Height}, Picture, {0, 0}, 0);
  return true;
}

bool CopyPictureToImage(TBitmap* Picture, TYUVImage* Image) {
  if (!Image) return false;
  RefPtr<TBitmap> Plane = Image->LockPlane(YUVPlaneRGBA);
  if (!Plane) return false;
  const bool Copied = CopyPictureToBitmap(Picture, Plane.Get());
  return Image->UnlockPlane(YUVPlaneRGBA, std::move(Plane)) && Copied;
}

// ---------------------------------------------------------------------------------------------
// The factory

RefPtr<TFrameSource> CreateFrameSource(RefPtr<TStream> Stream, const std::u16string& FileName,
                                       const TVideoExtParams& ExtParams) {
  if (!CreateFrameSourceHook) return nullptr;
  if (IsFrameSourceExtensionHook && !IsFrameSourceExtensionHook(FileName)) return nullptr;
  return CreateFrameSourceHook(std::move(Stream), FileName, ExtParams);
}

}  // namespace app
