// TSysBitmap and its views, the premultiplying copy, the fast fill and the factory.
#include "imaging/SysBitmap.h"

#include <algorithm>
#include <cstring>

#include "imaging/SysPixelFormat.h"

namespace app {

// Reads, copies and fills pixels through an array of row pointers, and builds bitmaps that share
// rows held elsewhere. GetPixels is the bounded row reader under the typed readers. CopyRect walks
// the clipped rectangle row by row, converting where formats differ, and CopyFrom is its
// whole-bitmap case. The views compute their row pointers before the base constructor runs, so the
// memory behind those rows must outlive them, either through a held reference or through the
// caller. Initialize_SysBitmap has to run before requests for bitmaps through BitmapFactory can
// reach SysBitmapFactory.
constinit const TBitmapClass TSysBitmap::Class{u"TSysBitmap", &TBitmap::Class, nullptr};
constinit const TBitmapClass TRefBitmap::Class{u"TRefBitmap", &TSysBitmap::Class, nullptr};
constinit const TBitmapClass TCropBitmap::Class{u"TCropBitmap", &TRefBitmap::Class, nullptr};
// The parent link here is what lets SysBitmapFactory answer a request for TSysBitmap with a
// wrapper, so it must match the C++ base class.
constinit const TBitmapClass TSysDirectWrapper::Class{u"TSysDirectWrapper", &TSysBitmap::Class, nullptr};
constinit const TBitmapClass TUniformBitmap::Class{u"TUniformBitmap", &TRefBitmap::Class, nullptr};

namespace {
// The factory that was current before installation. SysBitmapFactory hands it the classes it does
// not serve, and it is null while nothing is installed.
constinit TBitmapFactory PrevFactory = nullptr;
constinit bool Installed = false;
}  // namespace

// ---------------------------------------------------------------------------------------------
// TSysBitmap

TSysBitmap::TSysBitmap(const TBitmapSize& Size, TPixelFormat* APixelFormat, const TScanLines& AScanLines,
                       int32_t ARowStride) {
  APP_ASSERT(Size.Width >= 0);
  APP_ASSERT(Size.Height == Length(AScanLines));
  APP_ASSERT(APixelFormat != nullptr);
  SetScanLines(Size, AScanLines, APixelFormat, ARowStride);
}

// Replaces the row pointers without touching pixels or freeing the earlier rows. The pointer array
// is copied but the memory is not, so the caller keeps it alive, and ARowStride is taken as given.
void TSysBitmap::SetScanLines(const TBitmapSize& Size, const TScanLines& AScanLines, TPixelFormat* APixelFormat,
                              int32_t ARowStride) {
  APP_ASSERT(Size.Height == Length(AScanLines));
  ScanLines = AScanLines;
  Width = Size.Width;
  Height = Size.Height;
  PixelFormat = APixelFormat;
  RowStride = ARowStride;
}

// Returns the bytes copied, which may be fewer than asked: the count is cut to the buffer's room
// and to the end of the row. With Width 100, X 90, Count 20 and 4-byte pixels, a large enough
// buffer receives 10 pixels and the result is 40.
int32_t TSysBitmap::GetPixels(std::span<uint8_t> Buffer, int32_t BufferOffset, int32_t X, int32_t Y,
                              int32_t Count) {
  // Rows are only addressable inside the bitmap; a position outside would read foreign memory.
  APP_ASSERT(X >= 0 && X < Width && Y >= 0 && Y < Height, ClassName() + u".GetPixels (X,Y) out of Bitmap.Size");
  APP_ASSERT(BufferOffset >= 0, ClassName() + u".GetPixels - Offset out of Bounds");
  const int32_t Bpp = PixelFormat->BytesPerPixel;
  // Division drops a trailing partial pixel: 10 free bytes hold two 4-byte pixels. An offset past
  // the buffer's end gives no room, and the call returns 0.
  const int64_t Room = (int64_t(Buffer.size()) - BufferOffset) / Bpp;
  const int64_t N = std::min<int64_t>({int64_t(Count), Room, int64_t(Width - X)});
  if (N <= 0) return 0;
  std::memmove(Buffer.data() + BufferOffset, ScanLines[size_t(Y)] + int64_t(X) * Bpp, size_t(N * Bpp));
  return int32_t(N * Bpp);
}

namespace {
template <class T>
void SysGetPixelsN(TSysBitmap* B, std::span<T> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count,
                   const char16_t* Name) {
  // The element type must match the pixel size exactly. A request larger than the buffer asserts
  // here instead of being shortened, while one running past the right edge is still cut by
  // GetPixels, without the caller being told.
  APP_ASSERT(B->PixelFormat->BytesPerPixel == int32_t(sizeof(T)));
  APP_ASSERT(BufferIndex >= 0 && Count >= 0 && int64_t(BufferIndex) + Count <= int64_t(Buffer.size()),
             B->ClassName() + u"." + Name + u" - Out of Pixel Buffer Bounds");
  const std::span<uint8_t> Bytes(reinterpret_cast<uint8_t*>(Buffer.data()), Buffer.size_bytes());
  // A zero Count skips the call, and with it the position check, so X may then equal Width.
  // Trimming the span makes the room seen by GetPixels exactly Count pixels.
  if (Count > 0) B->GetPixels(Bytes.first(size_t(BufferIndex + Count) * sizeof(T)), BufferIndex * int32_t(sizeof(T)), X, Y, Count);
}
}  // namespace

void TSysBitmap::GetPixels8(std::span<uint8_t> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  SysGetPixelsN(this, B, I, X, Y, C, u"GetPixels8");
}
void TSysBitmap::GetPixels16(std::span<uint16_t> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  SysGetPixelsN(this, B, I, X, Y, C, u"GetPixels16");
}
void TSysBitmap::GetPixels24(std::span<TFColor> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  SysGetPixelsN(this, B, I, X, Y, C, u"GetPixels24");
}
void TSysBitmap::GetPixels32(std::span<uint32_t> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  SysGetPixelsN(this, B, I, X, Y, C, u"GetPixels32");
}
void TSysBitmap::GetPixels64(std::span<uint64_t> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  SysGetPixelsN(this, B, I, X, Y, C, u"GetPixels64");
}

void PremultiplyRow256(uint8_t* P, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I, P += 4) {
    const uint32_t A = P[3];
    // Opaque pixels must be skipped, because the shift would darken them: 255 * 255 >> 8 is 254.
    // For other alphas, colour 200 with alpha 128 becomes 25600 >> 8 = 100.
    if (A == 255) continue;
    P[0] = uint8_t((P[0] * A) >> 8);
    P[1] = uint8_t((P[1] * A) >> 8);
    P[2] = uint8_t((P[2] * A) >> 8);
  }
}

