// Expressions from outside (a show's computed values): any text compiles or is refused with an
// error code, and what compiles runs to exactly one value for every value of its variable.
#include <cmath>
#include <limits>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvCalc.h"
#include "foundation/kvCalcUtils.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

double XValue = 0;

// The variable x, as a show's expressions have it.
class TXFunc : public TCalcFunc {
public:
  TXFunc() : TCalcFunc(u"x", 0, false) {}
  void Calc(TCalcStack& Stack) override { Stack.Push(XValue); }
};

struct TResolverHost {
  RefPtr<TCalcFunc> Resolve(const TByteString& Text, int32_t Start, int32_t Count) {
    if (Text.CompareTextAt(Start, Count, u"x", 1, 1) == 0) return New<TXFunc>();
    return nullptr;
  }
};

TResolverHost Host;

}  // namespace

void SetUp() { Initialize_foundation(); }

std::vector<TSeed> Seeds() {
  return {
      {"arith", BytesOf("2*3+x - (x/4) ^ 2")},
      {"functions", BytesOf("Lerp(x, 10, 0.5) + Power(2, -2) + Sqrt(16) + Hypot(3, 4) + Max(1, x)")},
      {"rounding", BytesOf("Round(2.5) + Round(3.5) * 10 + Ceil(-0.5) + Frac(-1.25) + Trunc(-2.7)")},
      {"numbers", BytesOf("  1e2 + 2.5E-1 - .5 + pi*2 ")},
      {"nested", BytesOf("Sin(Cos((x+1)*(x-1)))/(1-x)")},
  };
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  TExpressionParser P;
  P.Text = TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data), Size));
  if (!CalcCompile(P, 0, MaxCount, BindMethod<&TResolverHost::Resolve>(&Host))) {
    Check(P.ErrorCode != 0, "a refused expression has no error code");
    return;
  }
  (void)CalcListing(P.Commands);
  for (const double X : {0.0, 1.5, -1e300, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
    XValue = X;
    TCalcStack Stack;
    if (P.Commands.Execute(Stack)) Check(Stack.Count == 1, "a compiled expression left other than one value");
  }
}

}  // namespace app::fuzz
