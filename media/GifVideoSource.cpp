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
  // The descriptors of the images, and whether more than one follows: nothing is decoded.
  Reader->DescriptorOnly = true;
  RefPtr<TDirectBitmap> None;
  try {
    Reader->ReadFirstImage(Stream.Get(), None);
  } catch (...) {
  }
  Reader->DescriptorOnly = false;
  // A still picture is no clip.
  if (!Reader->Prepared() || !Reader->MoreImages) return false;
  ScreenWidth = Reader->ScreenWidth();
  ScreenHeight = Reader->ScreenHeight();
  if (ScreenWidth <= 0 || ScreenHeight <= 0) return false;
  ImagesStart = Reader->ImagesStart;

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
  for (size_t I = 1; I < Frames.size(); ++I) {
    const int32_t From = Frames[I]->Fill.From;
    if (From >= 0 && size_t(From) + 1 != I) Frames[size_t(From)]->IsRestoreSource = true;
  }

  Params.Width = ScreenWidth;
  Params.Height = ScreenHeight;
  Params.AspectCode = 0;
  Params.Interlaced = 0;
  Params.FrameRate = 1000.0 / MinMs;
  Params.IsRGB = 1;
  Params.FrameCount = Reader->LoopCount != 0 ? ClampToInt32(Round64(double(TotalMs) / MinMs)) : GifEndlessFrameCount;
  Params.AnimationMs = ClampToInt32(TotalMs);
  Params.CodecName = u"GIF";
  SetLevel(0);
  return true;
}

int32_t TGifVideoSource::SetLevel(int32_t ALevel) {
  const int32_t Old = Level;
  // The screen is never held finer than a whole atlas may be: a few bytes of header can claim
  // 4 billion pixels.
  const int32_t L = std::max(inherited::SetLevel(ALevel), LevelForArea(Screen(), MaxGifAtlasPixels));
  Level = L;
  if (L == Old) return L;
  // Every screen kept is of the old level: the frames are composed afresh at the new one, on a
  // screen made when the first of them is.
  for (const RefPtr<TGifFrameData>& F : Frames) F->KeyBitmap.Reset();
  KeyBytes = 0;
  Kept.Reset();
  KeptIndex = -1;
  LastIndex = -1;
  Canvas.Reset();
  return L;
}

int64_t TGifVideoSource::ScreenBytes() const {
  const TBitmapSize Size = LevelSize();
  return int64_t(Size.Width) * Size.Height * 4;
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

TDirectBitmap* TGifVideoSource::Stored(int32_t N) {
  TGifFrameData* F = Frames[size_t(N)].Get();
  if (F->KeyBitmap) {
    F->LastUse = ++UseCount;
    return F->KeyBitmap.Get();
  }
  return N == KeptIndex && Kept ? Kept.Get() : nullptr;
}

RefPtr<TDirectBitmap> TGifVideoSource::CanvasCopy() const {
  RefPtr<TDirectBitmap> Copy = New<TDirectBitmap>(Canvas->Width, Canvas->Height, PixelFormatA8R8G8B8);
  Copy->CopyFrom(Canvas.Get());
  return Copy;
}

bool TGifVideoSource::MakeRoomForKey(int64_t Bytes) {
  if (Bytes > KeyByteLimit) return false;
  while (KeyBytes + Bytes > KeyByteLimit) {
    TGifFrameData* Oldest = nullptr;
    for (const RefPtr<TGifFrameData>& F : Frames)
      if (F->KeyBitmap && (!Oldest || F->LastUse < Oldest->LastUse)) Oldest = F.Get();
    if (!Oldest) return false;
    Oldest->KeyBitmap.Reset();
    KeyBytes -= Bytes;
  }
  return true;
}

void TGifVideoSource::Remember(int32_t N) {
  TGifFrameData* F = Frames[size_t(N)].Get();
  const int64_t Bytes = ScreenBytes();
  if (F->IsKeyFrame(N) && !F->KeyBitmap && MakeRoomForKey(Bytes)) {
    F->KeyBitmap = CanvasCopy();
    F->LastUse = ++UseCount;
    KeyBytes += Bytes;
  }
  if (F->IsRestoreSource && KeptIndex != N) {
    Kept = F->KeyBitmap ? F->KeyBitmap : CanvasCopy();
    KeptIndex = N;
  }
}

void TGifVideoSource::ComposeOnCanvas(int32_t N, bool HasBase) {
  ++ImageReads;
  Stream->SetPosition(N <= 0 ? ImagesStart : Frames[size_t(N - 1)]->StreamPos);
  const TGifCanvas Screen{Canvas.Get(), 0, Canvas->Width, Canvas->Height};
  ComposeGifImage(Reader.Get(), Stream.Get(), Screen, HasBase, Frames[size_t(N)]->Fill, Level, this->Screen());
}

TDirectBitmap* TGifVideoSource::Render(int32_t N) {
  N = std::clamp(N, 0, int32_t(Frames.size()) - 1);
  if (!Canvas) {
    const TBitmapSize Size = LevelSize();
    Canvas = New<TDirectBitmap>(Size.Width, Size.Height, PixelFormatA8R8G8B8);
  }
  // Back along the frames each one is filled from, to the frame on the canvas, a kept picture,
  // or a frame filled from nothing; then forward again, composing each in turn on the canvas.
  std::vector<int32_t> Chain;
  bool HasBase = false;
  for (int32_t C = N;;) {
    if (C == LastIndex) {
      HasBase = true;
      break;
    }
    if (TDirectBitmap* Picture = Stored(C)) {
      Canvas->CopyFrom(Picture);
      HasBase = true;
      break;
    }
    Chain.push_back(C);
    C = Frames[size_t(C)]->Fill.From;
    if (C < 0) break;
  }
  LastIndex = -1;  // the canvas is being changed
  for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
    ComposeOnCanvas(*It, HasBase);
    HasBase = true;
    Remember(*It);
  }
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
