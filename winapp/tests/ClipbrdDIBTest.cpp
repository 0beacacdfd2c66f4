// The clipboard's DIB blocks: what this program writes reads back whole (32-bit, 8-bit with a
// palette), run-length blocks of other programs decode, and damaged blocks (sizes beyond the
// block, truncated runs, colour tables past the end, headers that promise the impossible) are
// refused or read only as far as they go. Blocks live in buffers of exactly their size, so the
// sanitizers see any read past them.
#include "winapp/kvClipbrdDIB.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/Imaging.h"

namespace app {
namespace clipbrddib_test {

using TBytes = std::vector<uint8_t>;

// Fields that are not passed keep the defaults of TDibInfoHeader; a test that needs another biSize
// or biClrUsed sets it on the result.
TDibInfoHeader Header(int32_t W, int32_t H, uint16_t BitCount, uint32_t Compression, uint32_t SizeImage = 0) {
  TDibInfoHeader R;
  R.biWidth = W;
  R.biHeight = H;
  R.biBitCount = BitCount;
  R.biCompression = Compression;
  R.biSizeImage = SizeImage;
  return R;
}

// Copies the object's raw bytes, so headers, masks and pixel words land in the block exactly as
// they lie in memory.
void Append(TBytes& B, const void* P, size_t N) {
  const auto* S = static_cast<const uint8_t*>(P);
  B.insert(B.end(), S, S + N);
}

// Writes sizeof(H) bytes whatever H.biSize says, so a test can claim a longer or shorter header
// than the bytes that really follow.
TBytes Block(const TDibInfoHeader& H, const TBytes& Rest) {
  TBytes B;
  Append(B, &H, sizeof(H));
  B.insert(B.end(), Rest.begin(), Rest.end());
  return B;
}

TBytes Palette(int32_t Entries) {
  TBytes P;
  for (int32_t I = 0; I < Entries; ++I) {
    const uint8_t E[4] = {uint8_t(I * 3), uint8_t(I * 5), uint8_t(I * 7), 0};
    Append(P, E, 4);
  }
  return P;
}

// Gives null when the block is refused. The buffer is freed on return, so the tests, which look at
// the pixels afterwards, also rely on the DIB holding its own copy.
RefPtr<TFastDIB> Read(const TBytes& B) {
  // A copy in a buffer of exactly the block's size.
  std::unique_ptr<uint8_t[]> Exact(new uint8_t[B.size() ? B.size() : 1]);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!B.empty()) std::memcpy(Exact.get(), B.data(), B.size());
  return ReadDibBlock(Exact.get(), B.size());
}

// Row Y in storage order, so row 0 of a bottom-up picture is its bottom line. N leaves out the
// padding at the row's end.
std::vector<uint8_t> RowBytes(TFastDIB* D, int32_t Y, int32_t N) { return {D->Rows[size_t(Y)], D->Rows[size_t(Y)] + N}; }

class ClipbrdDIBTest : public ::testing::Test {
protected:
  void SetUp() override { Initialize_imaging(); }
};

// Each size is the 40-byte header plus what precedes the pixels: 2, 16 or 256 colours of 4 bytes
// (48, 104, 1064), or three 4-byte masks (52).
TEST_F(ClipbrdDIBTest, HeaderSizeFollowsDepthAndMasks) {
  EXPECT_EQ(DibHeaderSize(Header(1, 1, 1, DibRGB)), 48);
  EXPECT_EQ(DibHeaderSize(Header(1, 1, 4, DibRLE4)), 104);
  EXPECT_EQ(DibHeaderSize(Header(1, 1, 8, DibRGB)), 1064);
  EXPECT_EQ(DibHeaderSize(Header(1, 1, 16, DibBitFields)), 52);
  EXPECT_EQ(DibHeaderSize(Header(1, 1, 16, DibRGB)), 40);
  EXPECT_EQ(DibHeaderSize(Header(1, 1, 24, DibRGB)), 40);
  EXPECT_EQ(DibHeaderSize(Header(1, 1, 32, DibBitFields)), 52);
  EXPECT_EQ(DibHeaderSize(Header(1, 1, 32, DibRGB)), 40);
}

TEST_F(ClipbrdDIBTest, ThirtyTwoBitPicturesReadBackWhole) {
  RefPtr<TFastDIB> D = New<TFastDIB>();
  D->SetSize(3, 2, 32);
  // The 24 bytes run from 1 to 23 * 11 + 1 = 254 without wrapping, so each is different and a
  // swapped row or channel shows up in the comparison.
  for (int32_t I = 0; I < D->Size; ++I) D->Bits[I] = uint8_t(I * 11 + 1);
  const TBytes B = MakeDibBlock(D.Get());
  ASSERT_EQ(B.size(), 40u + 24u);
  RefPtr<TFastDIB> R = Read(B);
  ASSERT_TRUE(R);
  EXPECT_EQ(R->Width, 3);
  EXPECT_EQ(R->Height, 2);
  EXPECT_EQ(R->BitCount, 32);
  EXPECT_EQ(0, std::memcmp(R->Bits, D->Bits, 24));
}

TEST_F(ClipbrdDIBTest, EightBitPicturesKeepTheirPalette) {
  RefPtr<TFastDIB> D = New<TFastDIB>();
  for (int32_t I = 0; I < 256; ++I) D->Info.bmiColors[I] = {uint8_t(I), uint8_t(255 - I), uint8_t(I / 2), 0};
  // A negative height means the top line is stored first; the block must carry the sign through.
  D->SetSize(5, -3, 8);
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 5; ++X) D->Rows[size_t(Y)][X] = uint8_t(Y * 50 + X * 7);
  const TBytes B = MakeDibBlock(D.Get());
  // Header, full colour table, and three rows whose 5 bytes are padded to 8.
  ASSERT_EQ(B.size(), 40u + 1024u + 3u * 8u);
  RefPtr<TFastDIB> R = Read(B);
  ASSERT_TRUE(R);
  EXPECT_EQ(R->Height, -3);
  EXPECT_EQ(0, std::memcmp(R->Info.bmiColors, D->Info.bmiColors, 1024));
  // Rows are compared by their 5 pixels only, since the padding was never set.
  for (int32_t Y = 0; Y < 3; ++Y) EXPECT_EQ(RowBytes(R.Get(), Y, 5), RowBytes(D.Get(), Y, 5));

