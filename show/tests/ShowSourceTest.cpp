// The show source: slide timings on the show's time line, end actions, options, the slide order,
// and the choice of each slide's transition (family readers, the random pool, custom effects).
#include <cmath>
#include <limits>
#include <random>

#include "foundation/BaseUtils.h"
#include "foundation/kxFileUtils.h"
#include "show/kvQorSlideRandom.h"
#include "show/kvQorSource2.h"
#include "show/kvQorTimings2.h"
#include "show/kvQorUtils.h"
#include "show/tests/ShowTestSupport.h"

namespace app::show_test {
namespace {

class ShowSourceTest : public ShowTest {
protected:
  // The program's name is a global that decides whether a show runs as a screen saver, so each
  // test puts back what it found.
  void SetUp() override { SavedProgram = ProgramFileName; }
  void TearDown() override { ProgramFileName = SavedProgram; }

  RefPtr<TQorSource> Source(const std::string& Text, bool Deterministic = true) {
    RefPtr<TQorSource> S = New<TQorSource>(CreateDiskFileAccessor(), ReadProject(Text));
    // Set once the source is built, so it steers only the choices made after that.
    S->DeterministicTransitions = Deterministic;
    return S;
  }

  std::u16string SavedProgram;
};

// [Main] keys, the library's blocks, the slide end times and each slide's section text.
std::string Show(const std::string& MainKeys, const std::string& Library, const std::vector<int32_t>& Ends,
                 const std::vector<std::string>& Slides = {}) {
  // The effect block stands in [Main] and carries a time of 2000, which serves wherever a slide's
  // choice gives no time. The library's blocks are nested inside it.
  std::string T = "[Main]\r\n" + MainKeys + "object TheEffect:AnEffect\r\ntime=2000\r\n" + Library + "end\r\n";
  T += "[Times]\r\nopt_slidescount=" + std::to_string(Ends.size()) + "\r\n";
  // The keys count from 1 and hold end times, not lengths: ends of 5000 and 9000 become
  // opt_synchpos1=5000 and opt_synchpos2=9000.
  for (size_t I = 0; I < Ends.size(); ++I) T += "opt_synchpos" + std::to_string(I + 1) + "=" + std::to_string(Ends[I]) + "\r\n";
  // Slides may be shorter than Ends, and the remaining slides then have no section at all.
  for (size_t I = 0; I < Slides.size(); ++I) T += "[Slide" + std::to_string(I + 1) + "]\r\n" + Slides[I];
  return T;
}

// Uses the same object name as the library's block in [Main], so a slide's choice can be laid over
// it. Each key in Keys must end its own line.
std::string Choice(const std::string& Keys) { return "object TheEffect:AnEffect\r\n" + Keys + "end\r\n"; }

TEST_F(ShowSourceTest, TimingsOfTwoSlides) {
  RefPtr<TQorSource> S = Source(Show("", "", {5000, 9000}, {Choice("ref=quick\r\n"), Choice("ref=quick\r\n")}));
  ASSERT_EQ(S->SlideCount, 2);
  EXPECT_EQ(S->TotalTime, 9000);
  TSlideTime R;
  EXPECT_EQ(S->GetSlideTime(1, R), 0);
  EXPECT_EQ(R.Start, 5000);
  EXPECT_EQ(R.End, 9000);
  // The index keeps counting through the passes. Slot 3 is slide 1 of the second pass, so both its
  // times move on by 9000: 5000 becomes 14000 and 9000 becomes 18000. The result is the number of
  // the pass.
  EXPECT_EQ(S->GetSlideTime(3, R), 1);
  EXPECT_EQ(R.Start, 14000);
  EXPECT_EQ(R.End, 18000);
  // Slots before the show are not slides. The first one reaches from far below zero up to 0, and
  // any earlier one ends where that begins.
  EXPECT_EQ(S->GetSlideTime(-1, R), -1);
  EXPECT_EQ(R.Start, -1073741823);
  EXPECT_EQ(R.End, 0);
  EXPECT_EQ(S->GetSlideTime(-7, R), -1);
  EXPECT_EQ(R.Start, -2147483647);
  EXPECT_EQ(R.End, -1073741823);
  struct Case {
    double Time;
    int32_t Index;
  };
  // An end time still belongs to the slide it ends, so 5000 is slide 0 and 5000.5 is slide 1;
  // likewise 0 belongs to the slot before the show. The last time lies just after 200000 passes of
  // two slides, hence slot 400000. Times far out of range and a NaN give -1.
  const Case Cases[] = {{5000, 0},  {5000.5, 1}, {-5, -1},       {0, -1},     {0.5, 0},   {9000, 1},
                        {9000.5, 2}, {18000, 3},  {18000.25, 4}, {-2e9, -1},  {1e300, -1},
                        {std::numeric_limits<double>::quiet_NaN(), -1}, {9000.0 * 200000 + 1, 400000}};
  for (const Case& C : Cases) EXPECT_EQ(S->FindSlideAt(C.Time), C.Index) << C.Time;
}

// The first slot i >= -1 with Start <= Time <= End, walked from the show's start.
int32_t WalkFromStart(TQorSource* S, double Time) {
  TSlideTime R;
  // Starting at -1 lets a time of 0 find the slot before the show. The bound is ample: the test
  // asks for times up to 40000, which is ten passes of eight slots.
  for (int32_t I = -1; I < 100000; ++I) {
    S->GetSlideTime(I, R);
    if (R.Start <= Time && Time <= R.End) return I;
  }
  return -1;
}

TEST_F(ShowSourceTest, FindingASlideAgreesWithWalkingTheTimeLine) {
  // Slides of no length, at the start, in the middle and at the end of a pass.
  RefPtr<TQorSource> S = Source(Show("", "", {0, 0, 700, 700, 1500, 1500, 4000, 4000}));
  // The fixed seed makes every run try the same times, so a failure can be repeated.
  std::mt19937 Rng(7);
  for (int32_t N = 0; N < 2000; ++N) {
    double T = (Rng() % 40000) * 0.5;
    // Every third time is put exactly on a border, where slides without length make several slots
    // match and the first of them must win. The other times rise in half steps to just under
    // 20000, or five passes.
    if (N % 3 == 0) T = (Rng() % 10) * 4000.0 + std::vector<double>{0, 700, 1500, 4000}[Rng() % 4];
    EXPECT_EQ(S->FindSlideAt(T), WalkFromStart(S.Get(), T)) << T;
  }
}

TEST_F(ShowSourceTest, TransitionTimesAndTheirCut) {
  const std::string Library = "object dissolve:dissolve\r\nchecked=1\r\nend\r\n";
  const std::vector<std::string> Slides = {Choice("ref=dissolve\r\ntime=300\r\n"), Choice("ref=dissolve\r\ntime=3000\r\n"),
                                           Choice("ref=dissolve\r\ntime=800\r\n")};
  struct Case {
    const char* Repeat;
    double LastOut;
  };
  // The last slide goes out with the first slide's transition only if the show starts over; a show
  // that stops or closes has nothing to follow it.
  for (const Case& C : {Case{"repeat", 300}, Case{"stop", 0}, Case{"close", 0}}) {
    RefPtr<TQorSource> S = Source(Show(std::string("opt_repeat=") + C.Repeat + "\r\n", Library, {5000, 6000, 9000}, Slides));
    EXPECT_EQ(S->Timings[0].InDuration, 300);
    // This is the time the next slide asks for, before it is cut: the incoming side below is
    // limited to 6000 - 5000 = 1000, the outgoing side here keeps 3000.
    EXPECT_EQ(S->Timings[0].OutDuration, 3000);
    EXPECT_EQ(S->Timings[1].InDuration, 1000);  // cut to the slide's length
    EXPECT_EQ(S->Timings[2].InDuration, 800);
    EXPECT_EQ(S->Timings[2].OutDuration, C.LastOut) << C.Repeat;
    TSlideTime R;
    S->GetSlideTime(-1, R);
    // The slot before the show goes out while the first slide comes in, so it takes that slide's
    // 300.
    EXPECT_EQ(R.OutDuration, 300);
    // The slide starts at 5000 and its cut transition takes 1000, so it is fully in at 6000.
    EXPECT_EQ(SlideTimesInEnd(S->Timings[1]), 6000);
  }
}

TEST_F(ShowSourceTest, AScreenSaverAlwaysRepeats) {
  const std::string Text = Show("opt_repeat=stop\r\nopt_hidecursor=0\r\n", "", {1000});
  // The capital letters show that the extension is matched without regard to case.
  ProgramFileName = u"C:\\Shows\\SHOW.SCR";
  RefPtr<TQorSource> S = Source(Text);
  EXPECT_TRUE(S->ScreenSaver);
  EXPECT_EQ(S->RepeatMode, rm_Repeat);
  // The forced options must show up in the section itself, so that later readers of the keys agree
  // with the fields. Here stop has turned into repeat and the cursor's 0 into 1.
  for (const auto& [Key, Value] : {std::pair{u"opt_ssaver", u"1"}, {u"opt_fcp", u"0"}, {u"opt_hidecursor", u"1"},
                                   {u"opt_scr_full", u"1"}, {u"opt_repeat", u"repeat"}})
    EXPECT_EQ(S->MainSection->ReadString(Key, u""), Value);
  ProgramFileName = u"C:\\Shows\\show.exe";
  // Built from the same text, so any difference comes from the program's name alone.
  RefPtr<TQorSource> P = Source(Text);
  EXPECT_FALSE(P->ScreenSaver);
  EXPECT_EQ(P->RepeatMode, rm_Stop);
  EXPECT_EQ(P->MainSection->ReadString(u"opt_ssaver", u""), u"0");
}

TEST_F(ShowSourceTest, EndActionsAndPrograms) {
  // In order: an explicit timer, a loop in capitals, a pause, no action given, and an unknown
  // word. The last two take the show's own setting.
  const std::vector<std::string> Slides = {
      "Pers_EndAction=timer\r\n", "Pers_EndAction=LOOP\r\n" + Choice("ref=dissolve\r\ntime=500\r\n"),
      "Pers_EndAction=pause\r\nPers_RunApp=1\r\nRunAppFN=notes.txt\r\n", "Pers_RunApp=0\r\nRunAppFN=x.exe\r\n",
      "Pers_EndAction=other\r\n"};
  const std::vector<int32_t> Ends = {1000, 3000, 4000, 5000, 6000};
  const std::string Library = "object dissolve:dissolve\r\nchecked=1\r\nend\r\n";
  for (const bool Manual : {false, true}) {
    RefPtr<TQorSource> S = Source(Show(Manual ? "opt_manualshow=1\r\n" : "", Library, Ends, Slides));
    // A manual show changes only the slides that name no action it knows; timer stays false and
    // loop and pause stay true in both runs.
    const bool Expected[] = {false, true, true, Manual, Manual};
    for (int32_t I = 0; I < 5; ++I) {
      // Starts at a value no slide gives, so a 0 read afterwards must have been written by the
      // call.
      double Loop = -1;
      EXPECT_EQ(S->GetSlideEndAction(I, Loop), Expected[I]) << I;
      // The loop takes the slide's length without its transition: 3000 - 1000 = 2000, less 500,
      // leaves 1500.
      EXPECT_EQ(Loop, I == 1 ? 2000 - 500 : 0) << I;
      // Later passes of a repeating show act as the first.
      EXPECT_EQ(S->GetSlideEndAction(I + 5, Loop), Expected[I]) << I;
    }
    double Loop = 0;
    EXPECT_EQ(S->GetSlideEndAction(-1, Loop), Manual);
    std::u16string File;
    EXPECT_TRUE(S->GetSlideRunApp(2, File));
    EXPECT_EQ(File, u"notes.txt");
    EXPECT_FALSE(S->GetSlideRunApp(3, File));
    // The name from the slide before is still in File at this point, so the call has to empty it
    // even when it answers false.
    EXPECT_EQ(File, u"");
    EXPECT_FALSE(S->GetSlideRunApp(-1, File));
  }
}

TEST_F(ShowSourceTest, OptionsAndNames) {
  // The three slides get their names in three ways: from slideid, from the picture's file name
  // without folder and last extension, and from an image object in the slide. Of two images the
  // one with the lower ImageIndex counts, so main wins although late is written first.
  const std::vector<std::string> Slides = {
      "slideid=Opening\r\nPicture=C:\\pics\\first.jpg\r\n", "Picture=C:\\pics\\second.photo.jpg\r\n",
      "object Container:Root\r\nobject b:Image\r\nImageName=D:\\x\\late.png\r\nImageIndex=4\r\nend\r\n"
      "object a:Image\r\nImageName=D:\\x\\main.png\r\nImageIndex=1\r\nend\r\nend\r\n"};
  RefPtr<TQorSource> S = Source(Show("opt_scr_hidercolor=255\r\nopt_scr_unsharpamount=0.75\r\nopt_motion_blur_frames=4\r\n"
                                     "opt_motion_blur_fade=30\r\nopt_pausewheninactive=0\r\n",
                                     "", {1000, 2000, 3000}, Slides));
  // The colour is a plain number with red in its lowest byte, so 255 is pure red.
  EXPECT_EQ(S->HiderColor.R, 255);
  EXPECT_EQ(S->HiderColor.B, 0);
  EXPECT_EQ(S->UnsharpAmount, 0.75f);
  EXPECT_EQ(S->MotionBlurFrames, 4);
  EXPECT_EQ(S->MotionBlurFade, 30);
  EXPECT_FALSE(S->PauseWhenInactive);
  EXPECT_EQ(S->Timings[0].Name, u"Opening");
  EXPECT_EQ(S->Timings[1].Name, u"second.photo");
  EXPECT_EQ(S->Timings[2].Name, u"main");
  TSlideTime R;
  S->GetSlideTime(0, R);
  EXPECT_EQ(R.Name, u"");  // the times only
  // A show without any options, for the defaults.
  RefPtr<TQorSource> D = Source(Show("", "", {1000}));
  EXPECT_TRUE(D->PauseWhenInactive);
  EXPECT_EQ(D->RepeatMode, rm_Repeat);
}

TEST_F(ShowSourceTest, ShowDataThatIsNoTimeLine) {
  struct Case {
    std::string Times;
    TSlideTimesCheck Check;
  };
  // Equal end times are valid and make a slide of no length, while a step back of 1 is refused, as
  // is a first end below 0. The count is accepted up to 50000, and end times that are not given do
  // not make a show invalid.
  const Case Cases[] = {
      {"opt_slidescount=2\r\nopt_synchpos1=5000\r\nopt_synchpos2=5000\r\n", TSlideTimesCheck::Valid},
      {"opt_slidescount=2\r\nopt_synchpos1=5000\r\nopt_synchpos2=4999\r\n", TSlideTimesCheck::DecreasingTimes},
      {"opt_slidescount=2\r\nopt_synchpos1=-1\r\n", TSlideTimesCheck::DecreasingTimes},
      {"opt_slidescount=0\r\n", TSlideTimesCheck::NoSlides},
      {"opt_slidescount=-3\r\n", TSlideTimesCheck::NoSlides},
      {"", TSlideTimesCheck::NoSlides},
      {"opt_slidescount=50000\r\n", TSlideTimesCheck::Valid},
      {"opt_slidescount=50001\r\n", TSlideTimesCheck::TooManySlides},
      {"opt_slidescount=2000000000\r\n", TSlideTimesCheck::TooManySlides},
  };
  for (const Case& C : Cases) {
    RefPtr<TIniFile> P = ReadProject("[Times]\r\n" + C.Times);
    EXPECT_EQ(CheckSlideTimes(P.Get()), C.Check) << C.Times;
  }
  EXPECT_EQ(CheckSlideTimes(ReadProject(std::string("[Main]\r\n")).Get()), TSlideTimesCheck::NoSlides);
  try {
    Source(Show("", "", {5000, 4000}));
    ADD_FAILURE() << "decreasing times accepted";
  } catch (const EAssertionFailed& E) {
    // Searching backwards from position 0 can match only at the start, so the line number after
    // the prefix is free to change.
    EXPECT_EQ(std::string(E.what()).rfind("Incorrect time (kvQorSource2.cpp, line ", 0), 0u) << E.what();
  }
  // The count is refused before anything can be sized by it.
  EXPECT_THROW(Source("[Times]\r\nopt_slidescount=2000000000\r\n"), EAssertionFailed);
  // Without slides nothing is divided by the count: what needs a slide is refused.
  RefPtr<TQorSource> Empty = Source(Show("", "", {}));
  EXPECT_EQ(Empty->SlideCount, 0);
  TSlideTime R;
  // The slot before the show needs no slide and still answers, with no transition to go out with.
  // Slot 0 would need one.
  EXPECT_EQ(Empty->GetSlideTime(-1, R), -1);
  EXPECT_EQ(R.OutDuration, 0);
  EXPECT_EQ(Empty->FindSlideAt(-3), -1);
  EXPECT_THROW(Empty->GetSlideTime(0, R), EAssertionFailed);
  EXPECT_THROW(Empty->FindSlideAt(10), EAssertionFailed);
  double D = 1, L = 1;
  EXPECT_THROW(Empty->ChooseTransition(0, D, L), EAssertionFailed);
  // These two answer with nothing to do instead of throwing.
  EXPECT_EQ(Empty->GetTransitionTime(0), 0);
  EXPECT_FALSE(Empty->GetSlideEndAction(3, D));
}

// The effect chosen for slide 0 of a one-slide show whose choice is Keys.
RefPtr<TQorEffect> ChooseFor(ShowSourceTest& T, RefPtr<TQorSource>& S, const std::string& Library, const std::string& Keys,
                             double& Duration, double& Smooth) {
  (void)T;
  // The one slide lasts 10000, so the times used in the tests fit in it uncut. The caller keeps
  // the source through S for as long as it looks at the effect.
  S = New<TQorSource>(CreateDiskFileAccessor(), ReadProject(Show("", Library, {10000}, {Choice(Keys)})));
  S->DeterministicTransitions = true;
  return S->ChooseTransition(0, Duration, Smooth);
}

TEST_F(ShowSourceTest, FamilyReaders) {
  struct Case {
    const char* Keys;
    int32_t Kind;
    int32_t Count;
    std::vector<uint8_t> Flags;
    std::vector<int32_t> Ints;
    std::vector<float> Floats;
    double EffectSmooth;
  };
  // On and off texts become flags, one per character, and the option count is the product of what
  // is on: hourhand with two actions and three directions gives 2 * 3 = 6. A short text leaves the
  // rest at 0. Push and slide swap their first two directions, so push 1000 sets the second flag.
  // An unreadable centery gives 50, and the colour #FF8000 is stored with red lowest, as 0x0080FF.
  const Case Cases[] = {
      {"ref=dissolve\r\nchecked=2\r\n", qe_Dissolve, 1, {1}, {}, {}, 0.001},
      {"ref=hourhand\r\naction=11\r\ndirection=100000101\r\noffset=0.5\r\n", qe_HourHand, 6,
       {1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1}, {}, {0.5f}, 0.35},
      {"ref=hourhand\r\naction=01\r\ndirection=0000100\r\nsmoothline=0.05\r\n", qe_HourHand, 1,
       {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {}, {0}, 0.001},
      {"ref=shapes\r\naction=1\r\ndirection=011\r\ncenterx=25\r\ncentery=x\r\nsmoothline=0.4\r\n", qe_Shapes, 2,
       {1, 0, 0, 1, 1}, {25, 50}, {}, 0.4},
      {"ref=gates\r\ndirection=10000001\r\n", qe_Gates, 2, {1, 0, 0, 0, 0, 0, 0, 1}, {}, {}, 0.001},
      {"ref=page\r\ndirection=01\r\n", qe_Page, 1, {0, 1, 0, 0, 0, 0, 0, 0}, {}, {}, 0.001},
      {"ref=mosaic\r\ncols=8\r\nrows=6\r\nappearence=150\r\n", qe_Mosaic, 1, {1}, {8, 6, 150, 0}, {}, 0.001},
      {"ref=push\r\ndirection=1000\r\n", qe_Push, 1, {0, 1, 0, 0}, {}, {}, 0.001},
      {"ref=slide\r\ndirection=0111\r\n", qe_Slide, 3, {1, 0, 1, 1}, {}, {}, 0.001},
      // Curling directions run backwards; a text shorter than eight sets nothing for the rest.
      {"ref=curling\r\naction=10\r\ndirection=11\r\nusecolor=1\r\nusevolume=true\r\ncolor=#FF8000\r\nradius=0.1\r\n",
       qe_Curling, 2, {1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0}, {1, 0x0080FF}, {0.1f, 0.125f}, 0.001},
      {"ref=flip\r\ndirection=0010\r\nspin_center=1\r\n3dvolume=0.7\r\n", qe_Flip, 1, {0, 0, 1, 0, 1, 0}, {}, {0.7f}, 0.001},
      {"ref=SWAP\r\ndirection=1111\r\nangle=45\r\n", qe_Swap, 4, {1, 1, 1, 1}, {}, {4, 1, 45}, 0.001},
  };
  for (const Case& C : Cases) {
    RefPtr<TQorSource> S;
    double Duration = 0, Smooth = 0;
    RefPtr<TQorEffect> E = ChooseFor(*this, S, "", std::string(C.Keys) + "time=1500\r\n", Duration, Smooth);
    ASSERT_NE(E, nullptr) << C.Keys;
    EXPECT_EQ(E->Kind, C.Kind) << C.Keys;
    EXPECT_EQ(E->OptionCount, C.Count) << C.Keys;
    EXPECT_EQ(E->Flags, C.Flags) << C.Keys;
    EXPECT_EQ(E->Ints, C.Ints) << C.Keys;
    EXPECT_EQ(E->Floats, C.Floats) << C.Keys;
    EXPECT_DOUBLE_EQ(E->SmoothLine, C.EffectSmooth) << C.Keys;
    EXPECT_EQ(Duration, 1500);
  }
}

TEST_F(ShowSourceTest, NoTransition) {
  // The ways to end up without a transition: the quick effect, a time that is zero, unreadable or
  // empty, and effects with nothing switched on. In the last case one direction is on but no
  // action, so the product is 0.
  const char* Keys[] = {"ref=quick\r\ntime=1000\r\n",       "ref=dissolve\r\ntime=0\r\n",
                        "ref=dissolve\r\ntime=soon\r\n",    "ref=dissolve\r\ntime=\r\n",
                        "ref=dissolve\r\nchecked=0\r\ntime=900\r\n", "ref=push\r\ndirection=0000\r\ntime=900\r\n",
                        "ref=hourhand\r\naction=00\r\ndirection=1\r\ntime=900\r\n"};
  for (const char* K : Keys) {
    RefPtr<TQorSource> S;
    // Starts at -1 to show that the duration is set to 0 even when no effect comes back.
    double Duration = -1, Smooth = -1;
    EXPECT_EQ(ChooseFor(*this, S, "", K, Duration, Smooth), nullptr) << K;
    EXPECT_EQ(Duration, 0) << K;
  }
}

TEST_F(ShowSourceTest, TheSlideChoiceFallsBackToTheLibrary) {
  RefPtr<TQorSource> S;
  double Duration = 0, Smooth = 0;
  // Without a time of its own a choice takes the library's.
  ASSERT_NE(ChooseFor(*this, S, "", "ref=dissolve\r\n", Duration, Smooth), nullptr);
  EXPECT_EQ(Duration, 2000);
  // The first choice names neither action nor direction, so both come from here: action 10 and
  // direction 001 give the flags 1, 0, 0, 0, 1.
  const std::string Library = "object shapes:shapes\r\nkey=action,direction\r\naction=10\r\ndirection=001\r\nstdidx=5\r\nend\r\n";
  RefPtr<TQorEffect> E = ChooseFor(*this, S, Library, "ref=shapes\r\ntime=1200\r\nsmoothline=0.3\r\n", Duration, Smooth);
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->Flags, (std::vector<uint8_t>{1, 0, 0, 0, 1}));
  EXPECT_DOUBLE_EQ(Smooth, 0.3);
  // Only the direction is replaced; the action still comes from the library. Neither side names a
  // smooth line this time, so it is 0.
  E = ChooseFor(*this, S, Library, "ref=shapes\r\ntime=1200\r\ndirection=100\r\n", Duration, Smooth);
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->Flags, (std::vector<uint8_t>{1, 0, 1, 0, 0}));
  EXPECT_EQ(Smooth, 0);
}

TEST_F(ShowSourceTest, CustomEffectsCarryTheirFirstEnabledVariant) {
  const std::string Sections = "[effect_{A}]\r\nobject Container:Root\r\nend\r\n[effect_{B}]\r\nobject Container:Root\r\nend\r\n";
  struct Case {
    std::string Block;
    const char16_t* Section;  // null: no slide
  };
  // The values of the section fields are joined with underscores into the key that holds the
  // slide: a=01 and b=010 lead to slide_01_010, whose value {B} names the section effect_{B}. The
  // last block has no variant switched on.
  const Case Cases[] = {
      {"object fx:custom\r\nsectionfield=form\r\nform=0100\r\nslide_0100={A}\r\nslide_1000={B}\r\nend\r\n", u"effect_{A}"},
      {"object fx:custom\r\nsectionfield=a,b\r\na=01\r\nb=010\r\nslide_01_010={B}\r\nend\r\n", u"effect_{B}"},
      {"object fx:custom\r\nsectionfield=form\r\nform=0000\r\nend\r\n", nullptr},
  };
  for (const Case& C : Cases) {
    RefPtr<TQorSource> S = New<TQorSource>(
        CreateDiskFileAccessor(),
        ReadProject(Show("", C.Block, {10000}, {Choice("ref=fx\r\ntime=1000\r\n")}) + Sections));
    double Duration = 0, Smooth = 0;
    RefPtr<TQorEffect> E = S->ChooseTransition(0, Duration, Smooth);
    // Even without an enabled variant an effect is returned; only its slide is missing.
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->Kind, qe_Custom);
    EXPECT_EQ(E->Flags, std::vector<uint8_t>{1});
    EXPECT_EQ(E->OptionCount, 1);
    EXPECT_EQ(E->CustomName, u"");
    if (C.Section == nullptr) {
      EXPECT_EQ(E->CustomSlide, nullptr);
    } else {
      ASSERT_NE(E->CustomSlide, nullptr);
      EXPECT_EQ(E->CustomSlide->GetName(), C.Section);
    }
  }
}