// Clips first, then picks one of four routes per row: the source has scan lines or must be read
// through GetPixels, and its format is the same or needs a converter. Premultiplying comes last,
// in place on the destination.
void TSysBitmap::CopyRect(const TRect& DestRect, TBitmap* Source, const TPoint& SourcePoint, int32_t Premultiply) {
  APP_ASSERT(Premultiply == 0 || Premultiply == 255 || Premultiply == 256, u"Invalid APremultiply parameter Value");
  APP_ASSERT(Source != nullptr);
  // The modes work on B, G, R, A pixels; destinations without alpha or of another pixel size
  // get a plain copy.
  if (!PixelFormat->HasAlpha || PixelFormat->BytesPerPixel != 4) Premultiply = 0;
  int32_t X = DestRect.Left, Y = DestRect.Top;
  int32_t W = DestRect.Right - DestRect.Left, H = DestRect.Bottom - DestRect.Top;
  int32_t SX = SourcePoint.X, SY = SourcePoint.Y;
  // The row indexing below relies on the clipped values, and H becomes a divisor. When nothing is
  // left to copy, the method returns without reporting progress.
  if (!ClipCopyRects(X, Y, W, H, SX, SY, {Width, Height}, {Source->Width, Source->Height})) return;
  const int32_t Bpp = PixelFormat->BytesPerPixel;
  const int32_t SBpp = Source->PixelFormat->BytesPerPixel;
  // Formats are compared by address, so two separate format objects go through a converter even if
  // their layouts agree.
  const bool Same = Source->PixelFormat == PixelFormat;
  TPixelConverter* Conv = nullptr;
  if (!Same) {
    APP_ASSERT(PixelConverterLookup != nullptr);
    Conv = PixelConverterLookup(PixelFormat, Source->PixelFormat);
    APP_ASSERT(Conv != nullptr);
  }
  auto* SysSource = dynamic_cast<TSysBitmap*>(Source);
  std::vector<uint8_t> Line;
  // Only a source that needs conversion and has no scan lines uses this staging row; the other
  // routes write straight into the destination.
  if (!Same && SysSource == nullptr) Line.resize(size_t(CheckedRowBytes(W, Source->PixelFormat)));
  float Fraction = 0;
  const float Step = 1.0f / float(H);
  for (int32_t R = 0; R < H; ++R) {
    // Progress is reported before each row, so four rows give 0, 0.25, 0.5 and 0.75. A false
    // result stops the copy, leaving the finished rows in place, and the closing report of 1 still
    // follows.
    if (!DoProgress(Fraction)) break;
    Fraction += Step;
    const std::span<uint8_t> DestRow(ScanLines[size_t(Y + R)], size_t(RowBytes()));
    if (SysSource != nullptr) {
      const uint8_t* SRow = SysSource->ScanLines[size_t(SY + R)];
      if (Same) {
        // memmove allows the two spans to overlap when a bitmap is copied onto its own row.
        std::memmove(DestRow.data() + int64_t(X) * Bpp, SRow + int64_t(SX) * SBpp, size_t(W) * size_t(Bpp));
      } else {
        const std::span<const uint8_t> Src(SRow, size_t(SysSource->RowBytes()));
        Conv->ConvertBytes(DestRow, Src, X * Bpp, SX * SBpp, W);
      }
    } else if (Same) {
      Source->GetPixels(DestRow, X * Bpp, SX, SY + R, W);
    } else {
      Source->GetPixels(Line, 0, SX, SY + R, W);
      Conv->ConvertBytes(DestRow, Line, X * Bpp, 0, W);
    }
    // This waits until the row is in the destination format, since only there are the pixels known
    // to be four bytes with alpha.
    if (Premultiply == 255) PremultiplyRow255(DestRow.data() + int64_t(X) * 4, W);
    else if (Premultiply == 256) PremultiplyRow256(DestRow.data() + int64_t(X) * 4, W);
  }
  DoProgress(1.0f);
}