  RefPtr<TFastDIB> E = ExpandIndexedDIB(R.Get());
  ASSERT_EQ(E->BitCount, 32);
  const uint8_t* P = E->PictureRow(2) + 4 * 4;  // index 2 * 50 + 4 * 7 = 128
  // Entry 128 is blue 128, green 255 - 128 = 127, red 128 / 2 = 64. Its fourth byte is 0 in the
  // table, yet the expanded pixel is opaque.
  EXPECT_EQ(P[0], 128);
  EXPECT_EQ(P[1], 127);
  EXPECT_EQ(P[2], 64);
  EXPECT_EQ(P[3], 255);
}

TEST_F(ClipbrdDIBTest, RunLengthBlocksOfOtherProgramsDecode) {
  // 4 x 2, bottom-up: the bottom line is two 1s and two 2s, the top line a literal 5 6 7 and a
  // run of one 9; a 16-entry table (biClrUsed) rather than 256.
  TDibInfoHeader H = Header(4, 2, 8, DibRLE8);
  // With 16 colours the runs start 64 bytes after the header; assuming 256 would take the runs for
  // colours.
  H.biClrUsed = 16;
  TBytes Rest = Palette(16);
  // Pairs are count and value; 0 0 ends the line, 0 3 opens a literal of three, whose odd length
  // is followed by one padding byte, and 0 1 ends the picture.
  const TBytes Runs = {2, 1, 2, 2, 0, 0, 0, 3, 5, 6, 7, 0, 1, 9, 0, 1};
  Rest.insert(Rest.end(), Runs.begin(), Runs.end());
  RefPtr<TFastDIB> R = Read(Block(H, Rest));
  ASSERT_TRUE(R);
  EXPECT_EQ(RowBytes(R.Get(), 0, 4), (std::vector<uint8_t>{1, 1, 2, 2}));
  EXPECT_EQ(RowBytes(R.Get(), 1, 4), (std::vector<uint8_t>{5, 6, 7, 9}));
  EXPECT_EQ(R->Colors[5].rgbBlue, 15);
  // Entries the block does not supply are zero.
  EXPECT_EQ(R->Colors[16].rgbBlue, 0);

  RefPtr<TFastDIB> E = ExpandIndexedDIB(R.Get());
  EXPECT_EQ(E->PictureRow(0)[4 * 1 + 1], 6 * 5);  // green of entry 6 at the top line's second pixel
}

