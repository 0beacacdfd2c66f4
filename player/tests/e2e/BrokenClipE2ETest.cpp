// A show whose clip cannot play, end to end under Wine: slide 2's clip is missing from the show,
// or is a file of garbage. Started at slide 1 or at slide 3, every slide plays in turn, the
// clip's place shows the placeholder with its text, and the show ends by itself ("close").
#include <gtest/gtest.h>

#include <memory>

#include "foundation/kvUTF8.h"
#include "player/tests/e2e/E2EHost.h"
#include "player/tests/e2e/E2EShows.h"
#include "player/tests/e2e/SoundCapture.h"

namespace app::player_e2e {
namespace {

constexpr uint32_t First = 0xC04030, ClipGround = 0x186030, Third = 0x3050C0, Fourth = 0xD0C040;
// The placeholder: light grey text on dark grey.
constexpr uint32_t PlaceholderText = 0xE6E6E6, PlaceholderGround = 0x646464;
constexpr int32_t Tolerance = 12;
constexpr int32_t SlideMs = 4000;
constexpr uint32_t StartTimeoutMs = 60000;

// Pictures on slides 1, 3 and 4; slide 2 is a plain ground with the clip File on it.
testsupport::TShowComposer BrokenClipShow(const std::u16string& File) {
  testsupport::TShowComposer C = E2EComposer();
  C.Project().Key(u"opt_repeat", u"close");
  C.AddFile(u"C:\\show\\1.jpg", testsupport::SolidJpeg(1280, 720, RgbOf(First)));
  C.AddFile(u"C:\\show\\3.jpg", testsupport::SolidJpeg(1280, 720, RgbOf(Third)));
  C.AddFile(u"C:\\show\\4.jpg", testsupport::SolidJpeg(1280, 720, RgbOf(Fourth)));
  C.AddFile(u"C:\\show\\garbage.mp4", testsupport::TBytes(20000, 0x5A));
  AddE2ESlide(C, PictureSlide(SlideMs, u"C:\\show\\1.jpg", false));
  TE2ESlide Clip;
  Clip.DurationMs = SlideMs;
  Clip.Background = RgbOf(ClipGround);
  Clip.Clip = File;
  Clip.ClipMs = SlideMs;
  AddE2ESlide(C, Clip);
  AddE2ESlide(C, PictureSlide(SlideMs, u"C:\\show\\3.jpg", false));
  AddE2ESlide(C, PictureSlide(SlideMs, u"C:\\show\\4.jpg", false));
  return C;
}

// Pixels of the shot near Color.
int32_t PixelsNear(const TScreenShot& Shot, uint32_t Color) {
  int32_t N = 0;
  for (int32_t Y = 0; Y < Shot.Height; Y += 2)
    for (int32_t X = 0; X < Shot.Width; X += 2) N += NearColor(Shot.Pixel(X, Y), Color, 6);
  return N;
}

struct TBrokenClip {
  const char* Name;
  const char16_t* File;
  const char16_t* Arguments;
  int32_t FirstSlide;  // 1 or 3
  friend void PrintTo(const TBrokenClip& C, std::ostream* Out) { *Out << C.Name; }
};

class BrokenClipE2ETest : public ::testing::TestWithParam<TBrokenClip> {
protected:
  static void SetUpTestSuite() {
    Dir = new TWorkDir(MakeWorkDir("brokenclip"));
    Sound = new TSoundCapture(*Dir);
  }
  static void TearDownTestSuite() {
    delete Sound;
    delete Dir;
  }
  void SetUp() override { ASSERT_TRUE(Sound->Ready()) << Sound->Problem(); }

  // Screenshots until the ground of the clip's slide shows at the screen's corner and the
  // placeholder's ground and text both show somewhere; false when the program ended or the
  // slide passed first.
  static bool WaitForPlaceholder(const TPlayerProcess& P, TScreenShot& Shot) {
    const ULONGLONG End = GetTickCount64() + StartTimeoutMs;
    bool SeenSlide = false;
    while (GetTickCount64() < End && P.Running()) {
      Shot = GrabScreen(*Dir);
      const bool OnSlide = !Shot.Empty() && NearColor(Shot.Mean(40, 40, 8), ClipGround, Tolerance);
      if (OnSlide && PixelsNear(Shot, PlaceholderGround) > 100 && PixelsNear(Shot, PlaceholderText) > 20) return true;
      if (SeenSlide && !OnSlide) return false;
      SeenSlide = SeenSlide || OnSlide;
      Sleep(100);
    }
    return false;
  }

  static TWorkDir* Dir;
  static TSoundCapture* Sound;
};

TWorkDir* BrokenClipE2ETest::Dir = nullptr;
TSoundCapture* BrokenClipE2ETest::Sound = nullptr;

TEST_P(BrokenClipE2ETest, EverySlidePlaysTheClipsPlaceShowsThePlaceholderAndTheShowEnds) {
  const TBrokenClip& C = GetParam();
  const std::u16string Program = Dir->Win + u"\\" + Utf8ToUnicodeStr(C.Name) + u".exe";
  testsupport::TShowComposer Show = BrokenClipShow(C.File);
  ASSERT_TRUE(WriteShowProgram(Program, Show));
  Sound->WaitDrained();
  TPlayerProcess P(Program, C.Arguments, Dir->Win);
  ASSERT_TRUE(P.Started());
  TScreenShot Shot;
  if (C.FirstSlide == 1) {
    ASSERT_TRUE(WaitForColor(*Dir, P, 640, 360, First, Tolerance, StartTimeoutMs, Shot))
        << "slide 1: " << ColorText(Shot.Mean(640, 360, 16));
    EXPECT_TRUE(WaitForPlaceholder(P, Shot)) << "slide 2: corner " << ColorText(Shot.Mean(40, 40, 8)) << ", "
                                            << PixelsNear(Shot, PlaceholderGround) << " placeholder and "
                                            << PixelsNear(Shot, PlaceholderText) << " text pixels";
  }
  ASSERT_TRUE(WaitForColor(*Dir, P, 640, 360, Third, Tolerance, StartTimeoutMs, Shot))
      << "slide 3: " << ColorText(Shot.Mean(640, 360, 16));
  ASSERT_TRUE(WaitForColor(*Dir, P, 640, 360, Fourth, Tolerance, 2 * SlideMs, Shot))
      << "slide 4: " << ColorText(Shot.Mean(640, 360, 16));
  uint32_t Code = 1;
  EXPECT_TRUE(P.WaitForEnd(SlideMs + 15000, &Code)) << "the show did not end after its last slide";
  EXPECT_EQ(Code, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, BrokenClipE2ETest,
    ::testing::Values(TBrokenClip{"MissingFromSlide1", u"C:\\show\\missing.mp4", u"-slide 1", 1},
                      TBrokenClip{"MissingFromSlide3", u"C:\\show\\missing.mp4", u"-slide 3", 3},
                      TBrokenClip{"GarbageFromSlide1", u"C:\\show\\garbage.mp4", u"-slide 1", 1},
                      TBrokenClip{"GarbageFromSlide3", u"C:\\show\\garbage.mp4", u"-slide 3", 3}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace app::player_e2e