void TSysBitmap::CopyFrom(TBitmap* Source) { CopyRect(TRect{0, 0, Width, Height}, Source, TPoint{0, 0}, 0); }

// Color is an A8R8G8B8 value. It is converted once, repeated into a pattern, and the pattern is
// copied along each row of the clipped rectangle.
void TSysBitmap::FillRect(const TRect& Rect, uint32_t Color) {
  const int32_t L = std::max(Rect.Left, 0), T = std::max(Rect.Top, 0);
  const int32_t R = std::min(Rect.Right, Width), B = std::min(Rect.Bottom, Height);
  if (L >= R || T >= B) return;
  const int32_t W = R - L;
  const int32_t Bpp = PixelFormat->BytesPerPixel;
  APP_ASSERT(PixelConverterLookup != nullptr);
  TPixelConverter* Conv = PixelConverterLookup(PixelFormat, PixelFormatA8R8G8B8);
  APP_ASSERT(Conv != nullptr);
  constexpr int32_t PatternBytes = 3072;
  int32_t K = 1;
  // K doubles until it reaches the width or the pattern limit. For W 2000 and 4-byte pixels it
  // runs 1, 2, 4 up to 512, then 1024 is cut to 768, and each row is filled in pieces of 768, 768
  // and 464.
  while (K < W && (K + 1) * Bpp < PatternBytes) {
    K = std::min(2 * K, W);
    if (K * Bpp > PatternBytes) K = PatternBytes / Bpp;
  }
  std::vector<uint8_t> Pattern(size_t(K) * size_t(Bpp));
  // The bytes are laid out lowest first, as B, G, R, A: 0xFF102030 becomes 30 20 10 FF.
  const uint8_t ColorBytes[4] = {uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16), uint8_t(Color >> 24)};
  Conv->ConvertBytes(Pattern, ColorBytes, 0, 0, 1);
  for (int32_t I = 1; I < K; ++I) std::memcpy(Pattern.data() + size_t(I) * size_t(Bpp), Pattern.data(), size_t(Bpp));
  for (int32_t Y = T; Y < B; ++Y) {
    uint8_t* Row = ScanLines[size_t(Y)] + int64_t(L) * Bpp;
    for (int32_t Pos = 0; Pos < W; Pos += K)
      std::memcpy(Row + int64_t(Pos) * Bpp, Pattern.data(), size_t(std::min(K, W - Pos)) * size_t(Bpp));
  }
  DoProgress(1.0f);
}

// ---------------------------------------------------------------------------------------------
// Views

TRefBitmap::TRefBitmap(const TBitmapSize& Size, TPixelFormat* APixelFormat, const TScanLines& AScanLines,
                       int32_t ARowStride, TRefObject* AOwner, bool AOwnsOwner)
    : TSysBitmap(Size, APixelFormat, AScanLines, ARowStride) {
  Owner = AOwner;
  // Without ownership the pointer is kept but no reference is taken, so the caller must keep the
  // owner alive as long as the view.
  OwnsOwner = AOwnsOwner && AOwner != nullptr;
  if (OwnsOwner) AddRef(Owner);
}