TEST_F(ClipbrdDIBTest, FourBitRunsAndOneBitRowsExpandThroughTheirTables) {
  TBytes Rest = Palette(16);
  const TBytes Runs = {3, 0x12, 0, 1};  // 1 2 1 on the only line
  Rest.insert(Rest.end(), Runs.begin(), Runs.end());
  RefPtr<TFastDIB> R4 = Read(Block(Header(3, 1, 4, DibRLE4), Rest));
  ASSERT_TRUE(R4);
  RefPtr<TFastDIB> E4 = ExpandIndexedDIB(R4.Get());
  // Offset 2 is red, seven times the index: 7, 14, 7 for the indices 1 2 1.
  EXPECT_EQ(E4->PictureRow(0)[0 + 2], 7);
  EXPECT_EQ(E4->PictureRow(0)[4 + 2], 14);
  EXPECT_EQ(E4->PictureRow(0)[8 + 2], 7);

  // Two colours, black and white, then one row: the top four bits of 0xA0 are the pixels, and the
  // row is padded to 4 bytes.
  TBytes Mono = {0, 0, 0, 0, 255, 255, 255, 0, 0xA0, 0, 0, 0};  // 1 0 1 0
  RefPtr<TFastDIB> R1 = Read(Block(Header(4, 1, 1, DibRGB), Mono));
  ASSERT_TRUE(R1);
  RefPtr<TFastDIB> E1 = ExpandIndexedDIB(R1.Get());
  for (int32_t X = 0; X < 4; ++X) EXPECT_EQ(E1->PictureRow(0)[4 * X], X % 2 == 0 ? 255 : 0) << X;
}

TEST_F(ClipbrdDIBTest, LongerHeadersAndMasksAreReadWhereTheFormatPutsThem) {
  // A 124-byte header with its masks inside, 5-6-5 words.
  TDibInfoHeader H = Header(2, 1, 16, DibBitFields);
  H.biSize = 124;
  TBytes B = Block(H, {});
  // Block wrote only the first 40 bytes; the rest of the promised 124 must exist before the masks
  // are copied in at 40, and the pixels follow at 124.
  B.resize(124, 0);
  const uint32_t Masks[3] = {0xF800, 0x07E0, 0x001F};
  std::memcpy(B.data() + 40, Masks, 12);
  const uint16_t Pixels[2] = {0xF800, 0x001F};
  Append(B, Pixels, 4);
  RefPtr<TFastDIB> R = Read(B);
  ASSERT_TRUE(R);
  EXPECT_EQ(R->GreenBits, 6);
  uint16_t Got[2];
  std::memcpy(Got, R->Bits, 4);
  EXPECT_EQ(Got[0], 0xF800);
  EXPECT_EQ(Got[1], 0x001F);
}

TEST_F(ClipbrdDIBTest, AlphaThatIsZeroEverywhereMeansOpaque) {
  RefPtr<TFastDIB> D = New<TFastDIB>();
  D->SetSize(2, 1, 32);
  std::memset(D->Bits, 0, 8);
  // A nonzero blue byte shows that only the alpha bytes decide.
  D->Bits[0] = 10;
  EXPECT_TRUE(MakeOpaqueWithoutAlpha(D.Get()));
  EXPECT_EQ(D->Bits[3], 255);
  EXPECT_EQ(D->Bits[7], 255);
  // One alpha that is not zero makes the whole channel count, so the second call must change
  // nothing.
  D->Bits[7] = 128;
  EXPECT_FALSE(MakeOpaqueWithoutAlpha(D.Get()));
  EXPECT_EQ(D->Bits[7], 128);
}

struct TMalformed {
  const char* Name;
  TBytes Data;
  // True when ReadDibBlock must give null; false when it must still deliver a picture, which then
  // has to survive expansion.
  bool Refused;
};

