/*
 * Reads a show's project into slide timings and slide transitions. The constructor applies the
 * screen-saver options, reads the show-wide settings, then builds a pool of ready-parsed effects
 * and a table of slide times. Time lookups work on that table alone, mapping an index beyond the
 * slide count to a later pass of the show. Transition choice goes back to the project for each
 * slide: it either reads the effect the slide names or takes one from the pool and narrows it to a
 * single variant. Lookups that read the project after construction, such as end actions and
 * transitions, hold ProjectLock while they do.
 */
#include "show/kvQorSource2.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxStringUtils.h"
#include "show/kvQorSlideRandom.h"
#include "show/kvQorUtils.h"

namespace app {

namespace {

// The position decides the kind: FamilyKindOf answers the index plus one, so "gates" at index 3 is
// kind 4. Reordering or inserting a name changes which effect ReadFamilyEffect builds.
const char16_t* const FamilyNames[] = {u"dissolve", u"hourhand", u"shapes", u"gates", u"page", u"mosaic",
                                       u"push",     u"slide",    u"curling", u"flip", u"swap"};

// The kind of a library effect's standard index; 0 for the indices that build nothing, -1 for
// any other (a custom effect).
int32_t KindOfStdIndex(int32_t StdIndex) {
  if (StdIndex == 0 || StdIndex == 1 || StdIndex == 3) return 0;
  if (StdIndex == 2) return qe_Dissolve;
  // Standard index 3 builds nothing, so from 4 on the kinds lag by two: index 4 gives kind 2 and
  // index 13 gives kind 11, the last family.
  if (StdIndex >= 4 && StdIndex <= 13) return StdIndex - 2;
  return -1;
}

// Reads the parameters of one effect, each through its fall-backs.
class TParams {
public:
  explicit TParams(TEffectProp* AProp) : Prop(AProp) {}

