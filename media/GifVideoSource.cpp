// The GIF clip source: the scan, the choice of the image for a time, and composition on demand.
#include "media/GifVideoSource.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/FileTypes.h"
#include "foundation/Lang.h"
#include "imaging/kvPixelFormat.h"

namespace app {

namespace {

constinit TCreateFrameSourceHook PrevCreate = nullptr;
constinit TFrameSourceExtensionHook PrevIsExtension = nullptr;
constinit bool Registered = false;

bool IsGifName(const std::u16string& FileName) { return IndexOfFileExt(FileName, u"gif") == 0; }

bool IsGifExtension(const std::u16string& FileName) {
  if (IsGifName(FileName)) return true;
  return PrevIsExtension ? PrevIsExtension(FileName) : true;
}

RefPtr<TFrameSource> CreateGifSource(RefPtr<TStream> Stream, const std::u16string& FileName,
                                     const TVideoExtParams& ExtParams) {
  if (!Stream) return nullptr;
  if (!IsGifName(FileName)) return PrevCreate ? PrevCreate(std::move(Stream), FileName, ExtParams) : nullptr;
  RefPtr<TGifVideoSource> Source = New<TGifVideoSource>(std::move(Stream), FileName);
  if (!Source->Scan()) return nullptr;
  return Source;
}

int32_t DelayOf(const TGifGraphicsControlExtension& Control) {
  return Control.DelayTime == 0 ? 50 : Control.DelayTime * 10;
}

int32_t ClampToInt32(int64_t V) { return int32_t(std::clamp<int64_t>(V, 0, INT32_MAX)); }

}  // namespace

void TGifFrameData::Dispose() {
  KeyBitmap.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TGifVideoSource

TGifVideoSource::TGifVideoSource(RefPtr<TStream> AStream, const std::u16string& AFileName)
    : Stream(std::move(AStream)), Reader(New<TFPReaderGif>()), FileName(AFileName) {}

bool TGifVideoSource::Scan() {
  HeaderOk = Stream && Reader->CheckHeader(Stream.Get());
  if (!HeaderOk) return false;
  RefPtr<TDirectBitmap> First;
  try {
    Reader->ReadFirstImage(Stream.Get(), First);
  } catch (...) {
    First.Reset();
  }
  // A still picture is no clip.
  if (!First || !Reader->MoreImages) return false;
  ScreenWidth = Reader->ScreenWidth();
  ScreenHeight = Reader->ScreenHeight();
  // A few header bytes can claim 4 billion pixels: such a screen is refused as the atlas refuses it.
  if (ScreenWidth <= 0 || ScreenHeight <= 0 || int64_t(ScreenWidth) * ScreenHeight > MaxGifAtlasPixels) return false;

  TGifDisposalRule Rule;
  int32_t MinMs = 1000;
  auto Record = [&] {
    RefPtr<TGifFrameData> F = New<TGifFrameData>();
    F->Descriptor = Reader->Descriptor;
    F->Control = Reader->GraphicsCtrlExt;
    F->Fill = Rule.Next(F->Descriptor, F->Control);
    F->DelayMs = DelayOf(F->Control);
    F->StreamPos = Stream->GetPosition();
    TotalMs += F->DelayMs;
    MinMs = std::min(MinMs, F->DelayMs);
    Frames.push_back(std::move(F));
  };
  Record();
  try {
    while (Reader->SkipFrame(Stream.Get())) Record();
  } catch (...) {
    // A damaged tail ends the animation at the images read so far.
  }

  RefPtr<TDirectBitmap> Zero = New<TDirectBitmap>(ScreenWidth, ScreenHeight, PixelFormatA8R8G8B8);
  PasteGifImage({Zero.Get(), 0, ScreenWidth, ScreenHeight}, First.Get(), Frames[0]->Descriptor.Left,
                Frames[0]->Descriptor.Top);
  Remember(0, Zero);

  Params.Width = ScreenWidth;
  Params.Height = ScreenHeight;
  Params.AspectCode = 0;
  Params.Interlaced = 0;
  Params.FrameRate = 1000.0 / MinMs;
  Params.IsRGB = 1;
  Params.FrameCount = Reader->LoopCount != 0 ? ClampToInt32(Round64(double(TotalMs) / MinMs)) : GifEndlessFrameCount;
  Params.AnimationMs = ClampToInt32(TotalMs);
  Params.CodecName = u"GIF";
  return true;
}

int32_t TGifVideoSource::ImageAtFrame(int32_t N) const {
  if (Frames.empty() || TotalMs <= 0) return 0;
  double T = N / Params.FrameRate * 1000;
  const double Total = double(TotalMs);
  const int32_t Loops = Reader->LoopCount;
  if (Loops > 0 && T / Total >= Loops)
    T = Total;  // the animation has finished and stays on its end
  else if (T >= Total)
    T = std::fmod(T, Total);  // the next pass starts on the first image again
  int64_t End = 0;
  for (size_t I = 0; I < Frames.size(); ++I) {
    End += Frames[I]->DelayMs;
    if (double(End) > T) return int32_t(I);
  }
  return int32_t(Frames.size()) - 1;
}

TDirectBitmap* TGifVideoSource::Available(int32_t N) const {
  const TGifFrameData* F = Frames[size_t(N)].Get();
  if (F->KeyBitmap) return F->KeyBitmap.Get();
  if (N == LastIndex && Canvas) return Canvas.Get();
  if (N == KeptIndex && Kept) return Kept.Get();
  return nullptr;
}

void TGifVideoSource::Remember(int32_t N, const RefPtr<TDirectBitmap>& Picture) {
  TGifFrameData* F = Frames[size_t(N)].Get();
  if (F->IsKeyFrame(N) && !F->KeyBitmap) F->KeyBitmap = Picture;
  if (F->Disposal() == 1) {
    Kept = Picture;
    KeptIndex = N;
  }
}

RefPtr<TDirectBitmap> TGifVideoSource::ReadImage(int32_t N) {
  if (N <= 0) return nullptr;
  RefPtr<TDirectBitmap> Image;
  ++ImageReads;
  try {
    Stream->SetPosition(Frames[size_t(N - 1)]->StreamPos);
    Reader->ReadFrame(Stream.Get(), Image);
  } catch (...) {
    Image.Reset();  // an unreadable image leaves the frame before it showing
  }
  return Image;
}

RefPtr<TDirectBitmap> TGifVideoSource::Compose(int32_t N, TDirectBitmap* Base) {
  const TGifFrameData* F = Frames[size_t(N)].Get();
  RefPtr<TDirectBitmap> Picture = New<TDirectBitmap>(ScreenWidth, ScreenHeight, PixelFormatA8R8G8B8);
  const TGifCanvas Dest{Picture.Get(), 0, ScreenWidth, ScreenHeight};
  if (RefPtr<TDirectBitmap> Image = ReadImage(N)) PasteGifImage(Dest, Image.Get(), F->Descriptor.Left, F->Descriptor.Top);
  if (Base && F->Fill.From >= 0) FillGifTransparent(Dest, {Base, 0, ScreenWidth, ScreenHeight}, F->Fill);
  return Picture;
}

TDirectBitmap* TGifVideoSource::Render(int32_t N) {
  N = std::clamp(N, 0, int32_t(Frames.size()) - 1);
  // Back along the frames each one is filled from, to the nearest picture at hand (or to a
  // frame that is filled from nothing); then forward again, composing each over the one before.
  std::vector<int32_t> Chain;
  TDirectBitmap* Base = nullptr;
  for (int32_t C = N;;) {
    if ((Base = Available(C)) != nullptr) break;
    Chain.push_back(C);
    C = Frames[size_t(C)]->Fill.From;
    if (C < 0) break;
  }
  RefPtr<TDirectBitmap> Picture(Base);
  for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
    Picture = Compose(*It, Picture.Get());
    Remember(*It, Picture);
  }
  Canvas = std::move(Picture);
  LastIndex = N;
  return Canvas.Get();
}

bool TGifVideoSource::GoToFrame(int32_t Index) {
  Current = Index;
  return true;
}

bool TGifVideoSource::CopyFrameToImage(TYUVImage* Image) {
  if (Frames.empty()) return false;
  return CopyPictureToImage(Render(ImageAtFrame(Current)), Image);
}

bool TGifVideoSource::CopyFrameToBitmap(TBitmap* Bitmap) {
  if (Frames.empty()) return false;
  return CopyPictureToBitmap(Render(ImageAtFrame(Current)), Bitmap);
}

void TGifVideoSource::Dispose() {
  Stream.Reset();
  Reader.Reset();
  Canvas.Reset();
  Kept.Reset();
  Frames.clear();
  inherited::Dispose();
}

void Initialize_GifVideoSource() {
  if (Registered) return;
  Registered = true;
  PrevCreate = std::exchange(CreateFrameSourceHook, &CreateGifSource);
  PrevIsExtension = std::exchange(IsFrameSourceExtensionHook, &IsGifExtension);
}

}  // namespace app
