// The player program end to end under Wine on a 1280 x 720 virtual display: a generated show
// (solid-colour JPEG and PNG slides, a clip encoded at test time, a 20 s cross-fade, a 440 Hz
// tone as the show's music) appended to a copy of the program, started at a slide or a time,
// read back from screenshots and from the samples that reach the sound device.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "foundation/kvUTF8.h"

#include "player/tests/e2e/E2EHost.h"
#include "player/tests/e2e/E2EShows.h"
#include "player/tests/e2e/SoundCapture.h"

namespace app::player_e2e {
namespace {

constexpr uint32_t Grey = 0x404040, JpegRed = 0xD03020, PngBlue = 0x2060D0, ClipGreen = 0x30B040;
constexpr uint32_t FadeFrom = 0xE0C020, FadeTo = 0x2020A0;
constexpr int32_t ToneAmplitudeInFile = 12000;
// The slides: 1 plain (music, plays on) 0-20 s, 2 JPEG to 25 s, 3 PNG to 30 s, 4 the clip to
// 36 s, 5 and 6 the cross-fade from 40 s; 2, 3, 4 and 6 hold at their end.
constexpr int32_t FadeStartMs = 40000, FadeMs = 20000;
constexpr int32_t Tolerance = 12;  // JPEG and the clip's YUV round-trip move a channel a few steps
constexpr uint32_t StartTimeoutMs = 60000;


// Points spread over the screen, away from the edges.
const std::vector<std::pair<int32_t, int32_t>> SamplePoints = {{640, 360}, {200, 150}, {1080, 150}, {200, 570}, {1080, 570}};

class PlayShowE2ETest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Dir = new TWorkDir(MakeWorkDir("play"));
    Sound = new TSoundCapture(*Dir);
    ShowProgram = new std::u16string(Dir->Win + u"\\show.exe");
    testsupport::TShowComposer C = E2EComposer();
    C.AddFile(u"C:\\show\\red.jpg", testsupport::SolidJpeg(1280, 720, RgbOf(JpegRed)));
    C.AddFile(u"C:\\show\\blue.png", testsupport::SolidPng(1280, 720, RgbOf(PngBlue)));
    C.AddFile(u"C:\\show\\from.jpg", testsupport::SolidJpeg(1280, 720, RgbOf(FadeFrom)));
    C.AddFile(u"C:\\show\\to.png", testsupport::SolidPng(1280, 720, RgbOf(FadeTo)));
    C.AddFile(u"C:\\show\\tone.wav", ToneWav(440, ToneAmplitudeInFile, CaptureRate, 25));
    testsupport::TBytes Clip = TestClip("solid-green.mp4");
    ClipMade = !Clip.empty();
    C.AddFile(u"C:\\show\\green.mp4", std::move(Clip));
    testsupport::PutShowMusic(C.Project(), u"C:\\show\\tone.wav", 25000);
    TE2ESlide Plain;
    Plain.DurationMs = 20000;
    Plain.Background = RgbOf(Grey);
    AddE2ESlide(C, Plain);
    AddE2ESlide(C, PictureSlide(5000, u"C:\\show\\red.jpg", true));
    AddE2ESlide(C, PictureSlide(5000, u"C:\\show\\blue.png", true));
    TE2ESlide Clipped;
    Clipped.DurationMs = 6000;
    Clipped.Clip = u"C:\\show\\green.mp4";
    Clipped.ClipMs = 8000;
    Clipped.Hold = true;
    AddE2ESlide(C, Clipped);
    AddE2ESlide(C, PictureSlide(4000, u"C:\\show\\from.jpg", false));
    TE2ESlide Fade = PictureSlide(FadeMs + 2000, u"C:\\show\\to.png", true);
    Fade.Transition = u"dissolve";
    Fade.TransitionMs = FadeMs;
    AddE2ESlide(C, Fade);
    Written = WriteShowProgram(*ShowProgram, C);
    // The same music synchronised with the show, on one plain slide.
    SyncProgram = new std::u16string(Dir->Win + u"\\sync.exe");
    testsupport::TShowComposer S = E2EComposer();
    S.Project().Key(u"opt_syncmode", 1);
    S.AddFile(u"C:\\show\\tone.wav", ToneWav(440, ToneAmplitudeInFile, CaptureRate, 25));
    testsupport::PutShowMusic(S.Project(), u"C:\\show\\tone.wav", 25000);
    AddE2ESlide(S, Plain);
    Written = Written && WriteShowProgram(*SyncProgram, S);
  }
  static void TearDownTestSuite() {
    delete Sound;
    delete ShowProgram;
    delete SyncProgram;
    delete Dir;
  }
  void SetUp() override {
    ASSERT_TRUE(ClipMade) << "the media tests' clips were not made";
    ASSERT_TRUE(Written);
    ASSERT_TRUE(Sound->Ready()) << Sound->Problem();
  }