TEST_F(ShowSourceTest, ThePoolOfMarkedLibraryEffects) {
  // Not all blocks reach the pool: off has no direction switched on, own is left out with its
  // index of 1, and the variant {C} has no section in the project.
  const std::string Library =
      "object d:dissolve\r\nchecked=1\r\nstdidx=2\r\nend\r\n"
      "object off:push\r\nkey=direction\r\ndirection=0000\r\nstdidx=9\r\nend\r\n"
      "object p:push\r\nkey=direction\r\ndirection=1100\r\nstdidx=9\r\nend\r\n"
      "object own:dissolve\r\nchecked=1\r\nstdidx=1\r\nend\r\n"
      "object odd:dissolve\r\nchecked=1\r\nstdidx=77\r\nend\r\n"
      "object fx:custom\r\nkey=form\r\nsectionfield=form\r\nform=111\r\nslide_100={A}\r\nslide_001={B}\r\nslide_010={C}\r\nend\r\n";
  RefPtr<TQorSource> S = Source(Show("", Library, {10000}) + "[effect_{A}]\r\n[effect_{B}]\r\n");
  // dissolve, push, the odd index as a custom effect, and the two variants with slides.
  ASSERT_EQ(S->Pool.size(), 5u);
  std::vector<int32_t> Kinds;
  // The pool keeps the library's order, which is why the kinds can be compared as they stand.
  for (auto& E : S->Pool) Kinds.push_back(E->Kind);
  EXPECT_EQ(Kinds, (std::vector<int32_t>{qe_Dissolve, qe_Push, qe_Custom, qe_Custom, qe_Custom}));
  EXPECT_EQ(S->Pool[3]->CustomSlide->GetName(), u"effect_{A}");
  EXPECT_EQ(S->Pool[4]->CustomSlide->GetName(), u"effect_{B}");
  std::vector<int32_t> Order = S->PoolOrder;
  // The order is shuffled, so it is sorted here to check only that each index appears exactly
  // once.
  std::sort(Order.begin(), Order.end());
  EXPECT_EQ(Order, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // The time of the effect block that Show writes into [Main].
  EXPECT_EQ(S->DefaultTransitionTime, 2000);
}

TEST_F(ShowSourceTest, DefaultChoicesPickFromThePool) {
  const std::string Library = "object p:push\r\nkey=direction\r\ndirection=1100\r\nstdidx=9\r\nsmoothline=0.5\r\nend\r\n";
  const std::vector<std::string> Slides = {Choice("ref=default\r\ntime=300\r\n"), Choice("ref=defowntime\r\ntime=300\r\n"),
                                           Choice("ref=default\r\n"), Choice("ref=default\r\n")};
  RefPtr<TQorSource> S = Source(Show("", Library, {1000, 2000, 3000, 4000}, Slides));
  // With a single effect in the pool a pick can differ only in its variant, which is what the
  // checks below look at.
  ASSERT_EQ(S->Pool.size(), 1u);
  // Deterministic: the variant follows the slide's parity (direction characters 1 then 0).
  const std::vector<uint8_t> Variant[2] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
  for (int32_t I = 0; I < 4; ++I) {
    double Duration = 0, Smooth = 0;
    RefPtr<TQorEffect> E = S->ChooseTransition(I, Duration, Smooth);
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->Kind, qe_Push);
    EXPECT_EQ(E->Flags, Variant[I % 2]) << I;
    EXPECT_EQ(E->OptionCount, 1);
    // A default choice ignores the slide's own time and takes 2000, even where the slide says 300.
    // Only defowntime, on slide 1, keeps its 300.
    EXPECT_EQ(Duration, I == 1 ? 300 : 2000) << I;
    EXPECT_EQ(Smooth, 0.001);  // push reads no smooth line
  }
  // Picked at random, successive variants alternate their parity.
  S->DeterministicTransitions = false;
  // Asks for the same slide each time, so the alternation must come from a state the source keeps
  // between calls and not from the slide's number.
  for (int32_t I = 0; I < 6; ++I) {
    double Duration = 0, Smooth = 0;
    RefPtr<TQorEffect> E = S->ChooseTransition(0, Duration, Smooth);
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->Flags, Variant[(I + 1) % 2]) << I;
  }
  // An empty pool gives no transition.
  RefPtr<TQorSource> Bare = Source(Show("", "", {1000}, {Choice("ref=default\r\ntime=500\r\n")}));
  double Duration = 1, Smooth = 1;
  EXPECT_EQ(Bare->ChooseTransition(0, Duration, Smooth), nullptr);
  EXPECT_EQ(Duration, 0);
}

