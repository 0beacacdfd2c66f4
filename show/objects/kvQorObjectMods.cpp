/*
 * Value modifiers of key frames: each computes a number from an expression stored in its block.
 * Loading reads the destination and the formula, then compiles the formula, and the compiler asks
 * the modifier itself to resolve each identifier. Applying a value puts it into the shared getter,
 * runs the compiled commands and takes the single result. The table at the end collects modifiers
 * into one chain per index, newest first, for a later reader to take out.
 */
#include "show/objects/kvQorObjectMods.h"

#include <algorithm>
#include <cmath>

#include "foundation/kvByteStringLists.h"
#include "foundation/kvCalcSplines.h"
#include "foundation/kvIni.h"
#include "foundation/kvLocal.h"

namespace app {

constinit const TObjectFilterClass TQorObjectMod::Class{u"TQorObjectMod", &TObjectFilter::Class,
                                                        nullptr};  // made only with a resolver

TValueGetter::TValueGetter() : TCalcFunc(u"value", 0, false) {}

void TValueGetter::Calc(TCalcStack& Stack) { Stack.Push(Value); }

namespace {

// Position of the last '.' of S, or its length when it has none.
int32_t LastDot(const TByteString& S, int32_t Start, int32_t Count) {
  for (int32_t I = Start + Count - 1; I >= Start; --I)
    if (S.ByteAt(I) == '.') return I;
  // The no-dot answer is also a usable count: "Group.Size" gives 5, the group part, and "Group"
  // gives 5 too, the whole text.
  return Start + Count;
}

bool IsTimeLetter(uint8_t B) { return B == 'T' || B == 't'; }

}  // namespace

void TQorObjectMod::Dispose() {
  Expression.Clear();
  ValueGetter.Reset();
  inherited::Dispose();
}

double TQorObjectMod::ApplyValue(double Value) {
  // Leftovers of an earlier run would break the test for exactly one result below. A failed run
  // yields 0, not the incoming value.
  Stack.Count = 0;
  // The getter exists only when the formula mentions "value"; all mentions share it, so one write
  // reaches each of them.
  if (ValueGetter) ValueGetter->Value = Value;
  const bool Ran = Expression.Execute(Stack);
  const double Result = Ran && Stack.Count == 1 ? Stack.Top : 0;
  // A division by a zero that only appears at run time must not carry NaN or infinity into
  // positions, scales and opacities.
  return std::isfinite(Result) ? Result : 0;
}

bool TQorObjectMod::LoadParams() {
  if (GroupLevel && !TimeTarget) return true;  // a group switch: nothing to compile
  // Cleared before the checks, so a refused block does not keep running its previous formula.
  Expression.Clear();
  Target = Node ? IniGetBytes(Node->FindKey(u"dst")) : TByteString();
  const TByteString Fn = Node ? IniGetBytes(Node->FindKey(u"fn")) : TByteString();
  if (Target.IsEmpty() || Fn.IsEmpty() || Fn.Length() > MaxExpressionBytes) return false;
  TExpressionParser Parser;
  Parser.Text = Fn;
  const bool Compiled = CalcCompile(Parser, 0, Fn.Length(), BindMethod<&TQorObjectMod::ResolveIdentifier>(this));
  Expression = std::move(Parser.Commands);
  return Compiled;
}

// The order of the lookups decides which meaning wins: calculator functions, then time, then
// "value", then keys of this block, and last the resolver. A block key named like a function is
// therefore never reached.
RefPtr<TCalcFunc> TQorObjectMod::ResolveIdentifier(const TByteString& Text, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip0(Text.Length(), Start, Count);
  if (RefPtr<TCalcFunc> F = FindCalcFuncBytes(Text, C.Pos, C.Count)) return F;
  if (C.Count == 0) return nullptr;
  const int32_t End = C.Pos + C.Count;
  if (IsTimeLetter(Text.ByteAt(End - 1))) {
    if (C.Count == 1) {  // T: the time of this modifier's own group
      return Resolver ? Resolver(Target, 0, LastDot(Target, 0, Target.Length()), true) : nullptr;
    }
    // At least three bytes leave a non-empty group name: "Clock.T" passes on the 5 bytes of
    // "Clock". Other names ending in t, such as "Height", fall through to the lookups below.
    if (C.Count >= 3 && Text.ByteAt(End - 2) == '.') {  // Group.T
      return Resolver ? Resolver(Text, C.Pos, C.Count - 2, true) : nullptr;
    }
  } else if (Text.CompareTextAt(C.Pos, C.Count, u"value", 1, 5) == 0) {
    if (!ValueGetter) ValueGetter = New<TValueGetter>();
    return ValueGetter;
  }
  if (Node) {
    // The key's number is frozen into the commands here; changing the key later has no effect
    // until the formula is compiled again.
    if (const TIniItem* Key = Node->FindKeyBytes(Text, C.Pos, C.Count)) return NewCalcConst(Key->GetFloat(0));
  }
  return Resolver ? Resolver(Text, C.Pos, C.Count, false) : nullptr;
}

int32_t TQorObjectMod::GetParamCount() {
  GetParamInfos();
  return ParamCount;
}

TFilterParamInfos TQorObjectMod::GetParamInfos() {
  // Without a node nothing is marked as built, so a later call can still build the list.
  if (InfosBuilt || !Node) return ParamInfos;
  InfosBuilt = true;
  static constexpr std::u16string_view Kinds[] = {u"String", u"Int", u"Float", u"Color", u"Combo"};
  TPListParser Parser;
  Parser.AddName(u"name", 0);
  Parser.AddName(u"id", 1);
  Parser.AddName(u"type", 2);
  Parser.AddName(u"range", 3);
  TByteStringList Values;
  // A legitimate block holds at least as many items as descriptions; the bound keeps a huge
  // "pcount" from looping for nothing.
  const int32_t Expected = std::min(IniGetInteger(Node->FindKey(u"pcount"), 0), Node->Count);
  for (int32_t J = 0; J < Expected; ++J) {
    const TIniItem* Info = Node->FindKeyIndexed(u"pinfo", J);
    // Skipped descriptions leave no gap: if number 1 of 0..2 is malformed, number 2 becomes
    // parameter 1.
    if (!Info || Parser.Parse(Values, Info->Value, ':', ';') < 0) continue;
    const TByteString& Type = Values.Items[2];
    // The position in Kinds becomes the TFilterParamKind value, so both must keep the same order;
    // "Float" gives 2.
    int32_t Kind = 0;
    while (Kind < 5 && Type.CompareText(Kinds[Kind]) != 0) ++Kind;
    if (Kind == 5) continue;
    TFilterParamInfo P;
    P.Caption = Utf8ToUnicodeTolerant(Values.Items[0]);
    P.Name = Values.Items[1];
    P.Kind = static_cast<uint8_t>(Kind);
    if (Kind == fpk_Int || Kind == fpk_Float) {
      TCommaList Range;
      Range.Assign(Values.Items[3], ',');
      P.MinValue = Range.GetFloat(0, 0);
      P.MaxValue = Range.GetFloat(1, 100);
      P.DefaultValue = Range.GetFloat(2, 0);
    }
    ParamInfos.push_back(std::move(P));
  }
  ParamCount = Length(ParamInfos);
  return ParamInfos;
}

std::u16string TQorObjectMod::GetName() {
  const std::u16string Own = Localize(u"Objects", u"filter_" + Caption, Caption);
  if (!GroupLevel) {
    const int32_t Dot = LastDot(Target, 0, Target.Length());
    std::u16string Part = Utf8ToUnicodeTolerant(Target, Dot + 1, MaxCount);
    if (Dot >= Target.Length()) Part = Utf8ToUnicodeTolerant(Target);
    if (Length(Part) > 1) Part = Localize(u"Objects", u"filter_" + Part, Part);
    return Part + u": " + Own;
  }
  const TIniItem* Preset = Node ? Node->FindKey(u"Preset") : nullptr;
  if (!Preset) return Own;
  const std::u16string Text = Preset->GetString();
  const size_t Hash = Text.find(u'#');
  if (Hash == std::u16string::npos) return Own;
  const std::u16string Key = Text.substr(Hash + 1);
  return Own + u": " + Localize(Text.substr(0, Hash), Key, Key);
}

int32_t TQorObjectMod::SetParamText(int32_t Index, const std::u16string& Text) {
  if (StoreParamText(Index, Text) == 0) return 0;
  // An edited constant no longer is the preset the block was made from.
  if (TIniItem* Preset = Node->FindKey(u"Preset")) Preset->Detach();
  return 2;
}

// ---------------------------------------------------------------------------------------------
// TModTable

void TModTable::Put(int32_t Index, RefPtr<TObjectFilter> Mod) {
  // First and End are bytes: index 254 makes End 255, the largest that fits.
  APP_ASSERT(Index >= 0 && Index <= 254, u"TModTable index out of range");
  // Sizes double from 4, so index 9 gives 16 slots.
  size_t Size = Heads.empty() ? 4 : Heads.size();
  while (Size <= static_cast<size_t>(Index)) Size *= 2;
  if (Size != Heads.size()) Heads.resize(Size);
  RefPtr<TObjectFilter>& Head = Heads[static_cast<size_t>(Index)];
  // The old head must move into Next before Head is overwritten, or the existing chain would be
  // released.
  Mod->Next = std::move(Head);
  Head = std::move(Mod);
  First = static_cast<uint8_t>(std::min<int32_t>(First, Index));
  End = static_cast<uint8_t>(std::max<int32_t>(End, Index + 1));
}

// Hands the whole chain to the caller. First and End stay as they were, so a slot between them may
// be empty.
RefPtr<TObjectFilter> TModTable::Take(int32_t Index) {
  if (Index < 0 || Index >= Length(Heads)) return nullptr;
  return std::move(Heads[static_cast<size_t>(Index)]);
}

void TModTable::Clear() {
  // Chains are released one at a time; a release may raise, so the table is emptied first.
  std::vector<RefPtr<TObjectFilter>> Old = std::move(Heads);
  Heads.clear();
  // First above End marks an empty range, and the first Put then sets both through min and max.
  First = 255;
  End = 0;
  for (RefPtr<TObjectFilter>& H : Old) H.Reset();
}

void Initialize_kvQorObjectMods() {
  Initialize_kvQorObjectFilters();
  // The lookup keeps a repeated call from registering the function twice.
  if (!FindCalcFunc(u"QSplineGraph")) RegisterQSplineGraph(u"QSplineGraph");
}

}  // namespace app
