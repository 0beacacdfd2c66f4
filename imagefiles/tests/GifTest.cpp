// GIF reading: stills and frames atlases from files made by the test's own GIF writer, frame
// timing and loop count in the tile tag, disposal composition, interlaced row order,
// transparency and palette rules, damaged image data; atlas levels composed at their level.
#include <gtest/gtest.h>

#include "imagefiles/SysGifLoader.h"
#include "imagefiles/kvFPReadGIF.h"
#include "imagefiles/tests/PngGifTestSupport.h"
#include <cstring>

#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvImageTags.h"

namespace app::imagefiles_test {
namespace {

class GifTest : public ImageFilesTest {};

// Colour of entry I of Greys(): opaque.
uint32_t GreyColor(int32_t I) { return 0xFF000000u | uint32_t(I * 16) << 16 | uint32_t(I * 16 + 1) << 8 | uint32_t(I * 16 + 2); }

TGifFrame Solid(int32_t L, int32_t T, int32_t W, int32_t H, uint8_t Index) {
  TGifFrame F;
  F.Left = L;
  F.Top = T;
  F.Width = W;
  F.Height = H;
  F.Indices.assign(size_t(W) * H, Index);
  return F;
}

RefPtr<TBitmapStore> Open(const Bytes& File, const std::u16string& Name) {
  RefPtr<TStream> S = StreamOf(File);
  return CreateBitmapStore(S.Get(), Name, {});
}

uint32_t Px(TBitmapStore* Store, int32_t X, int32_t Y) {
  auto* B = dynamic_cast<TSysBitmap*>(Store->GetBitmap(0, nullptr, nullptr));
  return B->Row32(Y)[X];
}

TEST_F(GifTest, AtlasTimingAndTag) {
  TGifSpec S;
  S.Width = 3;
  S.Height = 2;
  S.GlobalTable = Greys(16);
  S.Loop = 65535;
  const int32_t Delays[] = {3, 5, 0};
  for (int32_t I = 0; I < 3; ++I) {
    TGifFrame F = Solid(0, 0, 3, 2, uint8_t(I + 1));
    F.Delay = Delays[I];
    S.Frames.push_back(F);
  }
  RefPtr<TBitmapStore> Store = Open(MakeGif(S), u"anim.gif|framesatlas");
  ASSERT_TRUE(Store);
  EXPECT_EQ(Store->Params.Width, 9);
  EXPECT_EQ(Store->Params.Height, 2);
  auto* Tag = Store->FindTag<TTilesTag>();
  ASSERT_NE(Tag, nullptr);
  EXPECT_EQ(Tag->FrameTimes.ToString(), "30,50,50");
  EXPECT_EQ(Tag->Duration, 130);
  EXPECT_EQ(Tag->FrameTime, 43);
  EXPECT_EQ(Tag->FrameCount, 3);
  EXPECT_EQ(Tag->Columns, 3);
  EXPECT_EQ(Tag->Rows, 1);
  EXPECT_EQ(Tag->TileWidth, 3);
  EXPECT_EQ(Tag->TileHeight, 2);
  EXPECT_EQ(Tag->LoopCount, 0);  // 65535 means endless
  for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(Px(Store.Get(), I * 3 + 2, 1), GreyColor(I + 1));

  // Without the looping extension the loop count stays 1; a delay of 1 is 10 ms.
  S.Loop = -1;
  S.Frames[0].Delay = 1;
  Store = Open(MakeGif(S), u"anim.gif|framesatlas");
  Tag = Store->FindTag<TTilesTag>();
  ASSERT_NE(Tag, nullptr);
  EXPECT_EQ(Tag->LoopCount, 1);
  EXPECT_EQ(Tag->FrameTimes.ToString(), "10,50,50");

  // Opened as a plain ".gif" it is the first image only, without a tag.
  Store = Open(MakeGif(S), u"anim.gif");
  ASSERT_TRUE(Store);
  EXPECT_EQ(Store->Params.Width, 3);
  EXPECT_EQ(Store->FindTag<TTilesTag>(), nullptr);
}

TEST_F(GifTest, DisposalComposition) {
  // Frame 0 fills the screen (disposal 1), frame 1 covers the left half (disposal 2), frame 2
  // fills the screen with transparent pixels in its top row.
  TGifSpec S;
  S.Width = 4;
  S.Height = 2;
  S.GlobalTable = Greys(16);
  TGifFrame F0 = Solid(0, 0, 4, 2, 1);
  F0.Disposal = 1;
  TGifFrame F1 = Solid(0, 0, 2, 2, 2);
  F1.Disposal = 2;
  TGifFrame F2 = Solid(0, 0, 4, 2, 3);
  F2.TransparentIndex = 15;
  for (int32_t X = 0; X < 4; ++X) F2.Indices[size_t(X)] = 15;
  S.Frames = {F0, F1, F2};
  RefPtr<TBitmapStore> Store = Open(MakeGif(S), u"d.gif|framesatlas");
  ASSERT_TRUE(Store);
  // Cell 1: its own left half, frame 0 on the right.
  EXPECT_EQ(Px(Store.Get(), 4 + 0, 0), GreyColor(2));
  EXPECT_EQ(Px(Store.Get(), 4 + 3, 1), GreyColor(1));
  // Cell 2: top row transparent on the left (restored to background), frame 0 on the right.
  // (the frame's own transparent colour, alpha 0)
  EXPECT_EQ(Px(Store.Get(), 8 + 0, 0), GreyColor(15) & 0x00FFFFFFu);
  EXPECT_EQ(Px(Store.Get(), 8 + 1, 0), GreyColor(15) & 0x00FFFFFFu);
  EXPECT_EQ(Px(Store.Get(), 8 + 2, 0), GreyColor(1));
  EXPECT_EQ(Px(Store.Get(), 8 + 3, 0), GreyColor(1));
  EXPECT_EQ(Px(Store.Get(), 8 + 0, 1), GreyColor(3));

  // Disposal 3 restores the last kept frame: frame 1 (disposal 3) is forgotten by frame 2.
  S.Frames[1].Disposal = 3;
  S.Frames[1].Width = 4;
  S.Frames[1].Indices.assign(8, 2);
  Store = Open(MakeGif(S), u"d.gif|framesatlas");
  EXPECT_EQ(Px(Store.Get(), 8 + 0, 0), GreyColor(1));
  EXPECT_EQ(Px(Store.Get(), 8 + 3, 0), GreyColor(1));
}

TEST_F(GifTest, InterlacedRowOrder) {
  TGifSpec S;
  S.Width = 3;
  S.Height = 10;
  S.GlobalTable = Greys(16);
  TGifFrame F = Solid(0, 0, 3, 10, 0);
  F.Interlaced = true;
  for (int32_t Y = 0; Y < 10; ++Y)
    for (int32_t X = 0; X < 3; ++X) F.Indices[size_t(Y * 3 + X)] = uint8_t(Y);
  S.Frames = {F};
  RefPtr<TBitmapStore> Store = Open(MakeGif(S), u"i.gif");
  ASSERT_TRUE(Store);
  for (int32_t Y = 0; Y < 10; ++Y) EXPECT_EQ(Px(Store.Get(), 1, Y), GreyColor(Y)) << Y;
}

TEST_F(GifTest, TransparencyAndPalette) {
  TGifSpec S;
  S.Width = 4;
  S.Height = 1;
  S.GlobalTable = Greys(16);
  S.Background = 5;
  TGifFrame F = Solid(0, 0, 4, 1, 5);
  F.WithGce = false;
  F.Indices = {5, 6, 20, 200};
  S.Frames = {F};
  RefPtr<TBitmapStore> Store = Open(MakeGif(S), u"t.gif");
  ASSERT_TRUE(Store);
  // The background index is no transparency without a graphic control extension.
  EXPECT_EQ(Px(Store.Get(), 0, 0), GreyColor(5));
  EXPECT_EQ(Px(Store.Get(), 1, 0), GreyColor(6));
  // Beyond a 16-colour table: transparent black.
  EXPECT_EQ(Px(Store.Get(), 2, 0), 0u);
  EXPECT_EQ(Px(Store.Get(), 3, 0), 0u);
  // With one, its index loses its alpha only.
  S.Frames[0].WithGce = true;
  S.Frames[0].TransparentIndex = 6;
  Store = Open(MakeGif(S), u"t.gif");
  EXPECT_EQ(Px(Store.Get(), 0, 0), GreyColor(5));
  EXPECT_EQ(Px(Store.Get(), 1, 0), GreyColor(6) & 0x00FFFFFFu);
}

TEST_F(GifTest, RefusalsAndDamagedData) {
  TGifSpec S;
  S.Width = 2;
  S.Height = 2;
  S.GlobalTable = Greys(4);
  S.Frames = {Solid(0, 0, 2, 2, 1)};
  // An upper-case version letter is no GIF.
  S.Version = "89A";
  EXPECT_FALSE(Open(MakeGif(S), u"v.gif"));
  S.Version = "87a";
  EXPECT_TRUE(Open(MakeGif(S), u"v.gif"));
  // Image data that ends one pixel early: the picture is fully transparent.
  S.Frames[0].EndEarly = true;
  RefPtr<TBitmapStore> Store = Open(MakeGif(S), u"e.gif");
  ASSERT_TRUE(Store);
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 2; ++X) EXPECT_EQ(Px(Store.Get(), X, Y), 0u);
}

TEST_F(GifTest, SingleImageAtlasAndForeignExtensions) {
  TGifSpec S;
  S.Width = 2;
  S.Height = 1;
  S.GlobalTable = Greys(4);
  S.Frames = {Solid(0, 0, 2, 1, 1)};
  Bytes File = MakeGif(S);
  // An extension with an unknown label whose data holds 0x2C, after the image.
  File.insert(File.end() - 1, {0x21, 0x99, 3, 0x2C, 0x2C, 0x2C, 0});
  RefPtr<TBitmapStore> Store = Open(File, u"s.gif|framesatlas");
  ASSERT_TRUE(Store);
  EXPECT_EQ(Store->Params.Width, 2);
  EXPECT_EQ(Store->FindTag<TTilesTag>(), nullptr);
}

TEST_F(GifTest, ReaderFramesAndSkipping) {
  TGifSpec S;
  S.Width = 2;
  S.Height = 2;
  S.GlobalTable = Greys(8);
  for (int32_t I = 0; I < 5; ++I) {
    TGifFrame F = Solid(0, 0, 2, 2, uint8_t(I));
    F.Delay = I + 1;
    S.Frames.push_back(F);
  }
  RefPtr<TStream> St = StreamOf(MakeGif(S));
  RefPtr<TFPReaderGif> R = New<TFPReaderGif>();
  ASSERT_TRUE(R->CheckHeader(St.Get()));
  RefPtr<TDirectBitmap> B;
  ASSERT_TRUE(R->ReadFirstImage(St.Get(), B));
  EXPECT_TRUE(R->MoreImages);
  EXPECT_EQ(R->GraphicsCtrlExt.DelayTime, 1);
  EXPECT_TRUE(R->SkipFrame(St.Get()));  // frame 1
  EXPECT_TRUE(R->ReadFrame(St.Get(), B));
  EXPECT_EQ(B->Rows32(1)[1], GreyColor(2));
  EXPECT_EQ(R->GraphicsCtrlExt.DelayTime, 3);
  EXPECT_TRUE(R->SkipFrame(St.Get()));
  EXPECT_TRUE(R->ReadFrame(St.Get(), B));
  EXPECT_EQ(B->Rows32(0)[0], GreyColor(4));
  EXPECT_FALSE(R->ReadFrame(St.Get(), B));
  EXPECT_FALSE(B);
  EXPECT_FALSE(R->SkipFrame(St.Get()));
}

// Made whole, an image is no larger than a picture decoded whole at opening (a larger one is
// decoded row by row into its level): a file of 8 KB asked the reader for a bitmap of 157 MB.
// The reader passes over its data and goes on with the next image.
TEST_F(GifTest, TheReaderMakesNoImageWholeBeyondWhatIsDecodedWhole) {
  TGifSpec S;
  S.Width = 20;
  S.Height = 20;
  S.GlobalTable = Greys(8);
  S.Frames = {Solid(0, 0, 20, 20, 1), Solid(0, 0, 5, 5, 2)};
  const ScopedValue<int64_t> Eager(EagerDecodeArea, 100);
  RefPtr<TStream> St = StreamOf(MakeGif(S));
  RefPtr<TFPReaderGif> R = New<TFPReaderGif>();
  ASSERT_TRUE(R->CheckHeader(St.Get()));
  RefPtr<TDirectBitmap> B;
  EXPECT_FALSE(R->ReadFirstImage(St.Get(), B));
  EXPECT_FALSE(B) << "an image of 400 pixels was made whole";
  ASSERT_TRUE(R->ReadFrame(St.Get(), B));
  ASSERT_TRUE(B);
  EXPECT_EQ(B->Width, 5);
  EXPECT_EQ(B->Rows32(4)[4], GreyColor(2));
}

// A picture of runs (long LZW strings that cross many rows of a narrow image) with a
// transparent index.
TGifSpec RunsPicture(int32_t W, int32_t H, bool Interlaced) {
  TGifSpec S;
  S.Width = W;
  S.Height = H;
  S.GlobalTable = Greys(16);
  TGifFrame F;
  F.Width = W;
  F.Height = H;
  F.Interlaced = Interlaced;
  F.Compressed = true;
  F.TransparentIndex = 3;
  for (int32_t I = 0; I < W * H; ++I) F.Indices.push_back(uint8_t((I / 97) % 5 + ((I % 13) == 0 ? 7 : 0)));
  S.Frames.push_back(F);
  return S;
}

TEST_F(GifTest, StillLevelsAreReductionsOfTheFirstImage) {
  struct TCase {
    int32_t W, H;
    bool Interlaced;
  };
  for (const TCase C : {TCase{1, 700, false}, TCase{3, 300, false}, TCase{37, 29, false}, TCase{37, 29, true},
                        TCase{200, 150, false}, TCase{3, 300, true}, TCase{200, 150, true}}) {
    SCOPED_TRACE(std::to_string(C.W) + " x " + std::to_string(C.H) + (C.Interlaced ? " interlaced" : ""));
    const Bytes File = MakeGif(RunsPicture(C.W, C.H, C.Interlaced));
    RefPtr<TBitmapStore> Whole = Open(File, u"a.gif");
    ASSERT_TRUE(Whole);
    TBitmap* Full = Whole->GetBitmap(0, nullptr, nullptr);
    for (int32_t Level = 0; Level <= 3; ++Level) {
      RefPtr<TStream> Str = StreamOf(File);
      RefPtr<TSysBitmap> Reduced = DecodeGifStillLevel(Str.Get(), Level);
      RefPtr<TSysBitmap> Want = ReduceBitmap(Full, Level);
      ASSERT_TRUE(Reduced && Want);
      ASSERT_EQ(Reduced->Width, Want->Width);
      ASSERT_EQ(Reduced->Height, Want->Height);
      for (int32_t Y = 0; Y < Want->Height; ++Y)
        ASSERT_EQ(0, std::memcmp(Reduced->Row8(Y), Want->Row8(Y), size_t(Want->RowBytes()))) << "level " << Level << ", row " << Y;
      if (!C.Interlaced || Level == 0) continue;
      // Made band after band, each band's rows of every pass decoded again from where the pass
      // enters it: the same level, whatever the bands' height.
      for (const int32_t BandRows : {1, 2, 5}) {
        RefPtr<TStream> Again = StreamOf(File);
        TLevelDecodeCost Cost;
        Cost.BandRows = BandRows;
        RefPtr<TSysBitmap> Banded = DecodeGifStillLevel(Again.Get(), Level, &Cost);
        ASSERT_TRUE(Banded);
        EXPECT_EQ(Cost.Bands, (Want->Height + BandRows - 1) / BandRows);
        for (int32_t Y = 0; Y < Want->Height; ++Y)
          ASSERT_EQ(0, std::memcmp(Banded->Row8(Y), Want->Row8(Y), size_t(Want->RowBytes())))
              << "level " << Level << ", bands of " << BandRows << ", row " << Y;
      }
    }
  }
}

// Damaged data ends the first pass over it where it ends every later one: a level made band
// after band keeps the same rows as one made at once.
TEST_F(GifTest, DamagedInterlacedImageKeepsTheSameRowsInBands) {
  Bytes File = MakeGif(RunsPicture(200, 150, true));
  File.resize(File.size() * 3 / 4);
  for (int32_t Level = 1; Level <= 3; ++Level) {
    TLevelDecodeCost One;
    One.BandRows = 1 << 20;
    RefPtr<TSysBitmap> Want = DecodeGifStillLevel(StreamOf(File).Get(), Level, &One);
    ASSERT_TRUE(Want);
    EXPECT_EQ(One.Bands, 1);
    for (const int32_t BandRows : {1, 3}) {
      TLevelDecodeCost Cost;
      Cost.BandRows = BandRows;
      RefPtr<TSysBitmap> Got = DecodeGifStillLevel(StreamOf(File).Get(), Level, &Cost);
      ASSERT_TRUE(Got);
      EXPECT_GT(Cost.Bands, 1);
      for (int32_t Y = 0; Y < Want->Height; ++Y)
        ASSERT_EQ(0, std::memcmp(Got->Row8(Y), Want->Row8(Y), size_t(Want->RowBytes())))
            << "level " << Level << ", bands of " << BandRows << ", row " << Y;
    }
  }
}

// What an interlaced image's level holds beside the level itself (its indices, and what the
// decoder keeps to go over the data again) is a small part of what one pass over the data would
// hold (the image's indices, four times level 2): less than one and a half times the level.
TEST_F(GifTest, InterlacedLevelHoldsLittleBesideTheLevel) {
  const Bytes File = SquaresGif(2048, 2048, true);
  TLevelDecodeCost Cost;
  RefPtr<TSysBitmap> Got = DecodeGifStillLevel(StreamOf(File).Get(), 2, &Cost);
  ASSERT_TRUE(Got);
  const int64_t LevelBytes = int64_t(Got->Width) * Got->Height * 4;
  EXPECT_GT(Cost.Bands, 1);
  EXPECT_LE(Cost.PeakBytes, LevelBytes * 3 / 2);
}

TEST_F(GifTest, LargeStillIsDecodedAtTheLevelAskedForWithoutItsWholeImage) {
  const ScopedValue<int64_t> Eager(EagerDecodeArea, 1000);
  const Bytes File = MakeGif(RunsPicture(200, 150, false));
  RefPtr<TBitmapStore> Store = Open(File, u"large.gif");
  ASSERT_TRUE(Store);
  auto* G = dynamic_cast<TGifStillStore*>(Store.Get());
  ASSERT_TRUE(G && G->Data);
  EXPECT_EQ(Store->Params.Width, 200);
  EXPECT_EQ(Store->GetBitmap(2, nullptr, nullptr)->Width, 50);
  EXPECT_EQ(Store->Levels[0].Count, 0);
  // An interlaced image is reduced as its passes come, not decoded whole first: nothing is refused
  // for its size, and its level is the reduction of its whole image.
  const ScopedValue<int64_t> Whole(MaxWholePictureArea, 1000);
  const Bytes Interlaced = MakeGif(RunsPicture(200, 150, true));
  RefPtr<TBitmapStore> Plain = Open(MakeGif(RunsPicture(200, 150, false)), u"plain.gif");
  RefPtr<TSysBitmap> Want = ReduceBitmap(Plain->GetBitmap(0, nullptr, nullptr), 2);
  RefPtr<TBitmapStore> I = Open(Interlaced, u"i.gif");
  ASSERT_TRUE(I && Want);
  auto* Got = dynamic_cast<TSysBitmap*>(I->GetBitmap(2, nullptr, nullptr));
  ASSERT_TRUE(Got);
  ASSERT_EQ(Got->Width, Want->Width);
  for (int32_t Y = 0; Y < Want->Height; ++Y)
    ASSERT_EQ(0, std::memcmp(Got->Row8(Y), Want->Row8(Y), size_t(Want->RowBytes()))) << "row " << Y;
  EXPECT_EQ(I->Levels[0].Count, 0);
}

// A 16 x 8 animation whose every frame, at level 1 and 2, lies over a picture that is one colour
// in each block of 4 x 4 pixels: frame 0 is such blocks; frame 1 an image over whole blocks with
// transparent pixels (restored to background afterwards); frame 2 an image at no block's corner,
// with transparent pixels, over frame 0 and the restored blocks (restored to frame 0 afterwards);
// frame 3 an interlaced one over frame 0.
TGifSpec BlockAnimation() {
  TGifSpec S;
  S.Width = 16;
  S.Height = 8;
  S.GlobalTable = Greys(16);
  S.Loop = 0;
  TGifFrame F0;
  F0.Width = 16;
  F0.Height = 8;
  F0.Disposal = 1;
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t X = 0; X < 16; ++X) F0.Indices.push_back(uint8_t(1 + (X / 4 + Y / 4 * 4) % 14));
  TGifFrame F1 = Solid(4, 0, 8, 8, 9);
  F1.Disposal = 2;
  F1.TransparentIndex = 0;
  for (size_t I = 0; I < F1.Indices.size(); I += 3) F1.Indices[I] = 0;
  TGifFrame F2 = Solid(3, 1, 11, 6, 12);
  F2.Disposal = 3;
  F2.TransparentIndex = 0;
  for (size_t I = 0; I < F2.Indices.size(); I += 2) F2.Indices[I] = uint8_t(I % 5 == 0 ? 0 : 13 - I % 4);
  TGifFrame F3 = Solid(1, 2, 7, 5, 15);
  F3.Interlaced = true;
  F3.TransparentIndex = 0;
  for (size_t I = 0; I < F3.Indices.size(); I += 4) F3.Indices[I] = 0;
  S.Frames = {F0, F1, F2, F3};
  return S;
}