  std::unique_ptr<TPlayerProcess> Start(const std::u16string& Arguments) {
    Sound->WaitDrained();  // what an earlier player left in the FIFO is not this one's sound
    auto P = std::make_unique<TPlayerProcess>(*ShowProgram, Arguments, Dir->Win);
    EXPECT_TRUE(P->Started());
    return P;
  }
  // Esc ends the program, with exit code 0.
  static void EndWithEscape(TPlayerProcess& P) {
    ASSERT_TRUE(SendKey("Escape"));
    uint32_t Code = 1;
    EXPECT_TRUE(P.WaitForEnd(15000, &Code)) << "Esc did not end the program";
    EXPECT_EQ(Code, 0u);
  }

  static TWorkDir* Dir;
  static TSoundCapture* Sound;
  static std::u16string* ShowProgram;
  static std::u16string* SyncProgram;
  static bool ClipMade, Written;
};

TWorkDir* PlayShowE2ETest::Dir = nullptr;
TSoundCapture* PlayShowE2ETest::Sound = nullptr;
std::u16string* PlayShowE2ETest::ShowProgram = nullptr;
std::u16string* PlayShowE2ETest::SyncProgram = nullptr;
bool PlayShowE2ETest::ClipMade = false;
bool PlayShowE2ETest::Written = false;

struct THeldSlide {
  const char* Name;
  const char16_t* Arguments;
  uint32_t Color;
  int32_t RestMs;  // the slide's time left from the start: the show holds after it
  friend void PrintTo(const THeldSlide& S, std::ostream* Out) { *Out << S.Name; }
};

class HeldSlideE2ETest : public PlayShowE2ETest, public ::testing::WithParamInterface<THeldSlide> {};

TEST_P(HeldSlideE2ETest, ShowsItsColourEverywhereAndHoldsAtItsEnd) {
  const THeldSlide& C = GetParam();
  auto P = Start(C.Arguments);
  TScreenShot Shot;
  ASSERT_TRUE(WaitForColor(*Dir, *P, 640, 360, C.Color, Tolerance, StartTimeoutMs, Shot))
      << "centre " << ColorText(Shot.Mean(640, 360, 16)) << ", expected " << ColorText(C.Color);
  ASSERT_EQ(Shot.Width, 1280);
  ASSERT_EQ(Shot.Height, 720);
  for (const auto& [X, Y] : SamplePoints)
    EXPECT_TRUE(NearColor(Shot.Pixel(X, Y), C.Color, Tolerance)) << X << "," << Y << ": " << ColorText(Shot.Pixel(X, Y));
  // Past the slide's end the show holds ("pause") instead of moving on.
  Sleep(DWORD(C.RestMs + 2000));
  const TScreenShot Later = GrabScreen(*Dir);
  EXPECT_TRUE(NearColor(Later.Mean(640, 360, 16), C.Color, Tolerance))
      << "after the slide's end: " << ColorText(Later.Mean(640, 360, 16));
  EndWithEscape(*P);
}