  std::u16string Text(const char16_t* Name) const { return Prop->GetParam(Name); }
  double Float(const char16_t* Name, double Default) const {
    return TByteString::FromUnicode(Text(Name)).ToFloatDef(Default);
  }
  int32_t Int(const char16_t* Name, int32_t Default) const {
    return TByteString::FromUnicode(Text(Name)).ToIntDef(Default);
  }
  // "0" or "1", else Default.
  bool Bool(const char16_t* Name, bool Default) const {
    // The match is exact: text such as "true" or "01" yields Default, just as an empty one does.
    const std::u16string T = Text(Name);
    return T == u"1" ? true : T == u"0" ? false : Default;
  }
  bool ExactlyOne(const char16_t* Name) const { return Text(Name) == u"1"; }

private:
  TEffectProp* Prop;
};

// Character I (from 0) of an option string selects its option when it is "1"; a character past
// the end selects nothing.
uint8_t OptionFlag(const std::u16string& Options, int32_t I) { return I < Length(Options) && Options[I] == u'1'; }

int32_t CountFlags(const std::vector<uint8_t>& Flags, int32_t First, int32_t Last) {
  int32_t N = 0;
  // Last is inclusive, and a flag counts once whatever its non-zero value.
  for (int32_t I = First; I <= Last; ++I) N += Flags[static_cast<size_t>(I)] != 0;
  return N;
}

// Flags First .. First + Count - 1 from the characters of an option string.
void PutOptions(std::vector<uint8_t>& Flags, int32_t First, const std::u16string& Options,
                std::initializer_list<int32_t> Characters) {
  int32_t I = First;
  // The list gives source characters in the order of the target flags. For {1, 0, 2, 3} and the
  // text "1000", flag 0 takes character 1 and flag 1 takes character 0, so only flag 1 is set. The
  // caller must have sized Flags already.
  for (const int32_t C : Characters) Flags[static_cast<size_t>(I++)] = OptionFlag(Options, C);
}

// "direction" characters 1, 0, 2, 3: the four moves of push, slide, flip and swap.
void PutFourDirections(std::vector<uint8_t>& Flags, const TParams& P) {
  PutOptions(Flags, 0, P.Text(u"direction"), {1, 0, 2, 3});
}

// A custom effect has exactly one option, so it passes the pool's variant choice unchanged. A
// negative Variant still yields an effect, but one whose CustomSlide is not filled in here; the
// result is never nil.
RefPtr<TQorEffect> ReadCustomEffect(TEffectProp* Prop, int32_t Variant) {
  RefPtr<TQorEffect> E = New<TQorEffect>(qe_Custom);
  E->Flags = {1};
  E->OptionCount = 1;
  if (Variant >= 0) E->CustomSlide = Prop->BuildEffectSlideNode(Variant);
  return E;
}

// The action and direction flags of the kinds whose variants are (action, direction) pairs.
bool PairFlags(int32_t Kind, int32_t& DirFirst, int32_t& DirLast) {
  // The ranges are inclusive and must match the flag layout ReadFamilyEffect fills: actions in
  // flags 0 and 1, directions from flag 2 on. Curling stops at 9 because its flags 10 and 11 are
  // settings, not directions.
  switch (Kind) {
    case qe_HourHand: DirFirst = 2, DirLast = 10; return true;
    case qe_Shapes: DirFirst = 2, DirLast = 4; return true;
    case qe_Curling: DirFirst = 2, DirLast = 9; return true;
    default: return false;
  }
}

// A copy of a pool entry with only the flags of variant V set.
RefPtr<TQorEffect> NarrowToVariant(const TQorEffect& Entry, int32_t V) {
  RefPtr<TQorEffect> C = Entry.Clone();
  std::vector<uint8_t>& F = C->Flags;
  int32_t DirFirst = 0, DirLast = 0;
  if (PairFlags(Entry.Kind, DirFirst, DirLast)) {
    std::vector<std::pair<int32_t, int32_t>> Pairs;
    // Pairs are numbered with the direction running fastest. With both actions and directions 2
    // and 5 set, the order is (0,2), (0,5), (1,2), (1,5), so V = 2 selects action 1 with direction
    // 2. The number of pairs equals the product stored in OptionCount.
    for (int32_t A = 0; A <= 1; ++A)
      for (int32_t D = DirFirst; D <= DirLast; ++D)
        if (F[static_cast<size_t>(A)] && F[static_cast<size_t>(D)]) Pairs.emplace_back(A, D);
    // A variant out of range leaves the copy with its full set of flags and its old OptionCount.
    if (V < 0 || V >= Length(Pairs)) return C;
    // Clearing stops at DirLast so that curling keeps its colour and volume flags.
    for (int32_t I = 0; I <= DirLast; ++I) F[static_cast<size_t>(I)] = 0;
    F[static_cast<size_t>(Pairs[static_cast<size_t>(V)].first)] = 1;
    F[static_cast<size_t>(Pairs[static_cast<size_t>(V)].second)] = 1;
  } else {
    // Flip's flags 4 and 5 hold spin and speed settings; counting them as variants would disagree
    // with OptionCount, and clearing them would lose the settings.
    const int32_t Last = Entry.Kind == qe_Flip ? 3 : Length(F) - 1;
    std::vector<int32_t> Set;
    for (int32_t I = 0; I <= Last; ++I)
      if (F[static_cast<size_t>(I)]) Set.push_back(I);
    if (V < 0 || V >= Length(Set)) return C;
    for (int32_t I = 0; I <= Last; ++I) F[static_cast<size_t>(I)] = 0;
    F[static_cast<size_t>(Set[static_cast<size_t>(V)])] = 1;
  }
  C->OptionCount = 1;
  return C;
}

}  // namespace

int32_t FamilyKindOf(const std::u16string& FoldedName) {
  for (int32_t I = 0; I < 11; ++I)
    if (FoldedName == FamilyNames[I]) return I + 1;
  return 0;
}

// Fills Flags, Ints and Floats in a fixed order per kind; NarrowToVariant depends on the flag
// positions. OptionCount is the number of variants the user left enabled, and an effect with none,
// or an unknown kind, comes back as nil.
RefPtr<TQorEffect> ReadFamilyEffect(int32_t Kind, TEffectProp* Prop) {
  const TParams P(Prop);
  RefPtr<TQorEffect> E = New<TQorEffect>(Kind);
  std::vector<uint8_t>& F = E->Flags;
  switch (Kind) {
    case qe_Dissolve:
      F = {P.Bool(u"checked", true)};
      E->OptionCount = F[0] ? 1 : 0;
      break;
    case qe_HourHand:
      F.assign(11, 0);
      PutOptions(F, 0, P.Text(u"action"), {0, 1});
      PutOptions(F, 2, P.Text(u"direction"), {0, 1, 2, 3, 4, 5, 6, 7, 8});
      // A variant is one action with one direction, hence the product: 2 actions and 3 directions
      // give 6. With no action or no direction selected it is 0 and the effect is dropped.
      E->OptionCount = CountFlags(F, 0, 1) * CountFlags(F, 2, 10);
      E->Floats = {float(P.Float(u"offset", 0))};
      E->SetSmoothLine(P.Float(u"smoothline", 0.35));
      break;
    case qe_Shapes:
      F.assign(5, 0);
      PutOptions(F, 0, P.Text(u"action"), {0, 1});
      PutOptions(F, 2, P.Text(u"direction"), {0, 1, 2});
      E->OptionCount = CountFlags(F, 0, 1) * CountFlags(F, 2, 4);
      E->Ints = {P.Int(u"centerx", 50), P.Int(u"centery", 50)};
      E->SetSmoothLine(P.Float(u"smoothline", 0));
      break;
    case qe_Gates:
    case qe_Page:
      F.assign(8, 0);
      PutOptions(F, 0, P.Text(u"direction"), {0, 1, 2, 3, 4, 5, 6, 7});
      E->OptionCount = CountFlags(F, 0, 7);
      E->SetSmoothLine(P.Float(u"smoothline", 0));
      break;
    case qe_Mosaic:
      F = {P.Bool(u"checked", true)};
      E->OptionCount = F[0] ? 1 : 0;
      E->Ints = {P.Int(u"cols", 1), P.Int(u"rows", 1), P.Int(u"appearence", 0)};
      break;
    case qe_Push:
    case qe_Slide:
      F.assign(4, 0);
      PutFourDirections(F, P);
      E->OptionCount = CountFlags(F, 0, 3);
      break;
    case qe_Curling: {
      F.assign(12, 0);
      PutOptions(F, 0, P.Text(u"action"), {0, 1});
      // Characters are taken backwards: character 7 lands in flag 2 and character 0 in flag 9.
      PutOptions(F, 2, P.Text(u"direction"), {7, 6, 5, 4, 3, 2, 1, 0});
      F[10] = P.ExactlyOne(u"usecolor");
      F[11] = P.ExactlyOne(u"usevolume");
      E->OptionCount = CountFlags(F, 0, 1) * CountFlags(F, 2, 9);
      const uint32_t Color = UnicodeStrToColor(P.Text(u"color"));
      // The colour text's low bytes are blue, green and red; the effect keeps a COLORREF.
      const TFColor C{uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16)};
      E->Ints = {P.Int(u"pipe", 1), static_cast<int32_t>(FColorToColorRef(C))};
      E->Floats = {float(P.Float(u"radius", 0)), float(P.Float(u"3dvolume", 0.125))};
      break;
    }
    case qe_Flip:
      F.assign(6, 0);
      PutFourDirections(F, P);
      F[4] = P.ExactlyOne(u"spin_center");
      F[5] = P.ExactlyOne(u"nonlinear_speed");
      E->OptionCount = CountFlags(F, 0, 3);
      E->Floats = {float(P.Float(u"3dvolume", 0.5))};
      break;
    case qe_Swap:
      F.assign(4, 0);
      PutFourDirections(F, P);
      E->OptionCount = CountFlags(F, 0, 3);
      E->Floats = {float(P.Float(u"depth", 4)), float(P.Float(u"distance", 1)), float(P.Float(u"angle", 60))};
      break;
    default:
      return nullptr;
  }
  if (E->OptionCount == 0) return nullptr;
  return E;
}

