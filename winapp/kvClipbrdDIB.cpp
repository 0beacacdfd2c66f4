// Reading and writing the clipboard's DIB blocks.
#include "winapp/kvClipbrdDIB.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace app {

namespace {

constexpr size_t InfoHeaderSize = sizeof(TDibInfoHeader);  // 40
constexpr size_t MaskBytes = 12;

// Depths and compressions a DIB of this program can hold.
bool KnownLayout(const TDibInfoHeader& H) {
  switch (H.biCompression) {
    case DibRGB:
      return H.biBitCount == 1 || H.biBitCount == 4 || H.biBitCount == 8 || H.biBitCount == 16 ||
             H.biBitCount == 24 || H.biBitCount == 32;
    case DibRLE8: return H.biBitCount == 8;
    case DibRLE4: return H.biBitCount == 4;
    case DibBitFields: return H.biBitCount == 16 || H.biBitCount == 32;
    default: return false;  // JPEG and PNG inside a DIB, and anything unknown
  }
}

uint32_t MaskOf(const TDibColor& C) { return std::bit_cast<uint32_t>(C); }

// Masks whose bits do not fit the pixel describe no picture this program can hold.
bool MasksFit(const TDibInfo& Info) {
  const int32_t Bits = std::popcount(MaskOf(Info.bmiColors[0])) + std::popcount(MaskOf(Info.bmiColors[1])) +
                       std::popcount(MaskOf(Info.bmiColors[2]));
  return Bits <= Info.bmiHeader.biBitCount;
}

// Copies Count bytes at Offset of the block into Dest; false when they are not all there.
bool TakeBytes(const uint8_t* Block, size_t Size, size_t& Offset, void* Dest, size_t Count) {
  if (Offset > Size || Count > Size - Offset) return false;
  if (Count > 0) std::memcpy(Dest, Block + Offset, Count);
  Offset += Count;
  return true;
}

// The colour table (up to 8 bits per pixel) or the colour masks after the header, and the
// optional table that deeper pictures may carry; Offset ends at the pixels.
bool ReadColors(const uint8_t* Block, size_t Size, TDibInfo& Info, size_t& Offset) {
  const TDibInfoHeader& H = Info.bmiHeader;
  if (H.biBitCount <= 8) {
    const uint32_t Max = 1u << H.biBitCount;
    const uint32_t Entries = H.biClrUsed > 0 && H.biClrUsed < Max ? H.biClrUsed : Max;
    return TakeBytes(Block, Size, Offset, Info.bmiColors, size_t(Entries) * sizeof(TDibColor));
  }
  if (H.biCompression == DibBitFields) {
    // Headers of 52 bytes and more hold the masks themselves.
    if (H.biSize >= InfoHeaderSize + MaskBytes) {
      std::memcpy(Info.bmiColors, Block + InfoHeaderSize, MaskBytes);
    } else if (!TakeBytes(Block, Size, Offset, Info.bmiColors, MaskBytes)) {
      return false;
    }
    if (!MasksFit(Info)) return false;
  }
  // A table that only speeds up drawing on palette screens: skipped.
  const uint64_t Optional = uint64_t(H.biClrUsed) * sizeof(TDibColor);
  if (Optional > Size - Offset) return false;
  Offset += size_t(Optional);
  return true;
}

bool ReadRows(TFastDIB* DIB, const uint8_t* Pixels, size_t Avail) {
  const int64_t Whole = int64_t(DIB->Pitch) * DIB->AbsHeight;
  // The last row's padding may be left out; any other missing byte is a damaged block.
  if (int64_t(Avail) < Whole - DIB->Gap) return false;
  std::memcpy(DIB->Bits, Pixels, size_t(std::min<int64_t>(Whole, int64_t(Avail))));
  return true;
}

}  // namespace

int32_t DibHeaderSize(const TDibInfoHeader& Header) {
  if (Header.biBitCount <= 8) return int32_t(InfoHeaderSize) + 4 * (1 << Header.biBitCount);
  if ((Header.biBitCount == 16 || Header.biBitCount == 32) && Header.biCompression == DibBitFields)
    return int32_t(InfoHeaderSize + MaskBytes);
  return int32_t(InfoHeaderSize);
}

