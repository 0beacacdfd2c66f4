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
  // Colours are not premultiplied, so each is weighted by the alpha it contributes. Weights are in
  // 1/65025: As 128 over Ad 255 gives Ps 32640, Pd 32385 and A 65025, which rounds back to alpha
  // 255. A cannot be zero below, because As is at least 1 there.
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
  // A rectangle wholly off the screen clears nothing; past this point Right - 1 and Bottom - 1 are
  // valid pixels.
  if (L >= Right || T >= Bottom) return;
  const int64_t FirstX = std::max<int64_t>(L >> Level, Dest.X0), FirstY = std::max<int64_t>(T >> Level, Dest.Y0);
  const int64_t LastX = std::min<int64_t>((Right - 1) >> Level, int64_t(Dest.X0) + Dest.Width - 1);
  const int64_t LastY = std::min<int64_t>((Bottom - 1) >> Level, int64_t(Dest.Y0) + Dest.Height - 1);
  for (int64_t By = FirstY; By <= LastY; ++By) {
    // A block at the screen's edge is cut there, so Area counts only pixels that exist and a fully
    // covered edge block still clears to 0.
    const int64_t Y0 = By * S, Y1 = std::min<int64_t>(Y0 + S, Screen.Height);
    const int64_t Oy = Overlap(T, Bottom, Y0, Y1);
    // The pointer is shifted back by X0 so that Row[Bx] takes the screen's block column, not the
    // canvas's.
    uint32_t* Row = Dest.Row(int32_t(By - Dest.Y0)) - Dest.X0;
    for (int64_t Bx = FirstX; Bx <= LastX; ++Bx) {
      const int64_t X0 = Bx * S, X1 = std::min<int64_t>(X0 + S, Screen.Width);
      const int64_t Area = (X1 - X0) * (Y1 - Y0), Covered = Overlap(L, Right, X0, X1) * Oy;
      uint32_t& P = Row[Bx];
      if (Covered >= Area) {
        P = 0;
        continue;
      }
      // At level 1, a rectangle covering columns 0 to 2 and rows 0 to 1 takes 2 of the 4 pixels of
      // block 1, so alpha 255 becomes (255 * 2 + 2) / 4 = 128. The colour stays as it is, since
      // alpha is straight.
      const int64_t A = ((P >> 24) * (Area - Covered) + Area / 2) / Area;
      P = A == 0 ? 0 : (P & 0x00FFFFFFu) | uint32_t(A) << 24;
    }
  }
}

// The reduced image, its top-left pixel at (X, Y) of the screen at the level, laid over Dest.
void LayOver(const TGifCanvas& Dest, TSysBitmap* Image, int32_t X, int32_t Y) {
  // From and To are columns of the image, cut to the canvas. D below is offset by X - X0, so one
  // index serves source and destination even when the image starts left of the canvas.
  const int32_t From = std::max(0, Dest.X0 - X), To = std::min(Image->Width, Dest.X0 + Dest.Width - X);
  for (int32_t Row = std::max(0, Dest.Y0 - Y); Row < Image->Height && Y + Row < Dest.Y0 + Dest.Height; ++Row) {
    const uint32_t* S = Image->Row32(Row);
    uint32_t* D = Dest.Row(Y + Row - Dest.Y0) + (X - Dest.X0);
    for (int32_t I = From; I < To; ++I) D[I] = Over(S[I], D[I]);
  }
}

