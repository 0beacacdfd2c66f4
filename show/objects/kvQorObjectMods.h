// Value modifiers of key frames ("Mod" blocks): an expression of the calculator attached to a
// parameter (replacing its interpolated value) or to a group's time (reshaping the progress
// between two key frames). They are object filters of the value kind, so they share the binding
// by "id" and "$rev", the "Disable" switch and the chains.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kvCalc.h"
#include "show/objects/kvQorObjectFilters.h"

namespace app {

// The identifier resolver of the object node that owns a modifier's key frame: a time getter of
// a group (TimeWanted) or a getter of a parameter's current value; null when the name means
// nothing there.
using TPropsResolver =
    Method<RefPtr<TCalcFunc>(const TByteString& Text, int32_t Start, int32_t Count, bool TimeWanted)>;

// "value" in an expression: the value or fraction the modifier is applied to.
class TValueGetter : public TCalcFunc {
  using inherited = TCalcFunc;

public:
  double Value = 0;

  TValueGetter();
  void Calc(TCalcStack& Stack) override;
};

class TQorObjectMod : public TObjectFilter {
  using inherited = TObjectFilter;

public:
  static const TObjectFilterClass Class;
  const TObjectFilterClass& ClassType() const override { return Class; }

  // Longest expression text that is compiled.
  static constexpr int32_t MaxExpressionBytes = 256;

  TCalcCmdList Expression;
  TCalcStack Stack;
  int32_t ParamCount = 0;
  TFilterParamInfos ParamInfos;
  bool InfosBuilt = false;
  RefPtr<TValueGetter> ValueGetter;
  TByteString Target;     // the text of "dst"
  int32_t Group = 0;
  TPropsResolver Resolver;  // its Data is the owning node
  bool TimeTarget = false;

  explicit TQorObjectMod(TPropsResolver AResolver) : Resolver(AResolver) {}

  // The expression's result for Value; 0 when there is no compiled expression, the run fails,
  // it leaves other than one value, or the result is not a finite number.
  double ApplyValue(double Value) override;
  bool LoadParams() override;
  uint8_t GetFilterKind() override { return ofk_Value; }
  int32_t GetParamCount() override;
  TFilterParamInfos GetParamInfos() override;
  std::u16string GetName() override;
  int32_t SetParamText(int32_t Index, const std::u16string& Text) override;

  // Names in the expression: registered functions, T and Group.T (time of a group), "value",
  // a key of the block (a constant), then the node's parameters by long name.
  RefPtr<TCalcFunc> ResolveIdentifier(const TByteString& Text, int32_t Start, int32_t Count);

protected:
  void Dispose() override;
};

// Modifier chains of one key frame indexed by group (0..7) or parameter (0..16), with the range
// of occupied indices [First, End); empty as (255, 0).
struct TModTable {
  std::vector<RefPtr<TObjectFilter>> Heads;  // 4 entries at first, doubling until an index fits
  uint8_t First = 255;
  uint8_t End = 0;

  TObjectFilter* Get(int32_t Index) const {
    return Index >= 0 && Index < Length(Heads) ? Heads[static_cast<size_t>(Index)].Get() : nullptr;
  }
  // Makes Mod the head of Index's chain (the previous head becomes its Next).
  void Put(int32_t Index, RefPtr<TObjectFilter> Mod);
  // Takes the chain of Index out (its range is left as it was).
  RefPtr<TObjectFilter> Take(int32_t Index);
  void Clear();
};

void Initialize_kvQorObjectMods();

}  // namespace app