// ---------------------------------------------------------------------------------------------
// Checking a project's times

TSlideTimesCheck CheckSlideTimes(TIniFile* Project) {
  TIniSection* Times = Project->FindSection(u"Times");
  const int32_t Count = IniGetInteger(Times != nullptr ? Times->FindKey(u"opt_slidescount") : nullptr, 0);
  // This also covers a project without a Times section, since the count then falls back to 0; past
  // this point Times is not nil.
  if (Count < 1) return TSlideTimesCheck::NoSlides;
  if (Count > MaxSlideCount) return TSlideTimesCheck::TooManySlides;
  int32_t Previous = 0;
  for (int32_t I = 1; I <= Count; ++I) {
    const int32_t End = IniGetInteger(Times->FindKeyIndexed(u"opt_synchpos", I), 0);
    // Equal ends pass, so a slide of zero length is valid. Starting from 0 also rejects a negative
    // first end. A missing end reads as 0 and fails once an earlier end was positive.
    if (End < Previous) return TSlideTimesCheck::DecreasingTimes;
    Previous = End;
  }
  return TSlideTimesCheck::Valid;
}

// ---------------------------------------------------------------------------------------------
// The source

TQorSource::TQorSource(RefPtr<TFileAccessor> AAccessor, RefPtr<TIniFile> AProject) {
  APP_ASSERT(AAccessor != nullptr && AProject != nullptr);
  Accessor = std::move(AAccessor);
  Project = std::move(AProject);
  EffectManager = New<TQOREffectManager>(New<TIniEffectManagerData>(Project.Get()));
  // Later readers of [Main] see the options a screen saver forces.
  MainSection = Project->ForceSection(u"Main");
  // This can be nil, so reads from it test it first.
  TimesSection = Project->FindSection(u"Times");
  ScreenSaver = LowerCase(ExtractFileExt(ProgramFileName)) == u".scr";
  // These writes must come before the reads below: GetRepeatMode, for one, has to see the forced
  // "repeat" value.
  if (ScreenSaver) {
    MainSection->WriteString(u"opt_ssaver", u"1");
    MainSection->WriteString(u"opt_fcp", u"0");
    MainSection->WriteString(u"opt_hidecursor", u"1");
    MainSection->WriteString(u"opt_scr_full", u"1");
    MainSection->WriteString(u"opt_repeat", u"repeat");
  } else {
    MainSection->WriteString(u"opt_ssaver", u"0");
  }
  PauseWhenInactive = IniGetBool(MainSection->FindKey(u"opt_pausewheninactive"), true);
  RepeatMode = GetRepeatMode(MainSection);
  SlideCount = std::max(IniGetInteger(TimesSection != nullptr ? TimesSection->FindKey(u"opt_slidescount") : nullptr, 0), 0);
  APP_ASSERT(SlideCount <= MaxSlideCount);
  HiderColor = ColorRefToFColor(static_cast<TColorRef>(IniGetInteger(MainSection->FindKey(u"opt_scr_hidercolor"), 0)));
  UnsharpAmount = static_cast<float>(IniGetFloat(MainSection->FindKey(u"opt_scr_unsharpamount"), 0));
  MotionBlurFrames = IniGetInteger(MainSection->FindKey(u"opt_motion_blur_frames"), 0);
  MotionBlurFade = IniGetInteger(MainSection->FindKey(u"opt_motion_blur_fade"), 0);
  Timings.resize(static_cast<size_t>(SlideCount));
  // SlideCount, RepeatMode and the size of Timings must be set by now, because ReadTimings relies
  // on them.
  BuildTransitionPool();
  ReadTimings();
}