void TRefBitmap::Dispose() {
  TRefObject* O = std::exchange(Owner, nullptr);
  // Balances the AddRef of the constructor, and only when one was taken.
  if (OwnsOwner) Release(O);
  inherited::Dispose();
}

namespace {

// The view's origin is the corner of the clipped area, not of Rect: on a 100 by 50 source, (-10,
// -10, 20, 20) yields a 20 by 20 view starting at the source's (0, 0).
TRect CropArea(const TRect& Rect, TSysBitmap* Source) {
  APP_ASSERT(Source != nullptr);
  TRect R{std::max(Rect.Left, 0), std::max(Rect.Top, 0), std::min(Rect.Right, Source->Width),
          std::min(Rect.Bottom, Source->Height)};
  APP_ASSERT(R.Left < R.Right && R.Top < R.Bottom, u"TCropBitmap.Create - Bitmap is Empty");
  return R;
}

TScanLines CropLines(const TRect& R, TSysBitmap* Source) {
  TScanLines L(size_t(R.Bottom - R.Top));
  // Each row start moves by the same distance, 20 bytes for Left 5 at 4 bytes per pixel, which is
  // why the source's RowStride still holds for the view.
  const int64_t Offset = int64_t(R.Left) * Source->PixelFormat->BytesPerPixel;
  for (int32_t I = 0; I < R.Bottom - R.Top; ++I) L[size_t(I)] = Source->ScanLines[size_t(R.Top + I)] + Offset;
  return L;
}

}  // namespace

// CropArea runs as an argument of the delegated constructor, so a null source or empty area
// asserts before Source is read. The extra int only tells the two constructors apart.
TCropBitmap::TCropBitmap(const TRect& Rect, TSysBitmap* Source, bool OwnsSource)
    : TCropBitmap(CropArea(Rect, Source), Source, OwnsSource, 0) {}

// Area is already clipped and checked.
TCropBitmap::TCropBitmap(const TRect& Area, TSysBitmap* Source, bool OwnsSource, int)
    : TRefBitmap({Area.Width(), Area.Height()}, Source->PixelFormat, CropLines(Area, Source), Source->RowStride,
                 Source, OwnsSource) {}

namespace {

// One row of Width pixels, each Pixel (zero when null).
RefPtr<TSysBitmap> UniformRow(int32_t Width, TPixelFormat* PixelFormat, const uint8_t* Pixel) {
  // CheckedDirect rejects empty bitmaps, so a width of 0 still gets a one-pixel row.
  RefPtr<TSysBitmap> Row = CreateDirectSysBitmap(std::max(Width, 1), 1, PixelFormat);
  const size_t Bpp = size_t(PixelFormat->BytesPerPixel);
  if (Pixel != nullptr)
    for (int32_t X = 0; X < Row->Width; ++X) std::memcpy(Row->Row8(0) + size_t(X) * Bpp, Pixel, Bpp);
  return Row;
}

}  // namespace

// A 1000 by 1000 bitmap of 4-byte pixels needs one 4000-byte pixel row and 1000 equal pointers to
// it.
TUniformBitmap::TUniformBitmap(const TBitmapSize& Size, TPixelFormat* APixelFormat, const uint8_t* Pixel)
    : TUniformBitmap(Size, APixelFormat, UniformRow(Size.Width, APixelFormat, Pixel).Get()) {}

// Row is held by the temporary of the delegating constructor until the view holds it.
TUniformBitmap::TUniformBitmap(const TBitmapSize& Size, TPixelFormat* APixelFormat, TSysBitmap* Row)
    : TRefBitmap(Size, APixelFormat, TScanLines(size_t(std::max(Size.Height, 0)), Row->Row8(0)), 0, Row, true) {}

// All pixels are equal, so converting the top-left one is enough. An empty bitmap has no pixel to
// read and gives a zero-filled result.
RefPtr<TUniformBitmap> TUniformBitmap::Resized(const TBitmapSize& Size, TPixelFormat* APixelFormat) {
  if (Width < 1 || Height < 1) return New<TUniformBitmap>(Size, APixelFormat);
  RefPtr<TSysBitmap> Pixel = CreateDirectSysBitmap(1, 1, APixelFormat);
  // The crop takes no reference because it lives only within this call.
  RefPtr<TCropBitmap> Mine = New<TCropBitmap>(TRect{0, 0, 1, 1}, this, false);
  Pixel->CopyFrom(Mine.Get());
  return New<TUniformBitmap>(Size, APixelFormat, Pixel->Row8(0));
}

