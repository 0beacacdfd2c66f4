// Shows for the end-to-end tests, composed with the test show composer: slides of one solid
// colour (a picture, a clip or the background) that may hold at their end, the clips that the
// media tests' script encodes with Debian's ffmpeg when the tests are built, and the container
// appended by the test-show writer to a copy of the player program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/ShowComposer.h"

namespace app::player_e2e {

// The player program this build made (Windows path).
std::u16string PlayerProgram();
// A clip that the media tests' script encoded (testclips/Name), empty when missing.
testsupport::TBytes TestClip(const std::string& Name);

testsupport::TRgb RgbOf(uint32_t Rgb);  // from 0xRRGGBB
// A mono 16-bit WAV of a sine.
testsupport::TBytes ToneWav(double Hz, int32_t Amplitude, int32_t Rate, int32_t Seconds);

// A composer for a full-screen show that plays once, of a 1280 x 720 design unless given.
testsupport::TShowComposer E2EComposer(int32_t DesignWidth = 1280, int32_t DesignHeight = 720);

// What a slide shows over its black background: a picture or a clip of the show's files filling
// the screen, or nothing; how it is entered ("quick": no transition); whether it holds ("pause").
struct TE2ESlide {
  int32_t DurationMs = 5000;
  std::u16string Picture;
  std::u16string Clip;
  int32_t ClipMs = 0;
  testsupport::TRgb Background;
  std::u16string Transition = u"quick";
  int32_t TransitionMs = 0;
  bool Hold = false;
};
void AddE2ESlide(testsupport::TShowComposer& C, const TE2ESlide& S);
TE2ESlide PictureSlide(int32_t DurationMs, const std::u16string& Picture, bool Hold);

// What the show's container says besides the composer's project: another format version, the
// show's password, names listed in [ffmpegdlls64], further sections (their text, after the rest).
struct TE2EShowExtras {
  int32_t FormatVersion = testsupport::ShowFormatVersion;
  std::u16string Password;
  std::vector<std::u16string> Libraries;
  std::string Sections;
};
std::vector<testsupport::TTestShowEntry> E2EEntries(testsupport::TShowComposer& C, const TE2EShowExtras& Extras = {});

// The show appended to a copy of the player as Program.
bool WriteShowProgram(const std::u16string& Program, testsupport::TShowComposer& C,
                      const TE2EShowExtras& Extras = {});

}  // namespace app::player_e2e
