// The reverse source and its window cache.
#include "media/ReverseVideoSource.h"

#include <cstring>
#include <utility>

#include "foundation/kxLog.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"

namespace app {

namespace {

// Serves single frames out of a window of decoded ones. GoToFrame asks the monitor for a picture,
// which is copied out of the byte cache or made by decoding a whole window, and keeps it in
// Current; the two copy methods then convert Current, so they fail until GoToFrame has run. Slots
// and Cache belong together: a slot's offset means something only for the bytes now in Cache, so
// whatever empties the cache must also reset or refill the slots.
constexpr uint8_t BlackLuma = 16;
constexpr uint8_t NeutralChroma = 128;

// Goes row by row and writes Width bytes in each, because a row's stride may be larger than its
// width.
void FillPlane(TSysBitmap* Plane, uint8_t Value) {
  for (int32_t Y = 0; Y < Plane->Height; ++Y) std::memset(Plane->Row8(Y), Value, size_t(Plane->Width));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSimpleYUV

TSimpleYUV::TSimpleYUV(int32_t AWidth, int32_t AHeight) : inherited(AWidth, AHeight) {
  // No plane is smaller than 1 x 1, and odd sizes round down for the chroma: a 5 x 3 picture gets
  // a 5 x 3 Y plane and 2 x 1 U and V planes. FrameBytes repeats this arithmetic and must change
  // with it.
  Planes[0] = CreateSysBitmap(std::max(AWidth, 1), std::max(AHeight, 1), PixelFormatY8);
  for (int32_t I = 1; I < 3; ++I)
    Planes[I] = CreateSysBitmap(std::max(AWidth / 2, 1), std::max(AHeight / 2, 1), PixelFormatY8);
}

RefPtr<TBitmap> TSimpleYUV::LockPlane(int32_t Index) {
  if (Index < 0 || Index > 2) return nullptr;
  return Planes[Index];
}

// The planes are plain memory that LockPlane hands out directly, so there is nothing to upload or
// give back.
bool TSimpleYUV::UnlockPlane(int32_t, RefPtr<TBitmap>) { return true; }

void TSimpleYUV::Clear() {
  FillPlane(Planes[0].Get(), BlackLuma);
  FillPlane(Planes[1].Get(), NeutralChroma);
  FillPlane(Planes[2].Get(), NeutralChroma);
}

// The result points into Planes without owning them, so it must not outlive this object.
TFFPicture TSimpleYUV::Picture() const {
  TFFPicture P;
  for (int32_t I = 0; I < 3; ++I) {
    P.LineSize[I] = EvenRowStride(Planes[I].Get());
    if (P.LineSize[I] == 0) return TFFPicture{};  // no picture: the conversion refuses it
    P.Data[I] = Planes[I]->Row8(0);
  }
  P.Width = Planes[0]->Width;
  P.Height = Planes[0]->Height;
  return P;
}

void TSimpleYUV::Dispose() {
  for (RefPtr<TSysBitmap>& P : Planes) P.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TReverseMonitor

TReverseMonitor::TReverseMonitor(RefPtr<TFrameSource> AInner) : Inner(std::move(AInner)) {
  APP_ASSERT(Inner != nullptr);
}

RefPtr<TSimpleYUV> TReverseMonitor::NewFrame() const {
  const TBitmapSize Size = Inner->LevelSize();
  return New<TSimpleYUV>(Size.Width, Size.Height);
}

int32_t TReverseMonitor::SetLevel(int32_t ALevel) {
  const int32_t Old = Inner->Level;
  const int32_t L = Inner->SetLevel(ALevel);
  // Compares the level answered, not the one asked for: a request that leaves the inner source
  // where it was keeps the cache.
  if (L != Old) {
    // Frames of the old level: given up, and their memory with them.
    std::vector<uint8_t>().swap(Cache);
    for (TSlot& Slot : Slots) Slot.FrameIndex = -1;
  }
  return L;
}

// Bytes Store appends for one frame, without row padding: 1920 x 1080 gives 2073600 + 2 x 518400 =
// 3110400.
int64_t TReverseMonitor::FrameBytes() const {
  const TBitmapSize Size = Inner->LevelSize();
  const int64_t W = std::max(Size.Width, 1), H = std::max(Size.Height, 1);
  return W * H + 2 * std::max<int64_t>(W / 2, 1) * std::max<int64_t>(H / 2, 1);
}

void TReverseMonitor::Store(const TSimpleYUV* Frame) {
  for (const RefPtr<TSysBitmap>& P : Frame->Planes)
    for (int32_t Y = 0; Y < P->Height; ++Y) Cache.insert(Cache.end(), P->Row8(Y), P->Row8(Y) + P->Width);
}

// Reads back in the order Store wrote: Y, U, V, each row packed to its width. Frame must have the
// size of the stored one, which holds because SetLevel drops the cache when the level changes.
void TReverseMonitor::Load(int64_t Offset, TSimpleYUV* Frame) const {
  const uint8_t* S = Cache.data() + Offset;
  for (const RefPtr<TSysBitmap>& P : Frame->Planes)
    for (int32_t Y = 0; Y < P->Height; ++Y) {
      std::memcpy(P->Row8(Y), S, size_t(P->Width));
      S += P->Width;
    }
}

bool TReverseMonitor::Decode(int32_t Index, TSimpleYUV* Frame) {
  if (Index < 0) return false;
  TFrameInfo Info;
  return Inner->GetFrameInfo(Index, Info) && Inner->CopyFrameToImage(Frame);
}

void TReverseMonitor::DecodeWindow(int32_t Index, TSimpleYUV* Result) {
  Cache.clear();
  // Room for a full window at once, so that Store does not make the vector grow and copy itself
  // frame after frame.
  Cache.reserve(size_t(FrameBytes() * ReverseWindowFrames));
  RefPtr<TSimpleYUV> Work = NewFrame();
  for (int32_t I = 0; I < ReverseWindowFrames; ++I) {
    // For Index 100 this runs from 81 to 100, so stepping back to 81 reads memory and 80 decodes
    // 61 to 80. For Index 5 it starts at -14, and Decode turns the negative ones down.
    const int32_t C = Index - (ReverseWindowFrames - 1) + I;
    TSlot& Slot = Slots[size_t(I)];
    // The frame asked for comes last and goes straight into Result; the others share Work, which
    // can be reused because Store has copied it.
    TSimpleYUV* Target = C == Index ? Result : Work.Get();
    if (Decode(C, Target)) {
      Slot.FrameIndex = C;
      // Taken from the cache's size, not from I, since a frame that failed adds no bytes.
      Slot.Offset = int64_t(Cache.size());
      Store(Target);
    } else {
      // The slot may still name a frame of an older window whose bytes are being overwritten:
      // it must not be found again.
      Slot.FrameIndex = -1;
      Target->Clear();
      GetGlobalLog()->Add(u"!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!DUMMY FRAME!!!!!!!!!!!!!!!!!!!!!!!!!!");
    }
  }
}

RefPtr<TSimpleYUV> TReverseMonitor::Frame(int32_t Index) {
  RefPtr<TSimpleYUV> Result = NewFrame();
  // Empty slots hold -1, so without the test for Index >= 0 a request for frame -1 would match
  // one.
  for (const TSlot& Slot : Slots)
    if (Slot.FrameIndex == Index && Index >= 0) {
      Load(Slot.Offset, Result.Get());
      return Result;
    }
  DecodeWindow(Index, Result.Get());
  return Result;
}

void TReverseMonitor::Dispose() {
  Inner.Reset();
  Cache.clear();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TReverseSource

TReverseSource::TReverseSource(RefPtr<TFrameSource> Inner) {
  APP_ASSERT(Inner != nullptr);
  // Copied before the move below, which leaves Inner empty.
  Params = Inner->Params;
  Level = Inner->Level;
  Monitor = New<TReverseMonitor>(std::move(Inner));
}

bool TReverseSource::GoToFrame(int32_t Index) {
  // Lets the old picture go before the new one is made, so that this source does not hold both.
  Current.Reset();
  Current = Monitor->Frame(Index);
  return Current != nullptr;
}

bool TReverseSource::CopyFrameToImage(TYUVImage* Image) {
  if (!Current || !Image) return false;
  return FFFrameToTexture(Image, Current->Picture(), AV_PIX_FMT_YUV420P, Convertor);
}

bool TReverseSource::CopyFrameToBitmap(TBitmap* Bitmap) {
  if (!Current || !Bitmap || !Bitmap->PixelFormat) return false;
  if (Bitmap->PixelFormat->BytesPerPixel == 4)
    return FFFrameToBitmap32(Bitmap, Current->Picture(), AV_PIX_FMT_YUV420P, Convertor);
  return FFFrameToBitmap24(Bitmap, Current->Picture(), AV_PIX_FMT_YUV420P, Convertor);
}

int32_t TReverseSource::SetLevel(int32_t ALevel) {
  Level = Monitor->SetLevel(ALevel);
  return Level;
}

TFloatPoint TReverseSource::LevelScale() { return Monitor->Inner->LevelScale(); }

void TReverseSource::Dispose() {
  Current.Reset();
  Monitor.Reset();
  Convertor.Reset();
  inherited::Dispose();
}

}  // namespace app