TEST_F(ShowSourceTest, PoolVariantsOfPairs) {
  // Two actions by two directions: the variants are (action, direction) pairs, actions outer.
  const std::string Library = "object s:shapes\r\nkey=direction\r\naction=11\r\ndirection=101\r\nstdidx=5\r\nend\r\n";
  RefPtr<TQorSource> S = Source(Show("", Library, {1000, 2000, 3000, 4000}));
  ASSERT_EQ(S->Pool.size(), 1u);
  EXPECT_EQ(S->Pool[0]->OptionCount, 4);
  // The first two flags are the action, the last three the direction. With directions 0 and 2
  // switched on, variant 1 is action 0 with direction 2, and variant 2 is action 1 with direction
  // 0.
  const std::vector<uint8_t> Expected[4] = {{1, 0, 1, 0, 0}, {1, 0, 0, 0, 1}, {0, 1, 1, 0, 0}, {0, 1, 0, 0, 1}};
  for (int32_t I = 0; I < 4; ++I) EXPECT_EQ(S->PickPoolTransition(I)->Flags, Expected[I]) << I;
  S->Seed = 1;  // variant (i xor 1) mod 4, then moved to the slide's parity
  // For slide 0 the variant is 0 xor 1 = 1, which is odd, so it moves on to 2.
  EXPECT_EQ(S->PickPoolTransition(0)->Flags, Expected[2]);
  // For slide 2 the variant is 2 xor 1 = 3, again odd, and moving on wraps round to 0.
  EXPECT_EQ(S->PickPoolTransition(2)->Flags, Expected[0]);
}

