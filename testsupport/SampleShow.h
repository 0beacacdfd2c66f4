// The sample show that tools/play.sh plays: every picture, text, button, transition and sound in
// it is made here by code (the clip is encoded by Debian's ffmpeg when the show is made and
// handed in). Its parts are the show composer's; the transition table names one variant of each
// family the show model knows, for any test that wants them all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/ShowComposer.h"

namespace app::testsupport {

// A family of transitions and the keys that choose one of its variants.
struct TTransitionFamily {
  std::u16string Ref;
  TKeyList Keys;
};

// Every family the show model reads, in the model's order ("custom" effects are the composer's
// AddCustomTransition).
const std::vector<TTransitionFamily>& TransitionFamilies();

// A stereo 16-bit WAV of Seconds: a chord every two seconds (a progression that loops), faded in
// and out.
TBytes ChordsWav(int32_t Seconds, int32_t Rate = 22050);

struct TSampleShowInput {
  TBytes Clip;                     // a short video file (empty: the clip slide shows a picture)
  std::u16string ClipExt = u".mp4";
  int32_t ClipMs = 4000;           // its length
  int32_t Width = 1280, Height = 720;
  int32_t SlideMs = 5000;
  int32_t TransitionMs = 1500;
};

// The show's slide for each transition, in order: slide 1 has none on the first pass; slide
// I + 2 is entered by TransitionFamilies()[I], the last by the custom transition.
inline constexpr char16_t SampleCustomTransition[] = u"sweep";
TShowComposer ComposeSampleShow(const TSampleShowInput& In);

}  // namespace app::testsupport
