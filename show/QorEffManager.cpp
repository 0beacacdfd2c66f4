/*
 * Works out which transition effect each slide of a project uses, how long it takes and which
 * slide section draws it, over the blocks of the project's ini document. The manager wraps blocks
 * in TEffectProp objects when they are first asked for: Effects runs parallel to the library's
 * blocks, and GroupLists is indexed by group and slide. A slide's choice is a block of type
 * "AnEffect" whose "ref" names a library or built-in effect, and it passes many questions on to
 * that effect. Custom effects number their variants from the 0/1 texts of their selecting keys.
 * Several lookups write missing blocks or keys, so asking can change the document.
 */
#include "show/QorEffManager.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "foundation/BaseUtils.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvLocal.h"
#include "show/kvQorUtils.h"

namespace app {

namespace {

// Ends each manager's InstanceId. The atomic increment gives managers made on different threads
// different numbers.
std::atomic<int32_t> NextManagerNumber{0};

// Variant numbers are kept as int32. Counts stop at this value, and a number that reaches it is
// refused.
constexpr int32_t MaxVariant = std::numeric_limits<int32_t>::max();

// The names are lower case because they are compared exactly with folded names. A position here is
// also the built-in's standard index (0 to 2), so the order must stay in step with BuiltinGroups
// and with the slots in GetBuiltin.
const char16_t* const BuiltinNames[3] = {u"default", u"defowntime", u"quick"};
const char16_t* const BuiltinGroups[3] = {u"GroupFromProjectOptions", u"GroupFromProjectOptions", u"GroupBasic"};

// FoldedName must already have gone through FoldCase, since the comparison is exact; -1 means that
// it is no built-in.
int32_t BuiltinIndex(const std::u16string& FoldedName) {
  for (int32_t W = 0; W < 3; ++W)
    if (FoldedName == BuiltinNames[W]) return W;
  return -1;
}

bool StartsWithText(const TByteString& Bytes, std::u16string_view Prefix) {
  const int32_t N = Length(Prefix);
  return Bytes.Length() >= N && Bytes.CompareTextAt(0, N, Prefix, 1, N) == 0;
}

// "all" when the first character is "1", else "none"; "some" once a character breaks the run.
int32_t RunState(const TByteString& Text) {
  // An empty text has nothing chosen.
  if (Text.IsEmpty()) return cs_None;
  const bool First = Text.ByteAt(0) == '1';
  for (int32_t I = 1; I < Text.Length(); ++I) {
    const uint8_t B = Text.ByteAt(I);
    // Only the opposite digit breaks the run, so "110" gives cs_Some, while characters other than
    // 0 and 1 are passed over.
    if ((First && B == '0') || (!First && B == '1')) return cs_Some;
  }
  return First ? cs_All : cs_None;
}

// The value of the item Name (without case) in "name: value; name: value", blanks trimmed.
std::u16string PropItemValue(const TByteString& Text, std::u16string_view Name) {
  const int32_t End = Text.Length();
  int32_t P = 0;
  while (P < End) {
    int32_t ItemEnd = P;
    while (ItemEnd < End && Text.ByteAt(ItemEnd) != ';') ++ItemEnd;
    // The first colon ends the name, so a value may hold further colons: "id: a:b" gives "a:b" for
    // "id".
    int32_t Colon = P;
    while (Colon < ItemEnd && Text.ByteAt(Colon) != ':') ++Colon;
    if (Colon < ItemEnd) {
      int32_t A = P, B = Colon;
      while (A < B && Text.ByteAt(A) <= 32) ++A;
      while (B > A && Text.ByteAt(B - 1) <= 32) --B;
      const int32_t N = Length(Name);
      // The first item with the name wins. A missing item and an item with an empty value both
      // come back as an empty string.
      if (B - A == N && Text.CompareTextAt(A, N, Name, 1, N) == 0) {
        int32_t V = Colon + 1, W = ItemEnd;
        while (V < W && Text.ByteAt(V) <= 32) ++V;
        while (W > V && Text.ByteAt(W - 1) <= 32) --W;
        std::u16string R;
        Text.ToUnicode(R, V, W - V);
        return R;
      }
    }
    P = ItemEnd + 1;
  }
  return std::u16string();
}

// Prefix followed by the decimal form of a number in 1 .. Max (no sign, no leading zero).
int32_t IndexedNumber(const TByteString& Name, std::u16string_view Prefix, int32_t Max) {
  const int32_t N = Length(Prefix);
  // At most ten digits are let through, so V stays far inside int64 before it is compared with
  // Max. With Prefix "prop" and Max 20, "prop12" gives 12, and "prop", "prop012" and "prop21" give
  // 0, which means no match.
  if (!StartsWithText(Name, Prefix) || Name.Length() == N || Name.Length() > N + 10) return 0;
  if (Name.ByteAt(N) == '0') return 0;
  int64_t V = 0;
  for (int32_t I = N; I < Name.Length(); ++I) {
    const uint8_t B = Name.ByteAt(I);
    if (B < '0' || B > '9') return 0;
    V = V * 10 + (B - '0');
  }
  return V >= 1 && V <= Max ? static_cast<int32_t>(V) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Project views

std::u16string TEffectManagerData::GetName() { return Name; }

void TEffectManagerData::SetName(const std::u16string& Value) { Name = Value; }

int32_t TEffectManagerData::GetGroupCount() { return 1; }

bool TEffectManagerData::ParseSlideSectionName(const std::u16string& AName, int32_t& Group, int32_t& Slide) {
  Group = 0;
  Slide = -1;
  if (Length(AName) < 5 || !SameTextFolded(AName.substr(0, 5), u"Slide")) return false;
  // Section names count from 1 and slides from 0: "Slide3" gives slide 2. A name that starts with
  // "Slide" but has no number after it still returns true, with slide -1, so a caller has to look
  // at Slide as well.
  Slide = TByteString::FromUnicode(AName.substr(5)).ToIntDef(0) - 1;
  return true;
}

TIniEffectManagerData::TIniEffectManagerData(TIniFile* ADocument) : Document(ADocument) {
  APP_ASSERT(ADocument != nullptr);
}

int32_t TIniEffectManagerData::GetSlideCount(int32_t) {
  return IniGetInteger(Document->ForceSection(u"Times")->FindKey(u"opt_slidescount"), 0);
}

TIniSection* TIniEffectManagerData::GetSlideSection(int32_t, int32_t Slide) {
  // The reverse of ParseSlideSectionName: slide 0 is found in section "Slide1".
  return Document->FindSection(u"Slide" + IntToStr(Slide + 1));
}

TIniObject* TIniEffectManagerData::GetLibraryNode() {
  TIniSection* Main = Document->ForceSection(u"Main");
  // The library block is made on first use with a time of 2000, so callers can use the result
  // without a null check, but even a plain question may add the block to the document.
  if (TIniObject* Library = Main->FindObject(u"TheEffect")) return Library;
  RefPtr<TIniObject> Library = New<TIniObject>(Main, u"TheEffect", u"AnEffect");
  Library->WriteString(u"time", u"2000");
  return Library.Get();  // the section holds it now
}

TIniSection* TIniEffectManagerData::GetSection(const std::u16string& SectionName, bool Force) {
  return Force ? Document->ForceSection(SectionName) : Document->FindSection(SectionName);
}

bool TIniEffectManagerData::SaveToFile(const std::u16string& FileName) { return IniSaveToFile(Document, FileName); }

bool TIniEffectManagerData::HasNextSlide(int32_t Group, int32_t Slide) {
  // When the show repeats, the last slide has a next one too.
  return Slide + 1 < GetSlideCount(Group) || GetRepeatMode(Document->FindSection(u"Main")) == rm_Repeat;
}

int32_t TIniEffectManagerData::GetScreenWidth() {
  return IniGetInteger(Document->ForceSection(u"Main")->FindKey(u"opt_scr_width"), 1920);
}

int32_t TIniEffectManagerData::GetScreenHeight() {
  return IniGetInteger(Document->ForceSection(u"Main")->FindKey(u"opt_scr_height"), 1080);
}

// ---------------------------------------------------------------------------------------------
// The manager

TQOREffectManager::TQOREffectManager(RefPtr<TEffectManagerData> AData) {
  APP_ASSERT(AData != nullptr, u"There is no IniFile for EffectRuller");
  Data = std::move(AData);
  InstanceId = GUIDToString(CreateGUID()) + u" " + IntToStr(NextManagerNumber.fetch_add(1));
}

void TQOREffectManager::Dispose() {
  // The effects are let go before Data, whose blocks they read.
  DefaultEffect.Reset();
  DefOwnTimeEffect.Reset();
  QuickEffect.Reset();
  Clear();
  Data.Reset();
  inherited::Dispose();
}

int32_t TQOREffectManager::GetSlideCount(int32_t Group) { return Data->GetSlideCount(Group); }
int32_t TQOREffectManager::GetScreenWidth() { return Data->GetScreenWidth(); }
int32_t TQOREffectManager::GetScreenHeight() { return Data->GetScreenHeight(); }

RefPtr<TEffectProp> TQOREffectManager::CreateEffectProp(TIniObject* Node) { return New<TEffectProp>(Node, this); }

void TQOREffectManager::Changed() { Data->Changed(); }

void TQOREffectManager::Clear() {
  // The built-in effects stay, since their nodes do not come from the document. Library and slide
  // effects are made anew when next asked for, so pointers handed out earlier must not be used
  // after this.
  Effects.clear();
  GroupLists.clear();
}

int32_t TQOREffectManager::LibraryBlockCount() {
  TIniObject* Library = Data->GetLibraryNode();
  return Library->Objects ? Library->Objects->GetCount() : 0;
}

int32_t TQOREffectManager::FindLibraryIndex(const std::u16string& EffectName) {
  TIniObject* Block = Data->GetLibraryNode()->FindFirstObject(EffectName);
  return Block != nullptr ? Block->ObjectIndex() : -1;
}

bool TQOREffectManager::RemoveEffect(TEffectProp* Prop) {
  if (ReadOnly || Prop == nullptr) return false;
  // For a slide's choice GetReference is the name it refers to, so the library effect behind the
  // choice is the one removed.
  const int32_t I = FindLibraryIndex(Prop->GetReference());
  if (I < 0) return false;
  TIniObject* Block = Data->GetLibraryNode()->Objects->GetObject(I);
  if (I < Length(Effects)) {
    // Effects and the library's blocks share their indexes, so the entry has to go together with
    // the block, or later entries would answer for the wrong block. The entry is moved out first,
    // so the effect is released only once the list is whole again; Prop may be that effect and is
    // not used afterwards.
    RefPtr<TEffectProp> Old = std::move(Effects[static_cast<size_t>(I)]);
    Effects.erase(Effects.begin() + I);
    Old.Reset();
  }
  Block->Detach();
  return true;
}

// A library block with a built-in's name takes that built-in's place. With 5 blocks, one of them
// named "quick", the count is 5 + 2 = 7.
int32_t TQOREffectManager::GetCount() {
  int32_t N = LibraryBlockCount();
  if (WithBuiltins)
    for (const char16_t* B : BuiltinNames)
      if (FindLibraryIndex(B) < 0) ++N;
  return N;
}

// Library blocks come first, then the built-ins that no block replaces, in BuiltinNames order.
// With 5 blocks, one of them "quick", index 5 is "default", 6 is "defowntime" and 7 gives null.
// The range and the skipping must match GetCount.
TEffectProp* TQOREffectManager::GetEffect(int32_t Index) {
  const int32_t Blocks = LibraryBlockCount();
  if (Index >= 0 && Index < Blocks) {
    if (Index >= Length(Effects)) Effects.resize(static_cast<size_t>(Index) + 1);
    if (!Effects[static_cast<size_t>(Index)]) {
      // Making an effect reads its key list, which can come back here through FindEffect and
      // resize Effects. The slot is therefore indexed afresh afterwards and no reference to it is
      // held across the call.
      RefPtr<TEffectProp> P = CreateEffectProp(Data->GetLibraryNode()->Objects->GetObject(Index));
      Effects[static_cast<size_t>(Index)] = std::move(P);
    }
    return Effects[static_cast<size_t>(Index)].Get();
  }
  if (!WithBuiltins || Index < 0) return nullptr;
  int32_t C = Index - Blocks;
  for (const char16_t* B : BuiltinNames) {
    if (FindLibraryIndex(B) >= 0) continue;
    if (C == 0) return FindEffect(B);
    --C;
  }
  return nullptr;
}

TEffectProp* TQOREffectManager::GetBuiltin(int32_t Which) {
  // Which must be 0, 1 or 2, as BuiltinIndex gives it; it also indexes the name and group tables
  // below.
  RefPtr<TEffectProp>& Slot = Which == 0 ? DefaultEffect : Which == 1 ? DefOwnTimeEffect : QuickEffect;
  if (!Slot) {
    const char16_t* Name = BuiltinNames[Which];
    // The node has no parent, so it is not part of the document. GetStdIndex and FindEffectiveKey
    // recognise a built-in by that missing parent.
    RefPtr<TIniObject> Node = New<TIniObject>(nullptr, Name, Name);
    Node->WriteString(u"caption", Name);
    Node->WriteString(u"group", BuiltinGroups[Which]);
    Node->WriteString(u"islocal", u"1");
    RefPtr<TEffectProp> P = CreateEffectProp(Node.Get());
    Slot = std::move(P);
  }
  return Slot.Get();
}

// The library is searched first, so a project can replace a built-in with a block of the same
// name. Null means that neither has the name, or that built-ins are switched off.
TEffectProp* TQOREffectManager::FindEffect(const std::u16string& EffectName) {
  const int32_t I = FindLibraryIndex(EffectName);
  if (I >= 0) return GetEffect(I);
  if (!WithBuiltins) return nullptr;
  const int32_t W = BuiltinIndex(FoldCase(EffectName));
  return W >= 0 ? GetBuiltin(W) : nullptr;
}

TEffectProp* TQOREffectManager::GetGroupEffect(int32_t Group, int32_t Slide) {
  if (Slide < 0 || Group < 0 || Group >= Data->GetGroupCount() || Slide >= GetSlideCount(Group)) return nullptr;
  if (Group >= Length(GroupLists)) GroupLists.resize(static_cast<size_t>(Group) + 1);
  std::vector<RefPtr<TEffectProp>>& List = GroupLists[static_cast<size_t>(Group)];
  if (Slide >= Length(List)) List.resize(static_cast<size_t>(Slide) + 1);
  if (!List[static_cast<size_t>(Slide)]) {
    TIniSection* Section = Data->GetSlideSection(Group, Slide);
    if (Section == nullptr) return nullptr;
    TIniObject* Node = Section->FindObject(u"TheEffect");
    if (Node == nullptr) {
      // A slide with no choice yet gets one that refers to "default", and this is written into its
      // section. GetEffectTimes looks for the block itself first to avoid this write.
      RefPtr<TIniObject> Made = New<TIniObject>(Section, u"TheEffect", u"AnEffect");
      Made->WriteString(u"ref", u"default");
      Node = Made.Get();  // the section holds it now
    }
    RefPtr<TEffectProp> P = CreateEffectProp(Node);
    GroupLists[static_cast<size_t>(Group)][static_cast<size_t>(Slide)] = std::move(P);
  }
  return GroupLists[static_cast<size_t>(Group)][static_cast<size_t>(Slide)].Get();
}

int32_t TQOREffectManager::GetEffectTime(int32_t Group, int32_t Slide) {
  // A negative slide asks for the library's own time.
  if (Slide < 0) return GetDefaultTime();
  TEffectProp* P = GetGroupEffect(Group, Slide);
  return P != nullptr ? P->GetTime() : 0;
}

// Gives the same times as calling GetEffectTime for each slide, but works out the default time and
// the checked state once for the whole pass. Slides without a section keep 0.
std::vector<int32_t> TQOREffectManager::GetEffectTimes(int32_t Group) {
  std::vector<int32_t> Times;
  if (Group < 0 || Group >= Data->GetGroupCount()) return Times;
  const int32_t N = GetSlideCount(Group);
  if (N <= 0) return Times;
  Times.assign(static_cast<size_t>(N), 0);
  // The order matters: once PassAnyChecked is 0 or 1, GetDefaultTime and AnyChecked answer from
  // the saved values. PassDefaultTime has to be filled first, while PassAnyChecked is still -1.
  PassDefaultTime = GetDefaultTime();
  PassAnyChecked = AnyChecked() ? 1 : 0;
  // Ends the pass on every way out; otherwise later changes to the time or to the checked effects
  // would go unseen.
  ScopeExit EndPass([this] { PassAnyChecked = -1; });
  const std::vector<RefPtr<TEffectProp>>* Made =
      Group < Length(GroupLists) ? &GroupLists[static_cast<size_t>(Group)] : nullptr;
  for (int32_t I = 0; I < N; ++I) {
    if (Made == nullptr || I >= Length(*Made) || !(*Made)[static_cast<size_t>(I)]) {
      TIniSection* Section = Data->GetSlideSection(Group, I);
      if (Section == nullptr) continue;
      if (Section->FindObject(u"TheEffect") == nullptr) {
        // The time of the block a slide without one is given: "ref" "default".
        Times[static_cast<size_t>(I)] = PassAnyChecked ? PassDefaultTime : 0;
        continue;
      }
    }
    Times[static_cast<size_t>(I)] = GetEffectTime(Group, I);
    // GetEffectTime may have resized GroupLists, which would leave the old pointer dangling.
    Made = Group < Length(GroupLists) ? &GroupLists[static_cast<size_t>(Group)] : nullptr;
  }
  return Times;
}

std::u16string TQOREffectManager::GetDefaultTimeText() {
  return IniGetString(Data->GetLibraryNode()->FindKey(u"time"));
}

int32_t TQOREffectManager::GetDefaultTime() {
  if (PassAnyChecked >= 0) return PassDefaultTime;
  return IniGetInteger(Data->GetLibraryNode()->FindKey(u"time"), 0);
}

bool TQOREffectManager::AnyChecked() {
  // Outside a pass PassAnyChecked is -1 and the effects are walked, which makes each one up to the
  // first that is checked.
  if (PassAnyChecked >= 0) return PassAnyChecked != 0;
  const int32_t N = GetCount();
  for (int32_t I = 0; I < N; ++I)
    if (TEffectProp* E = GetEffect(I); E != nullptr && E->GetCheckedState() != cs_None) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// One effect

TEffectProp::TEffectProp(TIniObject* ANode, TQOREffectManager* AManager) : Manager(AManager), Node(ANode) {
  APP_ASSERT(ANode != nullptr && AManager != nullptr);
  ReadKeyList();
}

// A slide choice takes the list of the effect it refers to ("checked" when there is none).
void TEffectProp::ReadKeyList() {
  if (!IsSlideEffect()) {
    IniGetCommaList(Node->FindKey(u"key"), KeyList, ',');
  } else if (TEffectProp* E = Referred()) {
    KeyList = E->KeyList;
  } else {
    // One text for every slide choice that refers to no effect.
    static const TByteString Checked = TByteString::FromString("checked");
    KeyList.Assign(Checked, ',');
  }
}

void TEffectProp::Dispose() {
  Node.Reset();
  inherited::Dispose();
}

bool TEffectProp::IsSlideEffect() {
  // KindCache is 0 while unknown, 1 for a slide's choice and -1 for a library or built-in effect.
  // SetNameAndType sets it back to 0 because it can change the type.
  if (KindCache == 0) KindCache = Node->Value.CompareText(u"AnEffect") == 0 ? 1 : -1;
  return KindCache > 0;
}

std::u16string TEffectProp::GetReference() {
  // The result is folded, so it can be compared directly with BuiltinNames and with literals such
  // as "quick".
  return FoldCase(IsSlideEffect() ? Node->ReadString(u"ref", u"") : Node->GetName());
}

TEffectProp* TEffectProp::Referred() { return IsSlideEffect() ? Manager->FindEffect(GetReference()) : nullptr; }

TByteString TEffectProp::GetTypeName() {
  if (!IsSlideEffect()) return Node->Value;
  if (TEffectProp* E = Referred()) return E->GetTypeName();
  // A choice whose effect cannot be found answers with the text of its reference.
  return IniGetBytes(Node->FindKey(u"ref"));
}

bool TEffectProp::IsCustom() { return GetTypeName().CompareText(u"custom") == 0; }

TIniItem* TEffectProp::FindParamNode(const std::u16string& ParamName, bool Force) {
  TIniList* Where = Node.Get();
  // A library effect's duration is the library's; a built-in has no library block above it.
  if (!IsSlideEffect() && FoldCase(ParamName) == u"time") Where = Node->Parent;
  if (Where == nullptr) return nullptr;
  return Force ? Where->FindOrAddKey(ParamName) : Where->FindKey(ParamName);
}

// A slide's choice looks in its own block, then in the library effect it refers to, then in the
// library node itself. The caption is the exception: it comes from the referred effect alone, so a
// caption key in the slide's block has no effect.
std::u16string TEffectProp::GetParam(const std::u16string& ParamName) {
  if (!IsSlideEffect()) return IniGetString(FindParamNode(ParamName, false));
  if (FoldCase(ParamName) == u"caption") {
    TEffectProp* E = Referred();
    return E != nullptr ? E->GetParam(ParamName) : std::u16string();
  }
  if (TIniItem* Own = FindParamNode(ParamName, false)) return Own->GetString();
  const int32_t I = Manager->FindLibraryIndex(GetReference());
  if (I >= 0) return Manager->GetEffect(I)->GetParam(ParamName);
  return IniGetString(Manager->Data->GetLibraryNode()->FindKey(ParamName));
}

// Gives 0 to 2 for the built-ins, 3 for a reference that names nothing known, and for a library
// block its "stdidx" key, or -1 without one. The library is asked first, so a block named "quick"
// answers with its own "stdidx" and not 2.
int32_t TEffectProp::GetStdIndex() {
  if (IsSlideEffect()) {
    const std::u16string Ref = GetReference();
    const int32_t I = Manager->FindLibraryIndex(Ref);
    if (I >= 0) return Manager->GetEffect(I)->GetStdIndex();
    const int32_t W = BuiltinIndex(Ref);
    return W >= 0 ? W : 3;
  }
  if (Node->Parent == nullptr) {  // a built-in
    const int32_t W = BuiltinIndex(GetReference());
    return W >= 0 ? W : 3;
  }
  return IniGetInteger(Node->FindKey(u"stdidx"), -1);
}

int32_t GetStdIndexOf(TEffectProp* Prop) { return Prop != nullptr ? Prop->GetStdIndex() : 3; }

int32_t TEffectProp::GetCheckedState() {
  const int32_t N = KeyList.Count();
  if (N == 0) return IniGetBool(FindParamNode(u"checked", false), false) ? cs_All : cs_None;
  bool All = true;
  for (int32_t I = 0; I < N; ++I) {
    const int32_t S = RunState(IniGetBytes(FindParamNode(KeyList.GetUnicode(I), false)));
    // A variant needs an option from every key, so one key with nothing chosen makes the whole
    // effect unchecked: "11" and "00" give cs_None, "11" and "10" give cs_Some.
    if (S == cs_None) return cs_None;
    if (S != cs_All) All = false;
  }
  return All ? cs_All : cs_Some;
}

// A library or built-in effect uses the library's time. For a slide's choice, "default" and
// "defowntime" count as 0 while no effect is checked, "quick" is 0 at all times, and other
// references use the slide's own "time" key or 0.
int32_t TEffectProp::GetTime() {
  if (!IsSlideEffect()) return Manager->GetDefaultTime();
  const std::u16string Ref = GetReference();
  if (Ref == u"default") return Manager->AnyChecked() ? Manager->GetDefaultTime() : 0;
  if (Ref == u"quick") return 0;
  if (Ref == u"defowntime") {
    if (!Manager->AnyChecked()) return 0;
    if (TIniItem* Own = Node->FindKey(u"time")) return Own->GetInteger(0);
    // The first question stores the library's time in the slide's block. From then on the slide
    // keeps that value even when the library's time changes.
    Node->WriteString(u"time", Manager->GetDefaultTimeText());
    return IniGetInteger(Node->FindKey(u"time"), 0);
  }
  return IniGetInteger(Node->FindKey(u"time"), 0);
}

// ---------------------------------------------------------------------------------------------
// Custom effects

TIniItem* TEffectProp::FindEffectiveKey(const std::u16string& KeyName) {
  if (TIniItem* Own = Node->FindKey(KeyName)) return Own;
  if (!IsSlideEffect()) return nullptr;
  TEffectProp* E = Referred();
  // The parent test leaves out built-ins, so the keys of their private nodes are not inherited by
  // a slide's choice.
  return E != nullptr && E->Node->Parent != nullptr ? E->Node->FindKey(KeyName) : nullptr;
}

// Names the keys whose 0/1 texts together pick a variant. A slide's choice uses the list of its
// effect, though FindEffectiveKey may find the slide's own values for those keys. An empty list
// means a single variant.
std::vector<std::u16string> TEffectProp::SelectingKeys() {
  std::vector<std::u16string> Names;
  if (IsSlideEffect()) {
    TEffectProp* E = Referred();
    return E != nullptr ? E->SelectingKeys() : Names;
  }
  if (!IsCustom()) return Names;
  TIniItem* Field = Node->FindKey(u"sectionfield");
  if (Field == nullptr || Field->Value.CompareText(u"checked") == 0) return Names;
  TCommaList List;
  Field->GetCommaList(List, ',');
  for (int32_t I = 0; I < List.Count(); ++I)
    if (std::u16string N = List.GetUnicode(I); !N.empty()) Names.push_back(std::move(N));
  return Names;
}

// Multiplies the number of options of the selecting keys: texts "1101" and "10" give 4 * 2 = 8
// variants. A missing key counts as one option, an empty one leaves no variants, and without
// selecting keys the count is 1.
int32_t TEffectProp::GetVariantCount() {
  if (!IsCustom()) return 0;
  int64_t Product = 1;
  for (const std::u16string& Name : SelectingKeys()) {
    TIniItem* K = FindEffectiveKey(Name);
    const int64_t Options = K != nullptr ? K->Value.Length() : 1;
    if (Options == 0) return 0;
    // Limiting the product at each step keeps the next multiplication inside int64.
    Product = std::min<int64_t>(Product * Options, MaxVariant);
  }
  return static_cast<int32_t>(Product);
}

// A variant number is read as mixed-radix digits, one per selecting key, with the last key
// changing fastest. With "1101" and "10", variant 6 takes option 6 % 2 = 0 of the last key and
// option 3 of the first; both are "1", so it is enabled. Variant 5 takes option 1 of "10" and is
// not.
bool TEffectProp::IsVariantEnabled(int32_t Variant) {
  // The count is 0 when a key is empty, so past this line no key has zero options to divide by.
  if (!IsCustom() || Variant < 0 || Variant >= GetVariantCount()) return false;
  const std::vector<std::u16string> Names = SelectingKeys();
  if (Names.empty()) return IsSlideEffect() || GetCheckedState() != cs_None;
  bool Result = true;
  int64_t Rest = Variant;
  for (auto It = Names.rbegin(); It != Names.rend(); ++It) {
    TIniItem* K = FindEffectiveKey(*It);
    if (K == nullptr) {
      // Each missing key sets the result anew, so the one reached last, which is the first in list
      // order, decides.
      Result = Rest == 0;
      continue;
    }
    const int32_t Options = K->Value.Length();
    if (K->Value.ByteAt(static_cast<int32_t>(Rest % Options)) != '1') return false;
    Rest /= Options;
  }
  return Result;
}

TIniItem* TEffectProp::GetCustomSlideNode(int32_t Variant) {
  if (Variant < 0) return nullptr;
  const std::vector<std::u16string> Names = SelectingKeys();
  if (Names.empty()) {
    if (Variant != 0) return nullptr;
    if (TIniItem* K = Node->FindKey(u"slide_1")) return K;
    // A single-variant effect gets its slide key on demand, holding its own name. With selecting
    // keys a missing slide key is not made, and the answer is null.
    Node->WriteString(u"slide_1", GetReference());
    return Node->FindKey(u"slide_1");
  }
  if (Variant >= GetVariantCount()) return nullptr;
  std::u16string Suffix;
  int64_t Rest = Variant;
  for (auto It = Names.rbegin(); It != Names.rend(); ++It) {
    TIniItem* K = FindEffectiveKey(*It);
    if (K == nullptr || K->Value.IsEmpty()) return nullptr;
    const int32_t Options = K->Value.Length();
    std::u16string Part(static_cast<size_t>(Options), u'0');
    // Only the length of the key's text matters here, not which options are on. For texts "1101"
    // and "10", variant 6 gives "0001" and "10", so the key is "slide_0001_10".
    Part[static_cast<size_t>(Rest % Options)] = u'1';
    Rest /= Options;
    Suffix = Suffix.empty() ? Part : Part + u"_" + Suffix;
  }
  return Node->FindKey(u"slide_" + Suffix);
}

// Finds the lowest variant IsVariantEnabled accepts without trying them one by one, by taking the
// first "1" of each key. Texts "0101" and "01" give options 1 and 1, so variant 1 * 2 + 1 = 3. The
// answer is -1 when some key has no option on.
int32_t TEffectProp::FirstEnabledVariant() {
  if (!IsCustom()) return -1;
  const std::vector<std::u16string> Names = SelectingKeys();
  if (Names.empty()) return IsVariantEnabled(0) ? 0 : -1;
  std::vector<TIniItem*> Keys;
  for (const std::u16string& N : Names) Keys.push_back(FindEffectiveKey(N));
  // Every enabled variant has option 0 in each key before the first missing one: the variant
  // number left when the walk from the last key reaches a missing key must be 0.
  const auto FirstMissing = std::find(Keys.begin(), Keys.end(), nullptr) - Keys.begin();
  const bool AnyMissing = FirstMissing < Length(Keys);
  int64_t Variant = 0;
  for (int32_t I = 0; I < Length(Keys); ++I) {
    TIniItem* K = Keys[static_cast<size_t>(I)];
    if (K == nullptr) continue;  // one option
    const TByteString& Text = K->Value;
    int32_t Option = 0;
    if (AnyMissing && I < FirstMissing) {
      if (Text.IsEmpty() || Text.ByteAt(0) != '1') return -1;
    } else {
      while (Option < Text.Length() && Text.ByteAt(Option) != '1') ++Option;
      if (Option == Text.Length()) return -1;
    }
    Variant = Variant * Text.Length() + Option;
    // GetVariantCount stops at MaxVariant, so IsVariantEnabled would refuse such a number; leaving
    // here also keeps the next multiplication in range.
    if (Variant >= MaxVariant) return -1;
  }
  return static_cast<int32_t>(Variant);
}

// Reads the variants back from the slide keys that exist, since the number of possible variants
// can be far too large to walk. The result is in ascending order without duplicates.
std::vector<int32_t> TEffectProp::VariantsWithSlides() {
  std::vector<int32_t> Result;
  if (!IsCustom()) return Result;
  const std::vector<std::u16string> Names = SelectingKeys();
  if (Names.empty()) {
    if (IsVariantEnabled(0) && GetVariantSection(0, false) != nullptr) Result.push_back(0);
    return Result;
  }
  std::vector<int32_t> Options;
  for (const std::u16string& N : Names) {
    TIniItem* K = FindEffectiveKey(N);
    if (K == nullptr || K->Value.IsEmpty()) return Result;  // no variant has a slide key
    Options.push_back(K->Value.Length());
  }
  // A variant's slide key is "slide_" and one part per selecting key, in list order: as many
  // characters as the key has options, "1" at the chosen one and "0" elsewhere.
  TEffectProp* Holder = IsSlideEffect() ? Referred() : this;
  if (Holder == nullptr) return Result;
  std::vector<int32_t> Candidates;
  for (int32_t I = 0; I < Holder->Node->Count; ++I) {
    TIniItem* Item = Holder->Node->GetItem(I);
    if (!Item->IsKey() || !StartsWithText(Item->Name, u"slide_")) continue;
    const TByteString& Name = Item->Name;
    // Starts just past "slide_".
    int32_t P = 6;
    int64_t Variant = 0;
    bool Valid = true;
    for (size_t K = 0; K < Options.size() && Valid; ++K) {
      if (K > 0) Valid = P < Name.Length() && Name.ByteAt(P++) == '_';
      if (!Valid || P > Name.Length() - Options[K]) {
        Valid = false;
        break;
      }
      int32_t One = -1;
      for (int32_t J = 0; J < Options[K] && Valid; ++J) {
        const uint8_t B = Name.ByteAt(P + J);
        if (B == '1' && One < 0)
          One = J;
        else if (B != '0')
          Valid = false;
      }
      // Exactly one "1" must stand in each part. For "slide_0001_10" with 4 and 2 options the
      // parts give 3 and 0, so the variant is 3 * 2 + 0 = 6, the reverse of GetCustomSlideNode.
      Valid = Valid && One >= 0;
      P += Options[K];
      Variant = Variant * Options[K] + One;
      if (Variant >= MaxVariant) Valid = false;
    }
    // The parts must use up the whole name; a longer key was written for another set of options.
    if (Valid && P == Name.Length()) Candidates.push_back(static_cast<int32_t>(Variant));
  }
  std::sort(Candidates.begin(), Candidates.end());
  // The prefix is matched without case, so two keys can stand for the same variant.
  Candidates.erase(std::unique(Candidates.begin(), Candidates.end()), Candidates.end());
  for (int32_t V : Candidates)
    if (IsVariantEnabled(V) && GetVariantSection(V, false) != nullptr) Result.push_back(V);
  return Result;
}

TIniSection* TEffectProp::GetVariantSection(int32_t Variant, bool Force) {
  if (IsSlideEffect()) {
    TEffectProp* E = Referred();
    return E != nullptr ? E->GetVariantSection(Variant, Force) : nullptr;
  }
  TIniItem* Key = GetCustomSlideNode(Variant);
  if (Key == nullptr) return nullptr;
  // The value of the slide key, not the variant number, names the section, so different variants
  // may share one.
  const std::u16string SectionName = u"effect_" + Key->GetString();
  TIniSection* Section = Manager->Data->GetSection(SectionName, false);
  if (Section == nullptr && Force) {
    // Only a section made here gets the default pictures; one that exists is left as it is. Force
    // does not help when the slide key itself is missing.
    Section = Manager->Data->GetSection(SectionName, true);
    FillDefaultEffectSlide(Section);
  }
  return Section;
}

// Unlike GetVariantSection, a section made here through Force is left unfilled.
TIniSection* TEffectProp::GetEffectSection(const std::u16string& SectionName, bool Force) {
  if (IsSlideEffect()) {
    TEffectProp* E = Referred();
    return E != nullptr ? E->GetEffectSection(SectionName, Force) : nullptr;
  }
  return Manager->Data->GetSection(u"effect_" + SectionName, Force);
}

// Two pictures that the transition fills with the outgoing (buffer 2) and incoming (buffer 1)
// slide, the incoming one sliding in from below.
void TEffectProp::FillDefaultEffectSlide(TIniSection* Section) {
  Section->WriteString(u"CoverMode", u"1");
  TIniObject* Root = GetObjectRoot(Section);
  const std::u16string BufferName = Localize(u"Objects", u"M_Obj_EffectBufferName", u"Effect buffer ");
  for (const int32_t Buffer : {2, 1}) {
    RefPtr<TIniObject> Image = New<TIniObject>(Root, BufferName + IntToStr(Buffer), u"Image");
    Image->WriteString(u"ReplaceWithEffectBuffer", IntToStr(Buffer));
    Image->WriteString(u"Antialiased", u"0");
    Image->WriteString(u"FitMode", u"PlaceInto");
    Image->WriteString(u"GUID", GUIDToString(CreateGUID()));
    New<TIniObject>(Image.Get(), u"KeyPoint1", u"KeyPoint");
    RefPtr<TIniObject> Last = New<TIniObject>(Image.Get(), u"KeyPoint2", u"KeyPoint");
    Last->WriteString(u"Origin", u"SlideEnd");
    if (Buffer == 1) Last->WriteString(u"Position", u"0,200");
  }
  Section->WriteString(u"ScaleMode", u"1");
}

void TEffectProp::CopyUserProps(TIniSection* Dest) {
  TIniObject* Root = GetObjectRoot(Dest);
  const std::vector<std::u16string> Reserved = SelectingKeys();
  const int32_t Count = IniGetInteger(FindEffectiveKey(u"userprops"), 0);
  if (Count < 1) return;
  // The property keys that exist, in number order (the count alone may be any number).
  std::vector<int32_t> Numbers;
  auto Collect = [&](TIniList* Block) {
    for (int32_t I = 0; I < Block->Count; ++I)
      if (TIniItem* Item = Block->GetItem(I); Item->IsKey())
        if (const int32_t N = IndexedNumber(Item->Name, u"prop", Count)) Numbers.push_back(N);
  };
  // Both blocks are read because FindEffectiveKey may take a description from either. A number
  // found in both is dropped once below.
  Collect(Node.Get());
  if (TEffectProp* E = Referred()) Collect(E->Node.Get());
  std::sort(Numbers.begin(), Numbers.end());
  Numbers.erase(std::unique(Numbers.begin(), Numbers.end()), Numbers.end());
  for (const int32_t N : Numbers) {
    const std::u16string PropName = u"prop" + IntToStr(N);
    TIniItem* Description = FindEffectiveKey(PropName);
    if (Description == nullptr || Description->Value.IsEmpty()) continue;
    const std::u16string Id = PropItemValue(Description->Value, u"id");
    if (Id.empty()) continue;
    // The selecting keys have already done their work in choosing the variant, so they are not
    // passed on as properties.
    if (std::any_of(Reserved.begin(), Reserved.end(), [&](const std::u16string& R) { return SameTextFolded(R, Id); }))
      continue;
    Root->WriteString(PropName, Description->GetString());
    // The value goes through GetParam, so the slide's own setting wins over the library effect's.
    // A description with "id: Speed" in "prop3" writes both "prop3" and "Speed".
    Root->WriteString(Id, GetParam(Id));
  }
}

RefPtr<TIniSection> TEffectProp::BuildEffectSlideNode(int32_t Variant) {
  TIniSection* Section = GetVariantSection(Variant, true);
  if (Section == nullptr) return nullptr;
  // The properties and the background are written to a separate copy, so the document's section
  // stays reusable for other slides. The forced lookup above may still add that section to the
  // document.
  RefPtr<TIniSection> Copy = New<TIniSection>();
  Copy->Assign(Section);
  Copy->SetNameBytes(Section->Name);
  CopyUserProps(Copy.Get());
  CopyBackground(Copy.Get());
  return Copy;
}

void TEffectProp::CopyBackground(TIniList* Dest) {
  if (IsSlideEffect()) {
    if (TEffectProp* E = Referred()) E->CopyBackground(Dest);
    return;
  }
  auto Copy = [&](const char16_t* Key, const char16_t* Default) {
    // Only this block is read; a missing key is written with its default, so the copy does not
    // keep an older value.
    TIniItem* Own = Node->FindKey(Key);
    Dest->WriteString(Key, Own != nullptr ? Own->GetString() : std::u16string(Default));
  };
  // Written first as the base value; style 4 below replaces it with its own key, or with 3.
  Dest->WriteString(u"CustomEffBg", u"0");
  switch (IniGetInteger(Node->FindKey(u"bstyle"), 0)) {
    case 1:
      Dest->WriteString(u"bstyle", u"1");
      Copy(u"bcolor", u"0");
      break;
    case 2:
      Dest->WriteString(u"bstyle", u"2");
      if (TIniItem* File = Node->FindKey(u"bfn")) Dest->WriteString(u"bfn", File->GetString());
      Copy(u"bsize", u"100");
      break;
    case 3:
      Dest->WriteString(u"bstyle", u"3");
      Copy(u"bcolor1", u"16711680");
      Copy(u"bcolor2", u"0");
      Copy(u"bcolorStyle", u"1");
      break;
    case 4:
      Dest->WriteString(u"bstyle", u"4");
      Copy(u"CustomEffBg", u"3");
      break;
    // Other styles write no "bstyle", so whatever the copied section already has remains.
    default:
      break;
  }
  Copy(u"TransparentBg", u"0");
  Dest->WriteString(u"CoverMode", u"1");
  Dest->WriteString(u"opt_scr_width", IntToStr(Manager->GetScreenWidth()));
  Dest->WriteString(u"opt_scr_height", IntToStr(Manager->GetScreenHeight()));
}

// ---------------------------------------------------------------------------------------------
// Editing

void TEffectProp::Assign(TEffectProp* Other, bool WithVariants) {
  if (Manager->ReadOnly || Other == nullptr || Other == this) return;
  // The block is copied before the variants because it brings the slide keys, and
  // GetVariantSection needs them to find or make each section.
  Node->Assign(Other->Node.Get());
  if (WithVariants && !IsSlideEffect())
    for (const int32_t V : Other->VariantsWithSlides()) {
      TIniSection* From = Other->GetVariantSection(V, false);
      TIniSection* To = GetVariantSection(V, true);
      // The copied keys name the same sections, so two effects of one document reach the same
      // section and nothing needs copying. With separate documents the contents are carried over.
      if (From != nullptr && To != nullptr && To != From) To->Assign(From);
    }
  // The "key" text or the reference may have changed with the block.
  ReadKeyList();
}

void TEffectProp::SetNameAndType(const std::u16string& NewName, const std::u16string& NewType) {
  if (Manager->ReadOnly) return;
  if (IsSlideEffect()) {
    // The effect is renamed while "ref" still holds the old name, since Referred finds it by that
    // name. Writing "ref" first would make the lookup search for the new name.
    if (TEffectProp* E = Referred()) E->SetNameAndType(NewName, NewType);
    Node->WriteString(u"ref", NewName);
  } else {
    Node->SetName(NewName);
    Node->Value = TByteString::FromUnicode(NewType);
  }
  KindCache = 0;
}

}  // namespace app