TEST_F(ShowSourceTest, MosaicSeeds) {
  const std::string Keys = "ref=mosaic\r\ntime=1000\r\n";
  RefPtr<TQorSource> S = Source(Show("", "", {1000, 2000, 3000}, {Choice(Keys), Choice(Keys), Choice(Keys)}));
  S->Seed = 0x55;
  double D = 0, L = 0;
  // The deterministic seed mixes the slide's number with the source's own: 2 xor 85 = 87. The same
  // slide therefore always breaks up in the same pattern.
  EXPECT_EQ(S->ChooseTransition(2, D, L)->Ints[3], 2 ^ 0x55);
  // Slot 5 of three slides is slide 2 of the second pass, so it repeats the seed of the first.
  EXPECT_EQ(S->ChooseTransition(5, D, L)->Ints[3], 2 ^ 0x55);  // taken within the show
  S->DeterministicTransitions = false;
  for (int32_t I = 0; I < 20; ++I) {
    // Random seeds differ from call to call, so only their range can be checked.
    const int32_t Seed = S->ChooseTransition(1, D, L)->Ints[3];
    EXPECT_GE(Seed, 0);
    EXPECT_LT(Seed, 4096 * 4096);
  }
}

TEST_F(ShowSourceTest, SlideSectionsThroughTheSlideOrder) {
  // Three sections but a count of two, so that the index can go past the list and still find a
  // section.
  RefPtr<TIniFile> P = ReadProject(std::string(
      "[Main]\r\nProjectFilePath=C:\\projects\\order-test\r\n[Times]\r\nopt_slidescount=2\r\n[Slide1]\r\n[Slide2]\r\n[Slide3]\r\n"));
  EXPECT_EQ(GetSlideSection(P.Get(), 0)->GetName(), u"Slide1");
  EXPECT_EQ(GetSlideSection(P.Get(), 2)->GetName(), u"Slide3");  // past the list: the identity
  // No fourth section exists, and a missing section gives null, as does a negative index.
  EXPECT_EQ(GetSlideSection(P.Get(), 3), nullptr);
  EXPECT_EQ(GetSlideSection(P.Get(), -1), nullptr);
  TSlideRandomList* L = GetSlideRandomList(P.Get());
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->Items.size(), 2u);
  EXPECT_EQ(GetSlideRandomList(P.Get()), L);  // shared by every document of the path
  // Without a [Main] section there is no project path, and no list is made. The section is then
  // found by its plain number, here through a name in lower case.
  RefPtr<TIniFile> Q = ReadProject(std::string("[Times]\r\nopt_slidescount=2\r\n[slide2]\r\n"));
  EXPECT_EQ(GetSlideRandomList(Q.Get()), nullptr);
  EXPECT_EQ(GetSlideSection(Q.Get(), 1)->GetName(), u"slide2");
  EXPECT_THROW(GetSlideSection(nullptr, 0), EAssertionFailed);
}

