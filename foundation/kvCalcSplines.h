// Easing curves for the calculator: QSplineGraph(x, x1, y1, x2, y2) is the cubic Bézier from
// (0, 0) to (1, 1) with the two inner control points, read as y = f(x). With constant control
// values the compiler replaces it by a one-argument function over pre-flattened pieces.
#pragma once

#include <string_view>

#include "foundation/CurveLinearInterpolation.h"
#include "foundation/kvCalcUtils.h"

namespace app {

class TQSplineGraph : public TMathFunc {
  using inherited = TMathFunc;

public:
  RefPtr<TCubicBezier> Curve;  // made on first use

  explicit TQSplineGraph(std::u16string_view AName);
  void Calc(TCalcStack& Stack) override;
  bool Specialize(TCalcStack& Stack, RefPtr<TCalcFunc>& Func) override;

protected:
  void Dispose() override;
};

class TQSplineGraph_opt : public TCalcFunc {
  using inherited = TCalcFunc;

public:
  RefPtr<TCurveSeparator> Curve;

  TQSplineGraph_opt(std::u16string_view AName, RefPtr<TCurveSeparator> ACurve);
  void Calc(TCalcStack& Stack) override;

protected:
  void Dispose() override;
};

void RegisterQSplineGraph(std::u16string_view Name);

}  // namespace app