std::vector<TMalformed> MalformedBlocks() {
  std::vector<TMalformed> R;
  const TBytes Row4 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};  // 4 pixels of 32 bits
  R.push_back({"shorter than a header", TBytes(39, 0), true});
  // The four pixels need 16 bytes and all are there; only the claimed image size is wrong.
  R.push_back({"image size beyond the block", Block(Header(4, 1, 32, DibRGB, 0x7FFFFFF0), Row4), false});
  R.push_back({"rows missing", Block(Header(4, 2, 32, DibRGB), Row4), true});
  // The row needs 9 bytes and would be padded to 12; the pixels themselves are complete.
  R.push_back({"last row's padding missing", Block(Header(3, 1, 24, DibRGB), TBytes(9, 7)), false});
  {
    TBytes Rest = Palette(256);
    Rest.insert(Rest.end(), {10, 1, 0, 0, 0, 5, 200});  // a run longer than the line, then a literal cut short
    R.push_back({"truncated runs", Block(Header(8, 4, 8, DibRLE8), Rest), false});
    TBytes Delta = Palette(256);
    Delta.insert(Delta.end(), {0, 2, 250, 250, 4, 9, 0, 2});  // a delta past the picture, a cut delta
    R.push_back({"deltas past the picture", Block(Header(8, 4, 8, DibRLE8), Delta), false});
    TBytes Four = Palette(16);
    Four.insert(Four.end(), {0, 9, 0x12});  // a literal of nine nibbles with one byte left
    R.push_back({"truncated four-bit literal", Block(Header(5, 1, 4, DibRLE4), Four), false});
  }
  R.push_back({"palette past the end", Block(Header(2, 1, 8, DibRGB), Palette(200)), true});
  {
    TDibInfoHeader H = Header(2, 1, 8, DibRGB);
    // The count has to be limited to the 256 colours of the depth: 1024 of the 1200 bytes are then
    // table, and the row comes from the rest.
    H.biClrUsed = 0xFFFFFFFF;
    R.push_back({"colour count beyond the depth", Block(H, Palette(300)), false});
    TDibInfoHeader Deep = Header(1, 1, 24, DibRGB);
    // 0x40000000 entries of 4 bytes make 2^32, which is 0 in 32-bit arithmetic and would look like
    // no table.
    Deep.biClrUsed = 0x40000000;
    R.push_back({"optional table past the end", Block(Deep, TBytes(8, 0)), true});
  }
  {
    TDibInfoHeader H = Header(1, 1, 32, DibRGB);
    H.biSize = 1000;
    R.push_back({"header longer than the block", Block(H, TBytes(8, 0)), true});
    H.biSize = 20;
    R.push_back({"header shorter than its kind", Block(H, TBytes(8, 0)), true});
  }
  R.push_back({"no width", Block(Header(0, 1, 32, DibRGB), TBytes(8, 0)), true});
  R.push_back({"negative width", Block(Header(-4, 1, 32, DibRGB), Row4), true});
  R.push_back({"no height", Block(Header(1, 0, 32, DibRGB), TBytes(8, 0)), true});
  // INT32_MIN cannot be negated in 32 bits, so taking the absolute height would overflow.
  R.push_back({"lowest height", Block(Header(1, INT32_MIN, 32, DibRGB), TBytes(8, 0)), true});
  // 65536 * 65536 is 2^32, again 0 in 32 bits. Runs may be shorter than the picture, so the
  // block's length cannot expose the size.
  R.push_back({"too many pixels", Block(Header(65536, 65536, 8, DibRLE8), Palette(256)), true});
  R.push_back({"a JPEG inside", Block(Header(1, 1, 0, 4), TBytes(8, 0)), true});
  R.push_back({"unknown depth", Block(Header(1, 1, 12, DibRGB), TBytes(8, 0)), true});
  R.push_back({"runs of the wrong depth", Block(Header(1, 1, 24, DibRLE8), TBytes(8, 0)), true});
  R.push_back({"top-down runs", Block(Header(2, -2, 8, DibRLE8), Palette(256)), true});
  {
    const uint32_t Wide[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    TBytes M;
    Append(M, Wide, 12);
    M.insert(M.end(), {0, 0, 0, 0});
    R.push_back({"masks wider than the pixel", Block(Header(1, 1, 16, DibBitFields), M), true});
    R.push_back({"masks cut off", Block(Header(1, 1, 32, DibBitFields), TBytes(6, 0)), true});
  }
  return R;
}

TEST_F(ClipbrdDIBTest, DamagedBlocksAreRefusedOrReadOnlyAsFarAsTheyGo) {
  for (const TMalformed& M : MalformedBlocks()) {
    RefPtr<TFastDIB> R = Read(M.Data);
    EXPECT_EQ(R == nullptr, M.Refused) << M.Name;
    // The expanded picture is not compared; the step makes every accepted block go through the
    // expansion too.
    if (R) RefPtr<TFastDIB> E = ExpandIndexedDIB(R.Get());
  }
  EXPECT_EQ(ReadDibBlock(nullptr, 100), nullptr);
}

TEST_F(ClipbrdDIBTest, TruncatedRunsFillWhatTheyHold) {
  TBytes Rest = Palette(256);
  Rest.insert(Rest.end(), {10, 1, 0, 0, 0, 5, 200});
  // The run of 10 stops at the line's 8 pixels. The literal promises 5 pixels but holds one, 200,
  // and the remaining pixels stay 0.
  RefPtr<TFastDIB> R = Read(Block(Header(8, 2, 8, DibRLE8), Rest));
  ASSERT_TRUE(R);
  EXPECT_EQ(RowBytes(R.Get(), 0, 8), std::vector<uint8_t>(8, 1));
  EXPECT_EQ(RowBytes(R.Get(), 1, 8), (std::vector<uint8_t>{200, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace clipbrddib_test
}  // namespace app