INSTANTIATE_TEST_SUITE_P(Slides, HeldSlideE2ETest,
                         ::testing::Values(THeldSlide{"Jpeg", u"-slide 2", JpegRed, 5000},
                                           THeldSlide{"PngByTime", u"-time 27000", PngBlue, 3000},
                                           THeldSlide{"Clip", u"-slide 4", ClipGreen, 6000}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(PlayShowE2ETest, FiveSecondsIntoTheCrossFadeLiesBetweenItsColours) {
  auto P = Start(u"-time " + Utf8ToUnicodeStr(std::to_string(FadeStartMs + 5000)));
  // The first picture that is no longer the black of an empty window.
  TScreenShot Shot;
  const ULONGLONG End = GetTickCount64() + StartTimeoutMs;
  while (GetTickCount64() < End && P->Running()) {
    Shot = GrabScreen(*Dir);
    if (!Shot.Empty() && !NearColor(Shot.Mean(640, 360, 16), 0x000000, 8)) break;
    Sleep(100);
  }
  ASSERT_FALSE(Shot.Empty());
  for (const auto& [X, Y] : SamplePoints)
    EXPECT_TRUE(StrictlyBetween(Shot.Mean(X, Y, 16), FadeFrom, FadeTo, 8))
        << X << "," << Y << ": " << ColorText(Shot.Mean(X, Y, 16)) << " is not between " << ColorText(FadeFrom)
        << " and " << ColorText(FadeTo);
  // The fade goes on to its end and the show holds on the incoming slide.
  TScreenShot Last;
  EXPECT_TRUE(WaitForColor(*Dir, *P, 640, 360, FadeTo, Tolerance, FadeMs + 20000, Last))
      << ColorText(Last.Mean(640, 360, 16));
  EndWithEscape(*P);
}

// Waits until the last second the device took since the mark From holds the tone in both its
// halves; false after TimeoutMs. (An ended player's last samples may still come through the
// FIFO first: they never make a whole second.)
bool WaitForTone(const TSoundCapture& Sound, size_t From, const TPlayerProcess& P, uint32_t TimeoutMs) {
  const ULONGLONG End = GetTickCount64() + TimeoutMs;
  constexpr size_t Half = CaptureRate / 2;
  while (GetTickCount64() < End && P.Running()) {
    const size_t M = Sound.Mark();
    if (M >= From + 2 * Half && ToneAmplitude(Sound.Samples(M - 2 * Half, M - Half), 440) > ToneAmplitudeInFile * 0.9 &&
        ToneAmplitude(Sound.Samples(M - Half, M), 440) > ToneAmplitudeInFile * 0.9)
      return true;
    Sleep(100);
  }
  return false;
}

// The 100 ms blocks of Samples after the first SkipMs: the 440 Hz level of each ("levels: ..."),
// and whether every one holds the tone within 10 % of the file's level as all of its signal.
bool EveryBlockHoldsTheTone(const std::vector<int16_t>& Samples, int32_t SkipMs, std::string& Levels) {
  constexpr size_t Block = CaptureRate / 10;
  bool All = true;
  for (size_t I = size_t(CaptureRate) * size_t(SkipMs) / 1000; I + Block <= Samples.size(); I += Block) {
    const std::vector<int16_t> B(Samples.begin() + std::ptrdiff_t(I), Samples.begin() + std::ptrdiff_t(I + Block));
    const double Tone = ToneAmplitude(B, 440), Rms = RmsAmplitude(B);
    Levels += " " + std::to_string(int32_t(Tone));
    if (!(std::fabs(Tone - ToneAmplitudeInFile) <= ToneAmplitudeInFile * 0.1 &&
          std::fabs(Rms * std::sqrt(2.0) - Tone) <= Tone * 0.05))
      All = false;
  }
  return All;
}

// Where the tone begins in Samples: the first 10 ms step from which a 100 ms block holds it at
// half the file's level or more; Samples.size() when it never does.
size_t ToneStart(const std::vector<int16_t>& Samples) {
  constexpr size_t Step = CaptureRate / 100, Block = CaptureRate / 10;
  for (size_t I = 0; I + Block <= Samples.size(); I += Step) {
    const std::vector<int16_t> B(Samples.begin() + std::ptrdiff_t(I), Samples.begin() + std::ptrdiff_t(I + Block));
    if (ToneAmplitude(B, 440) >= ToneAmplitudeInFile * 0.5) return I;
  }
  return Samples.size();
}

// From the moment the music begins, every 100 ms block after its first 200 ms holds the tone at
// the file's level, for three seconds.
TEST_F(PlayShowE2ETest, TheMusicReachesTheDeviceAtItsLevel) {
  auto P = Start(u"-slide 1");
  // After the start: what an earlier player left has drained, and this one has not begun.
  const size_t Before = Sound->Mark();
  ASSERT_TRUE(WaitForTone(*Sound, Before, *P, StartTimeoutMs)) << "no 440 Hz tone reached the sound device";
  std::vector<int16_t> Heard = Sound->Samples(Before, Sound->Mark());
  const size_t Begin = ToneStart(Heard);
  ASSERT_LT(Begin, Heard.size());
  while (Heard.size() < Begin + size_t(CaptureRate) * 3 && P->Running()) {
    Sleep(200);
    Heard = Sound->Samples(Before, Sound->Mark());
  }
  // Read no faster than real time.
  const std::vector<int16_t> Music(Heard.begin() + std::ptrdiff_t(Begin),
                                   Heard.begin() + std::ptrdiff_t(std::min(Heard.size(), Begin + size_t(CaptureRate) * 3)));
  ASSERT_GE(Music.size(), size_t(CaptureRate) * 3);
  std::string Levels;
  EXPECT_TRUE(EveryBlockHoldsTheTone(Music, 200, Levels)) << "440 Hz levels of the 100 ms blocks:" << Levels;
  EndWithEscape(*P);
}

// Music that runs free of the show's clock (the show's default) goes on through a pause.
TEST_F(PlayShowE2ETest, FreeRunningMusicGoesOnThroughAPause) {
  const size_t Before = Sound->Mark();
  auto P = Start(u"-slide 1");
  ASSERT_TRUE(WaitForTone(*Sound, Before, *P, StartTimeoutMs)) << "no 440 Hz tone reached the sound device";
  ASSERT_TRUE(SendKey("space"));
  Sleep(1500);
  const size_t B = Sound->Mark();
  Sleep(1500);
  std::string Levels;
  EXPECT_TRUE(EveryBlockHoldsTheTone(Sound->Samples(B, Sound->Mark()), 0, Levels)) << "paused:" << Levels;
  EndWithEscape(*P);
}

// Music synchronised with the show falls silent while it is paused and comes back after.
TEST_F(PlayShowE2ETest, SynchronisedMusicFallsSilentDuringAPauseAndComesBack) {
  const size_t Before = Sound->Mark();
  Sound->WaitDrained();
  auto P = std::make_unique<TPlayerProcess>(*SyncProgram, u"-slide 1", Dir->Win);
  ASSERT_TRUE(P->Started());
  ASSERT_TRUE(WaitForTone(*Sound, Before, *P, StartTimeoutMs)) << "no 440 Hz tone reached the sound device";
  ASSERT_TRUE(SendKey("space"));
  Sleep(1500);
  const size_t B = Sound->Mark();
  Sleep(1500);
  const std::vector<int16_t> Paused = Sound->Samples(B, Sound->Mark());
  EXPECT_LT(RmsAmplitude(Paused), 50) << "after Pause; the tone there: " << ToneAmplitude(Paused, 440);
  const size_t C = Sound->Mark();
  ASSERT_TRUE(SendKey("space"));
  EXPECT_TRUE(WaitForTone(*Sound, C, *P, 10000)) << "the tone did not come back";
  EndWithEscape(*P);
}

}  // namespace
}  // namespace app::player_e2e