void TQorSource::Dispose() {
  // The effect manager's data was built on a plain pointer to Project, so the manager is released
  // before the project.
  Pool.clear();
  EffectManager.Reset();
  Project.Reset();
  Accessor.Reset();
  inherited::Dispose();
}

void TQorSource::ShuffleOrder() {
  Randomize();
  const int32_t N = Length(PoolOrder);
  for (int32_t I = 0; I <= N - 2; ++I) {
    const int32_t J = Random(N - I);
    if (J != I) std::swap(PoolOrder[static_cast<size_t>(I)], PoolOrder[static_cast<size_t>(J)]);
  }
}

void TQorSource::BuildTransitionPool() {
  Pool.clear();
  // With no readable default time this is 0, and ChooseTransition then answers no transition for
  // slides that refer to "default".
  DefaultTransitionTime = TByteString::FromUnicode(EffectManager->GetDefaultTimeText()).ToFloatDef(0);
  const int32_t N = EffectManager->GetCount();
  for (int32_t I = 0; I < N; ++I) {
    TEffectProp* P = EffectManager->GetEffect(I);
    if (P == nullptr || P->GetCheckedState() == cs_None) continue;
    if (P->IsCustom()) {
      // Each variant with a slide becomes its own pool entry, so a custom effect with three of
      // them takes three places in the picking order, while a library effect takes one however
      // many options it has.
      for (const int32_t V : P->VariantsWithSlides()) Pool.push_back(ReadCustomEffect(P, V));
      continue;
    }
    const int32_t Kind = KindOfStdIndex(P->GetStdIndex());
    RefPtr<TQorEffect> E = Kind > 0 ? ReadFamilyEffect(Kind, P) : Kind < 0 ? ReadCustomEffect(P, P->FirstEnabledVariant()) : nullptr;
    if (E) Pool.push_back(std::move(E));
  }
  // PoolOrder holds positions in Pool and must keep the same length, since PickPoolTransition
  // indexes it with a cursor bounded by the pool's size.
  PoolOrder.resize(Pool.size());
  for (size_t I = 0; I < PoolOrder.size(); ++I) PoolOrder[I] = static_cast<int32_t>(I);
  ShuffleOrder();
}

