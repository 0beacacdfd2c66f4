/*
 * Turns the blocks of an object tree into nodes with key frames and works out parameter values at
 * a slide time. Load reuses previous children by GUID and key frames by position, then FinishLoad
 * restores order, resets the cached segments and evaluates time 0. SetTime finds, per parameter
 * group, the key frames around the time, lets group modifiers reshape the fraction, interpolates
 * into Values and applies parameter modifiers. MarkChanged advances the counter that makes the
 * next SetTime rebuild its cache. Evaluation relies on KeyFrames being sorted by time, with each
 * Index equal to its position.
 */
#include "show/objects/kvQorObjectProps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/BaseUtils.h"
#include "foundation/CurveLinearInterpolation.h"
#include "foundation/kvIni.h"
#include "show/objects/kvQorObjects4.h"

namespace app {

namespace {

struct TTypeText {
  TQorObjectType Type;
  std::u16string_view Text;
};
constexpr TTypeText TypeTexts[] = {
    {pot_Frame, u"Frame"},         {pot_Box, u"Box"},           {pot_Splitter, u"Splitter"},
    {pot_StaticImage, u"Image"},   {pot_AniImage, u"AniImage"}, {pot_Text, u"Text"},
    {pot_Button, u"Button"},       {pot_Video, u"Video"},       {pot_MaskRoot, u"Viewport"},
    {pot_MaskStencil, u"MaskStencil"}, {pot_MaskContent, u"MaskContent"}, {pot_Audio, u"Audio"},
};

// The position in this table is the origin value itself: ReadOrigin returns the index it matched,
// so the order has to follow the ko_ constants.
constexpr std::u16string_view OriginNames[] = {u"SlideBegin", u"PrevEffectEnd", u"NextEffectBegin", u"SlideEnd"};

constexpr uint8_t AsciiLower(uint32_t B) { return static_cast<uint8_t>(B >= 'A' && B <= 'Z' ? B + 32 : B); }
constexpr uint32_t Bit(int32_t G) { return 1u << G; }
bool Defines(uint32_t Groups, int32_t G) { return (Groups & Bit(G)) != 0; }
bool IsTimeLetter(uint8_t B) { return B == 'T' || B == 't'; }

// A number that a single holds as a finite value.
bool FitsSingle(double V) { return std::isfinite(V) && std::fabs(V) <= std::numeric_limits<float>::max(); }

// A float key; the default when it is missing, not a number, or not finite.
double ReadFloat(TIniObject* Block, std::u16string_view Key, double Default) {
  const double V = Block ? IniGetFloat(Block->FindKey(Key), Default) : Default;
  return std::isfinite(V) ? V : Default;
}

// 1 / D for spans above a tenth of a microsecond, else 0 (the value holds).
double Inv(double D) { return D > 0.0001 ? 1 / D : 0; }

// The whole range has to equal a group name, so callers holding a dotted name cut it at the dot
// first.
int32_t GroupByName(const TByteString& Text, int32_t Start, int32_t Count) {
  for (int32_t G = 0; G < KeyFrameGroupCount; ++G) {
    const std::u16string_view N = KeyFrameGroupNames[G];
    if (Text.CompareTextAt(Start, Count, N, 1, Length(N)) == 0) return G;
  }
  return -1;
}

// The parameter of group G whose long name equals the whole range, or -1.
int32_t ParamOfGroup(int32_t G, const TByteString& Text, int32_t Start, int32_t Count) {
  for (const TKeyFrameParam& P : KeyFrameParams)
    if (P.Group == G && Text.CompareTextAt(Start, Count, P.LongName, 1, Length(P.LongName)) == 0) return P.Index;
  return -1;
}

// Without a dot the result is the position just past the range, so cutting there keeps the whole
// text: "Pos.X" and "Pos" both give 3.
int32_t LastDot(const TByteString& S, int32_t Start, int32_t Count) {
  for (int32_t I = Start + Count - 1; I >= Start; --I)
    if (S.ByteAt(I) == '.') return I;
  return Start + Count;
}

// Data is the node pointer that GetResolver stored, which is what makes the cast valid.
RefPtr<TCalcFunc> ResolveThunk(void* Data, const TByteString& Text, int32_t Start, int32_t Count, bool TimeWanted) {
  return ResolvePropsIdentifier(static_cast<TQorObjectProps*>(Data), Text, Start, Count, TimeWanted);
}

// A chain taken apart into its filters in document order.
using TFilterRun = std::vector<RefPtr<TObjectFilter>>;
// Chains are stored newest first, so the run is reversed at the end. Each filter also loses its
// Next on the way; otherwise one that is taken again would drag its old successors into the new
// chain.
TFilterRun Unchain(RefPtr<TObjectFilter> Head) {
  TFilterRun Run;
  while (Head) {
    RefPtr<TObjectFilter> Next = std::move(Head->Next);
    Run.push_back(std::move(Head));
    Head = std::move(Next);
  }
  std::reverse(Run.begin(), Run.end());
  return Run;
}

// The previous filters or modifiers of one slot, offered to the blocks read again in order.
struct TPrevious {
  TFilterRun Items;
  size_t Next = 0;
  TObjectFilter* Candidate() const { return Next < Items.size() ? Items[Next].Get() : nullptr; }
  // Needs a non-null Candidate before it, as there is no bounds check here. The emptied entry
  // stays in Items and Next steps over it.
  RefPtr<TObjectFilter> Take() { return std::move(Items[Next++]); }
  // The state is emptied before the old filters are released at the end of the scope, so Candidate
  // returns null from here on and later blocks of the slot are built anew.
  void ReleaseRest() {
    TFilterRun Old = std::move(Items);
    Items.clear();
    Next = 0;
  }
};

}  // namespace

// Comparing the lowered first letters is a cheap filter before the full comparison. Empty or
// unknown text gives pot_Unknown.
TQorObjectType ParseObjectType(const TByteString& Text) {
  if (Text.IsEmpty()) return pot_Unknown;
  const uint8_t First = AsciiLower(Text.ByteAt(0));
  for (const TTypeText& T : TypeTexts)
    if (AsciiLower(T.Text[0]) == First && Text.CompareText(T.Text) == 0) return T.Type;
  return pot_Unknown;
}

// An empty result means the type has no text of its own to give, and the start-up check skips it.
// The viewport's spelling differs in case from the table, so parsing it back depends on a
// comparison that ignores case.
std::u16string_view QorObjectTypeText(TQorObjectType Type) {
  if (Type == pot_MaskRoot) return u"ViewPort";
  if (Type == pot_AniImage) return {};
  for (const TTypeText& T : TypeTexts)
    if (T.Type == Type) return T.Text;
  return {};
}

// Splits at the last dot and requires a known group before it. The time letter is tested before
// the parameter names, so it wins over a parameter spelled the same way. On failure the outputs
// stay at -1, -1 and false.
bool ParseModTarget(const TByteString& Text, int32_t& Group, int32_t& Param, bool& TimeTarget) {
  Group = -1;
  Param = -1;
  TimeTarget = false;
  const int32_t Len = Text.Length();
  const int32_t Dot = LastDot(Text, 0, Len);
  const int32_t G = GroupByName(Text, 0, Dot);
  if (G < 0) return false;
  if (Dot == Len - 1) {  // "Pos.": the group itself
    Group = G;
    return true;
  }
  if (Dot == Len - 2 && IsTimeLetter(Text.ByteAt(Len - 1))) {  // "Pos.T": the group's time
    Group = G;
    TimeTarget = true;
    return true;
  }
  const int32_t P = ParamOfGroup(G, Text, 0, Len);
  if (P < 0) return false;
  Group = G;
  Param = P;
  return true;
}

// The range is clipped to the text first, and an empty one resolves to nothing. For a time the
// whole range is a group name; for a value the part before the last dot selects the group and the
// whole range must then equal one of its long names.
RefPtr<TCalcFunc> ResolvePropsIdentifier(TQorObjectProps* Node, const TByteString& Text, int32_t Start,
                                         int32_t Count, bool TimeWanted) {
  const ClipSpan C = Clip0(Text.Length(), Start, Count);
  if (!Node || C.Count == 0) return nullptr;
  const std::u16string Name = Utf8ToUnicodeTolerant(Text, C.Pos, C.Count);
  if (TimeWanted) {
    const int32_t G = GroupByName(Text, C.Pos, C.Count);
    return G < 0 ? nullptr : RefPtr<TCalcFunc>(New<TTimeGetter>(Name, Node, G));
  }
  const int32_t G = GroupByName(Text, C.Pos, LastDot(Text, C.Pos, C.Count) - C.Pos);
  const int32_t P = G < 0 ? -1 : ParamOfGroup(G, Text, C.Pos, C.Count);
  return P < 0 ? nullptr : RefPtr<TCalcFunc>(New<TFieldGetter>(Name, Node, P));
}

TTimeGetter::TTimeGetter(std::u16string_view AName, TQorObjectProps* ANode, int32_t AIndex)
    : TCalcFunc(AName, 0, false), Node(ANode), Index(AIndex) {}

// The fraction is read when the expression runs, not when it is compiled, so one compiled
// expression follows the node through time.
void TTimeGetter::Calc(TCalcStack& Stack) { Stack.Push(Node->Segments[Index].Fraction); }

TFieldGetter::TFieldGetter(std::u16string_view AName, TQorObjectProps* ANode, int32_t AIndex)
    : TCalcFunc(AName, 0, false), Node(ANode), Index(AIndex) {}

// Reads the node's current value, which may already be modified or may still await its modifier,
// depending on where the evaluation stands.
void TFieldGetter::Calc(TCalcStack& Stack) { Stack.Push(Node->Values[Index]); }

// ---------------------------------------------------------------------------------------------
// TQorKeyFrame

double TQorKeyFrame::GetOriginTime(uint8_t AOrigin) const {
  const TObjectTimes T = Owner ? Owner->Times : TObjectTimes();
  switch (AOrigin) {
    case ko_PrevEffectEnd: return T.PrevEffectTime;
    case ko_NextEffectBegin: return static_cast<double>(T.SlideDuration) - T.NextEffectTime;
    case ko_SlideEnd: return T.SlideDuration;
    default: return 0;
  }
}

// Value is written in both cases: a missing key frame or a group it does not define yields the
// table default and false. Callers use the result to tell a defined value from a default.
bool TQorKeyFrame::GetValue(const TQorKeyFrame* KeyFrame, int32_t Param, float& Value) {
  APP_ASSERT(Param >= 0 && Param < KeyFrameParamCount, u"Invalid qor keyframe param index");
  const TKeyFrameParam& P = KeyFrameParams[Param];
  if (!KeyFrame || !Defines(KeyFrame->Groups, P.Group)) {
    Value = P.Default;
    return false;
  }
  Value = KeyFrame->KeyValues[Param];
  return true;
}

// Depends on PositionList and CenterList being assigned already. A parameter comes either from its
// own key or from one item of those lists.
void TQorKeyFrame::ReadKeyValues() {
  for (const TKeyFrameParam& P : KeyFrameParams) {
    float& Value = KeyValues[P.Index];
    Value = P.Default;
    if (P.ListItem < 0) {
      const double V = Node ? IniGetFloat(Node->FindKey(P.Key), P.Default) : P.Default;
      // A number too large for a single leaves the default in place.
      if (FitsSingle(V)) Value = static_cast<float>(V);
    } else {
      const TCommaList& List = P.Group == kg_Pos ? PositionList : CenterList;
      // An item beyond the end of the list keeps the table default, while one that is present but
      // does not fit a single becomes 0.
      if (P.ListItem < List.Count()) {
        const double V = List.GetFloat(P.ListItem, 0);
        Value = FitsSingle(V) ? static_cast<float>(V) : 0.0f;
      }
    }
  }
}

namespace {

// The groups a key point defines, as far as the owner's type animates them.
uint32_t GroupsFor(TQorObjectType Type, TIniObject* Block) {
  if (Type == pot_Splitter || Type == pot_MaskStencil || Type == pot_MaskContent) return 0;
  // A missing "grps" key means 255, the bits of groups 0 to 7, so such a key point defines
  // whatever its type allows.
  const uint32_t G = static_cast<uint32_t>(Block ? IniGetInteger(Block->FindKey(u"grps"), 255) : 255);
  switch (Type) {
    case pot_Audio: return G & (Bit(kg_Pos) | Bit(kg_Scale));
    case pot_StaticImage:
    case pot_Video: return G;
    case pot_Frame:
    case pot_Box:
    case pot_AniImage:
    case pot_Text:
    case pot_Button:
    case pot_MaskRoot: return G & ~Bit(kg_Frame);
    default: return G & ~(Bit(kg_Color) | Bit(kg_Frame));
  }
}

uint8_t ReadOrigin(TIniObject* Block) {
  const TIniItem* O = Block ? Block->FindKey(u"Origin") : nullptr;
  if (!O) return ko_SlideBegin;
  for (uint8_t I = 0; I < 4; ++I)
    if (O->Value.CompareText(OriginNames[I]) == 0) return I;
  return ko_SlideBegin;
}

// Whole milliseconds: the text up to its first '.' (a stored 1500.9 is 1500), 0 when not a number.
int32_t WholeMilliseconds(const TByteString& Text) {
  int32_t Dot = 0;
  while (Dot < Text.Length() && Text.ByteAt(Dot) != '.') ++Dot;
  return Text.ToIntDef(0, 0, Dot);
}

// What the previous reading of a key point built, offered to its blocks again slot by slot.
struct TPreviousChains {
  std::vector<TPrevious> Group;
  std::vector<TPrevious> Param;
  TPrevious Filters;
};

// A group target such as "Pos." sets GroupLevel without ValueMod, "Pos.T" sets both, and a
// parameter target sets ValueMod only.
void SetModTarget(TQorObjectMod* M, int32_t Group, int32_t Param, bool TimeTarget) {
  M->Group = Group;
  M->TimeTarget = TimeTarget;
  M->GroupLevel = Param < 0;
  M->ValueMod = !M->GroupLevel || TimeTarget;
}

// The previous modifier of the slot when it accepts the block (same "id" and "$rev"); when it does
// not, the slot's whole previous chain is let go.
RefPtr<TQorObjectMod> ReuseModifier(TPrevious& Prev, TIniObject* Block, int32_t Group, int32_t Param,
                                    bool TimeTarget) {
  TObjectFilter* Candidate = Prev.Candidate();
  if (!Candidate) return nullptr;
  APP_ASSERT(Is<TQorObjectMod>(Candidate), u"TQorKeyFrame: not a modifier in a modifier slot");
  // The target is written before Load, as for a new modifier in ReadModBlock, so Load finds these
  // fields filled on both paths.
  SetModTarget(static_cast<TQorObjectMod*>(Candidate), Group, Param, TimeTarget);
  if (Candidate->Load(Block)) return StaticRefCast<TQorObjectMod>(Prev.Take());
  Prev.ReleaseRest();
  return nullptr;
}

// A block whose "dst" names no known target is skipped and takes no previous modifier. Otherwise
// the slot is the parameter index or, for group targets, the group index, and the previous chain
// of that same slot is offered first.
void ReadModBlock(TQorKeyFrame& K, TIniObject* Block, TPreviousChains& Prev) {
  int32_t Group, Param;
  bool TimeTarget;
  if (!ParseModTarget(IniGetBytes(Block->FindKey(u"dst")), Group, Param, TimeTarget)) return;
  const int32_t Slot = Param >= 0 ? Param : Group;
  std::vector<TPrevious>& PrevTable = Param >= 0 ? Prev.Param : Prev.Group;
  RefPtr<TQorObjectMod> Mod;
  if (Slot < Length(PrevTable)) Mod = ReuseModifier(PrevTable[static_cast<size_t>(Slot)], Block, Group, Param, TimeTarget);
  if (!Mod) {
    Mod = New<TQorObjectMod>(K.Owner ? K.Owner->GetResolver() : TPropsResolver());
    SetModTarget(Mod, Group, Param, TimeTarget);
    Mod->Load(Block);
  }
  // Smoothing is a property of the key frame, not a step in the chain: "Smooth" 50 stores 0.5 for
  // Interpolate. When several enabled group blocks ask for it, the last one read decides.
  if (Param < 0 && !Mod->Disabled && IniGetBytes(Block->FindKey(u"fn")).CompareStr(u"smooth") == 0)
    K.SmoothFactor = static_cast<float>(IniGetInteger(Block->FindKey(u"Smooth"), 0) / 100.0);
  // Has to come before the move below, which leaves Mod empty.
  K.Mods.push_back(Mod.Get());
  (Param >= 0 ? K.ParamMods : K.GroupMods).Put(Slot, std::move(Mod));
}

// Previous filters are matched strictly in order: the first one that refuses its block ends reuse
// for the rest of this key point, and the remaining blocks create new filters.
void ReadFilterBlock(TQorKeyFrame& K, TIniObject* Block, TPrevious& Prev) {
  RefPtr<TObjectFilter> F;
  if (TObjectFilter* Candidate = Prev.Candidate()) {
    if (Candidate->Load(Block)) {
      F = Prev.Take();
    } else {
      Prev.ReleaseRest();
    }
  }
  if (!F) F = CreateObjectFilter(Block);
  if (!F) return;
  F->Next = std::move(K.Filters);  // the chain is stored newest first
  K.Filters = std::move(F);
}

}  // namespace

// Can be called again on a loaded key frame. The values are read afresh, while existing modifiers
// and filters are set aside in Prev and taken back where they still accept their blocks.
void TQorKeyFrame::Load(TIniObject* Block) {
  // Only a smoothing block sets this, so a value from the previous reading has to be cleared
  // first.
  SmoothFactor = 0;
  Node = Block;
  // Uses the owner's type, just as the time below uses the owner's Times; TQorObjectProps::Load
  // sets both before it reads key points.
  Groups = GroupsFor(Owner ? Owner->ObjectType : pot_Unknown, Block);
  Origin = ReadOrigin(Block);
  // The stored time is an offset from the origin: "500" after an origin at 2000 gives 2500.
  Time = GetOriginTime(Origin) + WholeMilliseconds(IniGetBytes(Block ? Block->FindKey(u"Time") : nullptr));
  PositionList.Assign(IniGetBytes(Block ? Block->FindKey(u"Position") : nullptr), ',');
  CenterList.Assign(IniGetBytes(Block ? Block->FindKey(u"CenterPos") : nullptr), ',');
  // Must follow the two list assignments, since list parameters are read from them and not from
  // the node.
  ReadKeyValues();

  TPreviousChains Prev;
  Prev.Group.resize(GroupMods.Heads.size());
  Prev.Param.resize(ParamMods.Heads.size());
  for (size_t I = 0; I < Prev.Group.size(); ++I) Prev.Group[I].Items = Unchain(GroupMods.Take(static_cast<int32_t>(I)));
  for (size_t I = 0; I < Prev.Param.size(); ++I) Prev.Param[I].Items = Unchain(ParamMods.Take(static_cast<int32_t>(I)));
  Prev.Filters.Items = Unchain(std::move(Filters));
  // Take empties the slots but leaves the occupied ranges, so the tables are cleared as well
  // before new blocks fill them.
  GroupMods.Clear();
  ParamMods.Clear();
  Mods.clear();

  for (TIniObject* B = Block ? Block->FirstObject() : nullptr; B; B = Block->NextObject(B)) {
    if (B->Value.CompareText(u"Mod") == 0) {
      ReadModBlock(*this, B, Prev);
    } else if (B->Value.CompareText(u"Filter") == 0) {
      ReadFilterBlock(*this, B, Prev.Filters);
    }
  }
  // What was not taken again is released with Prev.
}

// Writes through to the node's key and then reads the values back, so KeyValues holds what the
// stored text gives after rounding. Without a node, or for the types that animate nothing, the
// call has no effect.
void TQorKeyFrame::SetValue(int32_t Param, float Value) {
  APP_ASSERT(Param >= 0 && Param < KeyFrameParamCount, u"Invalid qor keyframe param index");
  const TQorObjectType Type = Owner ? Owner->ObjectType : pot_Unknown;
  if (!Node || Type == pot_Splitter || Type == pot_MaskStencil || Type == pot_MaskContent) return;
  const TKeyFrameParam& P = KeyFrameParams[Param];
  TIniItem* Key = Node->FindOrAddKey(P.Key);
  if (P.ListItem < 0) {
    Key->SetString(FloatToTrimmedStr(Value, 6));
  } else {
    TCommaList& List = P.Group == kg_Pos ? PositionList : CenterList;
    // The list is rewritten as a whole, at least up to the item being set, so that the item lands
    // in its place: setting item 1 of "10,20,30" to 5 gives "10,5,30".
    const int32_t Last = std::max(P.ListItem, List.Count() - 1);
    std::u16string Text;
    for (int32_t I = 0; I <= Last; ++I) {
      if (I > 0) Text += u',';
      Text += I == P.ListItem ? FloatToTrimmedStr(Value, 16) : Utf8ToUnicodeTolerant(List.GetItem(I));
    }
    Key->SetString(Text);
    List.Assign(Key->Value, ',');
  }
  // Setting a value makes the key frame define the whole group, so the group's other parameters
  // count as defined too, with their stored or default values.
  Groups |= Bit(P.Group);
  IniSetInteger(Node->FindOrAddKey(u"grps"), static_cast<int32_t>(Groups));
  ReadKeyValues();
  // A newly defined group can change where segments begin and end, so the owner has to rebuild
  // them.
  if (Owner) Owner->MarkChanged(true);
}

void TQorKeyFrame::ReleaseChains() {
  Mods.clear();
  GroupMods.Clear();
  ParamMods.Clear();
  Filters.Reset();
}

void TQorKeyFrame::Dispose() {
  // Reached with an owner only when the owner's reference was the one freed: the slot goes.
  if (TQorObjectProps* O = std::exchange(Owner, nullptr)) {
    O->MarkChanged(true);
    APP_ASSERT(Index >= 0 && Index < O->GetKeyFrameCount() && O->KeyFrames[static_cast<size_t>(Index)].Get() == this,
               ClassName() + u" Index mismatch");
    // The reference behind this slot is already gone, so it is detached; erasing it as it stands
    // would release the object a second time.
    O->KeyFrames[static_cast<size_t>(Index)].Detach();
    O->KeyFrames.erase(O->KeyFrames.begin() + Index);
    // Index is the position in KeyFrames, and both the check above and the tie-break in
    // SortKeyFrames depend on it.
    for (int32_t I = Index; I < O->GetKeyFrameCount(); ++I) O->KeyFrames[static_cast<size_t>(I)]->Index = I;
    // Segments hold positions in KeyFrames. With two or more left SetTime rebuilds them after the
    // change, but with fewer it does not run InitSegment, so stale positions are dropped here.
    if (O->GetKeyFrameCount() <= 1) O->ResetSegments();
  }
  ReleaseChains();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TQorObjectProps: reading

// The walk over a node's blocks: what was placed so far and the previous children set aside
// after the first block that did not find its node in place.
struct TQorObjectProps::TLoadState {
  int32_t Matched = 0;
  int32_t Keys = 0;
  bool OutOfOrder = false;
  bool HasAside = false;
  std::vector<RefPtr<TQorObjectProps>> Aside;
  int32_t AsideFrom = 0;
  std::vector<int32_t> Buckets;  // hash index over Aside by GUID: position + 1 of a chain's head
  std::vector<int32_t> Links;    // position + 1 of the next entry of the same chain

  // The bucket count is a power of two, at least 8 and no smaller than Aside, so a mask can
  // replace the modulo. Entries are added at the head, so a chain runs from the highest position
  // to the lowest.
  void BuildIndex() {
    size_t Size = 8;
    while (Size < Aside.size()) Size *= 2;
    Buckets.assign(Size, 0);
    Links.assign(Aside.size(), 0);
    for (size_t I = 0; I < Aside.size(); ++I) {
      if (!Aside[I]) continue;
      int32_t& Head = Buckets[Aside[I]->GUID.Hash() & (Size - 1)];
      Links[I] = Head;
      Head = static_cast<int32_t>(I) + 1;
    }
  }

  // Takes the earliest node set aside with this GUID out of Aside.
  RefPtr<TQorObjectProps> Take(const TByteString& Guid) {
    const int32_t Count = Length(Aside);
    int32_t Found = -1;
    if (Count - AsideFrom > 3) {
      if (Buckets.empty()) BuildIndex();
      for (int32_t P = Buckets[Guid.Hash() & (Buckets.size() - 1)]; P > 0; P = Links[static_cast<size_t>(P - 1)]) {
        const int32_t I = P - 1;
        if (I >= AsideFrom && (Found < 0 || I < Found) && Aside[static_cast<size_t>(I)] &&
            Aside[static_cast<size_t>(I)]->GUID.SameAs(Guid))
          Found = I;
      }
    } else {
      for (int32_t I = AsideFrom; I < Count && Found < 0; ++I)
        if (Aside[static_cast<size_t>(I)] && Aside[static_cast<size_t>(I)]->GUID.SameAs(Guid)) Found = I;
    }
    return Found < 0 ? nullptr : std::move(Aside[static_cast<size_t>(Found)]);
  }
};

TQorObjectProps::TQorObjectProps() {
  for (int32_t P = 0; P < KeyFrameParamCount; ++P) Values[P] = KeyFrameParams[P].Default;
}

// An image with "AnimEnable" becomes an animated image, which matters to key points: GroupsFor
// drops the frame group for that type.
void TQorObjectProps::DetectType() {
  ObjectType = ParseObjectType(Node ? Node->Value : TByteString());
  if (ObjectType == pot_StaticImage && IniGetBool(FindKey(u"AnimEnable"), false)) ObjectType = pot_AniImage;
}

// Type and times have to be set before the children are read, because key points take both from
// their owner. TimeScale returns to 1 because the key times are read unscaled again.
void TQorObjectProps::Load(TIniObject* ANode, const TObjectTimes& ATimes) {
  Node = ANode;
  Times = ATimes;
  Name = ANode ? ANode->Name : TByteString();
  DetectType();
  TimeScale = 1;
  DeltaTime1 = ReadFloat(Node, u"DeltaTime1", 0);
  DeltaTime2 = ReadFloat(Node, u"DeltaTime2", 0);
  TLoadState S;
  try {
    ReadChildren(S);
  } catch (...) {
    // Reading stops, but the tree keeps what was read: every node linked, nothing leaked.
    FinishLoad(S);
    throw;
  }
  FinishLoad(S);
}

// With old children A, B, C and blocks A, C, D: A is kept in place, C does not match B, so B and C
// are set aside and C is taken back at position 1; D is created at position 2, and B is left for
// FinishLoad to drop.
void TQorObjectProps::ReadChildren(TLoadState& S) {
  if (!Node) return;
  for (TIniObject* B = Node->FirstObject(); B; B = Node->NextObject(B)) {
    if (B->Value.CompareText(u"KeyPoint") == 0) {
      TQorKeyFrame* K = S.Keys < GetKeyFrameCount() ? KeyFrames[static_cast<size_t>(S.Keys)].Get() : AddKeyFrame();
      K->Load(B);
      // Reading only records that neighbours are out of order. Sorting now would break the reuse
      // of key frames by position.
      if (S.Keys > 0 && KeyFrames[static_cast<size_t>(S.Keys - 1)]->Time > K->Time) S.OutOfOrder = true;
      MarkChanged(true);
      // Counted only after a complete read, so a key frame whose Load throws is cut off by
      // TruncateKeyFrames.
      ++S.Keys;
      continue;
    }
    // A missing key is added empty, which the check that follows then rejects: children are
    // identified by GUID alone.
    const TByteString Guid = B->FindOrAddKey(u"GUID")->Value;
    APP_ASSERT(!Guid.IsEmpty(), u"QorObject GUID not Assigned");
    RefPtr<TQorObjectProps> Child;
    if (!S.HasAside && S.Matched < GetChildCount() && Children[static_cast<size_t>(S.Matched)]->GUID.SameAs(Guid)) {
      Child = Children[static_cast<size_t>(S.Matched)];
    } else {
      if (!S.HasAside) {
        // From the first mismatch on, the old children are looked up by GUID.
        S.HasAside = true;
        S.AsideFrom = S.Matched;
        S.Aside = std::move(Children);
        Children.clear();
        // The matched nodes move back to Children, leaving empty slots below AsideFrom, where Take
        // does not look.
        for (int32_t I = 0; I < S.Matched; ++I) Children.push_back(std::move(S.Aside[static_cast<size_t>(I)]));
      }
      Child = S.Take(Guid);
      if (!Child) {
        Child = New<TQorObjectProps>();
        Child->GUID = Guid;
        Child->Parent = this;
      }
      Child->IndexInParent = GetChildCount();
      Children.push_back(Child);
    }
    // Counted before the child's own Load, so a child that throws while reading still stays in the
    // tree.
    ++S.Matched;
    Child->Load(B, Times);
  }
}

// A reference held elsewhere can keep the child alive, so its Parent is cleared before this one is
// released.
void TQorObjectProps::DropChild(RefPtr<TQorObjectProps>& Child) {
  if (!Child) return;
  Child->Parent = nullptr;
  Child.Reset();
}

// Also runs after a failed read, so it works from the counts in S and not from the blocks. Surplus
// children and key frames go first, then the rest is sorted, and only then is anything computed
// that depends on positions.
void TQorObjectProps::FinishLoad(TLoadState& S) {
  if (S.Matched == 0) {
    for (RefPtr<TQorObjectProps>& C : Children) DropChild(C);
    Children.clear();
  } else if (!S.HasAside && S.Matched < GetChildCount()) {
    for (size_t I = static_cast<size_t>(S.Matched); I < Children.size(); ++I) DropChild(Children[I]);
    Children.resize(static_cast<size_t>(S.Matched));
  }
  for (RefPtr<TQorObjectProps>& C : S.Aside) DropChild(C);
  S.Aside.clear();

  TruncateKeyFrames(S.Keys);
  if (S.OutOfOrder) SortKeyFrames();

  // ResetSegments sets EvaluatedCounter to 0, so starting at 1 makes the SetTime call below
  // evaluate in full.
  ChangeCounter = 1;
  SavedCounter = 0;
  ResetSegments();
  RecalcModRanges();
  TQorKeyFrame* First = GetKeyFrameCount() > 0 ? KeyFrames[0].Get() : nullptr;
  // Without key frames SetTime writes no values, so this is what puts the defaults in place.
  for (int32_t P = 0; P < KeyFrameParamCount; ++P) TQorKeyFrame::GetValue(First, P, Values[P]);
  CurrentTime = -1;
  // Not recursive, as each child evaluated itself at the end of its own Load.
  SetTime(0, false);
}

// The owner is cleared before the release, so that the key frame's Dispose does not try to remove
// itself from the list again. Its chains go even if another reference keeps it alive, because the
// modifiers' resolver carries this node's pointer.
void TQorObjectProps::TruncateKeyFrames(int32_t Count) {
  while (GetKeyFrameCount() > std::max(Count, 0)) {
    RefPtr<TQorKeyFrame> K = std::move(KeyFrames.back());
    KeyFrames.pop_back();
    K->ReleaseChains();
    K->Owner = nullptr;
    K.Reset();
  }
}

void TQorObjectProps::Dispose() {
  Object.Reset();
  std::vector<RefPtr<TQorObjectProps>> Old = std::move(Children);
  Children.clear();
  for (RefPtr<TQorObjectProps>& C : Old) DropChild(C);
  TruncateKeyFrames(0);
  inherited::Dispose();
}

TQorObjectProps* TQorObjectProps::GetChild(int32_t I) const {
  return I >= 0 && I < GetChildCount() ? Children[static_cast<size_t>(I)].Get() : nullptr;
}

TQorKeyFrame* TQorObjectProps::GetKeyFrame(int32_t I) const {
  return I >= 0 && I < GetKeyFrameCount() ? KeyFrames[static_cast<size_t>(I)].Get() : nullptr;
}

TQorKeyFrame* TQorObjectProps::AddKeyFrame() {
  RefPtr<TQorKeyFrame> K = New<TQorKeyFrame>();
  K->Owner = this;
  K->Index = GetKeyFrameCount();
  KeyFrames.push_back(K);
  MarkChanged(true);
  return K.Get();
}

// std::sort is not stable, so equal times are ordered by the old Index, which keeps document
// order. Index is renumbered only afterwards, as the comparison needs the old numbers.
void TQorObjectProps::SortKeyFrames() {
  std::sort(KeyFrames.begin(), KeyFrames.end(), [](const RefPtr<TQorKeyFrame>& A, const RefPtr<TQorKeyFrame>& B) {
    return A->Time < B->Time || (A->Time == B->Time && A->Index < B->Index);
  });
  for (int32_t I = 0; I < GetKeyFrameCount(); ++I) KeyFrames[static_cast<size_t>(I)]->Index = I;
}

void TQorObjectProps::MarkChanged(bool Changed) {
  if (Changed) {
    // The detour through unsigned makes the counter wrap around instead of overflowing; it is only
    // tested for being equal or not.
    ChangeCounter = static_cast<int32_t>(static_cast<uint32_t>(ChangeCounter) + 1);
  } else {
    SavedCounter = ChangeCounter;
  }
}

void TQorObjectProps::ScaleTimes(const TObjectTimes& ATimes, float Factor) {
  Times = ATimes;
  // Written as a negation so that a NaN factor also falls back to 1, along with zero, negative and
  // tiny ones.
  if (!(Factor >= 0.0001f)) Factor = 1;
  TimeScale = Factor;
  bool Ascending = true;
  for (int32_t I = 0; I < GetKeyFrameCount(); ++I) {
    TQorKeyFrame* K = KeyFrames[static_cast<size_t>(I)].Get();
    K->Time = std::nearbyint(Factor * K->Time);  // ties to even: 0.5 x 1 ms is 0 ms
    if (I > 0 && KeyFrames[static_cast<size_t>(I - 1)]->Time > K->Time) Ascending = false;
  }
  if (!Ascending) SortKeyFrames();
  // InvSpan was computed from the old times, so the cached segments cannot be kept.
  ResetSegments();
  for (RefPtr<TQorObjectProps>& C : Children) C->ScaleTimes(ATimes, Factor);
}

// ---------------------------------------------------------------------------------------------
// TQorObjectProps: evaluation

void TQorObjectProps::ResetSegments() {
  for (TGroupSegment& S : Segments) S = TGroupSegment();
  EvaluatedCounter = 0;
}

// Joins the occupied slots of all key frames into one range: [2, 3) and [5, 6) give [2, 6). Slots
// inside it may be empty for a given key frame. With no modifiers the range stays (255, 0) and the
// loops in SetTime do not run.
void TQorObjectProps::RecalcModRanges() {
  GroupModRange[0] = ParamModRange[0] = 255;
  GroupModRange[1] = ParamModRange[1] = 0;
  for (const RefPtr<TQorKeyFrame>& K : KeyFrames) {
    if (K->GroupMods.First < K->GroupMods.End) {
      GroupModRange[0] = std::min(GroupModRange[0], K->GroupMods.First);
      GroupModRange[1] = std::max(GroupModRange[1], K->GroupMods.End);
    }
    if (K->ParamMods.First < K->ParamMods.End) {
      ParamModRange[0] = std::min(ParamModRange[0], K->ParamMods.First);
      ParamModRange[1] = std::max(ParamModRange[1], K->ParamMods.End);
    }
  }
}

// Finds the first and last key frames that define the group. A and B both start at First with no
// span, and AdvanceSegment moves them from there.
void TQorObjectProps::InitSegment(int32_t G) {
  TGroupSegment& S = Segments[G];
  S = TGroupSegment();
  for (int32_t I = 0; I < GetKeyFrameCount(); ++I) {
    if (!Defines(KeyFrames[static_cast<size_t>(I)]->Groups, G)) continue;
    if (S.Last < 0) S.First = I;
    S.Last = I;
  }
  S.A = S.B = S.First;
}

// Moves the cached pair A, B to surround X, starting from the last position, so steady playback
// rarely walks far. With keys at 1000 and 3000 and X 2000 the fraction is 0.5. Past the last key A
// equals B and the fraction runs on to the slide's end: X 4000 on a slide of 5000 gives 0.5 again.
// Interpolation ignores that tail, but modifiers can use it.
void TQorObjectProps::AdvanceSegment(int32_t G, double X) {
  TGroupSegment& S = Segments[G];
  if (S.First > S.Last) return;
  auto T = [this](int32_t I) { return KeyFrames[static_cast<size_t>(I)]->Time; };
  auto Has = [this, G](int32_t I) { return Defines(KeyFrames[static_cast<size_t>(I)]->Groups, G); };
  const double ToEnd = Inv(Times.SlideDuration - T(S.Last));
  // A lone key has no partner, so its fraction stays 0 before its time and then runs to the
  // slide's end.
  if (S.First == S.Last) {
    S.A = S.B = S.First;
    S.InvSpan = X >= T(S.First) ? Inv(Times.SlideDuration - T(S.First)) : 0;
  } else if (X < T(S.A)) {
    if (S.A > S.First) {
      S.B = S.A;
      // Steps back over key frames that do not define the group. B follows the last defining one
      // seen, and the walk cannot pass First, which defines the group by construction.
      do {
        --S.A;
        if (Has(S.A)) {
          if (T(S.A) <= X) break;
          S.B = S.A;
        }
      } while (S.A > S.First);
      S.InvSpan = S.A < S.B ? Inv(T(S.B) - T(S.A)) : 0;
    } else {
      // Before the first key the value is held: a zero InvSpan gives fraction 0, even though X -
      // T(A) is negative.
      S.B = S.A;
      S.InvSpan = 0;
    }
  } else if (X >= T(S.B)) {
    if (S.B < S.Last) {
      S.A = S.B;
      // The mirror walk forwards. If even Last is not later than X, A catches up with B there and
      // the tail to the slide's end begins.
      do {
        ++S.B;
        if (Has(S.B)) {
          if (T(S.B) > X) break;
          S.A = S.B;
        }
      } while (S.B < S.Last);
      S.InvSpan = S.A < S.B ? Inv(T(S.B) - T(S.A)) : ToEnd;
    } else if (S.A != S.B) {
      S.A = S.B;
      S.InvSpan = ToEnd;
    }
  }
  S.Fraction = (X - T(S.A)) * S.InvSpan;
}

float TQorObjectProps::Interpolate(int32_t P) const {
  const TKeyFrameParam& Param = KeyFrameParams[P];
  const TGroupSegment& S = Segments[Param.Group];
  if (S.Last < 0) return Param.Default;
  const TQorKeyFrame* KA = KeyFrames[static_cast<size_t>(S.A)].Get();
  float VA;
  TQorKeyFrame::GetValue(KA, P, VA);
  // No pair to interpolate between: before the first key, after the last one, or with a lone key
  // the value is held.
  if (S.A >= S.B) return VA;
  const TQorKeyFrame* KB = KeyFrames[static_cast<size_t>(S.B)].Get();
  float VB;
  TQorKeyFrame::GetValue(KB, P, VB);
  const double F = S.Fraction;
  double Result;

  if ((P == kp_FrameX || P == kp_FrameY) && std::fabs(VA - VB) > 0.0001) {
    // Offsets under a changing zoom move with the picture: interpolated as absolute shifts of the
    // zoomed picture and converted back at this evaluation's zoom.
    float ZA, ZB;
    TQorKeyFrame::GetValue(KA, kp_FrameS, ZA);
    TQorKeyFrame::GetValue(KB, kp_FrameS, ZB);
    if (std::fabs(ZA - ZB) > 0.0001) {
      const float D = P == kp_FrameX ? XFactor : YFactor;
      // Values is filled in index order, so this is the current zoom only as long as kp_FrameS is
      // evaluated before the offsets.
      const float R = Values[kp_FrameS] * D - 1;
      // With zooms 200 and 300, offsets 10 and 20, D 0.01 and F 0.5, the shifts are 10 and 40,
      // halfway is 25, and at zoom 250 R is 1.5, giving about 16.67 instead of 15. Without a
      // positive R there is nothing to divide by, and the code below is used.
      if (R > 0) {
        const float SA = (ZA * D - 1) * VA;
        const float SB = (ZB * D - 1) * VB;
        Result = (SA + (SB - SA) * F) / R;
        return FitsSingle(Result) ? static_cast<float>(Result) : Param.Default;
      }
    }
  }
  const float SmoothA = KA->SmoothFactor;
  const float SmoothB = KB->SmoothFactor;
  if ((P == kp_PosX || P == kp_PosY) && (SmoothA > 0 || SmoothB > 0)) {
    // The neighbours come from the whole list; one that does not define the group gives its default.
    float VP = VA;
    float VN = VB;
    if (S.A > 0) TQorKeyFrame::GetValue(KeyFrames[static_cast<size_t>(S.A - 1)].Get(), P, VP);
    if (S.B < GetKeyFrameCount() - 1) TQorKeyFrame::GetValue(KeyFrames[static_cast<size_t>(S.B + 1)].Get(), P, VN);
    // Control points follow the direction between the neighbouring values. With smoothing 1 on
    // both ends and values 0, 10, 30, 40 for VP, VA, VB and VN, C1 is 10 + 30 / 6 = 15 and C2 is
    // 30 - 30 / 6 = 25. A factor of 0 puts that end's control point on its own value.
    const float C1 = static_cast<float>(static_cast<double>(VA) + static_cast<double>(SmoothA) * (static_cast<double>(VB) - VP) / 6);
    const float C2 = static_cast<float>(static_cast<double>(VB) - static_cast<double>(SmoothB) * (static_cast<double>(VN) - VA) / 6);
    Result = CubicBezierValue(VA, C1, C2, VB, F);
  } else {
    Result = VA + (VB - VA) * F;
  }
  return FitsSingle(Result) ? static_cast<float>(Result) : Param.Default;
}

// One key frame has nothing to interpolate towards, so only its modifiers can make the values
// move.
void TQorObjectProps::EvaluateSingle(double X, bool Changed) {
  const TQorKeyFrame* K = KeyFrames[0].Get();
  const double T0 = K->Time;
  const double Span = static_cast<double>(Times.SlideDuration) - T0;
  const bool Animated = !K->Mods.empty() && Span > 0.0001;
  // Without modifiers the values do not depend on time, so an unchanged node keeps what it has.
  if (!Changed && !Animated) return;
  Segments[kg_Color].Last = Defines(K->Groups, kg_Color) ? 0 : -1;
  if (!(Animated && T0 < X)) {
    // Up to and including the key frame's own time, values are taken as stored, without modifiers.
    for (int32_t P = 0; P < KeyFrameParamCount; ++P) TQorKeyFrame::GetValue(K, P, Values[P]);
    return;
  }
  // From the key frame to the slide end the fraction runs from 0 to 1.
  const double F = (X - T0) / Span;
  for (int32_t G = 0; G < KeyFrameGroupCount; ++G) {
    if (!Defines(K->Groups, G)) continue;
    Segments[G].Fraction = F;
    TObjectFilter::ApplyValueChain(K->GroupMods.Get(G), Segments[G].Fraction);
  }
  for (int32_t P = 0; P < KeyFrameParamCount; ++P) {
    if (!TQorKeyFrame::GetValue(K, P, Values[P])) continue;
    TObjectFilter::ApplyValueChain(K->ParamMods.Get(P), Values[P]);
    if (!std::isfinite(Values[P])) Values[P] = KeyFrameParams[P].Default;
  }
}

// The changed flag is taken and cleared up front. With two or more key frames a change rebuilds
// ranges and segments before any segment is advanced; with none, Values stays as it was.
void TQorObjectProps::SetTime(double Time, bool Recursive) {
  CurrentTime = Time;
  const bool Changed = ChangeCounter != EvaluatedCounter;
  EvaluatedCounter = ChangeCounter;
  const int32_t N = GetKeyFrameCount();
  if (N >= 2) {
    if (Changed) {
      RecalcModRanges();
      for (int32_t G = 0; G < KeyFrameGroupCount; ++G) InitSegment(G);
    }
    const double X = Clamp(Time, 0.0, static_cast<double>(Times.SlideDuration));
    for (int32_t G = 0; G < KeyFrameGroupCount; ++G) AdvanceSegment(G, X);
    // Time modifiers reshape a group's progress before its values are interpolated.
    for (int32_t G = GroupModRange[0]; G < std::min<int32_t>(GroupModRange[1], KeyFrameGroupCount); ++G) {
      TGroupSegment& S = Segments[G];
      TObjectFilter::ApplyValueChain(KeyFrames[static_cast<size_t>(S.A)]->GroupMods.Get(G), S.Fraction);
    }
    // All parameters are interpolated before the first parameter modifier runs, so an expression
    // that reads another parameter sees this time's value. Those with a lower index already carry
    // their modifiers.
    for (int32_t P = 0; P < KeyFrameParamCount; ++P) Values[P] = Interpolate(P);
    for (int32_t P = ParamModRange[0]; P < std::min<int32_t>(ParamModRange[1], KeyFrameParamCount); ++P) {
      const TGroupSegment& S = Segments[KeyFrameParams[P].Group];
      TObjectFilter::ApplyValueChain(KeyFrames[static_cast<size_t>(S.A)]->ParamMods.Get(P), Values[P]);
      if (!std::isfinite(Values[P])) Values[P] = KeyFrameParams[P].Default;
    }
  } else if (N == 1) {
    EvaluateSingle(Time, Changed);
  }
  if (Recursive)
    for (const RefPtr<TQorObjectProps>& C : Children) C->SetTime(Time, true);
}

// Overrides the value only until the next evaluation writes Values again.
void TQorObjectProps::SetParamValue(int32_t Index, float Value) {
  APP_ASSERT(Index >= 0 && Index < KeyFrameParamCount, u"Invalid qor keyframe param index");
  Values[Index] = Value;
}

double TQorObjectProps::GetDeltaTime(int32_t Which) const { return (Which == 0 ? DeltaTime1 : DeltaTime2) * TimeScale; }

// The factors turn a percentage into a fraction, hence 0.01, and one of them is enlarged to make
// up for a differing aspect. For a parent of 1600 x 900, Aspect 1 gives XFactor 1600 / 900 * 0.01,
// about 0.0178, while Aspect 2 gives YFactor 0.01125.
void TQorObjectProps::CalcAspectFactors(const TFloatPoint& ParentSize) {
  XFactor = 0.01f;
  YFactor = 0.01f;
  if (!IniGetBool(FindKey(u"EnableAspect"), false)) return;
  const double A = ReadFloat(Node, u"Aspect", 0);
  const float W = ParentSize.X;
  const float H = ParentSize.Y;
  if (!(A > 0 && W > 0 && H > 0)) return;
  if (A < W / H) {
    const double F = W / (H * A) * 0.01;
    if (FitsSingle(F)) XFactor = static_cast<float>(F);
  } else {
    const double F = H * (A / W) * 0.01;
    if (FitsSingle(F)) YFactor = static_cast<float>(F);
  }
}

// With fewer than two key frames the span reaches to the slide's end, starting at the lone key or
// at 0. The first and last entries can stand for the extremes because the list is sorted.
void TQorObjectProps::GetKeyFrameSpan(double& First, double& Span) const {
  const int32_t N = GetKeyFrameCount();
  First = N > 0 ? KeyFrames[0]->Time : 0;
  Span = (N >= 2 ? KeyFrames[static_cast<size_t>(N - 1)]->Time : static_cast<double>(Times.SlideDuration)) - First;
}

// ---------------------------------------------------------------------------------------------
// Keys of the node

TIniItem* TQorObjectProps::FindKey(std::u16string_view KeyName) const { return Node ? Node->FindKey(KeyName) : nullptr; }

std::u16string TQorObjectProps::ReadString(std::u16string_view KeyName, const std::u16string& Default) const {
  const TIniItem* K = FindKey(KeyName);
  return K ? K->GetString() : Default;
}

TIniItem* TQorObjectProps::ForceKey(std::u16string_view KeyName) { return Node ? Node->FindOrAddKey(KeyName) : nullptr; }

bool TQorObjectProps::HasTextTransform() const { return IniGetBool(FindKey(u"TextTransform"), false); }

// The outputs are cleared first, so with the transform switched off the caller gets empty text and
// 0 even if the other keys exist.
void TQorObjectProps::GetTextTransform(TByteString& Params, double& BaseTime) const {
  Params = TByteString();
  BaseTime = 0;
  if (!HasTextTransform()) return;
  Params = IniGetBytes(FindKey(u"TextParams"));
  BaseTime = static_cast<double>(IniGetInt64(FindKey(u"TextBaseTime"), 0));
}

TPropsResolver TQorObjectProps::GetResolver() { return TPropsResolver(&ResolveThunk, this); }

// Checks at start-up what the rest takes for granted: tables are indexed directly by parameter,
// and type texts parse back to their type.
void Initialize_kvQorObjectProps() {
  Initialize_kvQorObjectMods();
  int32_t Lists = 0;
  for (int32_t I = 0; I < KeyFrameParamCount; ++I) {
    APP_ASSERT(KeyFrameParams[I].Index == I, u"Invalid qor keyframe param index");
    APP_ASSERT(KeyFrameParams[I].Group >= 0 && KeyFrameParams[I].Group < KeyFrameGroupCount, u"Invalid Group Range");
    if (KeyFrameParams[I].ListItem == 0) ++Lists;
  }
  // ReadKeyValues and SetValue know just two comma lists, so a third one in the table would end up
  // in the wrong list.
  APP_ASSERT(Lists == 2, u"Invalid qor keyframe list keys");
  for (int32_t T = pot_Frame; T <= pot_Audio; ++T) {
    const std::u16string_view Text = QorObjectTypeText(static_cast<TQorObjectType>(T));
    if (!Text.empty())
      APP_ASSERT(ParseObjectType(TByteString::FromUnicode(Text)) == T, u"Invalid qor object type text");
  }
}

}  // namespace app
