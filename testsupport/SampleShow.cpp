/*
 * Draws the pictures, synthesises the music and puts them together as a slide show in a
 * TShowComposer. ComposeSampleShow first writes the [Main] keys, the files and the custom
 * transition, because the first slide ends [Main]. Then it takes the slides in order: NextSlide
 * writes the background and the transition and opens the root, and the slide's objects follow. The
 * table from TransitionFamilies sets both the number of slides and which transition enters which
 * slide, so a new row there lengthens the show and its music.
 */
#include "testsupport/SampleShow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/kvUTF8.h"
#include "testsupport/TestWavWriter.h"

namespace app::testsupport {

namespace {

constexpr TRgb White{255, 255, 255}, Ink{30, 34, 48}, Sky{70, 130, 210}, Dusk{40, 20, 90}, Night{10, 14, 40};

// A landscape: sky, a sun and green hills.
TTestCanvas Landscape(int32_t W, int32_t H) {
  TTestCanvas C(W, H);
  C.VerticalGradient(Sky, {255, 170, 90});
  C.FillDisc(W * 0.72, H * 0.34, H * 0.12, {255, 236, 150});
  // The hills are discs centred below the canvas, so just their caps show: this one's top is at
  // 1.45 - 0.85 = 0.6 of the height, the next one's at 0.7.
  C.FillDisc(W * 0.25, H * 1.45, H * 0.85, {70, 150, 60});
  C.FillDisc(W * 0.8, H * 1.6, H * 0.9, {40, 120, 50});
  C.FillRect(0, H * 9 / 10, W, H, {30, 95, 40});
  return C;
}

// Shapes on a light ground.
TTestCanvas Shapes(int32_t W, int32_t H) {
  TTestCanvas C(W, H);
  C.HorizontalGradient({245, 245, 240}, {225, 232, 245});
  const TRgb Colors[] = {{230, 60, 60}, {250, 180, 40}, {60, 170, 90}, {50, 120, 220}, {150, 70, 200}};
  for (int32_t I = 0; I < 5; ++I) {
    // The centres of five equal columns: 128, 384, 640, 896 and 1152 for a width of 1280.
    const int32_t X = W * (2 * I + 1) / 10;
    C.FillDisc(X, H * 0.35, H * 0.13, Colors[I]);
    C.FillRect(X - H / 10, H * 6 / 10, X + H / 10, H * 8 / 10, Colors[4 - I]);
  }
  return C;
}

// A night sky of discs: the title's background.
TTestCanvas Stars(int32_t W, int32_t H) {
  TTestCanvas C(W, H);
  C.VerticalGradient(Night, Dusk);
  // A fixed seed gives the same sky on each run. The unsigned product wraps by definition, and the
  // shift drops the low bits, which repeat soonest in such a generator.
  uint32_t Seed = 12345;
  auto Next = [&Seed] { return (Seed = Seed * 1103515245u + 12345u) >> 8; };
  for (int32_t I = 0; I < 120; ++I) {
    const double X = Next() % uint32_t(W), Y = Next() % uint32_t(H), R = 1 + Next() % 3;
    // The mixing weight runs from 0.5 to 0.99.
    C.FillDisc(X, Y, R, MixRgb(Dusk, White, 0.5 + (Next() % 50) / 100.0));
  }
  C.FillDisc(W * 0.15, H * 0.2, H * 0.08, {240, 240, 220});
  return C;
}

std::u16string File(const char16_t* Name) { return std::u16string(u"C:\\Sample\\") + Name; }

TPlace At(double X, double Y, double Scale) { return {X, Y, Scale}; }

}  // namespace

// The table is built on the first call and kept, so the returned reference stays valid.
// ComposeSampleShow uses a row's position as its place in the show.
const std::vector<TTransitionFamily>& TransitionFamilies() {
  static const std::vector<TTransitionFamily> Families = {
      {u"dissolve", {{u"checked", u"1"}}},
      {u"hourhand", {{u"action", u"1"}, {u"direction", u"1"}}},
      {u"shapes", {{u"action", u"1"}, {u"direction", u"1"}}},
      {u"gates", {{u"direction", u"1"}}},
      {u"page", {{u"direction", u"1"}}},
      {u"mosaic", {{u"cols", u"8"}, {u"rows", u"6"}, {u"appearence", u"150"}}},
      {u"push", {{u"direction", u"1000"}}},
      {u"slide", {{u"direction", u"0100"}}},
      {u"curling", {{u"action", u"10"}, {u"direction", u"1"}}},
      {u"flip", {{u"direction", u"0010"}}},
      {u"swap", {{u"direction", u"1000"}}},
  };
  return Families;
}

TBytes ChordsWav(int32_t Seconds, int32_t Rate) {
  // C major, G major, A minor, F major: two seconds each.
  static const double Chords[4][3] = {
      {261.63, 329.63, 392.00}, {196.00, 246.94, 293.66}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}};
  // The fades take one second each, counted in frames.
  const int32_t Frames = Seconds * Rate, Fade = Rate;
  std::vector<int16_t> S(size_t(Frames) * 2);
  for (int32_t I = 0; I < Frames; ++I) {
    const double T = double(I) / Rate;
    // Two seconds are 2 * Rate frames: at 22050 the second chord starts at frame 44100, and after
    // eight seconds the first one comes back.
    const double* Chord = Chords[(I / (2 * Rate)) % 4];
    // Each chord swells from its start, so the change of chord is heard.
    const double InChord = std::fmod(T, 2.0);
    double V = 0;
    for (int32_t K = 0; K < 3; ++K) V += std::sin(2 * std::numbers::pi * Chord[K] * T);
    // The first factor ramps up over the first second and down over the last. The second is 1.0
    // where a chord starts and falls to about 0.61 by its end.
    const double Envelope = std::min({1.0, double(I) / Fade, double(Frames - I) / Fade}) *
                            (0.6 + 0.4 * std::exp(-InChord * 2));
    // Three sines divided by 3 stay within -1..1 and the envelope never exceeds 1, so the sample
    // stays within 9000 either way and fits 16 bits.
    const int16_t Sample = static_cast<int16_t>(std::lround(V / 3 * Envelope * 9000));
    S[size_t(I) * 2] = S[size_t(I) * 2 + 1] = Sample;
  }
  return MakeWav(WavSpecOf(2, uint32_t(Rate), 16, Pcm16Bytes(S)));
}