int32_t TQorSource::GetTransitionTime(int32_t Index) {
  if (SlideCount < 1 || (RepeatMode != rm_Repeat && Index >= SlideCount)) return 0;
  return EffectManager->GetEffectTime(0, Index % SlideCount);
}

void TQorSource::ReadTimings() {
  TotalTime = 0;
  int32_t Previous = 0;
  // Every slide's transition time and section, each found once.
  const std::vector<int32_t> EffectTimes = SlideCount > 0 ? EffectManager->GetEffectTimes(0) : std::vector<int32_t>();
  const auto TransitionTime = [&](int32_t Index) {
    // The index one past the last slide matters here: in a repeating show it wraps to the first
    // slide's transition, otherwise the last slide has no transition out.
    if (RepeatMode != rm_Repeat && Index >= SlideCount) return 0;
    const int32_t I = Index % SlideCount;
    return I < Length(EffectTimes) ? EffectTimes[static_cast<size_t>(I)] : 0;
  };
  TSlideRandomList* Order = SlideCount > 0 ? GetSlideRandomList(Project.Get()) : nullptr;
  for (int32_t I = 0; I < SlideCount; ++I) {
    const int32_t End = IniGetInteger(TimesSection != nullptr ? TimesSection->FindKeyIndexed(u"opt_synchpos", I + 1) : nullptr, 0);
    // FindSlideAt searches the ends by bisection, which needs them in non-decreasing order.
    APP_ASSERT(End >= Previous, SIncorrectTime);
    TSlideTime& T = Timings[static_cast<size_t>(I)];
    T.Start = Previous;
    T.End = End;
    // The transition in cannot outlast the slide: with ends 2000 and 2500, a 1000 ms transition
    // into the second slide is cut to 500.
    T.InDuration = std::min<double>(TransitionTime(I), T.End - T.Start);
    T.OutDuration = TransitionTime(I + 1);
    TotalTime = End;
    Previous = End;
    TIniSection* Section = GetSlideSection(Project.Get(), Order, I);
    T.Name = Section != nullptr ? Section->ReadString(u"slideid", u"") : std::u16string();
    // Without a slide id the name is the picture's file name, minus folder and extension; without
    // a Picture entry, the section's main image stands in.
    if (T.Name.empty()) {
      std::u16string Picture = Section != nullptr ? Section->ReadString(u"Picture", u"") : std::u16string();
      if (Picture.empty()) Picture = GetMainImageName(Section, nullptr);
      T.Name = ChangeFileExt(ExtractFileName(Picture), u"");
    }
  }
}

// Answers the pass number, or -1 for the stretches before the show. With 3 slides, index 7 is
// slide 1 of pass 2, so its start and end move by twice TotalTime while the durations stay as they
// are. RepeatMode is not consulted, so the caller decides whether later passes exist.
int32_t TQorSource::GetSlideTime(int32_t Index, TSlideTime& Record) {
  Record = TSlideTime{};
  if (Index == -1) {
    Record.Start = BeforeShowStart;
    Record.OutDuration = SlideCount > 0 ? Timings[0].InDuration : 0;
    return -1;
  }
  if (Index < -1) {
    Record.Start = FarBeforeShowStart;
    Record.End = BeforeShowStart;
    return -1;
  }
  APP_ASSERT(SlideCount >= 1);
  const int32_t Loop = Index / SlideCount;
  const TSlideTime& T = Timings[static_cast<size_t>(Index % SlideCount)];
  Record.Start = T.Start;
  Record.End = T.End;
  Record.InDuration = T.InDuration;
  Record.OutDuration = T.OutDuration;
  ShiftSlideTimes(Record.Start, Loop * TotalTime);
  ShiftSlideTimes(Record.End, Loop * TotalTime);
  return Loop;
}

