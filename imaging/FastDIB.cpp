// TFastDIB (portable half: sizes, row table, run-length decoding), TDibBitmap and the DIB
// factory. The GDI half lives in win/FastDIB.cpp, the heap-only twin in std/FastDIB.cpp.
#include "imaging/FastDIB.h"

#include <bit>
#include <cstring>
#include <new>

#include "imaging/SysPixelFormat.h"

namespace app {

// Lays out device-independent bitmaps and unpacks run-length data into them. SetSize and
// SetSizeIndirect both lead to SetSizeEx, which checks the size, fills the header and field
// widths, obtains the pixels and rebuilds the row table that the two decoders write through.
// TDibBitmap shows those same pixels as a system bitmap by taking the rows in reverse, without a
// copy. A factory put at the head of a chain makes such bitmaps and hands other requests to the
// one it replaced, so installing and removing factories must nest.
constinit const TBitmapClass TDibBitmap::Class{u"TDibBitmap", &TSysBitmap::Class, nullptr};

namespace {
constinit TBitmapFactory PrevFactory = nullptr;
constinit bool Installed = false;

// Left shift that brings a field of Bits bits up to 8: 5 gives 3, 6 gives 2, 8 or more gives 0.
uint8_t WidenShift(uint8_t Bits) { return Bits > 7 ? 0 : uint8_t(8 - Bits); }
uint32_t LowMask(int32_t Bits) { return Bits >= 32 ? 0xFFFFFFFFu : uint32_t((uint64_t(1) << Bits) - 1); }

void PutMask(TDibColor& C, uint32_t Mask) { C = std::bit_cast<TDibColor>(Mask); }
uint32_t GetMask(const TDibColor& C) { return std::bit_cast<uint32_t>(C); }
}  // namespace

// Used counts the bytes that hold pixels, P is that rounded up to a multiple of 4, and Gap is the
// difference: 5 pixels at 24 bits use 15 bytes, so Pitch is 16 and Gap 1. On failure both results
// are 0.
bool DibPitch(int32_t Width, int32_t BitCount, int32_t& Pitch, int32_t& Gap) {
  Pitch = 0;
  Gap = 0;
  if (Width < 0) return false;
  const int64_t W = Width;
  int64_t P = 0, Used = 0;
  switch (BitCount) {
    case 1: Used = (W + 7) / 8; P = (Used + 3) & ~int64_t(3); break;
    case 4: Used = (4 * W + 7) / 8; P = (Used + 3) & ~int64_t(3); break;
    case 8: Used = W; P = ((8 * W + 31) & ~int64_t(31)) / 8; break;
    case 15:
    case 16: Used = 2 * W; P = ((16 * W + 31) & ~int64_t(31)) / 8; break;
    case 24: Used = 3 * W; P = (3 * W + 3) & ~int64_t(3); break;
    case 32: Used = 4 * W; P = 4 * W; break;
    default: return false;
  }
  if (P > INT32_MAX) return false;
  Pitch = int32_t(P);
  Gap = int32_t(P - Used);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TFastDIB

TFastDIB::TFastDIB() {
  Info.bmiHeader.biSize = 40;
  Info.bmiHeader.biPlanes = 1;
}

void TFastDIB::Dispose() {
  ReleaseOwned();
  Rows.clear();
  inherited::Dispose();
}

void TFastDIB::SetSize(int32_t AWidth, int32_t AHeight, uint8_t ABitCount) {
  SetSizeEx(nullptr, AWidth, AHeight, ABitCount, 0, 0, 0);
}

void TFastDIB::SetSizeEx(uint8_t* ABits, int32_t AWidth, int32_t AHeight, uint8_t ABitCount, uint8_t ARedBits,
                         uint8_t AGreenBits, uint8_t ABlueBits) {
  if (ABitCount == 0) {
    uint8_t R = 0, G = 0, B = 0;
    ABitCount = ScreenBitCount(R, G, B);
    if (ABitCount == 16 || ABitCount == 32) {
      ARedBits = R;
      AGreenBits = G;
      ABlueBits = B;
    }
  }
  int32_t NewPitch = 0, NewGap = 0;
  APP_ASSERT(DibPitch(AWidth, ABitCount, NewPitch, NewGap) && AHeight != INT32_MIN, u"Invalid DIB size");
  // Taken before the defaults are filled in, because it must record whether field widths were
  // given; that decides between DibBitFields and DibRGB below.
  const bool Fields = ARedBits != 0 || AGreenBits != 0 || ABlueBits != 0;
  if (!Fields && (ABitCount == 16 || ABitCount == 15)) ARedBits = AGreenBits = ABlueBits = 5;
  if (!Fields && ABitCount == 32) ARedBits = AGreenBits = ABlueBits = 8;
  // Masks wider than the pixel would describe bits that are not there.
  APP_ASSERT(int32_t(ARedBits) + AGreenBits + ABlueBits <= std::max<int32_t>(ABitCount, 0) || !Fields,
             u"Invalid DIB colour masks");

  Info.bmiHeader.biCompression = Fields ? DibBitFields : DibRGB;
  if (Fields && (ABitCount == 16 || ABitCount == 32)) {
    // Fields are packed from bit 0 upwards as blue, green, red. Widths 5, 6, 5 give Blue 0x1F,
    // Green 0x7FF less 0x1F = 0x7E0, and Red 0xFFFF less 0x7FF = 0xF800.
    const uint32_t Blue = LowMask(ABlueBits);
    const uint32_t Green = LowMask(ABlueBits + AGreenBits) & ~Blue;
    const uint32_t Red = LowMask(ARedBits + AGreenBits + ABlueBits) & ~(Blue | Green);
    PutMask(Colors[0], Red);
    PutMask(Colors[1], Green);
    PutMask(Colors[2], Blue);
  }

  // An unchanged layout on owned memory keeps its pixels, and OnChange is not called. A call with
  // ABits does not leave here, since it has to switch to that memory.
  if (ABits == nullptr && Width == AWidth && Height == AHeight && BitCount == ABitCount && RedBits == ARedBits &&
      GreenBits == AGreenBits && BlueBits == ABlueBits && (OwnsHandle || OwnsMemory || Size == 0))
    return;

  const int32_t NewAbs = AHeight < 0 ? -AHeight : AHeight;
  // Multiplied in 64 bits so that an excess is noticed: 65536 x 65536 at 32 bits is 2^34 bytes,
  // more than Size can hold.
  const int64_t NewSize = int64_t(NewAbs) * NewPitch;
  if (NewSize > INT32_MAX) throw std::bad_alloc();

  Width = AWidth;
  Height = AHeight;
  AbsHeight = NewAbs;
  BitCount = ABitCount;
  RedBits = ARedBits;
  GreenBits = AGreenBits;
  BlueBits = ABlueBits;
  GreenShift = BlueBits;
  RedShift = uint8_t(BlueBits + GreenBits);
  RedWiden = WidenShift(RedBits);
  GreenWiden = WidenShift(GreenBits);
  BlueWiden = WidenShift(BlueBits);
  Pitch = NewPitch;
  Gap = NewGap;
  Size = int32_t(NewSize);

  TDibInfoHeader& H = Info.bmiHeader;
  H.biSize = 40;
  H.biPlanes = 1;
  H.biWidth = Width;
  H.biHeight = Height;
  // GDI knows 5-5-5 pixels as 16-bit ones without masks.
  H.biBitCount = uint16_t(BitCount == 15 ? 16 : BitCount);
  H.biSizeImage = uint32_t(Size);

  // From here until the table is rebuilt below, the entries of Rows may point at released pixels.
  ReleaseOwned();
  if (ABits != nullptr) {
    // The caller's memory is used in place, so it must stay valid for as long as Bits and Rows
    // point into it.
    Bits = ABits;
  } else {
    AllocateBits();
  }
  Rows.assign(size_t(AbsHeight), nullptr);
  if (Bits != nullptr)
    for (int32_t I = 0; I < AbsHeight; ++I) Rows[size_t(I)] = Bits + int64_t(I) * Pitch;
  if (OnChange) OnChange(this);
}

void TFastDIB::SetSizeIndirect(const TDibInfo& AInfo) {
  const TDibInfoHeader& H = AInfo.bmiHeader;
  uint32_t Compression = H.biCompression;
  // The DIB holds decoded pixels, so a run-length header becomes an uncompressed one. Which of the
  // two values is chosen does not matter at 4 or 8 bits, because masks are read only at 16 and 32.
  if (Compression == DibRLE8 || Compression == DibRLE4)
    Compression = (GetMask(AInfo.bmiColors[0]) | GetMask(AInfo.bmiColors[1]) | GetMask(AInfo.bmiColors[2])) != 0
                      ? DibBitFields
                      : DibRGB;
  uint8_t R = 0, G = 0, B = 0;
  if (Compression == DibBitFields && (H.biBitCount == 16 || H.biBitCount == 32)) {
    // Only the width of each mask is passed on: 0xF800, 0x7E0 and 0x1F become 5, 6 and 5, from
    // which SetSizeEx builds the masks anew.
    R = uint8_t(std::popcount(GetMask(AInfo.bmiColors[0])));
    G = uint8_t(std::popcount(GetMask(AInfo.bmiColors[1])));
    B = uint8_t(std::popcount(GetMask(AInfo.bmiColors[2])));
  }
  if (H.biBitCount <= 8) std::memcpy(Info.bmiColors, AInfo.bmiColors, sizeof(Info.bmiColors));
  APP_ASSERT(H.biBitCount <= 255, u"Invalid DIB size");
  SetSizeEx(nullptr, H.biWidth, H.biHeight, uint8_t(H.biBitCount), R, G, B);
}

namespace {

// Count pixels written from column X of a row: never past Width.
int32_t RunRoom(int32_t X, int32_t Count, int32_t Width) { return std::clamp(Width - X, 0, Count); }

// Walks the records of RLE data, keeping the position (X, Y) and the escapes (end of line, end
// of bitmap, delta) common to both depths. Run(X, Y, Count, Value) writes an encoded run;
// Literal(X, Y, Count, P) writes an absolute run whose bytes start at Data[P] and returns how
// many bytes the run takes, padding included. Both leave X at the column after the run.
template <typename RunFn, typename LiteralFn>
void WalkRLE(std::span<const uint8_t> Data, int32_t Width, int32_t AbsHeight, RunFn Run,
             LiteralFn Literal) {
  const size_t N = Data.size();
  size_t P = 0;
  int32_t X = 0, Y = 0;
  // A record starts with two bytes, so both must be present. Testing Y here means that Run and
  // Literal are called only for rows that exist.
  while (Y < AbsHeight && P + 2 <= N) {
    const uint8_t C = Data[P], V = Data[P + 1];
    P += 2;
    if (C > 0) {
      Run(X, Y, C, V);
      continue;
    }
    if (V == 0) {
      X = 0;
      ++Y;
    } else if (V == 1) {
      return;
    } else if (V == 2) {
      if (P + 2 > N) return;
      // A delta moves X by its first byte and Y by its second; the pixels skipped keep what they
      // held. X is held at Width so that the room left in a row cannot become negative.
      X = std::min(X + Data[P], Width);
      Y = std::min(Y + Data[P + 1], AbsHeight);
      P += 2;
    } else {
      P += Literal(X, Y, V, P);
    }
  }
}

}  // namespace

void TFastDIB::DecodeRLE8(std::span<const uint8_t> Data) {
  if (BitCount != 8 || Bits == nullptr) return;
  WalkRLE(
      Data, Width, AbsHeight,
      [this](int32_t& X, int32_t Y, uint8_t C, uint8_t V) {
        // The fill stops at the end of the row: at X 6 of Width 8, a run of 5 writes 2 pixels and
        // leaves X at 8.
        std::memset(Rows[size_t(Y)] + X, V, size_t(RunRoom(X, C, Width)));
        X = std::min(X + C, Width);
      },
      [this, Data](int32_t& X, int32_t Y, uint8_t V, size_t P) {
        const size_t Avail = std::min<size_t>(V, Data.size() - P);
        std::memcpy(Rows[size_t(Y)] + X, Data.data() + P, size_t(RunRoom(X, int32_t(Avail), Width)));
        X = std::min(X + V, Width);
        // Absolute runs are padded to an even length, so 5 pixels take 6 bytes. The full length is
        // returned even if the row had less room, or the next record would be read from the wrong
        // place.
        return size_t(V) + (V & 1);
      });
}

void TFastDIB::DecodeRLE4(std::span<const uint8_t> Data) {
  if (BitCount != 4 || Bits == nullptr) return;
  auto Put = [this](int32_t& X, int32_t Y, uint8_t Nibble) {
    if (X < Width) {
      uint8_t& B = Rows[size_t(Y)][X / 2];
      B = (X & 1) ? uint8_t((B & 0xF0) | Nibble) : uint8_t((B & 0x0F) | (Nibble << 4));
      ++X;
    }
  };
  WalkRLE(
      Data, Width, AbsHeight,
      [this, &Put](int32_t& X, int32_t Y, uint8_t C, uint8_t V) {
        // The nibbles of V alternate, high one first: a count of 3 with 0xAB writes A, B, A.
        for (int32_t I = 0; I < C && X < Width; ++I) Put(X, Y, (I & 1) ? uint8_t(V & 15) : uint8_t(V >> 4));
      },
      [this, &Put, Data](int32_t& X, int32_t Y, uint8_t V, size_t P) {
        // Half a byte per pixel, rounded up and then padded to even: 5 pixels take 3 bytes and 1
        // of padding.
        const size_t Bytes = (size_t(V) + 1) / 2;
        for (int32_t I = 0; I < V && X < Width; ++I) {
          const size_t At = P + size_t(I) / 2;
          if (At >= Data.size()) break;
          Put(X, Y, (I & 1) ? uint8_t(Data[At] & 15) : uint8_t(Data[At] >> 4));
        }
        return Bytes + (Bytes & 1);
      });
}

RefPtr<TDibBitmap> TFastDIB::CreateBitmap(bool OwnsDIB) {
  // A 16-bit DIB without 5-6-5 masks holds what GDI reads from it: 5-5-5 words.
  TPixelFormat* Format = BitCount == 16 && GreenBits != 6 ? PixelFormatX1R5G5B5 : PixelFormatForBitCount(BitCount);
  return New<TDibBitmap>(this, OwnsDIB, Format);
}

// ---------------------------------------------------------------------------------------------
// TDibBitmap

namespace {

TFastDIB* CheckedDib(TFastDIB* D, TPixelFormat* F) {
  APP_ASSERT(D != nullptr);
  APP_ASSERT(F != nullptr && F->BitsPerPixel == D->BitCount, u"Pixel Formats Not Compatible");
  return D;
}

TScanLines DibLines(TFastDIB* D) {
  TScanLines L(size_t(D->AbsHeight));
  // Reverses the memory order, because a bottom-up DIB keeps its top line last: with AbsHeight 3,
  // L[0] is Rows[2]. This is why the constructor passes a negative pitch.
  for (int32_t Y = 0; Y < D->AbsHeight; ++Y) L[size_t(Y)] = D->Rows[size_t(D->AbsHeight - 1 - Y)];
  return L;
}

}  // namespace

TDibBitmap::TDibBitmap(TFastDIB* ADIB, bool AOwnsDIB, TPixelFormat* APixelFormat)
    : TSysBitmap({CheckedDib(ADIB, APixelFormat)->Width, ADIB->AbsHeight}, APixelFormat, DibLines(ADIB),
                 -ADIB->Pitch) {
  if (ADIB->AbsHeight >= 2) APP_ASSERT(ScanLines[0] == ScanLines[1] + ADIB->Pitch, u"invalid pitch");
  DIB = ADIB;
  OwnsDIB = AOwnsDIB;
  if (OwnsDIB) AddRef(DIB);
}

void TDibBitmap::Dispose() {
  TFastDIB* D = std::exchange(DIB, nullptr);
  if (OwnsDIB) Release(D);
  inherited::Dispose();
}

TPixelFormat* PixelFormatForBitCount(int32_t BitCount) {
  switch (BitCount) {
    case 8: return PixelFormatY8;
    // 16-bit words with red in the high bits, as GDI lays them out.
    case 15: return PixelFormatX1R5G5B5;
    case 16: return PixelFormatR5G6B5;
    case 24: return PixelFormatR8G8B8;
    case 32: return PixelFormatA8R8G8B8;
    default: APP_ASSERT(false, u"Invalid BitCount"); return nullptr;
  }
}

RefPtr<TDibBitmap> CreateDibBitmap(int32_t Width, int32_t Height, uint8_t BitCount) {
  RefPtr<TFastDIB> D = New<TFastDIB>();
  // A 16-bit DIB gets the 5-6-5 masks that its pixel format names.
  if (BitCount == 16)
    D->SetSizeEx(nullptr, Width, Height, BitCount, 5, 6, 5);
  else
    D->SetSize(Width, Height, BitCount);
  // The bitmap takes its own reference, which keeps the DIB alive when D goes out of scope.
  return New<TDibBitmap>(D.Get(), true, PixelFormatForBitCount(BitCount));
}

RefPtr<TBitmap> DibBitmapFactory(int32_t Width, int32_t Height, TPixelFormat* PixelFormat,
                                 const TBitmapClass* BitmapClass, TBitmap* Source, const TBitmapProgress& Progress) {
  if (BitmapClass == &TDibBitmap::Class && PixelFormat != nullptr) {
    const int32_t Bpp = PixelFormat->BitsPerPixel;
    // The depth is tested first because PixelFormatForBitCount asserts on others. A format that
    // differs from the standard one of its depth goes to the previous factory.
    if ((Bpp == 8 || Bpp == 15 || Bpp == 16 || Bpp == 24 || Bpp == 32) && PixelFormatForBitCount(Bpp) == PixelFormat) {
      RefPtr<TDibBitmap> B = CreateDibBitmap(Width, Height, uint8_t(Bpp));
      B->Progress = Progress;
      if (Source != nullptr) B->CopyFrom(Source);
      return B;
    }
  }
  return PrevFactory ? PrevFactory(Width, Height, PixelFormat, BitmapClass, Source, Progress) : nullptr;
}

void BlendAlphaRow24(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I, Dest += 3, Source += 4) {
    const int32_t A = Source[3];
    if (A == 0) continue;
    // The formula below would miss the source colour slightly: 200 over 100 would give 200 -
    // (25500 >> 8) = 101, not 100.
    if (A == 255) {
      Dest[0] = Source[0];
      Dest[1] = Source[1];
      Dest[2] = Source[2];
      continue;
    }
    for (int32_t C = 0; C < 3; ++C) Dest[C] = uint8_t(Dest[C] - ((A * (Dest[C] - Source[C])) >> 8));
  }
}

void Initialize_FastDIB() {
  // A second installation would make DibBitmapFactory its own PrevFactory, and a request it
  // declines would then call itself without end.
  if (Installed) return;
  // These run before the exchange so that factories they install end up behind this one.
  Initialize_SysPixelFormat();
  Initialize_SysBitmap();
  Installed = true;
  PrevFactory = std::exchange(BitmapFactory, &DibBitmapFactory);
  RegisterModuleFinalizer(&Finalize_FastDIB);
}

void Finalize_FastDIB() {
  if (!Installed) return;
  Installed = false;
  // Overwrites whatever factory is current, so one installed later has to be removed before this
  // runs.
  BitmapFactory = PrevFactory;
  PrevFactory = nullptr;
}

}  // namespace app