// Cell I of an atlas level (Cells of them side by side) as a bitmap of its own.
RefPtr<TSysBitmap> CellOf(TBitmap* Atlas, int32_t Cells, int32_t I) {
  const int32_t W = Atlas->Width / Cells;
  RefPtr<TSysBitmap> C = CreateSysBitmap(W, Atlas->Height, PixelFormatA8R8G8B8);
  for (int32_t Y = 0; Y < Atlas->Height; ++Y) Atlas->GetPixels32(std::span<uint32_t>(C->Row32(Y), size_t(W)), 0, I * W, Y, W);
  return C;
}

TEST_F(GifTest, AnAtlasLevelIsEveryFrameComposedAtThatLevel) {
  const Bytes File = MakeGif(BlockAnimation());
  RefPtr<TBitmapStore> Whole = Open(File, u"b.gif|framesatlas");
  ASSERT_TRUE(Whole);
  TBitmap* Full = Whole->GetBitmap(0, nullptr, nullptr);
  ASSERT_EQ(Full->Width, 64);
  for (int32_t Level : {1, 2}) {
    SCOPED_TRACE("level " + std::to_string(Level));
    // A store opened afresh makes the level without any finer one.
    RefPtr<TBitmapStore> Store = Open(File, u"b.gif|framesatlas");
    ASSERT_TRUE(Store);
    TBitmap* Atlas = Store->GetBitmap(Level, nullptr, nullptr);
    ASSERT_TRUE(Atlas);
    EXPECT_EQ(Atlas->Width, 64 >> Level);
    EXPECT_EQ(Atlas->Height, 8 >> Level);
    for (int32_t L = 0; L < Level; ++L) EXPECT_EQ(Store->Levels[size_t(L)].Count, 0) << "level " << L << " was made";
    // Over pictures of one colour per block, a frame composed at the level is the reduction of
    // the frame composed whole (within the rounding of its steps).
    for (int32_t I = 0; I < 4; ++I) {
      RefPtr<TSysBitmap> Want = ReduceBitmap(CellOf(Full, 4, I).Get(), Level);
      RefPtr<TSysBitmap> Got = CellOf(Atlas, 4, I);
      ASSERT_EQ(Got->Width, Want->Width);
      for (int32_t Y = 0; Y < Want->Height; ++Y)
        for (int32_t X = 0; X < Want->Width; ++X) {
          const uint32_t A = Got->Row32(Y)[X], B = Want->Row32(Y)[X];
          const bool Clear = (A >> 24) == 0 && (B >> 24) == 0;  // no colour in a transparent pixel
          for (int32_t Shift = Clear ? 24 : 0; Shift < 32; Shift += 8)
            EXPECT_NEAR(int32_t(A >> Shift & 255), int32_t(B >> Shift & 255), 2)
                << "frame " << I << " at " << X << "," << Y << ": " << std::hex << A << " for " << B;
        }
    }
  }
}

