// TBitmap, the default bitmap factory and TDirectBitmap.
#include "imaging/kvBitmap.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/SysPixelFormat.h"

namespace app {

// Creates, clones, clips, copies and fills bitmaps held in memory. A clone goes through
// BitmapFactory, null until Initialize_kvBitmap sets it; the default factory makes a TDirectBitmap
// and fills it by way of CopyRect. CopyRect clips first, then pulls row after row from the
// source's GetPixels methods: straight into the destination row when both share one format object,
// else through a line buffer and a converter from PixelConverterLookup, which must be set by then.
// Sizes pass the Checked functions before the pixels are allocated.
constinit const TBitmapClass TBitmap::Class{u"TBitmap", nullptr, nullptr};
constinit const TBitmapClass TDirectBitmap::Class{u"TDirectBitmap", &TBitmap::Class, nullptr};

constinit TBitmapFactory BitmapFactory = nullptr;

// ---------------------------------------------------------------------------------------------
// TBitmap

RefPtr<TBitmap> TBitmap::Clone() { return CloneAs(nullptr, &ClassType(), TBitmapProgress{}); }

RefPtr<TBitmap> TBitmap::CloneAs(TPixelFormat* APixelFormat, const TBitmapClass* BitmapClass,
                                 const TBitmapProgress& AProgress) {
  TPixelFormat* F = APixelFormat ? APixelFormat : PixelFormat;
  const TBitmapProgress P = AProgress ? AProgress : Progress;
  // No factory yields null rather than a failure, and so may a factory that cannot serve
  // BitmapClass, so callers have to test the result.
  if (BitmapFactory == nullptr) return nullptr;
  return BitmapFactory(Width, Height, F, BitmapClass, this, P);
}

bool TBitmap::Matches(TPixelFormat* APixelFormat, const TBitmapClass* BitmapClass) const {
  // Formats compare by address: two format objects of equal layout do not match. A null argument
  // matches whatever the bitmap has.
  if (APixelFormat != nullptr && APixelFormat != PixelFormat) return false;
  return BitmapClass == nullptr || ClassType().InheritsFrom(BitmapClass);
}

bool TBitmap::DoProgress(float Fraction) {
  if (!Progress.Proc) return true;
  return Progress.Proc(Progress.UserData, Fraction);
}

// ---------------------------------------------------------------------------------------------

bool ClipCopyRects(int32_t& X, int32_t& Y, int32_t& Width, int32_t& Height, int32_t& SourceX, int32_t& SourceY,
                   const TBitmapSize& DestSize, const TBitmapSize& SourceSize) {
  // Against one bitmap: PX, PY are clipped to Size, QX, QY move along.
  auto ClipTo = [&](int32_t& PX, int32_t& PY, int32_t& QX, int32_t& QY, const TBitmapSize& Size) {
    // The sums are taken in 64 bits because PX + Width may pass 2^31. A negative Width can get
    // through here (PX 10, Width -5 gives 5) and is caught by the last test of ClipCopyRects.
    if (PX >= Size.Width || PY >= Size.Height || int64_t(PX) + Width <= 0 || int64_t(PY) + Height <= 0)
      return false;
    const int64_t Right = std::min<int64_t>(int64_t(PX) + Width, Size.Width);
    const int64_t Bottom = std::min<int64_t>(int64_t(PY) + Height, Size.Height);
    const int32_t NX = std::max(PX, 0), NY = std::max(PY, 0);
    QX += NX - PX;
    QY += NY - PY;
    PX = NX;
    PY = NY;
    Width = int32_t(Right - NX);
    Height = int32_t(Bottom - NY);
    return true;
  };
  if (!ClipTo(X, Y, SourceX, SourceY, DestSize)) return false;
  // This pass can only shrink the block and move X, Y inward, so the first clip still holds.
  // Example: 100 pixels to X -10 from SourceX 0, destination 50 wide, source 30 wide: first X 0,
  // SourceX 10, Width 50, then Width 20. If it fails, the first pass may already have changed the
  // arguments.
  if (!ClipTo(SourceX, SourceY, X, Y, SourceSize)) return false;
  return Width > 0 && Height > 0;
}

int64_t CheckedRowBytes(int32_t Width, const TPixelFormat* Format) {
  APP_ASSERT(Format != nullptr && Width >= 0);
  const int64_t Bytes = int64_t(Width) * int64_t(Format->BytesPerPixel);
  // Row byte counts travel as 32-bit values through every row reader.
  if (Bytes > 0x7FFFFFFF) throw std::bad_alloc();
  return Bytes;
}

int64_t CheckedImageBytes(int32_t Width, int32_t Height, const TPixelFormat* Format) {
  APP_ASSERT(Height >= 0);
  const int64_t Row = CheckedRowBytes(Width, Format);
  const int64_t Total = Row * int64_t(Height);  // both below 2^31: no overflow
  if (uint64_t(Total) > uint64_t(PTRDIFF_MAX)) throw std::bad_alloc();
  return Total;
}

// ---------------------------------------------------------------------------------------------
// TDirectBitmap

TDirectBitmap::TDirectBitmap(int32_t AWidth, int32_t AHeight, TPixelFormat* APixelFormat) {
  APP_ASSERT(AWidth >= 1);
  APP_ASSERT(AHeight >= 1);
  APP_ASSERT(APixelFormat != nullptr);
  Width = AWidth;
  Height = AHeight;
  PixelFormat = APixelFormat;
  // The size checks and the row table come before calloc: they can throw, and the raw block in
  // FData would not be freed when an exception leaves the constructor.
  const int64_t Total = CheckedImageBytes(AWidth, AHeight, APixelFormat);
  FRowBytes = int32_t(CheckedRowBytes(AWidth, APixelFormat));
  FRows.resize(size_t(AHeight));
  FData = std::calloc(size_t(Total), 1);
  if (FData == nullptr) throw std::bad_alloc();
  // Rows follow each other without padding: 3 pixels of 3 bytes put row 1 at byte 9. The offset is
  // 64-bit since the whole picture may exceed 2 GB, though a row may not.
  for (int32_t Y = 0; Y < AHeight; ++Y) FRows[size_t(Y)] = static_cast<uint8_t*>(FData) + int64_t(Y) * FRowBytes;
}

void TDirectBitmap::Dispose() {
  FRows.clear();
  std::free(std::exchange(FData, nullptr));
  inherited::Dispose();
}

int32_t TDirectBitmap::GetPixels(std::span<uint8_t> Buffer, int32_t BufferOffset, int32_t X, int32_t Y,
                                 int32_t Count) {
  APP_ASSERT(X >= 0 && X < Width && Y >= 0 && Y < Height, ClassName() + u".GetPixels (X,Y) out of Bitmap.Size");
  APP_ASSERT(BufferOffset >= 0, ClassName() + u".GetPixels - Offset out of Bounds");
  // Count is cut at the row's end, while X and Y must lie inside: in a row 10 wide, X 8 and Count
  // 5 give 2 pixels, so 8 is returned at 4 bytes each. A Count below 1 copies nothing.
  const int32_t N = std::min(Count, Width - X);
  if (N < 1) return 0;
  const int32_t Bpp = PixelFormat->BytesPerPixel;
  const int64_t Bytes = int64_t(N) * Bpp;
  APP_ASSERT(Bytes <= int64_t(Buffer.size()) - BufferOffset, ClassName() + u".GetPixels - Not Enought Pixel Buffer Space");
  std::memmove(Buffer.data() + BufferOffset, FRows[size_t(Y)] + int64_t(X) * Bpp, size_t(Bytes));
  return int32_t(Bytes);
}

// Unlike GetPixels, this does not shorten a run: all Count pixels have to lie in the row and in
// Buffer. BufferIndex counts elements of T, not bytes. A Count of 0 is allowed even at X equal to
// Width.
template <class T>
void TDirectBitmap::GetPixelsN(std::span<T> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count,
                               const char16_t* Name) {
  APP_ASSERT(PixelFormat->BytesPerPixel == int32_t(sizeof(T)));
  APP_ASSERT(X >= 0 && Y >= 0 && Count >= 0 && int64_t(X) + Count <= Width && Y < Height,
             ClassName() + u"." + Name + u" out of Bitmap.Size");
  APP_ASSERT(BufferIndex >= 0 && int64_t(BufferIndex) + Count <= int64_t(Buffer.size()),
             ClassName() + u"." + Name + u" - Out of Pixel Buffer Bounds");
  // memmove, because CopyRect with the bitmap as its own source can hand in the very row read
  // from, where the runs may overlap.
  std::memmove(Buffer.data() + BufferIndex, FRows[size_t(Y)] + int64_t(X) * int64_t(sizeof(T)),
               size_t(Count) * sizeof(T));
}

void TDirectBitmap::GetPixels8(std::span<uint8_t> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  GetPixelsN(B, I, X, Y, C, u"GetPixels8");
}
void TDirectBitmap::GetPixels16(std::span<uint16_t> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  GetPixelsN(B, I, X, Y, C, u"GetPixels16");
}
void TDirectBitmap::GetPixels24(std::span<TFColor> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  GetPixelsN(B, I, X, Y, C, u"GetPixels24");
}
void TDirectBitmap::GetPixels32(std::span<uint32_t> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  GetPixelsN(B, I, X, Y, C, u"GetPixels32");
}
void TDirectBitmap::GetPixels64(std::span<uint64_t> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  GetPixelsN(B, I, X, Y, C, u"GetPixels64");
}

void TDirectBitmap::CopyRect(const TRect& DestRect, TBitmap* Source, const TPoint& SourcePoint) {
  APP_ASSERT(Source != nullptr);
  int32_t X = DestRect.Left, Y = DestRect.Top;
  int32_t W = DestRect.Right - DestRect.Left, H = DestRect.Bottom - DestRect.Top;
  int32_t SX = SourcePoint.X, SY = SourcePoint.Y;
  if (!ClipCopyRects(X, Y, W, H, SX, SY, {Width, Height}, {Source->Width, Source->Height})) return;
  const int32_t Bpp = PixelFormat->BytesPerPixel;
  // With one shared format object nothing needs converting. Pixel sizes without a typed reader
  // take the converter path even then.
  if (Source->PixelFormat == PixelFormat && (Bpp == 1 || Bpp == 2 || Bpp == 3 || Bpp == 4 || Bpp == 8)) {
    for (int32_t R = 0; R < H; ++R) {
      uint8_t* Row = FRows[size_t(Y + R)];
      const size_t N = size_t(Width);
      switch (Bpp) {
        case 1: Source->GetPixels8({Row, N}, X, SX, SY + R, W); break;
        case 2: Source->GetPixels16({reinterpret_cast<uint16_t*>(Row), N}, X, SX, SY + R, W); break;
        case 3: Source->GetPixels24({reinterpret_cast<TFColor*>(Row), N}, X, SX, SY + R, W); break;
        case 4: Source->GetPixels32({reinterpret_cast<uint32_t*>(Row), N}, X, SX, SY + R, W); break;
        default: Source->GetPixels64({reinterpret_cast<uint64_t*>(Row), N}, X, SX, SY + R, W); break;
      }
    }
    return;
  }
  APP_ASSERT(PixelConverterLookup != nullptr);
  TPixelConverter* Conv = PixelConverterLookup(PixelFormat, Source->PixelFormat);
  APP_ASSERT(Conv != nullptr);
  std::vector<uint8_t> Line(size_t(CheckedRowBytes(W, Source->PixelFormat)));
  for (int32_t R = 0; R < H; ++R) {
    Source->GetPixels(Line, 0, SX, SY + R, W);
    // The target offset is in bytes, hence X * Bpp; it fits 32 bits because the constructor
    // checked the whole row.
    Conv->ConvertBytes(RowSpan(Y + R), Line, X * Bpp, 0, W);
  }
}

// A smaller source fills just the top left part; the other pixels stay as they were.
void TDirectBitmap::CopyFrom(TBitmap* Source) { CopyRect(TRect{0, 0, Width, Height}, Source, TPoint{0, 0}); }

namespace {

uint16_t ColorAsWord(TPixelFormat* Format, uint32_t Color) {
  APP_ASSERT(PixelConverterLookup != nullptr);
  TPixelConverter* Conv = PixelConverterLookup(Format, PixelFormatA8R8G8B8);
  APP_ASSERT(Conv != nullptr);
  // One A8R8G8B8 pixel in memory order, blue first: 0xFF112233 becomes 33 22 11 FF. The result is
  // put together low byte first in the same way.
  const uint8_t ColorBytes[4] = {uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16), uint8_t(Color >> 24)};
  uint8_t Out[2] = {};
  Conv->ConvertBytes(Out, ColorBytes, 0, 0, 1);
  return uint16_t(Out[0] | (Out[1] << 8));
}

}  // namespace

