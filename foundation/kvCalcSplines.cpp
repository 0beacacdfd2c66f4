// The spline graph functions of the calculator; see kvCalcSplines.h.
#include "foundation/kvCalcSplines.h"

#include "foundation/BaseUtils.h"

namespace app {

namespace {
// Evaluates an easing curve y = f(x) whose ends are fixed, so a caller supplies only x and the two
// inner control points. The five-argument function takes those points off the stack and solves the
// curve on each call. When the points are constants, Specialize flattens a curve of its own once
// and returns a one-argument function that only looks x up.
RefPtr<TCubicBezier> NewUnitBezier() {
  RefPtr<TCubicBezier> C = New<TCubicBezier>();
  C->P0 = TFloatPoint{0, 0};
  C->P3 = TFloatPoint{1, 1};
  return C;
}
}  // namespace

TQSplineGraph::TQSplineGraph(std::u16string_view AName) : TMathFunc(AName, 5, true) {}

void TQSplineGraph::Calc(TCalcStack& Stack) {
  if (!Curve) Curve = NewUnitBezier();
  // The arguments were pushed as x, x1, y1, x2, y2, so the second point comes off first and x is
  // left in Top, where the result replaces it.
  Curve->P2 = Stack.PopPoint();
  Curve->P1 = Stack.PopPoint();
  Stack.Top = FindY(Curve, 0, 1, Stack.Top, 1e-6);
}

bool TQSplineGraph::Specialize(TCalcStack& Stack, RefPtr<TCalcFunc>& Func) {
  Func = nullptr;
  if (Stack.Count < 4) return false;
  RefPtr<TCubicBezier> C = NewUnitBezier();
  C->P2 = Stack.PopPoint();
  C->P1 = Stack.PopPoint();
  C->Separate(0, 1, 1e-6);
  const std::u16string Name = u"QSplineGraph-opt(" + FloatToTrimmedStr(C->P1.X, 5) + u":" +
                              FloatToTrimmedStr(C->P1.Y, 5) + u";" + FloatToTrimmedStr(C->P2.X, 5) + u":" +
                              FloatToTrimmedStr(C->P2.Y, 5) + u")";
  Func = New<TQSplineGraph_opt>(Name, std::move(C));
  return true;
}

void TQSplineGraph::Dispose() {
  Curve.Reset();
  inherited::Dispose();
}

TQSplineGraph_opt::TQSplineGraph_opt(std::u16string_view AName, RefPtr<TCurveSeparator> ACurve)
    : TCalcFunc(AName, 1, true), Curve(std::move(ACurve)) {}

void TQSplineGraph_opt::Calc(TCalcStack& Stack) { Stack.Top = Curve ? Curve->ValueAt(Stack.Top) : Stack.Top; }

void TQSplineGraph_opt::Dispose() {
  Curve.Reset();
  inherited::Dispose();
}

void RegisterQSplineGraph(std::u16string_view Name) { RegisterCalcFunc(New<TQSplineGraph>(Name)); }

}  // namespace app
