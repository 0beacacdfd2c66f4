// The composition of GIF frames at a level.
#include "imagefiles/GifComposition.h"

#include <algorithm>
#include <cstring>

#include "imaging/kvPixelFormat.h"

namespace app {

namespace {

// The part of A .. B that lies in C .. D.
int64_t Overlap(int64_t A, int64_t B, int64_t C, int64_t D) { return std::max<int64_t>(0, std::min(B, D) - std::max(A, C)); }

// Straight-alpha S laid over straight-alpha D.
uint32_t Over(uint32_t S, uint32_t D) {
  const uint32_t As = S >> 24;
  if (As == 255) return S;
  if (As == 0) return D;
  const uint32_t Ad = D >> 24;
  if (Ad == 0) return S;
  const uint32_t Ps = As * 255, Pd = Ad * (255 - As), A = Ps + Pd;
  uint32_t R = ((A + 127) / 255) << 24;
  for (const int Shift : {0, 8, 16}) {
    const uint32_t C = (((S >> Shift) & 255) * Ps + ((D >> Shift) & 255) * Pd + A / 2) / A;
    R |= C << Shift;
  }
  return R;
}

// What the image before left of Rect is taken away: each pixel of Dest (a block of 2^Level
// screen pixels) keeps the alpha of the part of its block outside Rect, so that at level 0 the
// rectangle becomes transparent.
void ClearRect(const TGifCanvas& Dest, const TGifRect& R, int32_t Level, const TBitmapSize& Screen) {
  const int64_t S = int64_t(1) << Level;
  const int64_t L = std::max(R.Left, 0), T = std::max(R.Top, 0);
  const int64_t Right = std::min(R.Right, Screen.Width), Bottom = std::min(R.Bottom, Screen.Height);
  if (L >= Right || T >= Bottom) return;
  const int64_t LastX = std::min<int64_t>((Right - 1) >> Level, Dest.Width - 1);
  const int64_t LastY = std::min<int64_t>((Bottom - 1) >> Level, Dest.Height - 1);
  for (int64_t By = T >> Level; By <= LastY; ++By) {
    const int64_t Y0 = By * S, Y1 = std::min<int64_t>(Y0 + S, Screen.Height);
    const int64_t Oy = Overlap(T, Bottom, Y0, Y1);
    uint32_t* Row = Dest.Row(int32_t(By));
    for (int64_t Bx = L >> Level; Bx <= LastX; ++Bx) {
      const int64_t X0 = Bx * S, X1 = std::min<int64_t>(X0 + S, Screen.Width);
      const int64_t Area = (X1 - X0) * (Y1 - Y0), Covered = Overlap(L, Right, X0, X1) * Oy;
      uint32_t& P = Row[Bx];
      if (Covered >= Area) {
        P = 0;
        continue;
      }
      const int64_t A = ((P >> 24) * (Area - Covered) + Area / 2) / Area;
      P = A == 0 ? 0 : (P & 0x00FFFFFFu) | uint32_t(A) << 24;
    }
  }
}

// The reduced image (its top-left pixel at (X, Y) of Dest) laid over Dest.
void LayOver(const TGifCanvas& Dest, TSysBitmap* Image, int32_t X, int32_t Y) {
  for (int32_t Row = 0; Row < Image->Height && Y + Row < Dest.Height; ++Row) {
    const uint32_t* S = Image->Row32(Row);
    uint32_t* D = Dest.Row(Y + Row) + X;
    const int32_t N = std::min(Image->Width, Dest.Width - X);
    for (int32_t I = 0; I < N; ++I) D[I] = Over(S[I], D[I]);
  }
}

// Level 0: the image's pixels replace the canvas's, except that a transparent one leaves what its
// pixel is filled from showing.
bool PasteWhole(TFPReaderGif* Reader, TStream* Stream, const TGifCanvas& Dest, bool Filled, const TGifFill& Fill) {
  RefPtr<TDirectBitmap> Image;
  try {
    Reader->ReadFrame(Stream, Image);
  } catch (...) {
    Image.Reset();  // an image that raises shows nothing of itself
  }
  if (!Image) return Reader->Prepared();
  const int32_t Left = Reader->Descriptor.Left, Top = Reader->Descriptor.Top;
  for (int32_t Y = 0; Y < Image->Height && Top + Y < Dest.Height; ++Y) {
    const uint32_t* S = Image->Rows32(Y);
    uint32_t* D = Dest.Row(Top + Y);
    for (int32_t X = 0; X < Image->Width && Left + X < Dest.Width; ++X) {
      const bool FromBase = Filled && !(Fill.Exclude && Fill.Rect.Contains(Left + X, Top + Y));
      if ((S[X] >> 24) != 0 || !FromBase) D[Left + X] = S[X];
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TGifFill TGifDisposalRule::Next(const TGifImageDescriptor& Descriptor, const TGifGraphicsControlExtension& Control) {
  TGifFill Fill;
  if (Index > 0) {
    switch (PrevDisposal) {
      case 0:
      case 1: Fill.From = Index - 1; break;
      case 2:
        Fill.From = Index - 1;
        Fill.Exclude = true;
        Fill.Rect = PrevRect;
        break;
      case 3: Fill.From = RestoreSource; break;
      default: break;
    }
  }
  PrevRect = {Descriptor.Left, Descriptor.Top, Descriptor.Left + Descriptor.Width, Descriptor.Top + Descriptor.Height};
  PrevDisposal = Control.Packedbit >> 2;
  if (PrevDisposal == 1) LatestKept = Index;
  RestoreSource = PrevDisposal == 3 ? LatestKept : -1;
  ++Index;
  return Fill;
}

uint32_t* TGifCanvas::Row(int32_t Y) const {
  if (auto* D = dynamic_cast<TDirectBitmap*>(Bitmap)) return D->Rows32(Y) + Left;
  return static_cast<TSysBitmap*>(Bitmap)->Row32(Y) + Left;
}

void TGifCanvas::Clear() const {
  for (int32_t Y = 0; Y < Height; ++Y) std::fill_n(Row(Y), Width, 0u);
}

TGifBox GifStillBox(int32_t Width, int32_t Height) {
  TGifBox B;
  B.Width = B.Columns = Width;
  B.Height = B.Rows = Height;
  return B;
}

TGifBox GifScreenBox(const TGifImageDescriptor& D, const TBitmapSize& Screen, int32_t Level) {
  TGifBox B;
  B.Columns = int32_t(std::clamp<int64_t>(int64_t(Screen.Width) - D.Left, 0, D.Width));
  B.Rows = int32_t(std::clamp<int64_t>(int64_t(Screen.Height) - D.Top, 0, D.Height));
  if (B.Empty()) return B;
  const int64_t S = int64_t(1) << std::clamp(Level, 0, 30);
  const auto Box = [S](int64_t First, int64_t Count, int64_t Side, int32_t& Start, int32_t& Extent, int32_t& Inside) {
    Start = int32_t(First / S * S);
    Extent = int32_t(std::min((First + Count + S - 1) / S * S, Side) - Start);
    Inside = int32_t(First - Start);
  };
  Box(D.Left, B.Columns, Screen.Width, B.Left, B.Width, B.ImageX);
  Box(D.Top, B.Rows, Screen.Height, B.Top, B.Height, B.ImageY);
  return B;
}

// ---------------------------------------------------------------------------------------------
// TGifImageReducer

TGifImageReducer::TGifImageReducer(TFPReaderGif* AReader, int32_t ALevel, const TBitmapSize* AScreen)
    : Reader(AReader), Level(ALevel) {
  if (AScreen) Screen = *AScreen;
  Reader->RowSink = [this](int32_t Y, const uint8_t* Indices) { Take(Y, Indices); };
}

TGifImageReducer::~TGifImageReducer() { Reader->RowSink = nullptr; }

void TGifImageReducer::Start() {
  Started = true;
  FBox = Screen ? GifScreenBox(Reader->Descriptor, *Screen, Level) : GifStillBox(Reader->FWidth, Reader->FHeight);
  if (FBox.Empty()) return;
  const TBitmapSize Size{FBox.Width, FBox.Height};
  Target = CreateSysBitmapOfSize(ReducedSize(Size, Level), PixelFormatA8R8G8B8);
  const bool KeepIndices = Reader->FInterlace && Level <= 2;
  if (Reader->FInterlace && !KeepIndices)
    Scattered.emplace(Size, Level, Target.Get());
  else
    Ordered.emplace(Size, Level, Target.Get());
  if (KeepIndices) {
    Kept.resize(size_t(FBox.Columns) * size_t(FBox.Rows));
    Came.assign(size_t(FBox.Rows), 0);
  }
  Line.assign(size_t(FBox.Width), 0);
}

void TGifImageReducer::Take(int32_t Y, const uint8_t* Indices) {
  if (!Started) Start();
  if (FBox.Empty() || Y < 0 || Y >= FBox.Rows) return;
  if (Came.empty()) {
    Add(Y, Indices);
    return;
  }
  std::memcpy(&Kept[size_t(Y) * size_t(FBox.Columns)], Indices, size_t(FBox.Columns));
  Came[size_t(Y)] = 1;
}

void TGifImageReducer::Add(int32_t Y, const uint8_t* Indices) {
  const uint32_t* Pal = Reader->Palette->Data.data();
  uint32_t* Pixels = Line.data() + FBox.ImageX;
  for (int32_t X = 0; X < FBox.Columns; ++X) Pixels[X] = Pal[Indices[X]];
  const auto* Bytes = reinterpret_cast<const uint8_t*>(Line.data());
  const int32_t BoxY = FBox.ImageY + Y;
  if (Scattered) {
    Scattered->AddBgra(Bytes, BoxY, 0, 1, FBox.Width);
    return;
  }
  // On a screen the rows above the image are transparent; a still's rows that never came are
  // left out.
  if (Screen) AddClearRows(NextRow, BoxY);
  Ordered->AddBgra(Bytes, 0, FBox.Width);
  Ordered->EndRows(BoxY);
  NextRow = BoxY + 1;
}

void TGifImageReducer::AddClearRows(int32_t From, int32_t To) {
  if (From >= To) return;
  if (Ordered) {
    Ordered->AddRun(0, 0, FBox.Width);
    Ordered->EndRows(From, To - From);
    NextRow = To;
    return;
  }
  const std::vector<uint32_t> Clear(size_t(FBox.Width), 0);
  for (int32_t Y = From; Y < To; ++Y)
    Scattered->AddBgra(reinterpret_cast<const uint8_t*>(Clear.data()), Y, 0, 1, FBox.Width);
}

RefPtr<TSysBitmap> TGifImageReducer::Finish(bool Complete) {
  if (!Target) return nullptr;
  for (size_t Y = 0; Y < Came.size(); ++Y)
    if (Came[Y]) Add(int32_t(Y), &Kept[Y * size_t(FBox.Columns)]);
  if (Screen && Complete) {
    if (Ordered) {
      AddClearRows(NextRow, FBox.Height);
    } else {
      AddClearRows(0, FBox.ImageY);
      AddClearRows(FBox.ImageY + FBox.Rows, FBox.Height);
    }
  }
  if (Ordered) Ordered->Finish();
  if (Scattered) Scattered->Finish();
  return Target;
}

// ---------------------------------------------------------------------------------------------

bool ComposeGifImage(TFPReaderGif* Reader, TStream* Stream, const TGifCanvas& Dest, bool HasBase, const TGifFill& Fill,
                     int32_t Level, const TBitmapSize& Screen) {
  const bool Filled = HasBase && Fill.From >= 0;
  if (!Filled) Dest.Clear();
  else if (Fill.Exclude) ClearRect(Dest, Fill.Rect, Level, Screen);
  if (Level <= 0) return PasteWhole(Reader, Stream, Dest, Filled, Fill);
  TGifImageReducer Reducer(Reader, Level, &Screen);
  bool Read = false;
  RefPtr<TDirectBitmap> None;
  try {
    Read = Reader->ReadFrame(Stream, None);
  } catch (...) {
    Read = false;
  }
  // An image that does not decode to its end shows nothing of itself, as at level 0.
  const RefPtr<TSysBitmap> Image = Reducer.Finish(Read);
  if (Read && Image) LayOver(Dest, Image.Get(), Reducer.Box().Left >> Level, Reducer.Box().Top >> Level);
  return Reader->Prepared();
}

}  // namespace app