// The cells of a level are (its width / frames) wide: a frame whose level is wider is cut to
// its cell, never spread into the next, as a halving of the whole atlas would.
TEST_F(GifTest, AnAtlasLevelOfCellsNarrowerThanTheFramesLevelCutsEachFrame) {
  TGifSpec S;
  S.Width = 10;
  S.Height = 4;
  S.GlobalTable = Greys(16);
  TGifFrame F0 = Solid(0, 0, 10, 4, 1);
  F0.Disposal = 1;
  S.Frames = {F0, Solid(4, 0, 6, 4, 5), Solid(0, 0, 10, 4, 7), Solid(0, 0, 10, 4, 9)};
  RefPtr<TBitmapStore> Store = Open(MakeGif(S), u"b.gif|framesatlas");
  ASSERT_TRUE(Store);
  TBitmap* Atlas = Store->GetBitmap(2, nullptr, nullptr);
  ASSERT_TRUE(Atlas);
  // 40 x 4 at level 2 is 10 x 1: cells of 2 columns, where a frame's level has 3.
  ASSERT_EQ(Atlas->Width, 10);
  ASSERT_EQ(Atlas->Height, 1);
  uint32_t P[10];
  Atlas->GetPixels32(std::span<uint32_t>(P, 10), 0, 0, 0, 10);
  const uint32_t Want[10] = {GreyColor(1), GreyColor(1), GreyColor(1), GreyColor(5), GreyColor(7),
                             GreyColor(7), GreyColor(9), GreyColor(9), 0, 0};
  for (int32_t X = 0; X < 10; ++X) EXPECT_EQ(P[X], Want[X]) << "column " << X;
}

}  // namespace
}  // namespace app::imagefiles_test
