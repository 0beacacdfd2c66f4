/*
 * Builds the shows that the end-to-end tests play. A composer collects slides and files,
 * E2EEntries turns it into container entries and edits the project text among them, and
 * WriteShowProgram writes these entries with the player program as the base. Slides must be added
 * before the entries are taken, since later ones would not be in them.
 */
#include "player/tests/e2e/E2EShows.h"

#include "foundation/kvUTF8.h"
#include "player/tests/e2e/E2EHost.h"
#include "testsupport/TestWavWriter.h"

namespace app::player_e2e {

namespace {

std::u16string U(const std::string& S) { return Utf8ToUnicodeStr(S); }

// The project text with Old replaced by New once; unchanged when Old is not in it.
void ReplaceOnce(std::string& Text, const std::string& Old, const std::string& New) {
  const size_t At = Text.find(Old);
  if (At != std::string::npos) Text.replace(At, Old.size(), New);
}

}  // namespace

std::u16string PlayerProgram() { return WinPathOf(APP_PLAYER_PROGRAM); }

testsupport::TBytes TestClip(const std::string& Name) {
  return testsupport::ReadBytesFile(WinPathOf(std::string(APP_TEST_CLIPS) + "/" + Name));
}

testsupport::TRgb RgbOf(uint32_t Rgb) {
  // 0xC04030 gives 0xC0, 0x40, 0x30, that is 192, 64, 48.
  return {uint8_t((Rgb >> 16) & 0xFF), uint8_t((Rgb >> 8) & 0xFF), uint8_t(Rgb & 0xFF)};
}

testsupport::TBytes ToneWav(double Hz, int32_t Amplitude, int32_t Rate, int32_t Seconds) {
  // The length is in samples: 8000 Hz for 2 seconds makes 16000.
  const std::vector<int16_t> Tone = testsupport::Tone16(Rate * Seconds, 1, Rate, Hz, Amplitude);
  return testsupport::MakeWav(testsupport::WavSpecOf(1, uint32_t(Rate), 16, testsupport::Pcm16Bytes(Tone)));
}

testsupport::TShowComposer E2EComposer(int32_t DesignWidth, int32_t DesignHeight) {
  testsupport::TShowComposer C(DesignWidth, DesignHeight);
  C.Project().Key(u"opt_scr_full", 1).Key(u"opt_repeat", u"stop");
  return C;
}

void AddE2ESlide(testsupport::TShowComposer& C, const TE2ESlide& S) {
  testsupport::TProjectBuilder& B = C.AddSlide(S.DurationMs);
  testsupport::PutColorBackground(B, S.Background);
  if (S.Hold) B.Key(u"Pers_EndAction", u"pause");
  testsupport::PutTransition(B, S.Transition, S.TransitionMs);
  C.OpenRoot();
  // The count is read after AddSlide, so it includes this slide and the object names differ
  // between slides.
  const std::u16string Name = u"Object" + U(std::to_string(C.SlideCount()));
  if (!S.Picture.empty()) testsupport::PutImage(B, Name, S.Picture, {});
  if (!S.Clip.empty()) testsupport::PutVideo(B, Name, S.Clip, S.ClipMs, {});
}

TE2ESlide PictureSlide(int32_t DurationMs, const std::u16string& Picture, bool Hold) {
  TE2ESlide S;
  S.DurationMs = DurationMs;
  S.Picture = Picture;
  S.Hold = Hold;
  return S;
}

std::vector<testsupport::TTestShowEntry> E2EEntries(testsupport::TShowComposer& C, const TE2EShowExtras& Extras) {
  std::vector<testsupport::TTestShowEntry> E = C.Entries();
  // The first entry must be the project text, as the edits below go into it.
  std::string Text(E[0].Data.begin(), E[0].Data.end());
  const std::string Version = "minorversion=" + std::to_string(testsupport::ShowFormatVersion) + "\r\n";
  std::string Main = "minorversion=" + std::to_string(Extras.FormatVersion) + "\r\n";
  if (!Extras.Password.empty()) Main += "opt_usepass=1\r\nopt_pass=" + UnicodeToUtf8(Extras.Password) + "\r\n";
  // The password keys follow the version line directly, so they land in its section. The match
  // includes the line end; without it neither version nor password would get in.
  ReplaceOnce(Text, Version, Main);
  if (!Extras.Libraries.empty()) {
    Text += "\r\n[ffmpegdlls64]\r\n";
    // Keys count from 1: two libraries give "1=" and "2=".
    for (size_t I = 0; I < Extras.Libraries.size(); ++I)
      Text += std::to_string(I + 1) + "=" + UnicodeToUtf8(Extras.Libraries[I]) + "\r\n";
  }
  // This text needs a section header of its own, or its keys would continue the section before it.
  Text += Extras.Sections;
  E[0].Data.assign(Text.begin(), Text.end());
  return E;
}

bool WriteShowProgram(const std::u16string& Program, testsupport::TShowComposer& C, const TE2EShowExtras& Extras) {
  return testsupport::WriteTestShow(Program, E2EEntries(C, Extras), {}, PlayerProgram());
}

}  // namespace app::player_e2e