TShowComposer ComposeSampleShow(const TSampleShowInput& In) {
  const int32_t W = In.Width, H = In.Height, Fx = In.TransitionMs;
  TShowComposer C(W, H);
  const std::vector<TTransitionFamily>& Families = TransitionFamilies();
  // The title and the slide entered by the custom transition come on top of the families: 11 + 2 =
  // 13.
  const int32_t Slides = int32_t(Families.size()) + 2;
  TProjectBuilder& Main = C.Project();
  Main.Key(u"opt_scr_caption", u"Qor Player sample show").Key(u"opt_repeat", u"repeat");
  PutShowMusic(Main, File(u"chords.wav"), Slides * In.SlideMs);
  // The generator takes whole seconds: 13 slides of 5000 ms give 65.
  C.AddFile(File(u"chords.wav"), ChordsWav(Slides * In.SlideMs / 1000), 1);
  C.AddFile(File(u"stars.png"), Stars(W, H).Png());
  C.AddFile(File(u"landscape.jpg"), Landscape(W, H).Jpeg());
  C.AddFile(File(u"shapes.png"), Shapes(W, H).Png());
  const bool WithClip = !In.Clip.empty();
  if (WithClip) C.AddFile(File(u"clip") + In.ClipExt, In.Clip);
  // The custom transition: a white bar sweeps over the outgoing slide's background.
  C.AddCustomTransition(SampleCustomTransition, Fx, [&](TProjectBuilder& B) {
    // B is the effect's own section, not [Main]. The bar stays open while its two key points are
    // written, so that they belong to it.
    B.Object(u"Bar", u"Box").Key(u"GUID", u"{Bar}").Key(u"FitMode", u"none");
    B.Key(u"Size", std::u16string(u"160,") + Utf8ToUnicodeStr(std::to_string(H))).Key(u"Color1", RgbText(White));
    // The edges lie at -100 and 100, so the bar's centre starts and ends outside the slide.
    B.Object(u"K1", u"KeyPoint").Key(u"Time", 0).Key(u"Position", u"-120,0").EndObject();
    B.Object(u"K2", u"KeyPoint").Key(u"Time", Fx).Key(u"Position", u"120,0").EndObject();
    B.EndObject();
  });

  // The index of the next family to use. NextSlide moves it on, and Heading reads the one before
  // it.
  int32_t Family = 0;
  // Starts a slide with its background and its transition in; returns its open root.
  auto NextSlide = [&](auto&& Background) -> TProjectBuilder& {
    TProjectBuilder& B = C.AddSlide(In.SlideMs);
    Background(B);
    // SlideCount already includes the new slide. Slide 1 leaves Family at 0, so slides 2 to 12
    // take families 0 to 10 and slide 13 gets the custom transition.
    if (C.SlideCount() == 1) PutTransition(B, u"dissolve", Fx, Families[0].Keys);
    else if (Family < int32_t(Families.size())) {
      PutTransition(B, Families[size_t(Family)].Ref, Fx, Families[size_t(Family)].Keys);
      ++Family;
    } else
      PutTransition(B, SampleCustomTransition, Fx);
    // Background and transition are keys of the slide's section, so they had to be written before
    // the root opens.
    return C.OpenRoot();
  };
  // A dark band across the top with the slide's title, and the transition that brought the
  // slide in at the band's right end.
  auto Heading = [&](TProjectBuilder& B, const std::u16string& Text) {
    // The band is 18 percent of the height, so centred at -82 it reaches from the top edge at -100
    // down to -64.
    PutBox(B, u"Band", W, H * 18 / 100, Ink, At(0, -82, 100));
    PutText(B, u"Title", Text, White, At(0, -82, 10));
    // Call this after NextSlide and not on slide 1, where Family is still 0 and has no entry
    // before it.
    const std::u16string Entered = C.SlideCount() < Slides ? Families[size_t(Family - 1)].Ref : u"custom";
    PutText(B, u"Entered", u"Transition: " + Entered, {200, 200, 230}, At(80, -90, 4));
  };

  // 1: the title.
  TProjectBuilder& S1 = NextSlide([&](TProjectBuilder& B) { PutPictureBackground(B, File(u"stars.png")); });
  // Write a slide's objects before the next NextSlide, which closes this root.
  PutText(S1, u"Name", u"Qor Player", White, At(0, -15, 22));
  PutText(S1, u"Line", u"A sample show: everything in it was made by code", {200, 200, 230}, At(0, 30, 6));
  // 2: a JPEG picture.
  TProjectBuilder& S2 = NextSlide([&](TProjectBuilder& B) { PutGradientBackground(B, {235, 240, 250}, {180, 195, 225}); });
  PutImage(S2, u"Picture", File(u"landscape.jpg"), At(0, 12, 70));
  Heading(S2, u"A JPEG picture");
  // 3: a PNG picture.
  TProjectBuilder& S3 = NextSlide([&](TProjectBuilder& B) { PutColorBackground(B, {250, 250, 250}); });
  PutImage(S3, u"Picture", File(u"shapes.png"), At(0, 12, 70));
  Heading(S3, u"A PNG picture");
  // 4: the clip.
  TProjectBuilder& S4 = NextSlide([&](TProjectBuilder& B) { PutGradientBackground(B, Night, Dusk); });
  // The name must match the one the clip was added under above.
  if (WithClip) PutVideo(S4, u"Clip", File(u"clip") + In.ClipExt, In.ClipMs, At(0, 12, 70));
  else PutImage(S4, u"Picture", File(u"landscape.jpg"), At(0, 12, 70));
  Heading(S4, WithClip ? u"A video clip" : u"(no clip was made)");
  // 5: texts and a button.
  TProjectBuilder& S5 = NextSlide([&](TProjectBuilder& B) { PutGradientBackground(B, {250, 220, 160}, {230, 120, 90}); });
  Heading(S5, u"Texts and a button");
  PutText(S5, u"Hint", u"The button goes to the next slide", Ink, At(0, -15, 7));
  PutButton(S5, u"Next", u"Next slide", u"nextslide", At(0, 30, 12));
  // 6 ..: a slide for each further transition, over the pictures and gradients in turn; the last
  // one's button ends the show.
  const TRgb Tops[] = {{120, 40, 60}, {30, 90, 120}, {60, 110, 40}};
  for (int32_t I = 6; I <= Slides; ++I) {
    TProjectBuilder& S = NextSlide([&](TProjectBuilder& B) {
      // Slides 6 to 9 get the stars, a gradient, the landscape and the shapes, then the round
      // repeats. The gradients fall on slides 7 and 11, with Tops[1] and Tops[2].
      switch (I % 4) {
        case 0: PutPictureBackground(B, File(u"landscape.jpg")); break;
        case 1: PutPictureBackground(B, File(u"shapes.png")); break;
        case 2: PutPictureBackground(B, File(u"stars.png")); break;
        default: PutGradientBackground(B, Tops[(I / 4) % 3], Night); break;
      }
    });
    Heading(S, I == Slides ? u"The end" : u"Transitions");
    if (I == Slides) PutButton(S, u"Exit", u"Exit", u"exit", At(0, 30, 12));
  }
  // The last root is still open here; the composer closes it when the project text is asked for.
  return C;
}

}  // namespace app::testsupport
