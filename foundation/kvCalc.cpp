// Expression compiler and evaluator; see kvCalc.h.
#include "foundation/kvCalc.h"

#include <cmath>

#include "foundation/kxExceptions.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// TCalcCmdList

TCalcCmdList& TCalcCmdList::operator=(TCalcCmdList&& O) {
  if (this != &O) {
    Clear();
    Items = std::move(O.Items);
    // Setting O.Count to 0 leaves the function references with this list alone, so O's destructor
    // does not release them a second time.
    Count = std::exchange(O.Count, 0);
  }
  return *this;
}

TCalcCmdList::~TCalcCmdList() {
  // An exception leaving a destructor would end the program, hence the non-throwing release here
  // in place of the one Clear uses.
  for (int32_t I = 0; I < Count; ++I) ReleaseNoThrow(Items[static_cast<size_t>(I)].Func);
}

void TCalcCmdList::Clear() {
  for (int32_t I = 0; I < Count; ++I) {
    TCalcCmd& C = Items[static_cast<size_t>(I)];
    // The pointer is cleared before the release, so the entry never holds a released function.
    // Items keeps its size for the next compile.
    Release(std::exchange(C.Func, nullptr));
  }
  Count = 0;
}

// The list takes over the caller's reference to Func without adding one, and Clear, Remove or the
// destructor gives it up. Growing moves Items, so references to earlier commands must not be used
// after this call.
void TCalcCmdList::AddCmd(int32_t Op, double Value, TCalcFunc* Func) {
  if (Count == Length(Items)) Items.resize(Items.empty() ? 16 : Items.size() * 2);
  APP_ASSERT(Count < Length(Items));
  TCalcCmd& C = Items[static_cast<size_t>(Count++)];
  C.Op = Op;
  C.Value = Value;
  C.Func = Func;
  APP_ASSERT((Op < co_Call && Op >= 0) || Func != nullptr);
}

void TCalcCmdList::Remove(int32_t Index) {
  APP_ASSERT(Index >= 0 && Index < Count);
  Release(Items[static_cast<size_t>(Index)].Func);
  for (int32_t I = Index; I < Count - 1; ++I) Items[static_cast<size_t>(I)] = Items[static_cast<size_t>(I + 1)];
  --Count;
  // After the shift the last entry still holds a copy of its neighbour's Func; resetting it leaves
  // one owner for each reference.
  Items[static_cast<size_t>(Count)] = TCalcCmd();
}

namespace {
int32_t OperandCount(const TCalcCmd& C) {
  switch (C.Op) {
    case co_Load: return 0;
    case co_Neg: case co_AddC: case co_MulC: case co_CSub: case co_CDiv: return 1;
    case co_Add: case co_Sub: case co_Mul: case co_Div: return 2;
    // A call's operator is co_Call plus its number of arguments, so co_Call + 2 takes two
    // operands.
    default: return C.Op >= co_Call ? C.Op - co_Call : (C.Func ? C.Func->ArgCount : 0);
  }
}
}  // namespace

// Walks back from End until one complete value is accounted for: each command supplies one value
// and asks for its operands. For "call a/0; call b/0; call c/0; mul" with End 4, Need goes 2, 1, 0
// and the result is 1, where the right-hand product starts.
int32_t TCalcCmdList::CodeStart(int32_t End) const {
  int32_t Need = 1;
  int32_t I = End;
  while (Need > 0 && I > 0) {
    --I;
    Need += OperandCount(Items[static_cast<size_t>(I)]) - 1;
  }
  return I;
}

