/*
 * Keeps one transition's settings in a copyable record, makes the drawing filter for them through
 * CreateTransitionFilter, and computes when a slide's transitions end.
 */
#include "transitions/kvQorTypes2.h"

#include "transitions/Dev3DEffects2.h"

namespace app {

TQorEffect::TQorEffect(int32_t AKind) : Kind(AKind) {}

void TQorEffect::SetSmoothLine(double Value) { SmoothLine = Value < 0.1 ? 0.001 : Value; }

RefPtr<TQorEffect> TQorEffect::Clone() const {
  RefPtr<TQorEffect> E = New<TQorEffect>(Kind);
  E->SmoothLine = SmoothLine;
  E->OptionCount = OptionCount;
  E->Ints = Ints;
  E->Floats = Floats;
  E->Flags = Flags;
  E->CustomName = CustomName;
  // Both effects now share one section, so a change made to it through either shows in both.
  E->CustomSlide = CustomSlide;
  return E;
}

void TQorEffect::Dispose() {
  CustomSlide.Reset();
  inherited::Dispose();
}

RefPtr<TDrawFilter> TQorFilter::CreateFilter(const TRect& Rect, TDrawItem* SlideB) {
  return CreateTransitionFilter(Rect, Effect, Duration, SmoothLine, SlideB);
}

void TQorFilter::Dispose() {
  Effect.Reset();
  inherited::Dispose();
}

void ShiftSlideTimes(double& Time, double Offset) { Time += Offset; }

// The outgoing transition begins at End, so 5000 with a length of 800 gives 5800.
double SlideTimesOutEnd(const TSlideTime& Record) { return Record.End + Record.OutDuration; }

double SlideTimesInEnd(const TSlideTime& Record) { return Record.Start + Record.InDuration; }

}  // namespace app