void TDirectBitmap::FillRect(const TRect& Rect, uint32_t Color) {
  const int32_t L = std::max(Rect.Left, 0), T = std::max(Rect.Top, 0);
  const int32_t R = std::min(Rect.Right, Width), B = std::min(Rect.Bottom, Height);
  if (L >= R || T >= B) return;
  const uint32_t Cr = (Color >> 16) & 0xFF, Cg = (Color >> 8) & 0xFF, Cb = Color & 0xFF;
  const int32_t Bpp = PixelFormat->BytesPerPixel;
  // A 16-bit pixel is laid out as its format's name says, the same way converters read it.
  const uint16_t Word = Bpp == 2 ? ColorAsWord(PixelFormat, Color) : 0;
  for (int32_t Y = T; Y < B; ++Y) {
    switch (Bpp) {
      // One-byte pixels take the mean of the colour channels, rounded down, and ignore alpha:
      // 0xFFFF8000 gives (0 + 128 + 255) / 3 = 127.
      case 1: std::memset(Rows8(Y) + L, int((Cb + Cg + Cr) / 3), size_t(R - L)); break;
      case 2: std::fill(Rows16(Y) + L, Rows16(Y) + R, Word); break;
      case 3: std::fill(Rows24(Y) + L, Rows24(Y) + R, TFColor{uint8_t(Cb), uint8_t(Cg), uint8_t(Cr)}); break;
      case 4: std::fill(Rows32(Y) + L, Rows32(Y) + R, Color); break;
      default: return;
    }
  }
}

// ---------------------------------------------------------------------------------------------

RefPtr<TBitmap> DefaultBitmapFactory(int32_t Width, int32_t Height, TPixelFormat* PixelFormat,
                                     const TBitmapClass* BitmapClass, TBitmap* Source,
                                     const TBitmapProgress& Progress) {
  // A null class is refused too, as is one TDirectBitmap does not inherit from; such requests need
  // another factory in BitmapFactory.
  if (BitmapClass == nullptr || !TDirectBitmap::Class.InheritsFrom(BitmapClass)) return nullptr;
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(Width, Height, PixelFormat);
  B->Progress = Progress;
  if (Source != nullptr) B->CopyFrom(Source);
  return B;
}

void Initialize_kvBitmap() {
  static constinit bool Done = false;
  // A repeated call must not put the default factory back over one installed since.
  if (Done) return;
  Done = true;
  BitmapFactory = &DefaultBitmapFactory;
}

}  // namespace app