std::vector<uint8_t> MakeDibBlock(const TFastDIB* DIB) {
  std::vector<uint8_t> Block;
  if (!DIB || !DIB->Bits || DIB->Size <= 0) return Block;
  TDibInfoHeader H = DIB->Info.bmiHeader;
  H.biSize = uint32_t(InfoHeaderSize);
  H.biSizeImage = uint32_t(DIB->Size);
  // The whole table is written, so readers must not expect a shorter one.
  H.biClrUsed = 0;
  H.biClrImportant = 0;
  const size_t HeaderSize = size_t(DibHeaderSize(H));
  Block.resize(HeaderSize + size_t(DIB->Size));
  std::memcpy(Block.data(), &H, InfoHeaderSize);
  std::memcpy(Block.data() + InfoHeaderSize, DIB->Info.bmiColors, HeaderSize - InfoHeaderSize);
  std::memcpy(Block.data() + HeaderSize, DIB->Bits, size_t(DIB->Size));
  return Block;
}

RefPtr<TFastDIB> ReadDibBlock(const uint8_t* Block, size_t Size, int64_t MaxPixels) {
  if (!Block || Size < InfoHeaderSize) return nullptr;
  TDibInfo Info;
  std::memcpy(&Info.bmiHeader, Block, InfoHeaderSize);
  const TDibInfoHeader& H = Info.bmiHeader;
  if (H.biSize < InfoHeaderSize || H.biSize > Size || !KnownLayout(H)) return nullptr;
  if (H.biWidth < 1 || H.biHeight == 0 || H.biHeight == INT32_MIN) return nullptr;
  const bool RLE = H.biCompression == DibRLE8 || H.biCompression == DibRLE4;
  // Run-length data is written from the bottom line up; a top-down header contradicts it.
  if (RLE && H.biHeight < 0) return nullptr;
  const int64_t AbsHeight = H.biHeight < 0 ? -int64_t(H.biHeight) : int64_t(H.biHeight);
  if (int64_t(H.biWidth) * AbsHeight > MaxPixels) return nullptr;

  size_t Offset = H.biSize;
  if (!ReadColors(Block, Size, Info, Offset)) return nullptr;

  RefPtr<TFastDIB> DIB = New<TFastDIB>();
  try {
    DIB->SetSizeIndirect(Info);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!DIB->Bits) return nullptr;

  const uint8_t* Pixels = Block + Offset;
  const size_t Avail = Size - Offset;
  if (RLE) {
    const size_t Count = H.biSizeImage != 0 ? std::min<size_t>(H.biSizeImage, Avail) : Avail;
    if (H.biCompression == DibRLE8)
      DIB->DecodeRLE8(std::span<const uint8_t>(Pixels, Count));
    else
      DIB->DecodeRLE4(std::span<const uint8_t>(Pixels, Count));
  } else if (!ReadRows(DIB.Get(), Pixels, Avail)) {
    return nullptr;
  }
  return DIB;
}

RefPtr<TFastDIB> ExpandIndexedDIB(TFastDIB* DIB) {
  if (!DIB || DIB->BitCount > 8) return RefPtr<TFastDIB>(DIB);
  RefPtr<TFastDIB> R = New<TFastDIB>();
  R->SetSize(DIB->Width, DIB->Height, 32);
  const int32_t Depth = DIB->BitCount;
  const int32_t PerByte = 8 / Depth;
  const uint32_t IndexMask = (1u << Depth) - 1;
  for (int32_t Y = 0; Y < DIB->AbsHeight; ++Y) {
    const uint8_t* Src = DIB->Rows[size_t(Y)];
    uint8_t* Dst = R->Rows[size_t(Y)];
    for (int32_t X = 0; X < DIB->Width; ++X, Dst += 4) {
      // The leftmost pixel sits in a byte's high bits.
      const int32_t Shift = (PerByte - 1 - X % PerByte) * Depth;
      const uint32_t Index = (uint32_t(Src[X / PerByte]) >> Shift) & IndexMask;
      const TDibColor& C = DIB->Colors[Index];
      Dst[0] = C.rgbBlue;
      Dst[1] = C.rgbGreen;
      Dst[2] = C.rgbRed;
      Dst[3] = 255;
    }
  }
  return R;
}

bool MakeOpaqueWithoutAlpha(TFastDIB* DIB) {
  if (!DIB || DIB->BitCount != 32 || !DIB->Bits) return false;
  for (int32_t Y = 0; Y < DIB->AbsHeight; ++Y) {
    const uint8_t* Row = DIB->Rows[size_t(Y)];
    for (int32_t X = 0; X < DIB->Width; ++X)
      if (Row[4 * X + 3] != 0) return false;
  }
  for (int32_t Y = 0; Y < DIB->AbsHeight; ++Y) {
    uint8_t* Row = DIB->Rows[size_t(Y)];
    for (int32_t X = 0; X < DIB->Width; ++X) Row[4 * X + 3] = 255;
  }
  return true;
}

}  // namespace app