bool TCalcCmdList::Execute(TCalcStack& S) const {
  if (Items.empty()) return true;
  if (S.Count <= 0) S.Top = 0;
  for (int32_t I = 0; I < Count; ++I) {
    const TCalcCmd& C = Items[static_cast<size_t>(I)];
    switch (C.Op) {
      case co_Load: S.Push(C.Value); break;
      case co_Neg: S.Top = -S.Top; break;
      case co_Add: { const double B = S.Pop(); S.Top = S.Top + B; break; }
      // The right operand was pushed last and so comes off first: 7, 3, sub gives 4.
      case co_Sub: { const double B = S.Pop(); S.Top = S.Top - B; break; }
      case co_Mul: { const double B = S.Pop(); S.Top = S.Top * B; break; }
      case co_Div: { const double B = S.Pop(); S.Top = S.Top / B; break; }
      case co_AddC: S.Top = S.Top + C.Value; break;
      case co_MulC: S.Top = S.Top * C.Value; break;
      case co_CSub: S.Top = C.Value - S.Top; break;
      case co_CDiv: S.Top = C.Value / S.Top; break;
      // CodeStart counts a call as taking its arguments and leaving one value, so Calc has to do
      // the same to the stack.
      default: C.Func->Calc(S); break;
    }
  }
  return true;
}

std::string CalcListing(const TCalcCmdList& Commands) {
  // The table is indexed by Op, so its order must match the values of the co_ constants. Only load
  // and the operators from co_AddC on carry a constant to print.
  static const char* const Names[] = {"load", "neg", "add", "sub", "mul", "div", "addc", "mulc", "csub", "cdiv"};
  std::string R;
  for (int32_t I = 0; I < Commands.Count; ++I) {
    const TCalcCmd& C = Commands.Items[static_cast<size_t>(I)];
    if (!R.empty()) R += "; ";
    if (C.Op >= 0 && C.Op < co_Call) {
      R += Names[C.Op];
      if (C.Op == co_Load || C.Op >= co_AddC) R += " " + FloatToTrimmedText(C.Value, 8);
    } else {
      R += "call " + (C.Func ? C.Func->Name.ToString() : std::string()) + "/" + std::to_string(OperandCount(C));
    }
  }
  return R;
}

// ---------------------------------------------------------------------------------------------
// The compiler