// Level 0: the image's pixels replace the canvas's, except that a transparent one leaves what its
// pixel is filled from showing. The indices of the image's pixels within the canvas are kept
// until the image has come whole: an image that does not decode to its end shows nothing of
// itself.
bool PasteWhole(TFPReaderGif* Reader, TStream* Stream, const TGifCanvas& Dest, bool Filled, const TGifFill& Fill) {
  std::vector<uint8_t> Kept;
  TRect Part;  // the image's pixels within the canvas
  bool Started = false;
  Reader->RowSink = [&](int32_t Y, const uint8_t* Indices) {
    // The image's descriptor and size are read at its first row, not before ReadFrame, when they
    // would not yet be this image's.
    if (!Started) {
      Started = true;
      const int32_t L = Reader->Descriptor.Left, T = Reader->Descriptor.Top;
      // The canvas's bounds are moved into image coordinates and clamped. A canvas of 20 columns
      // from 10 and an image of 30 columns at 25 give columns 0 up to 5.
      Part = {std::clamp(Dest.X0 - L, 0, Reader->FWidth), std::clamp(Dest.Y0 - T, 0, Reader->FHeight),
              std::clamp(Dest.X0 + Dest.Width - L, 0, Reader->FWidth), std::clamp(Dest.Y0 + Dest.Height - T, 0, Reader->FHeight)};
      // An empty part in either direction becomes all zeros, so no row passes the test below and
      // Kept stays empty.
      if (Part.Right <= Part.Left || Part.Bottom <= Part.Top) Part = {};
      Kept.resize(size_t(Part.Width()) * size_t(Part.Height()));
    }
    if (Y >= Part.Top && Y < Part.Bottom)
      std::memcpy(&Kept[size_t(Y - Part.Top) * size_t(Part.Width())], Indices + Part.Left, size_t(Part.Width()));
  };
  // The sink refers to locals of this function, so it must be gone from the reader on every way
  // out.
  ScopeExit Unhook([Reader] { Reader->RowSink = nullptr; });
  bool Read = false;
  RefPtr<TDirectBitmap> None;
  try {
    Read = Reader->ReadFrame(Stream, None);
  } catch (...) {
    Read = false;  // an image that raises shows nothing of itself
  }
  // The canvas already holds what the fill leaves. Prepared tells an image that failed or lies
  // outside the canvas from no image at all.
  if (!Read || Kept.empty()) return Reader->Prepared();
  const uint32_t* Pal = Reader->Palette->Data.data();
  const int32_t Left = Reader->Descriptor.Left + Part.Left, Top = Reader->Descriptor.Top + Part.Top;
  for (int32_t Y = 0; Y < Part.Height(); ++Y) {
    const uint8_t* S = &Kept[size_t(Y) * size_t(Part.Width())];
    uint32_t* D = Dest.Row(Top + Y - Dest.Y0) + (Left - Dest.X0);
    for (int32_t X = 0; X < Part.Width(); ++X) {
      const uint32_t P = Pal[S[X]];
      // Where no earlier picture shows through, even a transparent palette entry is written as it
      // is. Fill.Rect is in screen pixels, hence Left + X and Top + Y.
      const bool FromBase = Filled && !(Fill.Exclude && Fill.Rect.Contains(Left + X, Top + Y));
      if ((P >> 24) != 0 || !FromBase) D[X] = P;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TGifFill TGifDisposalRule::Next(const TGifImageDescriptor& Descriptor, const TGifGraphicsControlExtension& Control) {
  TGifFill Fill;
  // PrevDisposal, PrevRect and RestoreSource still describe the frame before, so they must be used
  // before the lines below replace them. Skipping a frame would shift every later fill.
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
      // Other disposal values leave From at -1, so the frame starts from a cleared canvas.
      default: break;
    }
  }
  PrevRect = {Descriptor.Left, Descriptor.Top, Descriptor.Left + Descriptor.Width, Descriptor.Top + Descriptor.Height};
  // The disposal sits above the two lowest bits: a packed value of 9 gives 2.
  PrevDisposal = Control.Packedbit >> 2;
  if (PrevDisposal == 1) LatestKept = Index;
  // LatestKept moves only on disposal 1. After disposals 1, 3 the third frame fills from frame 0;
  // after 0, 3 it has no source and starts clear.
  RestoreSource = PrevDisposal == 3 ? LatestKept : -1;
  ++Index;
  return Fill;
}

// Y counts from the canvas's first row, so callers holding screen rows subtract Y0 first.
uint32_t* TGifCanvas::Row(int32_t Y) const {
  if (auto* D = dynamic_cast<TDirectBitmap*>(Bitmap)) return D->Rows32(Top + Y) + Left;
  return static_cast<TSysBitmap*>(Bitmap)->Row32(Top + Y) + Left;
}

void TGifCanvas::Clear() const {
  // Only the canvas's own columns are written, which leaves neighbouring cells of a shared bitmap
  // alone.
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
    // The start is rounded down and the end up to whole blocks, the end then cut to the screen. At
    // level 2, 5 columns at 5 on a screen 10 wide give Start 4, Extent 6 and Inside 1.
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

TGifImageReducer::TGifImageReducer(TFPReaderGif* AReader, int32_t ALevel, const TBitmapSize* AScreen, const TRect& Part)
    : Reader(AReader), Level(ALevel), FAsked(Part) {
  if (AScreen) Screen = *AScreen;
  // The sink holds this object's address, which is why the class cannot be copied and the reader
  // must outlive it.
  Reader->RowSink = [this](int32_t Y, const uint8_t* Indices) { Take(Y, Indices); };
}

TGifImageReducer::~TGifImageReducer() { Reader->RowSink = nullptr; }

void TGifImageReducer::Start() {
  Started = true;
  FBox = Screen ? GifScreenBox(Reader->Descriptor, *Screen, Level) : GifStillBox(Reader->FWidth, Reader->FHeight);
  // Returning here or below leaves Target null, which makes Take drop every row and Finish return
  // null.
  if (FBox.Empty()) return;
  const TBitmapSize Size{FBox.Width, FBox.Height};
  // The part asked for, in the reduction of the box (whose corner is one of the level's blocks).
  const int32_t X = FBox.Left >> Level, Y = FBox.Top >> Level;
  FPart = LevelWindow(Size, Level, {FAsked.Left - X, FAsked.Top - Y, FAsked.Right - X, FAsked.Bottom - Y});
  if (FPart.Right <= FPart.Left) return;
  FSource = WindowSource(Size, Level, FPart);
  Target = CreateSysBitmapOfSize({FPart.Width(), FPart.Height()}, PixelFormatA8R8G8B8);
  // Going by 20 bytes of sums a reduced pixel, level 2 costs 20 / 16 = 1.25 bytes per image pixel,
  // more than one index byte; level 3 costs about 0.31, so sums win from there.
  KeepIndices = Reader->FInterlace && Level <= 2;
  if (Reader->FInterlace && !KeepIndices)
    Scattered.emplace(Size, Level, Target.Get(), FPart);
  else
    Ordered.emplace(Size, Level, Target.Get(), false, false, FPart);
  if (KeepIndices) {
    KeptTop = std::clamp(FSource.Top - FBox.ImageY, 0, FBox.Rows);
    const int32_t Bottom = std::clamp(FSource.Bottom - FBox.ImageY, KeptTop, FBox.Rows);
    Kept.resize(size_t(KeptCount()) * size_t(Bottom - KeptTop));
    Came.assign(size_t(Bottom - KeptTop), 0);
  }
  Line.assign(size_t(FBox.Width), 0);
}

int32_t TGifImageReducer::KeptFirst() const { return std::clamp(FSource.Left - FBox.ImageX, 0, FBox.Columns); }

int32_t TGifImageReducer::KeptCount() const {
  // The lower bound is KeptFirst, so a part that misses the image gives 0 and not a negative
  // count.
  return std::clamp(FSource.Right - FBox.ImageX, KeptFirst(), FBox.Columns) - KeptFirst();
}

void TGifImageReducer::Take(int32_t Y, const uint8_t* Indices) {
  if (!Started) Start();
  if (!Target || Y < 0 || Y >= FBox.Rows) return;
  if (!KeepIndices) {
    // Add expects its indices to begin at the first kept column, the same layout Kept has.
    Add(Y, Indices + KeptFirst());
    return;
  }
  if (Y < KeptTop || Y - KeptTop >= int32_t(Came.size())) return;
  std::memcpy(&Kept[size_t(Y - KeptTop) * size_t(KeptCount())], Indices + KeptFirst(), size_t(KeptCount()));
  Came[size_t(Y - KeptTop)] = 1;
}

void TGifImageReducer::Add(int32_t Y, const uint8_t* Indices) {
  const uint32_t* Pal = Reader->Palette->Data.data();
  // Only this span of Line is ever written, so the zeros around the image survive from row to row.
  uint32_t* Pixels = Line.data() + FBox.ImageX + KeptFirst();
  for (int32_t X = 0, N = KeptCount(); X < N; ++X) Pixels[X] = Pal[Indices[X]];
  const auto* Bytes = reinterpret_cast<const uint8_t*>(Line.data());
  const int32_t BoxY = FBox.ImageY + Y;
  if (Scattered) {
    Scattered->AddBgra(Bytes, BoxY, 0, 1, FBox.Width);
    return;
  }
  // On a screen the rows above the image are transparent; a still's rows that never came are
  // left out.
  if (Screen) AddClearRows(NextRow, BoxY);
  // This comes before the part's test, so a row skipped there still counts as passed and is not
  // added later as a clear one.
  NextRow = BoxY + 1;
  if (BoxY < FSource.Top || BoxY >= FSource.Bottom) return;
  Ordered->AddBgra(Bytes, 0, FBox.Width);
  Ordered->EndRows(BoxY);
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
  // These rows are cut to the part here, and each carries its own position, so their order does
  // not matter.
  for (int32_t Y = std::max(From, FSource.Top); Y < std::min(To, FSource.Bottom); ++Y)
    Scattered->AddBgra(reinterpret_cast<const uint8_t*>(Clear.data()), Y, 0, 1, FBox.Width);
}

RefPtr<TSysBitmap> TGifImageReducer::Finish(bool Complete) {
  if (!Target) return nullptr;
  // Kept rows are replayed from top to bottom, the order the ordered reducer needs, whatever pass
  // they came in.
  for (size_t Y = 0; Y < Came.size(); ++Y)
    if (Came[Y]) Add(KeptTop + int32_t(Y), &Kept[Y * size_t(KeptCount())]);
  if (Screen && Complete) {
    if (Ordered) {
      AddClearRows(NextRow, FBox.Height);
    } else {
      // The scattered reducer has no running row, so the clear rows above and below the image are
      // added separately.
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
  // The disposal is applied before anything is read, so a failed image still leaves the right
  // background.
  if (!Filled) Dest.Clear();
  else if (Fill.Exclude) ClearRect(Dest, Fill.Rect, Level, Screen);
  if (Level <= 0) return PasteWhole(Reader, Stream, Dest, Filled, Fill);
  TGifImageReducer Reducer(Reader, Level, &Screen, {Dest.X0, Dest.Y0, Dest.X0 + Dest.Width, Dest.Y0 + Dest.Height});
  bool Read = false;
  RefPtr<TDirectBitmap> None;
  try {
    Read = Reader->ReadFrame(Stream, None);
  } catch (...) {
    Read = false;
  }
  // An image that does not decode to its end shows nothing of itself, as at level 0.
  const RefPtr<TSysBitmap> Image = Reducer.Finish(Read);
  // Origin depends on the box worked out at the first row, so it is read only once an image
  // exists.
  if (Read && Image) LayOver(Dest, Image.Get(), Reducer.Origin().X, Reducer.Origin().Y);
  return Reader->Prepared();
}

}  // namespace app
