// The expression calculator: expressions to their command listings and values, the built-in
// functions and the stack, and the spline graph functions with and without specialisation.
#include "foundation/kvCalc.h"
#include "foundation/kvCalcSplines.h"
#include "foundation/kvCalcUtils.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/CurveLinearInterpolation.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kxExceptions.h"
#include "foundation/tests/LiveObjectsTest.h"

namespace app {
namespace calc_test {

// A resolver that knows the variable x, whose value the tests set.
double XValue = 0;

// Takes no arguments and reads XValue at each call, so one compiled list can be run again for
// another x without compiling anew.
class TXFunc : public TCalcFunc {
public:
  TXFunc() : TCalcFunc(u"x", 0, false) {}
  void Calc(TCalcStack& Stack) override { Stack.Push(XValue); }
};

struct TResolverHost {
  // The comparison ignores case. Null does not yet refuse a name: pi and Sqrt compile with this
  // resolver too, while Nope ends as error 4.
  RefPtr<TCalcFunc> Resolve(const TByteString& Text, int32_t Start, int32_t Count) {
    if (Text.CompareTextAt(Start, Count, u"x", 1, 1) == 0) return New<TXFunc>();
    return nullptr;
  }
};

class kvCalcTest : public TLiveObjectsTest<Initialize_kvCalcUtils, Finalize_kvCalcUtils> {
protected:
  TResolverHost Host;
  TCalcResolver Resolver = BindMethod<&TResolverHost::Resolve>(&Host);