namespace {

constexpr bool IsDigit(uint8_t B) { return B >= '0' && B <= '9'; }
constexpr bool IsAlpha(uint8_t B) { return (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z') || B == '_'; }

// Recursive descent in which Sum calls Term, Term calls Factor, and Factor calls Primary or, for
// brackets, Sum again. Each level appends postfix commands to L, folding constants as it goes. All
// state is in P, with the current token spanning TokenStart to Pos.
struct TCompiler {
  TExpressionParser& P;
  TCalcCmdList& L;

  bool Failed() const { return P.ErrorCode != 0; }
  void Error(int32_t Code, std::u16string Text = std::u16string()) {
    // Only the first error is kept. The parsing steps check Failed, so tokens stop advancing and
    // Pos stays near the fault.
    if (P.ErrorCode != 0) return;
    P.ErrorCode = Code;
    P.ErrorText = std::move(Text);
  }
  uint8_t At(int32_t I) const { return P.Text.ByteAt(I); }
  // TokenKind is -1 at the end, 0 for an unknown byte, 1 for an operator, 2 for a number and 3 for
  // a name.
  bool IsOp(uint8_t C) const { return P.TokenKind == 1 && At(P.TokenStart) == C; }

  void NextToken() {
    if (Failed()) return;
    while (P.Pos < P.EndPos && At(P.Pos) <= 32) ++P.Pos;
    P.TokenStart = P.Pos;
    if (P.Pos >= P.EndPos) {
      P.TokenKind = -1;
      return;
    }
    const uint8_t B = At(P.Pos);
    switch (B) {
      case '(': case ')': case '*': case '+': case ',': case '-': case '/':
        P.TokenKind = 1;
        ++P.Pos;
        return;
      default: break;
    }
    if (IsDigit(B)) {
      P.TokenKind = 2;
      while (P.Pos < P.EndPos && IsDigit(At(P.Pos))) ++P.Pos;
      if (P.Pos < P.EndPos && At(P.Pos) == '.') {
        ++P.Pos;
        while (P.Pos < P.EndPos && IsDigit(At(P.Pos))) ++P.Pos;
      }
      if (P.Pos < P.EndPos && (At(P.Pos) == 'E' || At(P.Pos) == 'e')) {
        ++P.Pos;
        if (P.Pos < P.EndPos && (At(P.Pos) == '+' || At(P.Pos) == '-')) ++P.Pos;
        // An exponent mark needs at least one digit, so "2e" or "2e+" is an error and not the
        // number 2 followed by a name.
        if (!(P.Pos < P.EndPos && IsDigit(At(P.Pos)))) {
          Error(2);
          return;
        }
        while (P.Pos < P.EndPos && IsDigit(At(P.Pos))) ++P.Pos;
      }
      return;
    }
    if (IsAlpha(B)) {
      P.TokenKind = 3;
      ++P.Pos;
      while (P.Pos < P.EndPos && (IsAlpha(At(P.Pos)) || IsDigit(At(P.Pos)) || At(P.Pos) == '.')) ++P.Pos;
      return;
    }
    // An unknown byte raises no error here; the parsing step that meets the token rejects it,
    // because it fits no rule.
    P.TokenKind = 0;
    ++P.Pos;
  }

  void Expect(uint8_t C, const char16_t* Message) {
    if (Failed()) return;
    if (IsOp(C)) {
      NextToken();
    } else {
      Error(1, Message);
    }
  }

  bool LastIsLoad(int32_t Index) const { return Index >= 0 && Index < L.Count && L.Items[static_cast<size_t>(Index)].Op == co_Load; }
  double ValueAt(int32_t Index) const { return L.Items[static_cast<size_t>(Index)].Value; }
  void DropLast() { L.Remove(L.Count - 1); }

  // Multiplies the value on top by C, merging with the command that produced it: -x*3 becomes mulc
  // -3, x*2*3 becomes mulc 6, and 6/x*2 becomes cdiv 12. Last refers into Items, so its value has
  // to be read before DropLast.
  void EmitMulConst(double C) {
    int32_t Op = co_MulC;
    if (L.Count > 0) {
      const TCalcCmd& Last = L.Items[static_cast<size_t>(L.Count - 1)];
      if (Last.Op == co_Neg) {
        C = -C;
        DropLast();
      } else if (Last.Op == co_MulC) {
        C = C * Last.Value;
        DropLast();
      } else if (Last.Op == co_CDiv) {
        C = C * Last.Value;
        Op = co_CDiv;
        DropLast();
      }
    }
    if (Op == co_MulC) {
      // A factor of 1 needs no command, so x*2*0.5 leaves just x. This holds for co_MulC only,
      // since 1/x still has to be computed.
      if (std::fabs(C - 1) < 1e-8) return;
      if (std::fabs(C + 1) < 1e-8) {
        L.AddCmd(co_Neg, 0);
        return;
      }
    }
    L.AddCmd(Op, C);
  }

  // Adds C to the value on top, merging in the same way: -x+5 becomes csub 5, x+2+3 becomes addc
  // 5, and (2-x)+3 becomes csub 5.
  void EmitAddConst(double C) {
    int32_t Op = co_AddC;
    if (L.Count > 0) {
      const TCalcCmd& Last = L.Items[static_cast<size_t>(L.Count - 1)];
      if (Last.Op == co_Neg) {
        Op = co_CSub;
        DropLast();
      } else if (Last.Op == co_AddC || Last.Op == co_CSub) {
        Op = Last.Op;
        C = C + Last.Value;
        DropLast();
      }
    }
    if (std::fabs(C) < 1e-8) {
      // Subtracting from 0 is still a sign change, so (2-x)-2 ends as neg, whereas adding 0 drops
      // out.
      if (Op == co_CSub) L.AddCmd(co_Neg, 0);
      return;
    }
    L.AddCmd(Op, C);
  }

  void EmitBinary(uint8_t Op) {
    if (Failed()) return;
    const int32_t RLast = L.Count - 1;
    // The right operand runs from RStart to the end, and the left one ends just before it. An
    // operand whose last command is a load consists of that load alone, so looking at the last
    // commands is enough to find constants.
    const int32_t RStart = L.CodeStart(L.Count);
    const int32_t LLast = RStart - 1;
    if (RLast < 0 || LLast < 0) return;
    const bool RConst = LastIsLoad(RLast);
    const bool LConst = LastIsLoad(LLast);
    const double RV = RConst ? ValueAt(RLast) : 0;
    const double LV = LConst ? ValueAt(LLast) : 0;
    // Only a divisor known while compiling is caught here; one computed in Execute goes through
    // ordinary double division.
    if (Op == '/' && RConst && RV == 0) {
      Error(3);
      return;
    }
    // Both values were copied above, so the two loads can go before the result is added: 2+3
    // becomes load 5.
    if (RConst && LConst) {
      DropLast();
      DropLast();
      double V = 0;
      switch (Op) {
        case '*': V = LV * RV; break;
        case '+': V = LV + RV; break;
        case '-': V = LV - RV; break;
        default: V = LV / RV; break;
      }
      L.AddCmd(co_Load, V);
      return;
    }
    // Subtraction and division by a constant turn into addition and multiplication: x-5 becomes
    // addc -5 and x/4 becomes mulc 0.25.
    if (RConst) {
      DropLast();
      switch (Op) {
        case '*': EmitMulConst(RV); break;
        case '+': EmitAddConst(RV); break;
        case '-': EmitAddConst(-RV); break;
        default: EmitMulConst(1 / RV); break;
      }
      return;
    }
    if (LConst) {
      // Removing the left load moves the right operand's commands down one place, and its last
      // command remains the last in the list, where the constant can merge with it. Since the
      // order of operands matters for the other two, 10-x becomes csub 10 and 10/x becomes cdiv
      // 10.
      L.Remove(LLast);
      switch (Op) {
        case '*': EmitMulConst(LV); break;
        case '+': EmitAddConst(LV); break;
        case '-': L.AddCmd(co_CSub, LV); break;
        default: L.AddCmd(co_CDiv, LV); break;
      }
      return;
    }
    switch (Op) {
      case '*': L.AddCmd(co_Mul, 0); break;
      case '+': L.AddCmd(co_Add, 0); break;
      case '-': L.AddCmd(co_Sub, 0); break;
      default: L.AddCmd(co_Div, 0); break;
    }
  }

  void EmitNeg() {
    if (Failed() || L.Count == 0) return;
    TCalcCmd& Last = L.Items[static_cast<size_t>(L.Count - 1)];
    if (Last.Op == co_Load) {
      // A constant takes the sign itself, so -2 stays one load that later steps can fold.
      Last.Value = -Last.Value;
    } else {
      L.AddCmd(co_Neg, 0);
    }
  }

  void EmitCall(RefPtr<TCalcFunc> F) {
    const int32_t N = F->ArgCount;
    if (F->Foldable) {
      // K counts the constant arguments at the end of the list. If all N are constant, which
      // includes N = 0, the function runs now and its result replaces them.
      int32_t K = 0;
      while (K < N && LastIsLoad(L.Count - 1 - K)) ++K;
      TCalcStack Scratch;
      for (int32_t I = L.Count - K; I < L.Count; ++I) Scratch.Push(ValueAt(I));
      if (K == N) {
        F->Calc(Scratch);
        for (int32_t I = 0; I < K; ++I) DropLast();
        L.AddCmd(co_Load, Scratch.Top);
        return;
      }
      RefPtr<TCalcFunc> R;
      // With only some arguments constant, the function may offer a variant that has absorbed
      // trailing ones. If N is 3 and the variant takes 1, the last two loads are dropped and a
      // one-argument call is added.
      if (K > 0 && F->Specialize(Scratch, R) && R) {
        APP_ASSERT(R->ArgCount < N);
        for (int32_t I = 0; I < N - R->ArgCount; ++I) DropLast();
        // The count is read before Detach gives up the pointer, because the order in which
        // arguments are evaluated is not fixed.
        const int32_t RN = R->ArgCount;
        L.AddCmd(co_Call + RN, 0, R.Detach());
        return;
      }
    }
    L.AddCmd(co_Call + N, 0, F.Detach());
  }

  void Call() {
    const int32_t S = P.TokenStart;
    const int32_t N = P.Pos - P.TokenStart;
    RefPtr<TCalcFunc> F;
    // The resolver is asked first, so its names take precedence over the general function lookup.
    if (P.Resolver) F = P.Resolver(P.Text, S, N);
    if (!F) F = FindCalcFuncBytes(P.Text, S, N);
    if (!F) {
      Error(4);
      return;
    }
    NextToken();
    // A function without arguments is written as a bare name; a bracket after it is left over and
    // ends in an error.
    if (F->ArgCount > 0) {
      Expect('(', u"(");
      Sum();
      for (int32_t I = 1; I < F->ArgCount && !Failed(); ++I) {
        Expect(',', u",");
        Sum();
      }
      Expect(')', u")");
    }
    if (!Failed()) EmitCall(std::move(F));
  }

  void Primary() {
    if (Failed()) return;
    if (P.TokenKind == 2) {
      // NAN as the default makes a failed conversion visible, since no number token spells it.
      const double V = P.Text.ToFloatDef(NAN, P.TokenStart, P.Pos - P.TokenStart);
      if (std::isnan(V)) {
        Error(2);
        return;
      }
      L.AddCmd(co_Load, V);
      NextToken();
    } else if (P.TokenKind == 3) {
      Call();
    } else {
      Error(1, u"Expression");
    }
  }

  void Factor() {
    if (Failed()) return;
    // Brackets and call arguments both come back here through Sum, so this one counter bounds the
    // recursion. It is lowered only when the end is reached; after the depth error CalcCompile's
    // reset restores it.
    if (++P.Depth > MaxCalcDepth) {
      Error(1, u"Nesting Too Deep");
      return;
    }
    // Signs are counted in a loop, so a long run of them uses no depth, and an even number of
    // minus signs emits nothing. The sign applies before * and /, so -x*y is (-x)*y.
    int32_t Negs = 0;
    while (!Failed() && (IsOp('+') || IsOp('-'))) {
      if (IsOp('-')) ++Negs;
      NextToken();
    }
    if (IsOp('(')) {
      NextToken();
      Sum();
      Expect(')', u"Operator or \")\"");
    } else {
      Primary();
    }
    if (Negs % 2 == 1) EmitNeg();
    --P.Depth;
  }

  void Term() {
    Factor();
    while (!Failed() && (IsOp('*') || IsOp('/'))) {
      // The operator is saved first because NextToken moves TokenStart. Emitting after each factor
      // groups from the left: 8/4/2 gives 1.
      const uint8_t Op = At(P.TokenStart);
      NextToken();
      Factor();
      EmitBinary(Op);
    }
  }

  void Sum() {
    Term();
    while (!Failed() && (IsOp('+') || IsOp('-'))) {
      const uint8_t Op = At(P.TokenStart);
      NextToken();
      // A whole product is read before the sum is emitted, which gives * and / their precedence:
      // in 2+3*x the 3*x is complete first.
      Term();
      EmitBinary(Op);
    }
  }
};

}  // namespace

// Parser.Text must be set beforehand; Start and Count are clipped to it, and the rest of the parse
// state is reset here, so a parser can be used again. An empty range fails with code 1, as an
// expression is expected.
bool CalcCompile(TExpressionParser& Parser, int32_t Start, int32_t Count, TCalcResolver Resolver) {
  Parser.Commands.Clear();
  Parser.Resolver = Resolver;
  const ClipSpan C = Clip0(Parser.Text.Length(), Start, Count);
  Parser.Pos = C.Pos;
  Parser.EndPos = C.Pos + C.Count;
  Parser.ErrorCode = 0;
  Parser.ErrorText.clear();
  Parser.Depth = 0;
  TCompiler Comp{Parser, Parser.Commands};
  Comp.NextToken();
  Comp.Sum();
  // Sum stops at the first token it cannot use, so anything left means a missing operator, as in
  // "2 3".
  if (!Comp.Failed() && Parser.TokenKind != -1) Comp.Error(1, u"Operator");
  if (Comp.Failed()) {
    // Commands emitted before the error are released, so a failed compile leaves an empty list and
    // not half an expression.
    Parser.Commands.Clear();
    return false;
  }
  return true;
}

}  // namespace app
