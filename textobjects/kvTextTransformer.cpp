/*
 * Spreads the time range of a text over its glyphs and keeps one draw record per glyph up to date.
 * The constructor reads the in and out phases, AddGlyph collects the glyphs, and SetRange then
 * passes each phase's window through its enabled rules, from lines to words to glyphs, until the
 * glyphs have windows of their own. SetTime turns a time into progress per glyph and lets an
 * animator fill the record. Glyphs added after SetRange have no window until scheduling runs
 * again.
 */
#include "textobjects/kvTextTransformer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/kvJSONParser.h"
#include "foundation/kxExceptions.h"

namespace app {

namespace {

// Shortest step, in the unit of the time range; it keeps a group time of 0 from giving steps of
// zero length.
constexpr double MinStep = 1e-6;
// Groups a level may name; more would only be allocated, never told apart in any show.
constexpr int32_t MaxGroupCount = 1024;

std::u16string KeyText(TJSONItem* Node, const char16_t* Key) { return JSONAsString(JSONFindPath(Node, Key)); }
int32_t KeyInt(TJSONItem* Node, const char16_t* Key, int32_t Default) {
  return JSONAsInteger(JSONFindPath(Node, Key), Default);
}
double KeyFloat(TJSONItem* Node, const char16_t* Key, double Default) {
  return JSONAsFloat(JSONFindPath(Node, Key), Default);
}

uint8_t ReverseDir(uint8_t Dir) {
  switch (Dir) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 3;
    case 3: return 2;
    default: return Dir;
  }
}

void ScaleDuration(TJSONItem* Root, const char16_t* Path, double Factor) {
  TJSONItem* Dur = JSONFindPath(Root, Path);
  if (!Dur) return;
  const double D = Dur->AsFloat(0);
  if (D > 0) Root->PutPath(Path, NewJSONFloat(D * Factor, 6));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Step helpers

int32_t AnimateStepCount(int32_t N, int32_t Dir) {
  // Orders 2 and 3 move units in pairs around the centre, so 5 units need 3 steps and 4 need 2.
  // Any order above 3 moves all units in one step.
  switch (Dir) {
    case 0:
    case 1: return N;
    case 2:
    case 3: return (N + 1) / 2;
    default: return N < 2 ? N : 1;
  }
}

int32_t AnimateStepRank(int32_t I, int32_t N, int32_t Dir) {
  switch (Dir) {
    case 0: return I;
    case 1: return N - I - 1;
    case 2:
    case 3: {
      int32_t R;
      if (N % 2 != 0) {
        R = std::abs(I - N / 2);
      } else {
        const int32_t D = I - N / 2;
        R = D < 0 ? -D - 1 : D;
      }
      return Dir == 2 ? R : (N + 1) / 2 - R - 1;
    }
    default: return 0;
  }
}

// With a window of 0.4 and 4 steps, a Time of 1 gives 0.1 each, end to end, and 2 gives 0.2, so
// that neighbours overlap. Apart from the floor of MinStep, no step is longer than the window.
double AnimateStepLength(double Window, int32_t Steps, double Time) {
  if (Steps <= 0) return MinStep;
  const double B = Time / Steps;
  const double L = B > 1 ? Window : B * Window;
  return L < MinStep ? MinStep : L;
}

// Spaces the step centres evenly, so that step 0 starts at A and the last step ends at B. From 0
// to 1 with 4 steps of 0.4, the centres run from 0.2 to 0.8 and step 1 gets 0.2 to 0.6. A single
// step takes the whole window whatever Length is.
void AnimateStepWindow(int32_t Step, int32_t Steps, double Length, double A, double B, double& WA, double& WB) {
  if (Steps < 2) {
    WA = A;
    WB = B;
    return;
  }
  const double First = A + Length / 2, Last = B - Length / 2;
  const double Centre = First + Step * (Last - First) / (Steps - 1);
  WA = Centre - Length / 2;
  WB = Centre + Length / 2;
}

TFloatPoint GetBitmapFloatSize(TBitmap* Bitmap) {
  if (!Bitmap) return {0, 0};
  return {float(Bitmap->Width), float(Bitmap->Height)};
}

// ---------------------------------------------------------------------------------------------
// TGlyphRangeList

TIndexRange TGlyphRangeList::Get(int32_t Index) const {
  if (Index < 0 || Index >= Count) return {};
  return Items[size_t(Index)];
}

void TGlyphRangeList::Extend(int32_t Index, int32_t Glyph) {
  APP_ASSERT(Index >= 0, u"Negative glyph range index");
  if (Index >= Length(Items)) Items.resize(size_t(std::max(4, Index * 2)));
  if (Index >= Count) Count = Index + 1;
  ExtendRange(Items[size_t(Index)], Glyph);
}

// ---------------------------------------------------------------------------------------------
// TAnimateRule

void TAnimateRule::Dispatch(const TIndexRange& Run, double A, double B, int32_t Phase) {
  APP_ASSERT(Owner != nullptr, u"Animate rule without owner");
  const double W = B - A;
  if (SplitLevel == Level) {
    const TIndexRange U = Owner->UnitsOf(Run, Level);
    const int32_t N = U.Count;
    if (N <= 0) return;
    const int32_t C = std::min(GroupCount, N);
    // Size of the largest group, used for all groups so that they keep pace: 7 units in 3 groups
    // give 3 places, where group 0 has units 0, 3, 6 and group 1 has 1, 4 and an unused place.
    const int32_t P = (N - 1) / C + 1;
    for (int32_t K = 0; K < C; ++K) {
      const TAnimateOrderParams& G = Groups[size_t(K)];
      const int32_t S = AnimateStepCount(P, G.Dir);
      const double D = AnimateStepLength(W, S, G.Time);
      for (int32_t I = 0; K + I * C < N; ++I) {
        double WA, WB;
        AnimateStepWindow(AnimateStepRank(I, P, G.Dir), S, D, A, B, WA, WB);
        // The unit's window becomes the full window of the next finer rule, or of the unit's
        // glyphs when Next is null.
        Owner->DispatchTo(Next, Owner->GlyphRunOf(U.Start + K + I * C, Level), WA, WB, Phase);
      }
    }
    return;
  }
  const TIndexRange SU = Owner->UnitsOf(Run, SplitLevel);
  const int32_t N = SU.Count;
  if (N <= 0) return;
  const int32_t C = std::min(GroupCount, N);
  for (int32_t J = 0; J < N; ++J) {
    // Comes to the unit's index in the whole text modulo GroupCount, so its group does not depend
    // on where Run starts: with 3 groups, unit 4 gets group 1 either way.
    const TAnimateOrderParams& G = Groups[size_t((SU.Start + J % C) % GroupCount)];
    TIndexRange Part = Owner->GlyphRunOf(SU.Start + J, SplitLevel);
    // A split unit can reach beyond Run, such as the line around a single word; uncut, the rest of
    // that line would be given this word's window.
    IntersectRange(Part, Run);
    const TIndexRange U = Owner->UnitsOf(Part, Level);
    const int32_t S = AnimateStepCount(U.Count, G.Dir);
    const double D = AnimateStepLength(W, S, G.Time);
    for (int32_t I = 0; I < U.Count; ++I) {
      double WA, WB;
      AnimateStepWindow(AnimateStepRank(I, U.Count, G.Dir), S, D, A, B, WA, WB);
      Owner->DispatchTo(Next, Owner->GlyphRunOf(U.Start + I, Level), WA, WB, Phase);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TAnimatePhase

void TAnimatePhase::Clear() {
  Active = false;
  PresetIndex = -1;
  Duration = 0;
  Rules.clear();
  Dispatcher = nullptr;
  Animator.Reset();
}

// ---------------------------------------------------------------------------------------------
// TTextTransformer

TTextTransformer::TTextTransformer(RefPtr<TJSONItem> ARoot) : Root(std::move(ARoot)) {
  if (!Root) Root = ParseJSON(std::u16string_view(BuiltInTextAnimation));
  Mode = KeyInt(Root.Get(), u"mod", 0);
  // The in phase has to come first, because the out phase may depend on its Active flag.
  for (int32_t P = ap_In; P <= ap_Out; ++P) ReadPhase(P);
}

void TTextTransformer::Dispose() {
  Glyphs.clear();
  DrawParams.clear();
  LineRanges = {};
  WordRanges = {};
  for (TAnimatePhase& P : Phases) P.Clear();
  Root.Reset();
  inherited::Dispose();
}

void TTextTransformer::ReadPhase(int32_t P) {
  APP_ASSERT(P == ap_In || P == ap_Out, u"Invalid animation phase");
  TAnimatePhase& Ph = Phases[size_t(P)];
  Ph.Clear();
  Ph.Phase = P;
  bool Active = (uint32_t(Mode) & (1u << P)) != 0;
  TJSONItem* Node = JSONFindPath(Root.Get(), P == ap_In ? u"in" : u"out");
  bool Reverse = false, Mirror = false;
  if (P == ap_Out) {
    const std::u16string Style = KeyText(Node, u"effstl");
    // Both styles reuse the in phase's settings for the way out: ".rev" reverses the order of the
    // units and ".eq" mirrors the movement. Either also needs the in phase to be active.
    if (Style == u".rev" || Style == u".eq") {
      Reverse = Style == u".rev";
      Mirror = Style == u".eq";
      Node = JSONFindPath(Root.Get(), u"in");
      Active = Active && Phases[ap_In].Active;
    } else {
      Mirror = KeyInt(Node, u"glrev", 0) == 0;
    }
  }
  // The description gives per cent of the time range, so 30 becomes 0.3.
  Ph.Duration = KeyFloat(Node, u"dur", 0) / 100;
  if (!Active || !(Ph.Duration > 0)) {
    Ph.Duration = 0;
    return;
  }
  Ph.Active = true;

  // A known preset name wins over a "ga" description. With neither, the phase has no animator of
  // its own, which AnimatorOf and UpdateGlyph allow for.
  RefPtr<TJSONItem> Preset = FindGlyphPreset(KeyText(Node, u"glstl"), Mirror, Ph.PresetIndex);
  if (Preset) {
    Ph.Animator = New<TGlyphAnimator>(Preset.Get());
  } else if (TJSONItem* GA = JSONFindPath(Node, u"ga")) {
    Ph.Animator = New<TGlyphAnimator>(GA);
  }
  if (Ph.Animator) {
    Ph.Animator->Phase = P;
    Ph.Animator->Mirror = Mirror;
  }

  const int32_t Ord = KeyInt(Node, u"ord", 0);
  static constexpr const char16_t* LevelKeys[] = {u"gl", u"wd", u"ln"};
  for (int32_t L = al_Glyphs; L <= al_Lines; ++L) {
    RefPtr<TAnimateRule> R = New<TAnimateRule>();
    R->Owner = this;
    R->Level = L;
    // The bits of "ord" switch on glyphs, words and lines, so 5 steps through the lines and then
    // the glyphs of each. With no rule enabled, all glyphs share the phase's full window.
    R->Enabled = Ord >= 0 && Ord < 8 && (uint32_t(Ord) & (1u << L)) != 0;
    R->Node = JSONFindPath(Node, LevelKeys[L]);
    // At least one group, so that every unit has one; more than the cap are never told apart.
    R->GroupCount = std::clamp(KeyInt(R->Node, u"gcnt", 1), 1, MaxGroupCount);
    R->SplitLevel = R->GroupCount < 2 ? L : std::max(std::clamp(KeyInt(R->Node, u"split", 0), 0, 2), L);
    R->Groups.resize(size_t(R->GroupCount));
    for (int32_t K = 0; K < R->GroupCount; ++K) {
      TJSONItem* G = JSONFindPath(R->Node, u"g" + IntToStr(K + 1));
      const int32_t Dir = KeyInt(G, u"dir", 0);
      uint8_t D = Dir < 0 || Dir > 4 ? 4 : uint8_t(Dir);
      if (Reverse) D = ReverseDir(D);
      R->Groups[size_t(K)] = {D, float(KeyFloat(G, u"time", 0) / 100)};
    }
    if (R->Enabled) {
      // The loop goes from glyphs to lines, so the coarsest enabled rule ends up at the head and
      // dispatches first. These links do not own; Rules keeps the objects alive.
      R->Next = Ph.Dispatcher;
      Ph.Dispatcher = R.Get();
    }
    Ph.Rules.push_back(std::move(R));
  }
}

// Glyphs must come in text order with line and word indexes that do not fall, since UnitsOf reads
// a run's units off its first and last glyph.
TGlyphTransform* TTextTransformer::AddGlyph(const TFloatPoint& Size, const TPoint& Pos, int32_t LineIndex,
                                            int32_t WordIndex) {
  RefPtr<TGlyphTransform> G = New<TGlyphTransform>();
  G->Owner = this;
  G->Index = Length(Glyphs);
  G->Size = Size;
  G->Pos = Pos;
  G->LineIndex = LineIndex;
  G->WordIndex = WordIndex;
  G->LineGlyph = LineRanges.Get(LineIndex).Count;
  G->WordGlyph = WordRanges.Get(WordIndex).Count;
  LineRanges.Extend(LineIndex, G->Index);
  WordRanges.Extend(WordIndex, G->Index);
  if (Glyphs.size() == Glyphs.capacity()) {
    const size_t Cap = Glyphs.empty() ? 16 : Glyphs.size() * 2;
    Glyphs.reserve(Cap);
    // DrawParams runs parallel to Glyphs by index. Growing it moves the records, so pointers from
    // GetGlyphTransformPos may not survive a later AddGlyph.
    DrawParams.reserve(Cap);
  }
  TGlyphDrawParams D;
  ResetGlyphDrawParams(D, 0, Pos);
  DrawParams.push_back(D);
  Glyphs.push_back(G);
  return G.Get();
}

TGlyphTransform* TTextTransformer::GetGlyph(int32_t Index) const {
  return Index >= 0 && Index < Length(Glyphs) ? Glyphs[size_t(Index)].Get() : nullptr;
}

const TGlyphDrawParams* TTextTransformer::GetGlyphTransformPos(int32_t Index) const {
  return Index >= 0 && Index < Length(DrawParams) ? &DrawParams[size_t(Index)] : nullptr;
}

TIndexRange TTextTransformer::UnitsOf(const TIndexRange& Run, int32_t Level) const {
  if (Run.Count <= 0 || Run.Start < 0 || RangeLast(Run) >= Length(Glyphs)) return {};
  if (Level == al_Glyphs) return Run;
  const TGlyphTransform* First = Glyphs[size_t(Run.Start)].Get();
  const TGlyphTransform* Last = Glyphs[size_t(RangeLast(Run))].Get();
  TIndexRange U;
  if (Level == al_Words) SetRangeBounds(U, First->WordIndex, Last->WordIndex);
  else SetRangeBounds(U, First->LineIndex, Last->LineIndex);
  if (U.Count < 0) U.Count = 0;
  return U;
}

TIndexRange TTextTransformer::GlyphRunOf(int32_t Unit, int32_t Level) const {
  if (Level == al_Glyphs) return {Unit, 1};
  return Level == al_Words ? WordRanges.Get(Unit) : LineRanges.Get(Unit);
}

void TTextTransformer::DispatchTo(TAnimateRule* Dispatcher, const TIndexRange& Run, double A, double B,
                                  int32_t Phase) {
  if (Dispatcher) {
    Dispatcher->Dispatch(Run, A, B, Phase);
    return;
  }
  for (int32_t I = std::max(Run.Start, 0); I <= RangeLast(Run) && I < Length(Glyphs); ++I)
    SetGlyphWindow(Glyphs[size_t(I)].Get(), Phase, A, B);
}

void TTextTransformer::SetGlyphWindow(TGlyphTransform* G, int32_t Phase, double A, double B) {
  APP_ASSERT(Phase == ap_In || Phase == ap_Out, u"Invalid animation phase");
  TGlyphWindow& W = G->Windows[size_t(Phase)];
  W.Start = A;
  W.End = B;
  W.InvLength = W.IsEmpty() ? 0 : 1 / (B - A);
  // -1 lies outside the 0 to 1 that UpdateGlyph computes, so the first time set counts as a
  // change. An empty window gets the progress that leaves the decision to the other phase: in
  // finished, or out not begun.
  G->Progress[size_t(Phase)] = !W.IsEmpty() ? -1 : (Phase == ap_In ? 1.0 : 0.0);
  ResetGlyphDrawParams(DrawParams[size_t(G->Index)], 0, G->Pos);
}

void TTextTransformer::Schedule() {
  if (Glyphs.empty()) return;
  const TIndexRange All{0, Length(Glyphs)};
  const double Span = EndTime - StartTime;
  for (int32_t P = ap_In; P <= ap_Out; ++P) {
    // Without this, windows of an earlier schedule would linger in a phase that is now inactive.
    for (const RefPtr<TGlyphTransform>& G : Glyphs) SetGlyphWindow(G.Get(), P, 0, 0);
    const TAnimatePhase& Ph = Phases[size_t(P)];
    if (!Ph.Active || !(Ph.Duration > 0)) continue;
    // For a range of 10 to 20 and a duration of 0.3, in runs from 10 to 13 and out from 17 to 20.
    if (P == ap_In) DispatchTo(Ph.Dispatcher, All, StartTime, StartTime + Span * Ph.Duration, P);
    else DispatchTo(Ph.Dispatcher, All, EndTime - Span * Ph.Duration, EndTime, P);
  }
  // A glyph that no phase animates stays at rest, shown.
  for (const RefPtr<TGlyphTransform>& G : Glyphs)
    if (G->Windows[ap_In].IsEmpty() && G->Windows[ap_Out].IsEmpty())
      ResetGlyphDrawParams(DrawParams[size_t(G->Index)], 1, G->Pos);
  // The next time set computes every glyph afresh, whatever it is.
  CurrentTime = std::numeric_limits<double>::quiet_NaN();
}

void TTextTransformer::SetRange(double Start, double End) {
  StartTime = Start;
  EndTime = End;
  InvLength = End > Start ? 1 / (End - Start) : 0;
  Schedule();
}

bool TTextTransformer::InTimeRange(float T) const { return StartTime <= T && T <= EndTime; }

void TTextTransformer::SetTime(float T) {
  double C = T;
  if (C < StartTime) C = StartTime;
  if (C > EndTime) C = EndTime;
  // Compared after clamping, so repeated times beyond the same end cost no update.
  if (C == CurrentTime) return;
  CurrentTime = C;
  for (const RefPtr<TGlyphTransform>& G : Glyphs) UpdateGlyph(G.Get(), C);
}

// The separate flag lets a null result be remembered too. An out phase without an animator borrows
// the in phase's, along with its Mirror setting.
TGlyphAnimator* TTextTransformer::AnimatorOf(TGlyphTransform* G, int32_t Phase) {
  if (!G->AnimatorFound[size_t(Phase)]) {
    TGlyphAnimator* A = Phases[size_t(Phase)].Animator.Get();
    if (!A && Phase == ap_Out) A = Phases[ap_In].Animator.Get();
    G->Animators[size_t(Phase)] = A;
    G->AnimatorFound[size_t(Phase)] = true;
  }
  return G->Animators[size_t(Phase)];
}

void TTextTransformer::UpdateGlyph(TGlyphTransform* G, double T) {
  bool Changed = false;
  for (int32_t P = ap_In; P <= ap_Out; ++P) {
    const TGlyphWindow& W = G->Windows[size_t(P)];
    if (W.IsEmpty()) continue;
    const double Pr = T <= W.Start ? 0 : (T >= W.End ? 1 : (T - W.Start) * W.InvLength);
    if (Pr != G->Progress[size_t(P)]) {
      G->Progress[size_t(P)] = Pr;
      Changed = true;
    }
  }
  // Glyphs with two empty windows leave here as well, which keeps the resting record that Schedule
  // gave them.
  if (!Changed) return;
  const double In = G->Progress[ap_In], Out = G->Progress[ap_Out];
  double Value = 0;
  int32_t Phase = ap_In;
  // The phase that shows less of the glyph decides, and a tie goes to in: In 0.8 and Out 0.5 give
  // Value 0.5 in the out phase. Since Out enters as 1 - Out, the animation runs backwards as a
  // glyph leaves.
  if (!(In <= 0 || Out >= 1)) {
    Value = std::min(In, 1 - Out);
    if (1 - Out < In) Phase = ap_Out;
  }
  TGlyphDrawParams& D = DrawParams[size_t(G->Index)];
  if (Value <= 0) {
    ResetGlyphDrawParams(D, 0, G->Pos);
  } else if (Value >= 1) {
    ResetGlyphDrawParams(D, 1, G->Pos);
  } else if (TGlyphAnimator* A = AnimatorOf(G, Phase)) {
    // Glyphs share the animator, so its progress must be set again for each one right before its
    // record is filled.
    A->SetProgress(Value);
    A->GetDrawParams(D, G->Pos, G->Size);
  } else {
    ResetGlyphDrawParams(D, float(Value), G->Pos);
  }
}

// ---------------------------------------------------------------------------------------------

RefPtr<TTextTransformer> CreateTextTransformer(const std::u16string& Description, double Factor) {
  RefPtr<TJSONItem> Root = ParseJSON(std::u16string_view(Description));
  // Scaling must precede construction, because the constructor reads the durations. If parsing
  // gives null, Factor has no effect and the built-in description is used.
  if (Root && Factor > 0 && Factor != 1) {
    ScaleDuration(Root.Get(), u"in.dur", Factor);
    ScaleDuration(Root.Get(), u"out.dur", Factor);
  }
  return New<TTextTransformer>(std::move(Root));
}

}  // namespace app
