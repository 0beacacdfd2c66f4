// ICO and CUR files from the test-side writer: which entry fits a wanted size, PNG and DIB
// images, the halved levels of a large picture, cursors, directories that do not qualify or
// are cut short, and offsets that lead outside the file.
#include <gtest/gtest.h>

#include "imagefiles/kvIcoFile.h"
#include "imagefiles/tests/IconsTestSupport.h"

namespace app::imagefiles_test {
namespace {

using testsupport::DibIconImage;
using testsupport::MakeIcoFile;
using testsupport::TTestIcoSpec;

class IcoFileTest : public ImageFilesTest {};

RefPtr<TIcoFile> IcoOf(const Bytes& B) { return New<TIcoFile>(StreamOf(B), u"test.ico"); }

// A directory entry of the given size bytes over a few bytes that are no picture.
TTestIconImage Entry(uint8_t W, uint8_t H, uint16_t Bits = 32) {
  TTestIconImage I;
  I.Width = W;
  I.Height = H;
  I.BitCount = Bits;
  I.Data = {1, 2, 3, 4};
  return I;
}

TTestIcoSpec Spec(std::vector<TTestIconImage> Images) {
  TTestIcoSpec S;
  S.Images = std::move(Images);
  return S;
}

TEST_F(IcoFileTest, BestEntryForAWantedSize) {
  struct Case {
    const char* What;
    std::vector<TTestIconImage> Images;
    int32_t Wanted;
    int32_t Best;
  } Cases[] = {
      {"16, 32 for 24: the big-enough one", {Entry(16, 16), Entry(32, 32)}, 24, 1},
      {"16, 32 for 48: the wider too-small one", {Entry(16, 16), Entry(32, 32)}, 48, 1},
      {"32, 16 for 48: the first stays", {Entry(32, 32), Entry(16, 16)}, 48, 0},
      {"20 x 40 for 32 is big enough", {Entry(16, 16), Entry(20, 40), Entry(64, 64)}, 32, 1},
      {"64, 48 for 32: the narrower big one", {Entry(64, 64), Entry(48, 48)}, 32, 1},
      {"same size, deeper wins", {Entry(32, 32, 8), Entry(32, 32, 32)}, 32, 1},
      {"a byte of 0 counts 255, not 256", {Entry(255, 255), Entry(0, 0)}, 256, 0},
      {"a byte of 0 is big enough for 255", {Entry(16, 16), Entry(0, 0)}, 255, 1},
  };
  for (const Case& C : Cases) {
    RefPtr<TIcoFile> F = IcoOf(MakeIcoFile(Spec(C.Images)));
    EXPECT_EQ(F->BestIndex(C.Wanted, C.Wanted), C.Best) << C.What;
  }
  EXPECT_EQ(TIcoFile::EntryWidth(TIcoFileEntry{0, 7, 0, 0, 0, 0, 0, 0}), 255);
  EXPECT_EQ(TIcoFile::EntryHeight(TIcoFileEntry{0, 7, 0, 0, 0, 0, 0, 0}), 7);
}

TEST_F(IcoFileTest, PngAndDibImages) {
  RefPtr<TIcoFile> F =
      IcoOf(MakeIcoFile(Spec({DibIconImage(16, 16, 0xFFFF0000u), PngIconImage(32, 0xFF00FF00u)})));
  ASSERT_EQ(F->Count, 2);
  EXPECT_FALSE(F->IsCursor);
  RefPtr<TImage> Big = F->BestImage(24, 24, false);
  EXPECT_EQ(SizeOf(Big.Get()), "32 x 32");
  EXPECT_EQ(CentreOf(Big.Get()), 0xFF00FF00u);
  RefPtr<TImage> Small = F->BestImage(16, 16, false);
  EXPECT_EQ(SizeOf(Small.Get()), "16 x 16");
  EXPECT_EQ(CentreOf(Small.Get()), 0xFFFF0000u);
  EXPECT_EQ(SizeOf(F->BestImage(48, 48, false).Get()), "32 x 32");
  EXPECT_EQ(F->LoadImage(2), nullptr);
  EXPECT_EQ(F->LoadImage(-1), nullptr);
}

TEST_F(IcoFileTest, DownscaledLevelsOfALargePicture) {
  RefPtr<TIcoFile> F = IcoOf(MakeIcoFile(Spec({PngIconImage(256, 0xFF3366CCu)})));
  // 256 and 128 are at least twice 48: the scan steps to 128, then to 64, where it stops.
  RefPtr<TImage> Scaled = F->BestImage(48, 48, true);
  EXPECT_EQ(SizeOf(Scaled.Get()), "64 x 64");
  EXPECT_EQ(CentreOf(Scaled.Get()), 0xFF3366CCu);
  EXPECT_EQ(SizeOf(F->BestImage(48, 48, false).Get()), "256 x 256");
  EXPECT_EQ(SizeOf(F->BestImage(129, 129, true).Get()), "256 x 256");  // not twice as large
  EXPECT_EQ(SizeOf(F->BestImage(100, 100, true).Get()), "128 x 128");
  EXPECT_EQ(SizeOf(F->BestImage(64, 64, true).Get()), "64 x 64");
  EXPECT_EQ(SizeOf(F->BestImage(256, 40, true).Get()), "256 x 256");  // both sides must allow it
  // A wanted size of 0 steps down to the last level instead of for ever.
  EXPECT_EQ(SizeOf(F->BestImage(0, 0, true).Get()), "1 x 1");
  // The level stays valid when the file and the first image are gone.
  F.Reset();
  EXPECT_EQ(CentreOf(Scaled.Get()), 0xFF3366CCu);
}

TEST_F(IcoFileTest, CursorsReadLikeIcons) {
  TTestIcoSpec Cur = Spec({DibIconImage(32, 32, 0xFF112233u)});
  Cur.Type = 2;
  Cur.Images[0].Planes = 5;     // hot-spot x
  Cur.Images[0].BitCount = 9;   // hot-spot y
  RefPtr<TIcoFile> F = IcoOf(MakeIcoFile(Cur));
  ASSERT_EQ(F->Count, 1);
  EXPECT_TRUE(F->IsCursor);
  EXPECT_EQ(F->Entries[0].Planes, 5);
  EXPECT_EQ(F->Entries[0].BitCount, 9);
  EXPECT_EQ(CentreOf(F->BestImage(32, 32, true).Get()), 0xFF112233u);
}

TEST_F(IcoFileTest, DirectoriesThatDoNotQualify) {
  TTestIcoSpec Good = Spec({DibIconImage(16, 16, 0xFF000000u)});
  struct Case {
    const char* What;
    TTestIcoSpec S;
  };
  std::vector<Case> Cases;
  TTestIcoSpec S = Good;
  S.Reserved = 1;
  Cases.push_back({"reserved 1", S});
  S = Good;
  S.Type = 3;
  Cases.push_back({"type 3", S});
  S = Good;
  S.Type = 0;
  Cases.push_back({"type 0", S});
  S = Good;
  S.Count = 0;
  Cases.push_back({"no entries", S});
  for (const Case& C : Cases) {
    RefPtr<TIcoFile> F = IcoOf(MakeIcoFile(C.S));
    EXPECT_EQ(F->Count, 0) << C.What;
    EXPECT_EQ(F->BestImage(16, 16, true), nullptr) << C.What;
  }
  // A stream that ends inside the header or the directory raises the stream's read error,
  // also when the count promises far more entries than the file could hold.
  const Bytes File = MakeIcoFile(Good);
  for (size_t Cut : {size_t(0), size_t(5), size_t(6 + 15)}) {
    EXPECT_THROW(IcoOf(Bytes(File.begin(), File.begin() + Cut)), EStreamReadError) << Cut;
  }
  S = Good;
  S.Count = 0xFFFF;
  EXPECT_THROW(IcoOf(MakeIcoFile(S)), EStreamReadError);
  EXPECT_NE(AssertionTextOf([] { New<TIcoFile>(nullptr, u"none"); }), "");
}

TEST_F(IcoFileTest, OffsetsCountFromWhereTheFileStarts) {
  Bytes B = {'j', 'u', 'n', 'k'};
  const Bytes File = MakeIcoFile(Spec({DibIconImage(8, 8, 0xFF445566u)}));
  B.insert(B.end(), File.begin(), File.end());
  RefPtr<TStream> S = StreamOf(B);
  S->SetPosition(4);
  RefPtr<TIcoFile> F = New<TIcoFile>(S, u"inner.ico");
  EXPECT_EQ(F->BasePosition, 4);
  EXPECT_EQ(CentreOf(F->BestImage(8, 8, false).Get()), 0xFF445566u);
}

TEST_F(IcoFileTest, ImagesThatCannotBeRead) {
  TTestIconImage Outside = DibIconImage(16, 16, 0xFF000000u);
  Outside.ImageOffset = 0x7FFFFFF0u;
  TTestIconImage Farthest = DibIconImage(16, 16, 0xFF000000u);
  Farthest.ImageOffset = 0xFFFFFFFFu;
  TTestIconImage BadPng = PngIconImage(16, 0xFF000000u);
  BadPng.Data.resize(20);
  TTestIconImage BadDib = DibIconImage(16, 16, 0xFF000000u);
  BadDib.Data.resize(44);
  TTestIconImage Empty;
  Empty.Width = Empty.Height = 16;
  RefPtr<TIcoFile> F = IcoOf(MakeIcoFile(Spec({Outside, Farthest, BadPng, BadDib})));
  for (int32_t I = 0; I < F->Count; ++I) EXPECT_EQ(F->LoadImage(I), nullptr) << I;
  EXPECT_EQ(IcoOf(MakeIcoFile(Spec({Empty})))->BestImage(16, 16, true), nullptr);  // offset at the end
}

}  // namespace
}  // namespace app::imagefiles_test