  // The parser belongs to the caller, who can still look at its commands or at the error after the
  // call. MaxCount takes in the text to its end.
  bool Compile(TExpressionParser& P, std::string_view Expr) {
    P.Text = TByteString::FromString(Expr);
    return CalcCompile(P, 0, MaxCount, Resolver);
  }
  // A sound list leaves exactly one value on a fresh stack; another count would mean that some
  // command popped or pushed too much.
  double Run(const TCalcCmdList& L) {
    TCalcStack S;
    EXPECT_TRUE(L.Execute(S));
    EXPECT_EQ(S.Count, 1);
    return S.Top;
  }
};

TEST_F(kvCalcTest, ListingsAndValues) {
  // In a listing, csub c computes c minus the top and cdiv c computes c divided by the top, so a
  // constant on the left needs no load. Neighbouring constants merge: "1-x+1" becomes csub 2,
  // which for x = 3 gives -1. Calls to x and Rnd stay even when multiplied by 0. Round takes ties
  // to the even number, so 2 + 4 * 10 is 42.
  const struct {
    std::string_view Expr;
    std::string_view Listing;
    double X;
    double Value;
  } Cases[] = {
      {"2*3+x", "call x/0; addc 6", 1, 7},
      {"x*2*3", "call x/0; mulc 6", 2, 12},
      {"1-x", "call x/0; csub 1", 3, -2},
      {"x-1", "call x/0; addc -1", 3, 2},
      {"6/x", "call x/0; cdiv 6", 4, 1.5},
      {"x/4", "call x/0; mulc 0.25", 2, 0.5},
      {"x*1", "call x/0", 5, 5},
      {"0-x", "call x/0; csub 0", 5, -5},
      {"-x", "call x/0; neg", 5, -5},
      {"--x", "call x/0", 5, 5},
      {"-(2*3)", "load -6", 0, -6},
      {"Pow(x, 2)", "call x/0; call Sqr/1", 3, 9},
      {"Max(1, 2)", "load 2", 0, 2},
      {"Rnd*0", "call Rnd/0; mulc 0", 0, 0},
      {"x*x", "call x/0; call x/0; mul", 3, 9},
      {"x/x", "call x/0; call x/0; div", 3, 1},
      {"(x+1)*(x-1)", "call x/0; addc 1; call x/0; addc -1; mul", 3, 8},
      {"-x*2", "call x/0; mulc -2", 3, -6},
      {"2*-x", "call x/0; mulc -2", 3, -6},
      {"x*-1", "call x/0; neg", 3, -3},
      {"-x+5", "call x/0; csub 5", 3, 2},
      {"x+1+2", "call x/0; addc 3", 3, 6},
      {"1-x+1", "call x/0; csub 2", 3, -1},
      {"2/x*3", "call x/0; cdiv 6", 3, 2},
      {"1 - -x", "call x/0; neg; csub 1", 3, 4},
      {"Lerp(0, 10, x)", "load 0; load 10; call x/0; call Lerp/3", 0.25, 2.5},
      {"Lerp(x, 10, 0.5)", "call x/0; load 10; load 0.5; call Lerp/3", 2, 6},
      {"pi*2", "load 6.28318531", 0, 6.283185307179586},
      {"Power(2, -2) + Sqrt(16)", "load 4.25", 0, 4.25},
      {"  1e2 + 2.5E-1 ", "load 100.25", 0, 100.25},
      {"Hypot(3, 4)", "load 5", 0, 5},
      {"Round(2.5) + Round(3.5) * 10", "load 42", 0, 42},
      {"Ceil(-0.5) + Ceil(1.0000001)", "load 2", 0, 2},
      {"Frac(-1.25)", "load -0.25", 0, -0.25},
      {"Trunc(-2.7)", "load -2", 0, -2},
  };
  for (const auto& C : Cases) {
    TExpressionParser P;
    ASSERT_TRUE(Compile(P, C.Expr)) << C.Expr << " error " << P.ErrorCode;
    // The listing shows constants rounded, 6.28318531 for pi*2, so the value is checked on its own
    // to 1e-12.
    EXPECT_EQ(CalcListing(P.Commands), C.Listing) << C.Expr;
    // Can wait until after compiling, because the list holds a call to x and not its value.
    XValue = C.X;
    EXPECT_NEAR(Run(P.Commands), C.Value, 1e-12) << C.Expr;
  }
}

TEST_F(kvCalcTest, Errors) {
  // Code 1 means that something else was expected, and Text names it; 2 is a malformed number, 3 a
  // division by a constant zero, even one folded from "1-1", and 4 an unknown name. Rnd takes no
  // arguments and so no parentheses either: after the name an operator must follow.
  const struct {
    std::string_view Expr;
    int32_t Code;
    std::u16string_view Text;
  } Cases[] = {
      {"x/0", 3, u""},
      {"1/(1-1)", 3, u""},
      {".", 1, u"Expression"},
      {"2x", 1, u"Operator"},
      {"1e+", 2, u""},
      {"Sin(1", 1, u")"},
      {"Sin 1", 1, u"("},
      {"Max(1 2)", 1, u","},
      {"(1", 1, u"Operator or \")\""},
      {"Nope(1)", 4, u""},
      {"Rnd()", 1, u"Operator"},
      {"", 1, u"Expression"},
      {"1 +", 1, u"Expression"},
      {"1 $ 2", 1, u"Operator"},
  };
  for (const auto& C : Cases) {
    TExpressionParser P;
    EXPECT_FALSE(Compile(P, C.Expr)) << C.Expr;
    EXPECT_EQ(P.ErrorCode, C.Code) << C.Expr;
    EXPECT_EQ(P.ErrorText, C.Text) << C.Expr;
    // A failed compile must not leave half a list that could be run.
    EXPECT_EQ(P.Commands.Count, 0) << C.Expr;
  }
  TExpressionParser Deep;
  // Without a limit on depth, recursion this deep could exhaust the thread's stack. Nested
  // function calls are tried separately below, as the limit has to hold for them as well.
  EXPECT_FALSE(Compile(Deep, std::string(100000, '(')));
  EXPECT_EQ(Deep.ErrorText, u"Nesting Too Deep");
  TExpressionParser Calls;
  std::string Nested;
  for (int32_t I = 0; I < 1000; ++I) Nested += "Sin(";
  EXPECT_FALSE(Compile(Calls, Nested));
  EXPECT_EQ(Calls.ErrorText, u"Nesting Too Deep");
}

TEST_F(kvCalcTest, ExecuteEdges) {
  TCalcCmdList Never;
  TCalcStack S;
  // A marker: a list that was never filled succeeds and leaves the stack as it is, whereas a list
  // that was filled and then cleared sets Top to 0.
  S.Top = 5;
  EXPECT_TRUE(Never.Execute(S));
  EXPECT_EQ(S.Top, 5);
  TExpressionParser P;
  ASSERT_TRUE(Compile(P, "x+1"));
  P.Commands.Clear();
  EXPECT_TRUE(P.Commands.Execute(S));
  EXPECT_EQ(S.Top, 0);
  // A compiled list moves into the caller's own object.
  ASSERT_TRUE(Compile(P, "x*3"));
  TCalcCmdList Mine = std::move(P.Commands);
  XValue = 2;
  EXPECT_EQ(Run(Mine), 6);
  EXPECT_EQ(P.Commands.Count, 0);
}

TEST_F(kvCalcTest, FunctionsAndStack) {
  // Pointers are compared, so the three spellings must find one and the same registered object.
  RefPtr<TCalcFunc> A = FindCalcFunc(u"pi"), B = FindCalcFunc(u"PI"), C = FindCalcFunc(u"Pi");
  EXPECT_EQ(A, B);
  EXPECT_EQ(B, C);
  EXPECT_EQ(FindCalcFuncBytes(TByteString::FromString("xSqrtx"), 1, 4)->Name.ToString(), "Sqrt");
  EXPECT_EQ(FindCalcFunc(u"Nothing"), nullptr);
  // 0 to the power 0 is 1, and a negative base works with a whole exponent. With NAN pushed first,
  // Min and Max give the other operand, while the power stays NAN.
  const struct {
    double A, B, Power, Min, Max;
  } Cases[] = {
      {0, 0, 1, 0, 0},  {-8, 3, -512, -8, 3}, {2, -2, 0.25, -2, 2}, {0, 2, 0, 0, 2},
      {NAN, 1, NAN, 1, 1}, {2, 0.5, std::sqrt(2.0), 0.5, 2},
  };
  for (const auto& K : Cases) {
    // NAN equals nothing, itself included, so it needs a check of its own.
    if (std::isnan(K.Power)) {
      EXPECT_TRUE(std::isnan(CalcPower(K.A, K.B)));
    } else {
      EXPECT_NEAR(CalcPower(K.A, K.B), K.Power, 1e-15);
    }
    for (const char16_t* Name : {u"Min", u"Max"}) {
      RefPtr<TCalcFunc> F = FindCalcFunc(Name);
      TCalcStack S;
      S.Push(K.A);
      S.Push(K.B);
      F->Calc(S);
      // The second letter tells the two names apart: 'i' in Min, 'a' in Max.
      EXPECT_EQ(S.Top, Name[1] == u'i' ? K.Min : K.Max) << K.A << " " << K.B;
    }
  }
  // A name registered later hides the built-in.
  RegisterCalcFunc(New<TMathConst>(u"PI", 3));
  EXPECT_EQ(static_cast<TMathConst*>(FindCalcFunc(u"pi").Get())->Value, 3);

  TCalcStack S;
  S.Push(7);
  EXPECT_EQ(S.Pop(), 7);
  EXPECT_EQ(S.Count, 0);
  // Popping the last value leaves it in Top, so Count and not Top tells whether the stack is
  // empty.
  EXPECT_EQ(S.Top, 7);
  for (int32_t I = 1; I <= 20; ++I) S.Push(I);
  EXPECT_EQ(S.Count, 20);
  // The top of the stack is Y and the value below it X, matching a push of X first. One value is
  // too few and asserts, as the last lines show.
  const TFloatPoint P = S.PopPoint();
  EXPECT_EQ(P.X, 19);
  EXPECT_EQ(P.Y, 20);
  EXPECT_EQ(S.Top, 18);
  TCalcStack One;
  One.Push(1);
  EXPECT_THROW(One.PopPoint(), EAssertionFailed);
}

TEST_F(kvCalcTest, SplineGraph) {
  // Has to come before the expressions below are compiled, as they call the function by this name.
  RegisterQSplineGraph(u"QSplineGraph");
  const struct {
    double X, X1, Y1, X2, Y2;
    double Expected;  // NAN: only compare the two forms
  } Cases[] = {
      {0.3, 0, 0, 1, 1, 0.3},        {0.77, 0, 0, 1, 1, 0.77},     {0.5, 0.42, 0, 0.58, 1, 0.5},
      {0, 0.42, 0, 0.58, 1, 0},      {1, 0.42, 0, 0.58, 1, 1},     {0.2, 0.25, 0.1, 0.25, 1, NAN},
      {0.9, 0.25, 0.1, 0.25, 1, NAN}, {0.6, 0.42, 0, 1, 1, NAN},  {0.05, 0.1, 0.9, 0.2, 1, NAN},
  };
  for (const auto& C : Cases) {
    char Buf[200];
    // Seventeen significant digits bring a double back unchanged, so both forms get the same
    // control values.
    std::snprintf(Buf, sizeof Buf, "QSplineGraph(x, %.17g, %.17g, %.17g, %.17g)", C.X1, C.Y1, C.X2, C.Y2);
    TExpressionParser Opt;
    ASSERT_TRUE(Compile(Opt, Buf)) << Buf;
    // Constant control values are absorbed into a specialised function, leaving the call to x and
    // one call with a single argument. The opcode is co_Call plus the number of arguments.
    ASSERT_EQ(Opt.Commands.Count, 2) << Buf;
    EXPECT_EQ(Opt.Commands.Items[1].Op, co_Call + 1);
    // The same curve through the bisection: the control values come from x, so that nothing folds.
    std::snprintf(Buf, sizeof Buf, "QSplineGraph(x, x*0+%.17g, x*0+%.17g, x*0+%.17g, x*0+%.17g)", C.X1, C.Y1,
                  C.X2, C.Y2);
    TExpressionParser Plain;
    ASSERT_TRUE(Compile(Plain, Buf)) << Buf;
    EXPECT_EQ(Plain.Commands.Items[Plain.Commands.Count - 1].Op, co_Call + 5);
    XValue = C.X;
    const double VOpt = Run(Opt.Commands);
    const double VPlain = Run(Plain.Commands);
    // The two forms reach the curve by different approximations, so they agree within a tolerance
    // and not exactly.
    EXPECT_NEAR(VOpt, VPlain, 0.001) << Buf;
    if (!std::isnan(C.Expected)) {
      EXPECT_NEAR(VOpt, C.Expected, 0.001) << Buf;
      EXPECT_NEAR(VPlain, C.Expected, 0.001) << Buf;
    }
  }
  TExpressionParser P;
  ASSERT_TRUE(Compile(P, "QSplineGraph(x, 0.25, 0.1, 0.25, 1)"));
  // The control values are part of the specialised function's name.
  EXPECT_EQ(P.Commands.Items[1].Func->Name.ToString(), "QSplineGraph-opt(0.25:0.1;0.25:1)");
  // Every piece of the diagonal lies on it, and it is cut into several.
  ASSERT_TRUE(Compile(P, "QSplineGraph(x, 0, 0, 1, 1)"));
  auto* Opt = static_cast<TQSplineGraph_opt*>(P.Commands.Items[1].Func);
  EXPECT_GT(Opt->Curve->PieceCount(), 1);
  for (int32_t I = 0; I < Opt->Curve->PieceCount(); ++I) {
    auto* K = static_cast<TKusochek*>(Opt->Curve->Pieces->Get(I));
    EXPECT_NEAR(K->Y0, K->X0, 1e-6);
    EXPECT_NEAR(K->Slope, 1, 1e-3);
  }
  // Outside [0, 1] the end pieces go on as straight lines; the cursor follows increasing x.
  XValue = -0.5;
  EXPECT_NEAR(Run(P.Commands), -0.5, 1e-3);
  XValue = 1.5;
  EXPECT_NEAR(Run(P.Commands), 1.5, 1e-3);
  // The runs above have moved the cursor, so the sweep puts it back to the first piece. Over 101
  // rising samples it may stay or advance but not go back, and it must end on the last piece.
  Opt->Curve->Cursor = 0;
  int32_t Last = 0;
  for (int32_t I = 0; I <= 100; ++I) {
    Opt->Curve->ValueAt(I / 100.0);
    EXPECT_GE(Opt->Curve->Cursor, Last);
    Last = Opt->Curve->Cursor;
  }
  EXPECT_EQ(Last, Opt->Curve->PieceCount() - 1);
  // Between two neighbouring pieces the cursor moves by one.
  auto* Second = static_cast<TKusochek*>(Opt->Curve->Pieces->Get(1));
  Opt->Curve->Cursor = 0;
  // The middle of the second piece is clear of both borders, so rounding can't put the value into
  // a neighbour.
  Opt->Curve->ValueAt((Second->X0 + Second->X1) / 2);
  EXPECT_EQ(Opt->Curve->Cursor, 1);
}

TEST_F(kvCalcTest, ExtremeControlValuesAreBounded) {
  RefPtr<TCubicBezier> C = New<TCubicBezier>();
  C->P0 = {0, 0};
  // Control points this far apart keep the pieces from getting flat enough for the tolerance, so
  // the limits on pieces and depth must end the cutting.
  C->P1 = {1e30f, -1e30f};
  C->P2 = {-1e30f, 1e30f};
  C->P3 = {1, 1};
  C->Separate(0, 1, 1e-6);
  EXPECT_GE(C->PieceCount(), 1);
  EXPECT_LE(C->PieceCount(), MaxCurvePieces + MaxSubdivideDepth);
  (void)FindY(C, 0, 1, 0.5, 1e-6);
  // Comparisons with NAN are false, so a tolerance test can't be relied on to stop here. The
  // results don't matter, only that the calls return and leave at least one piece.
  C->P1 = {NAN, INFINITY};
  C->Separate(0, 1, 1e-6);
  EXPECT_GE(C->PieceCount(), 1);
  (void)C->ValueAt(0.5);
  (void)FindY(C, 0, 1, 0.5, 1e-6);
}

TEST_F(kvCalcTest, CubicBezierValue) {
  EXPECT_EQ(CubicBezierValue(0, 0, 1, 1, 0), 0);
  EXPECT_EQ(CubicBezierValue(0, 0, 1, 1, 1), 1);
  EXPECT_EQ(CubicBezierValue(0, 0, 1, 1, 0.5), 0.5);
  // The weights at 0.25 are 27/64, 27/64, 9/64 and 1/64, which with 1, 2, 3 and 5 sum to 113/64.
  EXPECT_NEAR(CubicBezierValue(1, 2, 3, 5, 0.25), 27.0 / 64 + 3 * 9.0 / 64 * 2 + 3 * 3.0 / 64 * 3 + 5.0 / 64, 1e-15);
}

}  // namespace calc_test
}  // namespace app