int32_t TQorSource::FindSlideAt(double Time) {
  // The negated comparison also turns away a NaN time.
  if (!(Time >= BeforeShowStart) || Time <= 0) return -1;
  APP_ASSERT(SlideCount >= 1);
  if (!(TotalTime > 0)) return -1;  // every slide ends at 0: there is no slide after the start
  // Slides follow each other without gaps and their ends never go back, so the answer is the
  // first slide whose End is at least Time. It is found in the pass Time falls in (or the one
  // next to it, should the division round across a boundary) rather than by walking from the
  // show's start, so that a late time in a long-running show costs no more than an early one.
  const double FirstPass = std::max(0.0, std::floor(Time / TotalTime) - 1);
  // Take ends 1000 and 3000 and Time 4000. The search starts at pass 0, where both ends lie before
  // Time; in pass 1 the ends are 4000 and 6000, so the first slide matches and the answer is index
  // 2. A time exactly on a boundary thus belongs to the slide that ends there.
  for (int32_t Step = 0; Step < 3; ++Step) {
    const double Pass = FirstPass + Step;
    const double Shift = Pass * TotalTime;
    const auto It = std::partition_point(Timings.begin(), Timings.end(),
                                         [&](const TSlideTime& T) { return T.End + Shift < Time; });
    if (It == Timings.end()) continue;
    const double Index = Pass * SlideCount + static_cast<double>(It - Timings.begin());
    // The index is computed as a double so that a very late time is caught here instead of
    // overflowing the cast.
    if (Index > std::numeric_limits<int32_t>::max()) return -1;
    TSlideTime R;
    GetSlideTime(static_cast<int32_t>(Index), R);
    if (R.Start <= Time && Time <= R.End) return static_cast<int32_t>(Index);
  }
  return -1;
}

int32_t TQorSource::SlideIndexOf(int32_t Index) const {
  return Index < 0 || SlideCount < 1 ? -1 : Index % SlideCount;
}

// True means the show does not simply move on when the slide's time is up: the slide pauses or
// loops. LoopTime is non-zero only for a loop.
bool TQorSource::GetSlideEndAction(int32_t Index, double& LoopTime) {
  std::lock_guard Guard(ProjectLock);
  static const std::u16string Actions[] = {u"timer", u"pause", u"loop"};
  LoopTime = 0;
  const int32_t I = SlideIndexOf(Index);
  TIniSection* Section = I >= 0 ? GetSlideSection(Project.Get(), I) : nullptr;
  int32_t Action = IniIndexOfValue(Section != nullptr ? Section->FindKey(u"Pers_EndAction") : nullptr, Actions, true, -1);
  // A slide without a recognised action of its own follows the show's manual setting: 1 is pause,
  // 0 is timer.
  if (Action < 0) Action = IniGetBool(MainSection->FindKey(u"opt_manualshow"), false) ? 1 : 0;
  if (Action == 2) {
    const TSlideTime& T = Timings[static_cast<size_t>(I)];
    LoopTime = T.End - T.Start - T.InDuration;
  }
  return Action != 0;
}

bool TQorSource::GetSlideRunApp(int32_t Index, std::u16string& FileName) {
  std::lock_guard Guard(ProjectLock);
  FileName.clear();
  const int32_t I = SlideIndexOf(Index);
  TIniSection* Section = I >= 0 ? GetSlideSection(Project.Get(), I) : nullptr;
  // Both the switch and a file name are needed; otherwise FileName stays empty and the answer is
  // false.
  if (Section != nullptr && IniGetBool(Section->FindKey(u"Pers_RunApp"), false))
    FileName = Section->ReadString(u"RunAppFN", u"");
  return !FileName.empty();
}

