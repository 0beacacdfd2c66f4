// The FFmpeg picture loader over stills that Debian's ffmpeg encodes when the tests are built:
// 32-bit pixels for a TIFF with alpha, 24-bit for one without (ffmpeg's own bytes), a WebP, the
// first frame of a file of several, and files FFmpeg cannot read, which give no store and leave
// the stream where it was.
#include "media/ffmpeg/FFMpegStillLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/kvUTF8.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "media/tests/FFTestSupport.h"
#include "testsupport/AllocationProbe.h"
#include "testsupport/BitmapProbes.h"

namespace app::ff_test {
namespace {

class FFMpegStillTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartFFmpeg(); }

  static TSysBitmap* BitmapOf(TBitmapStore* Store) {
    auto* W = dynamic_cast<TWrapperBitmapStore*>(Store);
    return W ? dynamic_cast<TSysBitmap*>(W->WrappedBitmap.Get()) : nullptr;
  }
};

std::vector<uint8_t> ClipBytes(const char* Name) {
  std::ifstream In(std::string(APP_TEST_CLIPS) + "/" + Name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

TEST_F(FFMpegStillTest, PixelFormatFollowsTheFramesAlpha) {
  struct Case {
    const char* Clip;
    const char16_t* Name;
    int32_t Width, Height;
    const char* Format;
  } Cases[] = {
      {"alpha.tif", u"alpha.tif", 40, 30, "A8R8G8B8"},
      {"opaque.tif", u"C:\\pics\\opaque.TIFF", 64, 48, "R8G8B8"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Clip);
    RefPtr<TBitmapStore> Store = LoadFFmpegStillStore(ClipStream(C.Clip), C.Name, {});
    ASSERT_NE(Store, nullptr);
    EXPECT_EQ(Store->Params.Name, C.Name);
    TSysBitmap* B = BitmapOf(Store.Get());
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->Width, C.Width);
    EXPECT_EQ(B->Height, C.Height);
    EXPECT_EQ(B->PixelFormat->Name, C.Format);
  }
}

TEST_F(FFMpegStillTest, AlphaAndColoursArrive) {
  RefPtr<TBitmapStore> Store = LoadFFmpegStillStore(ClipStream("alpha.tif"), u"alpha.tif", {});
  ASSERT_NE(Store, nullptr);
  const uint8_t* P = BitmapOf(Store.Get())->Row8(10) + 4 * 10;
  EXPECT_NEAR(P[3], 128, 1);  // half opacity
  EXPECT_GT(P[0], P[2]);      // more blue (0x99) than red (0x33)
}

TEST_F(FFMpegStillTest, OpaqueTiffGivesFfmpegsOwnBytes) {
  const std::vector<uint8_t> Want = ClipBytes("opaque.bgr");
  RefPtr<TBitmapStore> Store = LoadFFmpegStillStore(ClipStream("opaque.tif"), u"opaque.tif", {});
  ASSERT_NE(Store, nullptr);
  TSysBitmap* B = BitmapOf(Store.Get());
  ASSERT_EQ(Want.size(), size_t(B->Width) * B->Height * 3);
  for (int32_t Y = 0; Y < B->Height; ++Y)
    ASSERT_EQ(std::vector<uint8_t>(B->Row8(Y), B->Row8(Y) + B->Width * 3),
              std::vector<uint8_t>(Want.begin() + Y * B->Width * 3, Want.begin() + (Y + 1) * B->Width * 3))
        << "row " << Y;
}

TEST_F(FFMpegStillTest, WebPLoads) {
  RefPtr<TBitmapStore> Store = LoadFFmpegStillStore(ClipStream("still.webp"), u"still.webp", {});
  ASSERT_NE(Store, nullptr);
  EXPECT_EQ(BitmapOf(Store.Get())->Width, 64);
  EXPECT_EQ(BitmapOf(Store.Get())->Height, 48);
}

TEST_F(FFMpegStillTest, AFileOfSeveralFramesGivesItsFirst) {
  const std::vector<uint8_t> Want = ClipBytes("bars.bgr");
  RefPtr<TBitmapStore> Store = LoadFFmpegStillStore(ClipStream("bars.mkv"), u"bars.mkv", {});
  ASSERT_NE(Store, nullptr);
  TSysBitmap* B = BitmapOf(Store.Get());
  ASSERT_EQ(B->PixelFormat->Name, "R8G8B8");
  ASSERT_EQ(Want.size(), size_t(B->Width) * B->Height * 3);
  int32_t Worst = 0;
  for (int32_t Y = 0; Y < B->Height; ++Y)
    for (int32_t X = 0; X < B->Width * 3; ++X)
      Worst = std::max(Worst, std::abs(int32_t(B->Row8(Y)[X]) - int32_t(Want[size_t(Y) * B->Width * 3 + X])));
  EXPECT_LE(Worst, 3);
}

TEST_F(FFMpegStillTest, UnreadableFilesGiveNoStoreAndKeepThePosition) {
  std::string Tiff;
  {
    const std::vector<uint8_t> T = ClipBytes("opaque.tif");
    Tiff.assign(T.begin(), T.end());
  }
  const std::string Files[] = {std::string("not a picture at all, just words"), Tiff.substr(0, 40), std::string()};
  for (const std::string& F : Files) {
    RefPtr<TStringStream> S = New<TStringStream>("abc" + F);
    S->SetPosition(3);
    EXPECT_EQ(LoadFFmpegStillStore(S, u"x.tif", {}), nullptr);
    EXPECT_EQ(S->GetPosition(), 3);
  }
}

TEST_F(FFMpegStillTest, WithoutTheLibrariesNothingIsRead) {
  const std::u16string Folder = GetFFMpegFolder();
  SetFFMpegFolder(u"");
  ScopeExit Restore([&] { SetFFMpegFolder(Folder); });
  RefPtr<TStream> S = ClipStream("opaque.tif");
  S->SetPosition(5);
  EXPECT_EQ(LoadFFmpegStillStore(S, u"opaque.tif", {}), nullptr);
  EXPECT_EQ(S->GetPosition(), 5);
}

TEST_F(FFMpegStillTest, APictureBeyondTheWholePictureAreaIsNotDecoded) {
  // FFmpeg makes the frame a header announces before it reads the data: a TIFF of a few bytes can
  // ask for a gigabyte. Beyond the area a picture may be held whole, nothing is decoded.
  const ScopedValue<int64_t> Whole(MaxWholePictureArea, 3000);
  for (const char* Clip : {"opaque.tif", "still.webp"}) {
    SCOPED_TRACE(Clip);
    RefPtr<TStream> S = ClipStream(Clip);
    EXPECT_EQ(LoadFFmpegStillStore(S, Utf8ToUnicodeStr(Clip), {}), nullptr);
    EXPECT_EQ(S->GetPosition(), 0);
  }
  EXPECT_NE(LoadFFmpegStillStore(ClipStream("alpha.tif"), u"alpha.tif", {}), nullptr) << "40 x 30 is within it";
}

TEST_F(FFMpegStillTest, AFileOfAFewHundredBytesAnnouncingAHugePictureIsNotDecoded) {
  // FFmpeg makes the whole frame a header announces before it reads the data: a 16000 x 16000
  // TIFF or WebP of some 200 bytes asked for up to a gigabyte and seconds of work, and its store
  // then held a picture the file cannot hold. It is refused before a frame is made, and the log
  // says why.
  struct Case {
    const char* What;
    const char16_t* Name;
    std::vector<uint8_t> Bytes;
  } Cases[] = {
      {"a TIFF", u"p.tif", imagefiles_test::AnnouncingTiff(16000, 16000, 3)},
      {"a TIFF with alpha", u"p.tiff", imagefiles_test::AnnouncingTiff(16000, 16000, 4)},
      {"a lossy WebP", u"p.webp", imagefiles_test::AnnouncingWebP(16000, 16000, false)},
      {"a lossless WebP", u"p.webp", imagefiles_test::AnnouncingWebP(16000, 16000, true)},
      {"a TIFF just above the area any file may announce", u"p.tif", imagefiles_test::AnnouncingTiff(4097, 4096, 3)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    RefPtr<TMemoryStream> S = New<TMemoryStream>();
    S->Write(C.Bytes.data(), int32_t(C.Bytes.size()), 0, int32_t(C.Bytes.size()));
    S->SetPosition(0);
    TLogCapture Log;
    testsupport::TAllocationProbe Probe;
    EXPECT_EQ(LoadFFmpegStillStore(S, C.Name, {}), nullptr);
    EXPECT_EQ(S->GetPosition(), 0);
    if (testsupport::TAllocationProbe::Available()) EXPECT_LT(Probe.PeakBytes(), int64_t(16) << 20);
    EXPECT_TRUE(Log.Has(u"pixels a file of " + IntToStr(int64_t(C.Bytes.size())) + u" bytes can hold"));
  }
}

TEST_F(FFMpegStillTest, AFileMayAnnounceAsManyPixelsAsItsBytesCanHold) {
  // Beyond the area any file may announce, a real picture is decoded when its file has a byte
  // for every 256 pixels, and refused when it has fewer.
  const std::vector<uint8_t> Bytes = ClipBytes("opaque.tif");
  const int64_t Pixels = 64 * 48;
  ASSERT_GT(int64_t(Bytes.size()) * StillPixelsPerByte, Pixels);
  const ScopedValue<int64_t> Any(StillAreaOfAnyFile, 1000);
  EXPECT_NE(LoadFFmpegStillStore(ClipStream("opaque.tif"), u"opaque.tif", {}), nullptr);
  EXPECT_EQ(StillFrameArea(int64_t(Bytes.size())), int64_t(Bytes.size()) * StillPixelsPerByte);
  EXPECT_EQ(StillFrameArea(1), 1000) << "a file of a few bytes may announce what any file may";
  EXPECT_EQ(StillFrameArea(int64_t(1) << 40), MaxWholePictureArea);
}

TEST_F(FFMpegStillTest, ALargePictureKeepsTheLevelDecodedAtOpeningAndDecodesFinerOnesAgain) {
  // Above 100 pixels a picture is not kept whole: the store keeps its first level of at most
  // that many (8 x 6 of 64 x 48), reduced as the frame is converted, and decodes the level above
  // it again when that is asked for; level 0 is never made.
  for (const char* Clip : {"opaque.tif", "alpha.tif", "still.webp"}) {
    SCOPED_TRACE(Clip);
    const std::u16string Name = Utf8ToUnicodeStr(Clip);
    RefPtr<TBitmapStore> Whole = LoadFFmpegStillStore(ClipStream(Clip), Name, {});
    ASSERT_NE(Whole, nullptr);
    TBitmap* Full = Whole->GetBitmap(0, nullptr, nullptr);
    const ScopedValue<int64_t> Eager(EagerDecodeArea, 100);
    RefPtr<TBitmapStore> Store = LoadFFmpegStillStore(ClipStream(Clip), Name, {});
    ASSERT_NE(Store, nullptr);
    EXPECT_EQ(Store->Params.Width, Full->Width);
    EXPECT_EQ(Store->Params.Height, Full->Height);
    const int32_t Kept = LevelForArea({Full->Width, Full->Height}, 100);
    for (const int32_t Level : {Kept, Kept - 1}) {
      SCOPED_TRACE(Level);
      auto* Got = dynamic_cast<TSysBitmap*>(Store->GetBitmap(Level, nullptr, nullptr));
      RefPtr<TSysBitmap> Want = ReduceBitmap(Full, Level);
      ASSERT_TRUE(Got && Want);
      ASSERT_EQ(Got->Width, Want->Width);
      ASSERT_EQ(Got->Height, Want->Height);
      for (int32_t Y = 0; Y < Want->Height; ++Y)
        ASSERT_EQ(0, std::memcmp(Got->Row8(Y), Want->Row8(Y), size_t(Want->RowBytes()))) << "row " << Y;
    }
    EXPECT_EQ(Store->GetBitmap(Kept + 1, nullptr, nullptr)->Width, ReducedExtent(Full->Width, Kept + 1));
    EXPECT_EQ(Store->Levels[0].Count, 0);
  }
}

using testsupport::Visible;

TEST_F(FFMpegStillTest, APartOfALevelIsThatPartOfTheWholeLevel) {
  // Above 1000 pixels a picture keeps only a coarse level from its opening: each finer one, and
  // each part of one, is decoded again. A part is made by itself, the store keeping nothing of it.
  const ScopedValue<int64_t> Eager(EagerDecodeArea, 1000);
  for (const char* Clip : {"large.tif", "large-alpha.tif", "large.webp", "opaque.tif", "alpha.tif", "still.webp"}) {
    SCOPED_TRACE(Clip);
    const std::u16string Name = Utf8ToUnicodeStr(Clip);
    RefPtr<TBitmapStore> Store = LoadFFmpegStillStore(ClipStream(Clip), Name, {});
    auto* Parts = dynamic_cast<TSysBitmapStore*>(Store.Get());
    ASSERT_NE(Parts, nullptr);
    for (int32_t Level = 2; Level >= 0; --Level) {
      SCOPED_TRACE("level " + std::to_string(Level));
      RefPtr<TBitmapStore> Whole = LoadFFmpegStillStore(ClipStream(Clip), Name, {});
      TBitmap* L = Whole->GetBitmap(Level, nullptr, &TSysBitmap::Class);
      ASSERT_NE(L, nullptr);
      const int32_t W = L->Width, H = L->Height;
      for (const TRect& Part : {TRect{W / 7, H / 5, W / 7 + W / 3, H / 5 + H / 4}, TRect{W / 2, H / 2, W, H},
                                TRect{0, 0, W, H}, TRect{W - 1, H - 1, W + 9, H + 9}}) {
        RefPtr<TSysBitmap> Got = Parts->GetLevelWindow(Level, Part);
        RefPtr<TSysBitmap> Want = CopyBitmapWindow(L, Part);
        ASSERT_TRUE(Got && Want);
        ASSERT_EQ(Got->Width, Want->Width);
        ASSERT_EQ(Got->Height, Want->Height);
        EXPECT_EQ(Visible(Got.Get()), Visible(Want.Get()));
      }
    }
    EXPECT_TRUE(Parts->Levels.empty() || Parts->Levels[0].Count == 0) << "level 0 was kept";
  }
}

// FFmpeg decodes whole frames: beside the frame and FFmpeg's working memory a part holds the
// part and a band of converted rows, where the whole level holds the level. (A TIFF's data,
// which FFmpeg holds while it decodes, is as large as the frame and hides a level below it.)
TEST_F(FFMpegStillTest, APartOfALevelHoldsTheFrameThePartAndABandNotTheLevel) {
  if (!testsupport::TAllocationProbe::Available()) GTEST_SKIP() << "no allocation counts in this build";
  const ScopedValue<int64_t> Eager(EagerDecodeArea, 1000);
  for (const char* Clip : {"large.webp"}) {
    SCOPED_TRACE(Clip);
    const std::u16string Name = Utf8ToUnicodeStr(Clip);
    for (const int32_t Level : {0, 1}) {
      SCOPED_TRACE("level " + std::to_string(Level));
      // What the whole level costs, FFmpeg's frame and its working memory included.
      RefPtr<TBitmapStore> Whole = LoadFFmpegStillStore(ClipStream(Clip), Name, {});
      int64_t WholeHeld = 0;
      int64_t LevelBytes = 0;
      {
        testsupport::TAllocationProbe Probe;
        TBitmap* L = Whole->GetBitmap(Level, nullptr, &TSysBitmap::Class);
        ASSERT_NE(L, nullptr);
        LevelBytes = int64_t(L->Width) * L->Height * L->PixelFormat->BytesPerPixel;
        WholeHeld = Probe.PeakBytes();
      }
      RefPtr<TBitmapStore> Store = LoadFFmpegStillStore(ClipStream(Clip), Name, {});
      const TBitmapSize Size = ReducedSize({Store->Params.Width, Store->Params.Height}, Level);
      const TRect Part{Size.Width * 7 / 16, Size.Height * 7 / 16, Size.Width * 9 / 16, Size.Height * 9 / 16};
      const int64_t PartBytes = int64_t(Part.Right - Part.Left) * (Part.Bottom - Part.Top) * 4;
      int64_t Held = 0;
      {
        testsupport::TAllocationProbe Probe;
        RefPtr<TSysBitmap> Got = dynamic_cast<TSysBitmapStore*>(Store.Get())->GetLevelWindow(Level, Part);
        ASSERT_TRUE(Got);
        Held = Probe.PeakBytes();
      }
      const int64_t Band = 16 * int64_t(Store->Params.Width) * 4;
      ASSERT_LT(2 * PartBytes + Band, LevelBytes / 2) << "the case cannot tell";
      EXPECT_LE(Held, WholeHeld - LevelBytes + 2 * PartBytes + Band + (int64_t(64) << 10))
          << "the whole level held " << WholeHeld << " bytes";
    }
  }
}

}  // namespace
}  // namespace app::ff_test
