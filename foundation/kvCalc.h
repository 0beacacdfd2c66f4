// The expression calculator: short arithmetic expressions compiled into a flat list of stack
// commands, with constant folding and merged immediate commands, then run many times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/kvByteString.h"
#include "foundation/kvCalcUtils.h"

namespace app {

// Command codes; 10 + n calls a function of n arguments.
enum TCalcOp : int32_t {
  co_Load = 0, co_Neg = 1, co_Add = 2, co_Sub = 3, co_Mul = 4, co_Div = 5,
  co_AddC = 6, co_MulC = 7, co_CSub = 8, co_CDiv = 9, co_Call = 10
};

struct TCalcCmd {
  int32_t Op = 0;
  double Value = 0;           // the constant of codes 0 and 6..9
  TCalcFunc* Func = nullptr;  // calls: one reference held by the list
};

using TCalcCmdArray = std::vector<TCalcCmd>;

// Owns one reference to every function it calls.
struct TCalcCmdList {
  TCalcCmdArray Items;  // capacity 16, then doubling
  int32_t Count = 0;

  TCalcCmdList() = default;
  TCalcCmdList(const TCalcCmdList&) = delete;
  TCalcCmdList& operator=(const TCalcCmdList&) = delete;
  TCalcCmdList(TCalcCmdList&& O) noexcept : Items(std::move(O.Items)), Count(std::exchange(O.Count, 0)) {}
  TCalcCmdList& operator=(TCalcCmdList&& O);
  ~TCalcCmdList();

  bool Execute(TCalcStack& Stack) const;
  void Clear();
  int32_t GetCount() const { return Count; }

  // Compiler helpers.
  void AddCmd(int32_t Op, double Value, TCalcFunc* Func = nullptr);
  void Remove(int32_t Index);
  // Index of the first command of the sub-expression whose code ends before End.
  int32_t CodeStart(int32_t End) const;
};

// Maps a name (a byte range of Text) to a function holding a reference for the caller, or null.
using TCalcResolver = Method<RefPtr<TCalcFunc>(const TByteString& Text, int32_t Start, int32_t Count)>;

// Deepest nesting of brackets and calls the compiler follows; deeper text fails with error 1.
inline constexpr int32_t MaxCalcDepth = 200;

struct TExpressionParser {
  TCalcResolver Resolver;
  int32_t TokenStart = 0;
  int32_t Pos = 0;
  int32_t EndPos = 0;
  int32_t TokenKind = -1;  // -1 end, 0 other byte, 1 operator, 2 number, 3 identifier
  TByteString Text;
  TCalcCmdList Commands;
  int32_t ErrorCode = 0;   // 0 none, 1 syntax, 2 exponent, 3 division by zero, 4 not found
  std::u16string ErrorText;
  int32_t Depth = 0;
};

// Compiles the byte range [Start, Start + Count) of Parser.Text.
bool CalcCompile(TExpressionParser& Parser, int32_t Start, int32_t Count, TCalcResolver Resolver);

// Listing of a command list, one command per line ("load 6", "addc -1", "call Sqr/1").
std::string CalcListing(const TCalcCmdList& Commands);

}  // namespace app