// Picks a pool entry, then one of its variants, and returns a narrowed copy so that the pool entry
// keeps all its options. It changes the cursor, order and parity without locking; ChooseTransition
// calls it with ProjectLock held.
RefPtr<TQorEffect> TQorSource::PickPoolTransition(int32_t Index) {
  const int32_t N = Length(Pool);
  if (N == 0) return nullptr;
  int32_t C;
  if (DeterministicTransitions) {
    C = SlideIndexOf(Index) % N;
    if (C < 0) C = 0;
  } else {
    C = static_cast<int32_t>(PoolCursor % static_cast<uint32_t>(N));
    ++PoolCursor;
    // A new round begins at position 0, and the order is shuffled before that entry is read, so
    // the round uses the new order throughout.
    if (C == 0) ShuffleOrder();
  }
  const TQorEffect& Entry = *Pool[static_cast<size_t>(PoolOrder[static_cast<size_t>(C)])];
  const int32_t Count = std::max(Entry.OptionCount, 1);
  int32_t V;
  if (DeterministicTransitions) {
    V = static_cast<int32_t>((static_cast<uint32_t>(Index) ^ static_cast<uint32_t>(Seed)) % static_cast<uint32_t>(Count));
    // Steers the variant's parity to follow the slide's, so neighbouring slides tend to differ.
    // With Count 4, Index 5, Seed 3 and ParityToggle false, 5 xor 3 is 6 and V is 2; the odd index
    // asks for an odd variant, so V becomes 3. ParityToggle is only read in this mode.
    if ((ParityToggle ^ ((Index & 1) != 0)) != ((V & 1) != 0) && ++V == Count) V = 0;
  } else {
    V = Random(Count);
    // Even variants are wanted while ParityToggle is true, odd ones while it is false. The wrap to
    // 0 can miss that when Count is odd: V = 2 of 3 with an odd one wanted ends at 0. A single
    // variant stays 0.
    if (((V % 2) == 0) != ParityToggle && ++V == Count) V = 0;
    ParityToggle = !ParityToggle;
  }
  return NarrowToVariant(Entry, V);
}

// Answers nil for a slide with no effect entry, a "quick" reference, an effect with no enabled
// option or a zero time; Duration is 0 in these cases. An effect the slide names itself keeps all
// its enabled options, while one from the pool arrives with a single variant.
RefPtr<TQorEffect> TQorSource::ChooseTransition(int32_t Index, double& Duration, double& SmoothLine) {
  std::lock_guard Guard(ProjectLock);
  Duration = 0;
  SmoothLine = 0;
  APP_ASSERT(SlideCount >= 1);
  const int32_t I = SlideIndexOf(Index);
  TEffectProp* P = I >= 0 ? EffectManager->GetGroupEffect(0, I) : nullptr;
  if (P == nullptr) return nullptr;
  const TParams Params(P);
  Duration = Params.Float(u"time", 0);
  SmoothLine = Params.Float(u"smoothline", 0);
  const std::u16string Ref = P->GetReference();
  RefPtr<TQorEffect> E;
  if (Ref == u"default" || Ref == u"defowntime") {
    E = PickPoolTransition(I);
    // "default" takes the show-wide time, whereas "defowntime" keeps the time read from the
    // slide's own parameters; both draw the effect from the pool.
    if (Ref == u"default") Duration = DefaultTransitionTime;
    SmoothLine = E ? E->SmoothLine : 0;
  } else if (Ref != u"quick") {
    // A reference that is not a family name gives kind 0 and is read as a custom effect.
    const int32_t Kind = FamilyKindOf(Ref);
    E = Kind > 0 ? ReadFamilyEffect(Kind, P) : ReadCustomEffect(P, P->FirstEnabledVariant());
  }
  if (!E) {
    Duration = 0;
    return nullptr;
  }
  // The seed becomes the fourth integer, after columns, rows and appearance. In deterministic mode
  // it depends only on the slide and Seed, so the slide gets the same value each time; otherwise
  // it is a random number from 0 to 16777215 (4095 * 4096 + 4095).
  if (E->Kind == qe_Mosaic)
    E->Ints.push_back(DeterministicTransitions ? (I ^ Seed) : Random(4096) * 4096 + Random(4096));
  if (Duration == 0) return nullptr;
  return E;
}

}  // namespace app
