// DIB blocks that other programs put on the clipboard: any bytes are read as a CF_DIB block,
// and what reads as a picture turns into the 32-bit image the paste shows, whose own block
// reads back as the same picture.
#include <cstring>

#include "imaging/Imaging.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "winapp/kvClipbrdDIB.h"

namespace app::fuzz {
namespace {

// Copies N raw bytes onto the end of B, so a header struct goes in exactly as it lies in memory.
void Append(TBytes& B, const void* P, size_t N) {
  const auto* S = static_cast<const uint8_t*>(P);
  B.insert(B.end(), S, S + N);
}

// Builds a DIB block in file order: header, masks, zero padding up to HeaderSize, colour table,
// pixels. Nothing checks that Pixels fits W, H and BitCount, so the caller must pass full rows,
// each padded to four bytes.
TBytes BlockOf(uint16_t BitCount, uint32_t Compression, int32_t W, int32_t H, uint32_t Colors, const TBytes& Masks,
               const TBytes& Pixels, uint32_t HeaderSize = 40) {
  TDibInfoHeader Hd;
  Hd.biSize = HeaderSize;
  Hd.biWidth = W;
  Hd.biHeight = H;
  Hd.biBitCount = BitCount;
  Hd.biCompression = Compression;
  Hd.biClrUsed = Colors;
  TBytes B;
  Append(B, &Hd, sizeof(Hd));
  B.insert(B.end(), Masks.begin(), Masks.end());
  // The max keeps the resize from cutting masks off. Twelve mask bytes after a 40-byte header make
  // 52: with HeaderSize 40 they stay as they are, with 124 zeros fill the rest of the longer
  // header.
  B.resize(std::max<size_t>(B.size(), HeaderSize), 0);
  for (uint32_t I = 0; I < Colors; ++I) {
    const uint8_t C[4] = {uint8_t(I * 9), uint8_t(I * 3), uint8_t(255 - I), 0};
    Append(B, C, 4);
  }
  B.insert(B.end(), Pixels.begin(), Pixels.end());
  return B;
}

// Values wrap at 256: Step 0x55 gives 0, 85, 170, 255, 84 and so on.
TBytes Pattern(size_t N, uint32_t Step) {
  TBytes B(N);
  for (size_t I = 0; I < N; ++I) B[I] = uint8_t(I * Step);
  return B;
}

TBytes MaskBytes(uint32_t R, uint32_t G, uint32_t B) {
  const uint32_t M[3] = {R, G, B};
  TBytes Out(12);
  std::memcpy(Out.data(), M, 12);
  return Out;
}

}  // namespace

void SetUp() {
  Initialize_imaging();
  SetMemoryCeilings(PictureAllocationCeilingMb, PictureResidentCeilingMb);
}

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R;
  RefPtr<TFastDIB> D32 = New<TFastDIB>();
  D32->SetSize(4, 3, 32);
  for (int32_t I = 0; I < D32->Size; ++I) D32->Bits[I] = uint8_t(I * 7);
  R.push_back({"own-32bit.dib", MakeDibBlock(D32.Get())});
  RefPtr<TFastDIB> D8 = New<TFastDIB>();
  for (int32_t I = 0; I < 256; ++I) D8->Info.bmiColors[I] = {uint8_t(I), uint8_t(I / 2), uint8_t(255 - I), 0};
  D8->SetSize(5, -2, 8);
  for (int32_t I = 0; I < D8->Size; ++I) D8->Bits[I] = uint8_t(I * 13);
  R.push_back({"own-8bit.dib", MakeDibBlock(D8.Get())});
  R.push_back({"rle8.dib", BlockOf(8, DibRLE8, 8, 4, 16, {}, {3, 1, 0, 4, 1, 2, 3, 4, 0, 0, 0, 2, 1, 1, 5, 7, 0, 0, 0, 1})});
  R.push_back({"rle4.dib", BlockOf(4, DibRLE4, 8, 3, 16, {}, {4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 2, 1, 6, 0x77, 0, 1})});
  // Nine one-bit pixels need two bytes, padded to four, so two rows take the 8 bytes given.
  R.push_back({"1bit.dib", BlockOf(1, DibRGB, 9, 2, 2, {}, Pattern(8, 0x55))});
  R.push_back({"16bit-565.dib", BlockOf(16, DibBitFields, 3, 2, 0, MaskBytes(0xF800, 0x7E0, 0x1F), Pattern(16, 11))});
  // The negative height marks rows stored top-down. Three pixels take 9 bytes, padded to 12, so
  // two rows make 24.
  R.push_back({"24bit.dib", BlockOf(24, DibRGB, 3, -2, 0, {}, Pattern(24, 5))});
  R.push_back({"32bit-v5.dib", BlockOf(32, DibBitFields, 2, 2, 0, MaskBytes(0xFF0000, 0xFF00, 0xFF), Pattern(16, 3), 124)});
  return R;
}

// Where a block's bounds can be crossed does not depend on the picture's size; smaller pictures
// let the fuzzer try many more blocks.
constexpr int64_t FuzzMaxPixels = int64_t(1) << 16;

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TFastDIB> DIB = ReadDibBlock(Data, Size, FuzzMaxPixels);
  // Bytes that do not read as a picture are a normal outcome and end the run here.
  if (!DIB) return;
  RefPtr<TFastDIB> Shown = ExpandIndexedDIB(DIB.Get());
  // Done before the block is made, so that Shown and its block hold the same pixels when they are
  // compared.
  MakeOpaqueWithoutAlpha(Shown.Get());
  const TBytes Block = MakeDibBlock(Shown.Get());
  RefPtr<TFastDIB> Again = ReadDibBlock(Block.data(), Block.size());
  Check(Again != nullptr, "a picture's own block does not read back");
  Check(Again->Width == Shown->Width && Again->Height == Shown->Height && Again->BitCount == Shown->BitCount,
        "a picture's own block reads back with another size");
  // Compared last, because Shown's byte count is read from both buffers, which needs equal
  // dimensions and depth.
  Check(std::memcmp(Again->Bits, Shown->Bits, size_t(Shown->Size)) == 0, "a picture's own block reads back other pixels");
}

}  // namespace app::fuzz