TEST_F(ShowSourceTest, RandomKeysSortTheItems) {
  std::vector<TSlideRandomItem> Items(50);
  // Each value records the item's first position, so that the check after the shuffle can tell
  // whether one was lost or doubled.
  for (int32_t I = 0; I < 50; ++I) Items[size_t(I)].Value = I;
  ShuffleByRandomKeys(Items);
  std::vector<int32_t> Values;
  for (size_t I = 0; I < Items.size(); ++I) {
    EXPECT_GE(Items[I].Key, 0);
    EXPECT_LT(Items[I].Key, 1000000);
    if (I > 0) {
      // Equal keys are allowed, since two of the random numbers may coincide.
      EXPECT_LE(Items[I - 1].Key, Items[I].Key);
    }
    Values.push_back(Items[I].Value);
  }
  // Put back in order, the values must be 0 to 49 again, which proves that keys and values only
  // changed places.
  std::sort(Values.begin(), Values.end());
  for (int32_t I = 0; I < 50; ++I) EXPECT_EQ(Values[size_t(I)], I);
}

TEST_F(ShowSourceTest, SharedShowTime) {
  RefPtr<TTiming> T = New<TTiming>(1500);
  // A plain pointer to the reading side; T owns the object and must outlive it.
  ITiming* I = T.Get();
  EXPECT_EQ(I->GetTime(), 1500);
  T->SetTime(2750.5);
  // The time was set through the class and is read through the interface, so every holder of the
  // interface sees the new time, fraction included.
  EXPECT_EQ(I->GetTime(), 2750.5);
}

}  // namespace
}  // namespace app::show_test
