// Box reduction while rows arrive, and the stores of decoders that reduce while they read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "ImagingTestMain.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"

namespace app::imaging_test {
namespace {

// A picture as rows of blue, green, red, alpha bytes.
struct TPicture {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
  const uint8_t* At(int32_t X, int32_t Y) const { return &Pixels[(size_t(Y) * size_t(Width) + size_t(X)) * 4]; }
};

TPicture RandomPicture(int32_t W, int32_t H, uint32_t Seed, bool Alpha) {
  std::mt19937 R(Seed);
  TPicture P{W, H, std::vector<uint8_t>(size_t(W) * size_t(H) * 4)};
  for (size_t I = 0; I < P.Pixels.size(); ++I) P.Pixels[I] = uint8_t(R());
  if (!Alpha)
    for (size_t I = 3; I < P.Pixels.size(); I += 4) P.Pixels[I] = 255;
  // Some fully transparent pixels: their colour must not count.
  if (Alpha)
    for (size_t I = 3; I < P.Pixels.size(); I += 28) P.Pixels[I] = 0;
  return P;
}

// The reduction written out plainly: the mean of each block, colour weighted by alpha.
std::vector<uint8_t> Reference(const TPicture& P, int32_t Level, bool Alpha) {
  const int32_t W = ReducedExtent(P.Width, Level), H = ReducedExtent(P.Height, Level), S = 1 << Level;
  std::vector<uint8_t> Out(size_t(W) * size_t(H) * 4);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      uint64_t Sum[4] = {}, N = 0;
      for (int32_t YY = Y * S; YY < std::min(P.Height, (Y + 1) * S); ++YY)
        for (int32_t XX = X * S; XX < std::min(P.Width, (X + 1) * S); ++XX) {
          const uint8_t* Q = P.At(XX, YY);
          const uint32_t A = Alpha ? Q[3] : 1;
          for (int K = 0; K < 3; ++K) Sum[K] += uint64_t(Q[K]) * A;
          Sum[3] += Q[3];
          ++N;
        }
      uint8_t* O = &Out[(size_t(Y) * size_t(W) + size_t(X)) * 4];
      if (!Alpha) {
        for (int K = 0; K < 3; ++K) O[K] = uint8_t((Sum[K] + N / 2) / N);
        O[3] = 255;
      } else if (Sum[3] == 0) {
        O[0] = O[1] = O[2] = O[3] = 0;
      } else {
        for (int K = 0; K < 3; ++K) O[K] = uint8_t((Sum[K] + Sum[3] / 2) / Sum[3]);
        O[3] = uint8_t((Sum[3] + N / 2) / N);
      }
    }
  return Out;
}

std::vector<uint8_t> Pixels32(TSysBitmap* B) {
  std::vector<uint8_t> Out;
  const int32_t N = B->PixelFormat->BytesPerPixel;
  for (int32_t Y = 0; Y < B->Height; ++Y)
    for (int32_t X = 0; X < B->Width; ++X) {
      const uint8_t* P = B->Row8(Y) + int64_t(X) * N;
      Out.insert(Out.end(), {P[0], P[1], P[2], uint8_t(N == 4 ? P[3] : 255)});
    }
  return Out;
}

struct TCase {
  int32_t Width, Height, Level;
  bool Alpha;
};

class BoxReduce : public ImagingTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(BoxReduce, EqualsTheMeanOfEveryBlockWhateverTheRowOrder) {
  const TCase C = GetParam();
  const TPicture P = RandomPicture(C.Width, C.Height, uint32_t(C.Width * 31 + C.Height + C.Level), C.Alpha);
  const std::vector<uint8_t> Want = Reference(P, C.Level, C.Alpha);
  TPixelFormat* F = C.Alpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
  for (const bool BottomUp : {false, true}) {
    SCOPED_TRACE(BottomUp ? "bottom up" : "top down");
    RefPtr<TSysBitmap> T = CreateSysBitmapOfSize(ReducedSize({C.Width, C.Height}, C.Level), F);
    TBoxReducer R({C.Width, C.Height}, C.Level, T.Get(), false, BottomUp);
    std::vector<uint8_t> Bgr(size_t(C.Width) * 3);
    for (int32_t I = 0; I < C.Height; ++I) {
      const int32_t Y = BottomUp ? C.Height - 1 - I : I;
      // Rows in pieces, some as three-byte pixels: all add to the same sums.
      const int32_t Half = C.Width / 2;
      R.AddBgra(P.At(0, Y), 0, Half);
      if (C.Alpha) {
        R.AddBgra(P.At(Half, Y), Half, C.Width - Half);
      } else {
        for (int32_t X = Half; X < C.Width; ++X) std::memcpy(&Bgr[size_t(X) * 3], P.At(X, Y), 3);
        R.AddBgr(&Bgr[size_t(Half) * 3], Half, C.Width - Half);
      }
      R.EndRows(Y);
    }
    R.Finish();
    EXPECT_EQ(Pixels32(T.Get()), Want);
  }
}

// The seven passes of an interlaced picture: first column and row, and their steps.
constexpr int32_t PassX[7] = {0, 4, 0, 2, 0, 1, 0}, PassY[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int32_t PassDX[7] = {8, 8, 4, 4, 2, 2, 1}, PassDY[7] = {8, 8, 8, 4, 4, 2, 2};

// Every pass of the picture into the reducer, pass after pass.
void AddPasses(TScatteredBoxReducer& R, const TPicture& P, const TCase& C) {
  std::vector<uint8_t> Bgr(size_t(C.Width) * 3);
  for (int32_t Pass = 0; Pass < 7; ++Pass)
    for (int32_t Y = PassY[Pass]; Y < C.Height; Y += PassDY[Pass]) {
      const int32_t Count = (C.Width - PassX[Pass] + PassDX[Pass] - 1) / PassDX[Pass];
      if (C.Alpha) {
        R.AddBgra(P.At(0, Y), Y, PassX[Pass], PassDX[Pass], Count);
      } else {
        for (int32_t X = 0; X < C.Width; ++X) std::memcpy(&Bgr[size_t(X) * 3], P.At(X, Y), 3);
        R.AddBgr(Bgr.data(), Y, PassX[Pass], PassDX[Pass], Count);
      }
    }
}

TEST_P(BoxReduce, RowsOfEveryFewPixelsInPassOrderGiveTheSameMeans) {
  const TCase C = GetParam();
  const TPicture P = RandomPicture(C.Width, C.Height, uint32_t(C.Width * 31 + C.Height + C.Level), C.Alpha);
  const std::vector<uint8_t> Want = Reference(P, C.Level, C.Alpha);
  TPixelFormat* F = C.Alpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
  RefPtr<TSysBitmap> T = CreateSysBitmapOfSize(ReducedSize({C.Width, C.Height}, C.Level), F);
  TScatteredBoxReducer R({C.Width, C.Height}, C.Level, T.Get());
  AddPasses(R, P, C);
  R.Finish();
  EXPECT_EQ(Pixels32(T.Get()), Want);
}

// The same passes given again for each band of level rows (a decoder that goes over its data
// band after band): the same means, each band holding the sums of its own rows only.
TEST_P(BoxReduce, BandAfterBandOfLevelRowsGivesTheSameMeans) {
  const TCase C = GetParam();
  const TPicture P = RandomPicture(C.Width, C.Height, uint32_t(C.Width * 31 + C.Height + C.Level), C.Alpha);
  const std::vector<uint8_t> Want = Reference(P, C.Level, C.Alpha);
  TPixelFormat* F = C.Alpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
  for (const int32_t BandRows : {1, 3}) {
    SCOPED_TRACE(BandRows);
    RefPtr<TSysBitmap> T = CreateSysBitmapOfSize(ReducedSize({C.Width, C.Height}, C.Level), F);
    TScatteredBoxReducer R({C.Width, C.Height}, C.Level, T.Get());
    for (int32_t Top = 0; Top < T->Height; Top += BandRows) {
      R.StartBand(Top, BandRows);
      AddPasses(R, P, C);
      R.Finish();
    }
    EXPECT_EQ(Pixels32(T.Get()), Want);
    const int64_t Band = TScatteredBoxReducer::RowBytes(T->Width, C.Level, F->BytesPerPixel) * std::min(BandRows, T->Height);
    EXPECT_EQ(R.PeakBytes(), Band);
  }
}

// The reference cut to Part (within the level of Size).
std::vector<uint8_t> PartOf(const std::vector<uint8_t>& Whole, const TBitmapSize& Size, const TRect& Part) {
  std::vector<uint8_t> Out;
  for (int32_t Y = Part.Top; Y < Part.Bottom; ++Y)
    Out.insert(Out.end(), Whole.begin() + (size_t(Y) * size_t(Size.Width) + size_t(Part.Left)) * 4,
               Whole.begin() + (size_t(Y) * size_t(Size.Width) + size_t(Part.Right)) * 4);
  return Out;
}

// Parts of a level of Size: inside, at the edges, a pixel, the whole, and one past the corner.
std::vector<TRect> PartsOf(const TBitmapSize& S) {
  return {{S.Width / 3, S.Height / 4, S.Width / 3 + std::max(1, S.Width / 2), S.Height / 4 + std::max(1, S.Height / 3)},
          {S.Width / 2, S.Height / 2, S.Width, S.Height},
          {S.Width - 1, S.Height - 1, S.Width, S.Height},
          {0, 0, S.Width, S.Height},
          {S.Width / 2, 0, S.Width + 7, S.Height + 7}};
}

// A reducer given a part of the level makes that part of the reduction, whatever rows and
// pixels it is given (those outside the part's blocks are passed over), in a target of the
// part's size: in order, from the bottom up, pass by pass, and band after band of the part.
TEST_P(BoxReduce, APartOfTheLevelIsThatPartOfTheWholeReduction) {
  const TCase C = GetParam();
  const TPicture P = RandomPicture(C.Width, C.Height, uint32_t(C.Width * 31 + C.Height + C.Level), C.Alpha);
  const TBitmapSize Size = ReducedSize({C.Width, C.Height}, C.Level);
  const std::vector<uint8_t> Whole = Reference(P, C.Level, C.Alpha);
  TPixelFormat* F = C.Alpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
  for (const TRect& Asked : PartsOf(Size)) {
    const TRect Part = LevelWindow({C.Width, C.Height}, C.Level, Asked);
    SCOPED_TRACE(std::to_string(Part.Left) + ", " + std::to_string(Part.Top) + " .. " + std::to_string(Part.Right) + ", " +
                 std::to_string(Part.Bottom));
    const std::vector<uint8_t> Want = PartOf(Whole, Size, Part);
    for (const bool BottomUp : {false, true}) {
      RefPtr<TSysBitmap> T = CreateSysBitmapOfSize({Part.Width(), Part.Height()}, F);
      TBoxReducer R({C.Width, C.Height}, C.Level, T.Get(), false, BottomUp, Asked);
      for (int32_t I = 0; I < C.Height; ++I) {
        const int32_t Y = BottomUp ? C.Height - 1 - I : I;
        R.AddBgra(P.At(0, Y), 0, C.Width);
        R.EndRows(Y);
      }
      R.Finish();
      EXPECT_EQ(Pixels32(T.Get()), Want) << (BottomUp ? "bottom up" : "top down");
    }
    for (const int32_t BandRows : {1, 1000}) {
      RefPtr<TSysBitmap> T = CreateSysBitmapOfSize({Part.Width(), Part.Height()}, F);
      TScatteredBoxReducer R({C.Width, C.Height}, C.Level, T.Get(), Asked);
      for (int32_t Top = 0; Top < T->Height; Top += BandRows) {
        R.StartBand(Top, BandRows);
        AddPasses(R, P, C);
        R.Finish();
      }
      EXPECT_EQ(Pixels32(T.Get()), Want) << "passes in bands of " << BandRows;
      // The sums held are those of the part's rows, never the level's.
      EXPECT_LE(R.PeakBytes(), TScatteredBoxReducer::RowBytes(T->Width, C.Level, F->BytesPerPixel) * T->Height);
    }
  }
}

TEST_F(ImagingTest, BandsAreAsHighAsHoldsTheLeastOfSumsAndBoundaries) {
  // N bands of 1000 rows of 100000 bytes hold 10^8 / N of sums and N - 1 boundaries of 2.5 * 10^7
  // bytes: the least at 2 bands.
  EXPECT_EQ(LeastHeldBandRows(1000, 100000, 25000000), 500);
  // Boundaries dearer than all the sums: one band.
  EXPECT_EQ(LeastHeldBandRows(1000, 100000, 1000000000), 1000);
  // Cheap boundaries: as many bands as are allowed.
  EXPECT_EQ(LeastHeldBandRows(10000, 1000, 10), (10000 + MaxBands - 1) / MaxBands);
  // Sums of a few megabytes, however cheap the boundaries: one band, one pass over the data.
  EXPECT_EQ(LeastHeldBandRows(1000, OneBandBytes / 1000, 1), 1000);
  EXPECT_EQ(LeastHeldBandRows(1, int64_t(1) << 30, 1), 1);
  // Bands asked for of any height, never more of them than allowed.
  EXPECT_EQ(BoundedBandRows(100, 3), 3);
  EXPECT_EQ(BoundedBandRows(MaxBands * 10, 1), 10);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BoxReduce,
                         ::testing::Values(TCase{1, 1, 0, false}, TCase{7, 5, 0, true}, TCase{17, 9, 1, false},
                                           TCase{17, 9, 2, true}, TCase{33, 65, 3, false}, TCase{64, 40, 4, true},
                                           TCase{5, 3, 6, false}, TCase{100, 3, 5, true}, TCase{600, 520, 9, true}));

TEST_F(ImagingTest, ScatteredBlocksAverageThePixelsThatCameAndKeepTheRestAsTheyWere) {
  // Only the first pass of a 16 x 8 picture came: each 4 x 4 block of level 2 got the one pixel
  // at its corner, or none (the right half of each row of blocks), which keeps its fill.
  RefPtr<TSysBitmap> T = CreateSysBitmapOfSize({4, 2}, PixelFormatR8G8B8);
  T->FillRect({0, 0, 4, 2}, 0x00102030);
  TScatteredBoxReducer R({16, 8}, 2, T.Get());
  std::vector<uint8_t> Row(16 * 3, 0);
  for (int32_t X = 0; X < 16; X += 8) Row[size_t(X) * 3] = uint8_t(100 + X);
  R.AddBgr(Row.data(), 0, 0, 8, 2);
  R.Finish();
  EXPECT_EQ(T->Row24(0)[0], (TFColor{100, 0, 0}));
  EXPECT_EQ(T->Row24(0)[2], (TFColor{108, 0, 0}));
  EXPECT_EQ(T->Row24(0)[1], (TFColor{0x30, 0x20, 0x10}));
  EXPECT_EQ(T->Row24(1)[0], (TFColor{0x30, 0x20, 0x10}));
}

TEST_F(ImagingTest, RunsOfEqualRowsAndColoursCostTheirBlocksNotTheirPixels) {
  // A 2000 x 3000 picture of one colour with a band of another, given as runs and row spans.
  const int32_t W = 2000, H = 3000, Level = 4;
  RefPtr<TSysBitmap> T = CreateSysBitmapOfSize(ReducedSize({W, H}, Level), PixelFormatA8R8G8B8);
  TBoxReducer R({W, H}, Level, T.Get());
  R.AddRun(0xFF102030u, 0, W);
  R.EndRows(0, 1000);
  R.AddRun(0x80FFFFFFu, 0, 1000);
  R.AddRun(0xFF102030u, 1000, 1000);
  R.EndRows(1000, 8);
  R.AddRun(0xFF102030u, 0, W);
  R.EndRows(1008, H - 1008);
  R.Finish();
  ASSERT_EQ(T->Width, 125);
  ASSERT_EQ(T->Height, 188);
  EXPECT_EQ(T->Row32(0)[0], 0xFF102030u);
  // Block row 63 holds rows 1008 .. 1023 only; block row 62 half white (alpha 128), half dark.
  EXPECT_EQ(T->Row32(63)[0], 0xFF102030u);
  const uint32_t Mixed = T->Row32(62)[0];
  EXPECT_EQ(Mixed >> 24, (255u * 8 + 128u * 8 + 8) / 16);
  EXPECT_EQ(T->Row32(62)[100], 0xFF102030u);
  // The last block row covers 3000 - 2992 = 8 rows, the last column 2000 - 1984 = 16 columns.
  EXPECT_EQ(T->Row32(187)[124], 0xFF102030u);
}

TEST_F(ImagingTest, GreyRowsSumOnceAndFillAllThreeChannels) {
  const int32_t W = 37, H = 23, Level = 2;
  RefPtr<TSysBitmap> T = CreateSysBitmapOfSize(ReducedSize({W, H}, Level), PixelFormatR8G8B8);
  TBoxReducer R({W, H}, Level, T.Get(), true);
  std::vector<uint8_t> Row(W);
  TPicture P{W, H, std::vector<uint8_t>(size_t(W) * H * 4)};
  for (int32_t Y = 0; Y < H; ++Y) {
    for (int32_t X = 0; X < W; ++X) {
      Row[size_t(X)] = uint8_t(X * 7 + Y * 3);
      uint8_t* Q = &P.Pixels[(size_t(Y) * W + size_t(X)) * 4];
      Q[0] = Q[1] = Q[2] = Row[size_t(X)];
      Q[3] = 255;
    }
    R.AddGrey(Row.data(), 0, W);
    R.EndRows(Y);
  }
  R.Finish();
  EXPECT_EQ(Pixels32(T.Get()), Reference(P, Level, false));
}

TEST_F(ImagingTest, BlocksWithMissingRowsAverageTheRowsTheyGot) {
  RefPtr<TSysBitmap> T = CreateSysBitmapOfSize({2, 2}, PixelFormatR8G8B8);
  T->FillRect(TRect{0, 0, 2, 2}, 0xFF0000FFu);
  TBoxReducer R({8, 8}, 2, T.Get());
  R.AddRun(0xFF000010u, 0, 8);
  R.EndRows(0);
  R.AddRun(0xFF000030u, 0, 8);
  R.EndRows(1);
  R.Finish();  // the picture ended after two rows
  EXPECT_EQ(T->Row24(0)[0], (TFColor{0x20, 0, 0}));
  // The block that got no rows keeps what the target held.
  EXPECT_EQ(T->Row24(1)[1], (TFColor{0xFF, 0, 0}));
}

TEST_F(ImagingTest, ReduceBitmapIsCloseToTheHalvingChainOnSmoothPictures) {
  const int32_t W = 301, H = 203;
  RefPtr<TSysBitmap> Source = CreateSysBitmap(W, H, PixelFormatR8G8B8);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) Source->Row24(Y)[X] = TFColor{uint8_t(X * 255 / W), uint8_t(Y * 255 / H), 90};
  RefPtr<TSysBitmap> Reduced = ReduceBitmap(Source.Get(), 2);
  ASSERT_TRUE(Reduced);
  RefPtr<TSysBitmap> Half = CreateSysBitmap((W + 1) / 2, (H + 1) / 2, PixelFormatR8G8B8);
  HalveBitmap24(Source.Get(), Half.Get());
  RefPtr<TSysBitmap> Quarter = CreateSysBitmap((Half->Width + 1) / 2, (Half->Height + 1) / 2, PixelFormatR8G8B8);
  HalveBitmap24(Half.Get(), Quarter.Get());
  ASSERT_EQ(Reduced->Width, Quarter->Width);
  ASSERT_EQ(Reduced->Height, Quarter->Height);
  int32_t Worst = 0;
  for (int32_t Y = 1; Y < Reduced->Height - 1; ++Y)
    for (int32_t X = 1; X < Reduced->Width - 1; ++X) {
      const TFColor A = Reduced->Row24(Y)[X], B = Quarter->Row24(Y)[X];
      Worst = std::max({Worst, std::abs(A.R - B.R), std::abs(A.G - B.G), std::abs(A.B - B.B)});
    }
  // The halving samples each block half a source pixel off its centre: a slope of one step per
  // pixel moves by a couple of steps.
  EXPECT_LE(Worst, 3);
}

TEST_F(ImagingTest, LevelSizesAndAreas) {
  EXPECT_EQ(ReducedExtent(17, 3), 3);
  EXPECT_EQ(ReducedExtent(16384, 2), 4096);
  EXPECT_EQ(ReducedExtent(1, 10), 1);
  EXPECT_EQ(LevelForArea({16384, 16384}, int64_t(1) << 24), 2);
  EXPECT_EQ(LevelForArea({4096, 4096}, int64_t(1) << 24), 0);
  EXPECT_EQ(LevelForArea({65535, 1}, 1), 16);
}

TEST_F(ImagingTest, WholePicturesBeyondTheAreaAreRefusedByName) {
  EXPECT_NO_THROW(CheckWholePictureArea(u"a.png", 16384, 16384));
  try {
    CheckWholePictureArea(u"big.png", 20000, 20000);
    FAIL() << "not refused";
  } catch (const EPictureTooLarge& E) {
    EXPECT_NE(E.GetMessage().find(u"\"big.png\" is damaged"), std::u16string::npos);
    EXPECT_NE(E.GetMessage().find(u"20000 x 20000"), std::u16string::npos);
  }
}

// A decoder's store that reduces while it reads: each decode is counted by level.
class TReducingFake : public TReducingBitmapStore {
public:
  std::vector<int32_t> Decodes;
  bool Damaged = false;
  TReducingFake(int32_t W, int32_t H) : TReducingBitmapStore(u"fake", {W, H}, PixelFormatR8G8B8, TStoreHook{}) {}
  RefPtr<TSysBitmap> DecodeLevel(int32_t Level) override {
    Decodes.push_back(Level);
    if (Damaged) throw Exception(u"damaged");
    RefPtr<TSysBitmap> B = CreateSysBitmapOfSize(ReducedSize({Params.Width, Params.Height}, Level), PixelFormatR8G8B8);
    B->FillRect(TRect{0, 0, B->Width, B->Height}, 0xFF112233u);
    return B;
  }
};

TEST_F(ImagingTest, ReducingStoreDecodesTheFirstLevelAskedAndHalvesFromIt) {
  RefPtr<TReducingFake> S = New<TReducingFake>(1024, 1024);
  TBitmap* L2 = S->GetBitmap(2, nullptr, nullptr);
  ASSERT_NE(L2, nullptr);
  EXPECT_EQ(L2->Width, 256);
  EXPECT_EQ(S->Decodes, std::vector<int32_t>{2});
  // Coarser levels are halved from it, not decoded; nothing finer was made on the way.
  EXPECT_EQ(S->GetBitmap(4, nullptr, nullptr)->Width, 64);
  EXPECT_EQ(S->Decodes, std::vector<int32_t>{2});
  EXPECT_EQ(S->Levels[0].Count, 0);
  EXPECT_EQ(S->Levels[1].Count, 0);
  // A finer level is decoded again at its own size.
  EXPECT_EQ(S->GetBitmap(1, nullptr, nullptr)->Width, 512);
  EXPECT_EQ((S->Decodes), (std::vector<int32_t>{2, 1}));
}

TEST_F(ImagingTest, ReducingStoreHandsOverWhatWasDecodedAtOpening) {
  RefPtr<TReducingFake> S = New<TReducingFake>(40, 30);
  S->Decoded = S->DecodeLevel(0);
  S->Decodes.clear();
  TSysBitmap* Opened = S->Decoded.Get();
  EXPECT_EQ(S->GetBitmap(2, nullptr, nullptr)->Width, 10);
  EXPECT_EQ(S->GetBitmap(0, nullptr, nullptr), Opened);
  EXPECT_TRUE(S->Decodes.empty());
}

TEST_F(ImagingTest, ReducingStoreShowsADamagedPictureEmptyAtTheLevelsSize) {
  RefPtr<TReducingFake> S = New<TReducingFake>(300, 200);
  S->Damaged = true;
  TBitmap* B = S->GetBitmap(3, nullptr, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->Width, 38);
  EXPECT_EQ(B->Height, 25);
  EXPECT_EQ(static_cast<TSysBitmap*>(B)->Row24(0)[0], (TFColor{0, 0, 0}));
}

}  // namespace
}  // namespace app::imaging_test