namespace {

TDirectBitmap* CheckedDirect(TDirectBitmap* B) {
  APP_ASSERT(B != nullptr, u"TSysDirectWrapper.Create - Bitmap not Assigned");
  APP_ASSERT(B->Width >= 1 && B->Height >= 1, u"TSysDirectWrapper.Create - Bitmap is Empty");
  return B;
}

TScanLines DirectLines(TDirectBitmap* B) {
  TScanLines L(size_t(B->Height));
  for (int32_t Y = 0; Y < B->Height; ++Y) L[size_t(Y)] = B->Rows8(Y);
  return L;
}

}  // namespace

TSysDirectWrapper::TSysDirectWrapper(RefPtr<TDirectBitmap> ABitmap)
    : TSysDirectWrapper(CheckedDirect(ABitmap.Get()), std::move(ABitmap)) {}

// Checked is ABitmap, already checked; the reference binds without moving, so Checked is read
// first whatever the order of the arguments.
TSysDirectWrapper::TSysDirectWrapper(TDirectBitmap* Checked, RefPtr<TDirectBitmap>&& ABitmap)
    : TSysBitmap({Checked->Width, Checked->Height}, Checked->PixelFormat, DirectLines(Checked), 0),
      Bitmap(std::move(ABitmap)) {}

// The rows belong to Bitmap, so ScanLines must not be read once this reference is dropped.
void TSysDirectWrapper::Dispose() {
  Bitmap.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Creation

RefPtr<TSysDirectWrapper> CreateDirectSysBitmap(int32_t Width, int32_t Height, TPixelFormat* PixelFormat) {
  // Going through BitmapFactory here would recurse, as SysBitmapFactory itself calls this
  // function.
  return New<TSysDirectWrapper>(New<TDirectBitmap>(Width, Height, PixelFormat));
}

// Returns null when the factory chain yields nothing, and asserts when it yields a bitmap of
// another kind.
RefPtr<TSysBitmap> CreateSysBitmap(int32_t Width, int32_t Height, TPixelFormat* PixelFormat) {
  APP_ASSERT(BitmapFactory != nullptr);
  RefPtr<TBitmap> B = BitmapFactory(Width, Height, PixelFormat, &TSysBitmap::Class, nullptr, TBitmapProgress{});
  if (!B) return nullptr;
  auto* S = dynamic_cast<TSysBitmap*>(B.Get());
  APP_ASSERT(S != nullptr, u"Invalid class typecast");
  return RefPtr<TSysBitmap>(S);
}

RefPtr<TSysBitmap> CreateSysBitmapOfSize(const TBitmapSize& Size, TPixelFormat* PixelFormat) {
  return CreateSysBitmap(Size.Width, Size.Height, PixelFormat);
}

RefPtr<TBitmap> SysBitmapFactory(int32_t Width, int32_t Height, TPixelFormat* PixelFormat,
                                 const TBitmapClass* BitmapClass, TBitmap* Source, const TBitmapProgress& Progress) {
  // Serves requests that name no class or one the wrapper descends from. Others, such as
  // TCropBitmap, go to the previous factory, or give null if there is none.
  if (BitmapClass == nullptr || TSysDirectWrapper::Class.InheritsFrom(BitmapClass)) {
    RefPtr<TSysDirectWrapper> B = CreateDirectSysBitmap(Width, Height, PixelFormat);
    // Set before CopyFrom so that the initial copy already reports progress.
    B->Progress = Progress;
    if (Source != nullptr) B->CopyFrom(Source);
    return B;
  }
  return PrevFactory ? PrevFactory(Width, Height, PixelFormat, BitmapClass, Source, Progress) : nullptr;
}

void Initialize_SysBitmap() {
  // A second installation would save SysBitmapFactory as its own predecessor, and an unserved
  // class would then recurse without end.
  if (Installed) return;
  // Must come before the exchange, so that the factory saved in PrevFactory is the one kvBitmap
  // leaves in place.
  Initialize_kvBitmap();
  Installed = true;
  PrevFactory = std::exchange(BitmapFactory, &SysBitmapFactory);
  RegisterModuleFinalizer(&Finalize_SysBitmap);
}

void Finalize_SysBitmap() {
  if (!Installed) return;
  Installed = false;
  // Assumes this factory is still the front one; a factory installed later has to be removed
  // first, or this assignment discards it.
  BitmapFactory = PrevFactory;
  PrevFactory = nullptr;
}

}  // namespace app
