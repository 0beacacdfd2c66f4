// The INI item tree; see kvIni.h.
#include "foundation/kvIni.h"

#include "foundation/kvByteStringUtils.h"
#include "foundation/kvIniParser2.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxExceptions.h"

namespace app {

namespace {

// The decimal text of Number as the integer writer gives it.
std::string DecimalText(int32_t Number) {
  const TByteString B = IntToByteString(Number);
  return B.ToString();
}

}  // namespace

// The strict decoder takes the whole range first. The step-by-step decoding runs only when that
// fails, and starts from a cleared S because the failed attempt may have left part of its output
// there.
std::u16string Utf8ToUnicodeTolerant(const TByteString& Bytes, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip0(Bytes.Length(), Start, Count);
  std::u16string S;
  if (C.Count == 0) return S;
  if (TryUtf8BytesToUnicode(Bytes.Data(), Bytes.High(), C.Pos, C.Count, S)) return S;
  // Malformed input from outside: keep what decodes, one replacement character per bad step.
  S.clear();
  const int32_t End = C.Pos + C.Count;
  int32_t P = C.Pos;
  while (P < End) {
    const int32_t Before = P;
    // The decoder moves P itself; its limit is the last readable index, hence End - 1.
    const uint32_t Cp = DecodeUtf8Char(Bytes.Data(), End - 1, P);
    // Forces at least one byte of progress, so a step that leaves P where it was cannot loop for
    // ever.
    if (P <= Before) P = Before + 1;
    if (Cp > 0x10FFFF) {
      S.push_back(u'\xFFFD');
    } else if (Cp >= 0x10000) {
      // Code points above the basic plane need a surrogate pair. For U+1F600 the offset is 0xF600:
      // its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
      S.push_back(static_cast<char16_t>(0xD800 + ((Cp - 0x10000) >> 10)));
      S.push_back(static_cast<char16_t>(0xDC00 + ((Cp - 0x10000) & 0x3FF)));
    } else {
      S.push_back(static_cast<char16_t>(Cp));
    }
  }
  return S;
}

// ---------------------------------------------------------------------------------------------
// TIniItem

void TIniItem::WriteTo(TTextSaver* Saver) { Save(Saver, 0); }

void TIniItem::Save(TTextSaver* Saver, int32_t Indent) {
  // An item with neither name nor value is a blank line and gets no indentation. A value without a
  // name is written as it stands, which is how comment and text lines come back unchanged; a name
  // without a value still gets its equals sign.
  if (!Name.IsEmpty() || !Value.IsEmpty()) {
    Saver->WriteIndent(Indent);
    if (!Name.IsEmpty()) {
      Saver->WriteBytes(Name, 0, MaxCount);
      Saver->WriteAscii("=");
    }
    Saver->WriteBytes(Value, 0, MaxCount);
  }
  Saver->LineBreak();
}

// A plain item has no children, so it can't close a cycle when InsertAt asks.
bool TIniItem::IsAncestorOf(const TIniItem*) const { return false; }
// Plain items are in no block index, so there is nothing to update; objects and sections override
// this.
void TIniItem::ParentChanged(bool) {}

// The copy has no parent, so its name can be set directly without touching any list's table.
RefPtr<TIniItem> TIniItem::Clone() {
  RefPtr<TIniItem> R = New<TIniItem>();
  R->Name = Name;
  R->Value = Value;
  return R;
}

bool TIniItem::IsKey() const { return !Name.IsEmpty(); }

// Self takes over the reference the parent held and drops it on return. If that was the last one,
// the item is gone after this call, so a caller that still needs it must hold its own reference.
void TIniItem::Detach() {
  if (!Parent) return;
  RefPtr<TIniItem> Self = Parent->Extract(Index);
  APP_ASSERT(Self.Get() == this, u"TIniItem.Index mismatch");
}

void TIniItem::Dispose() {
  if (Parent) {
    // Reached only when the item is freed while still attached: the parent's reference is the
    // one being disposed, so it is dropped without another release.
    TIniList* P = Parent;
    const int32_t I = Index;
    RefPtr<TIniItem> Self = P->Extract(I);
    APP_ASSERT(Self.Get() == this, u"TIniItem.Index mismatch");
    Self.Detach();
  }
  inherited::Dispose();
}

std::u16string TIniItem::GetName() const { return Utf8ToUnicodeTolerant(Name); }
std::u16string TIniItem::GetString() const { return Utf8ToUnicodeTolerant(Value); }
void TIniItem::SetName(std::u16string_view Text) { SetNameBytes(TByteString::FromUnicode(Text)); }
void TIniItem::SetString(std::u16string_view Text) { Value.SetUnicode(Text); }

// A name decides the item's bucket and whether it counts in the parent's NamedCount, so an
// attached item can't simply be given another one. It is taken out under the old name and put back
// at the same index under the new one, which also brings KeyEnd up to date.
void TIniItem::SetNameBytes(const TByteString& Bytes) {
  if (Name.IsEmpty() && Bytes.IsEmpty()) return;
  // A change of letter case alone leaves the item in its bucket, so it is made in place. The
  // hashes are compared as well because an item whose hash changed would sit in the wrong chain.
  // Both names must be non-empty, as nameless items are in no chain.
  if (!Name.IsEmpty() && !Bytes.IsEmpty() && Name.CompareTextWith(Bytes) == 0 &&
      Name.HashNoCase() == Bytes.HashNoCase()) {
    Name = Bytes;
    return;
  }
  TIniList* P = Parent;
  if (!P) {
    Name = Bytes;
    return;
  }
  const int32_t I = Index;
  // Self keeps the item alive between leaving the list and returning to it.
  RefPtr<TIniItem> Self = P->Extract(I);
  APP_ASSERT(Self.Get() == this, u"TIniItem.Index mismatch");
  Name = Bytes;
  P->InsertAt(I, this);
}

int32_t TIniItem::GetInteger(int32_t Default) const { return Value.ToIntDef(Default); }
int64_t TIniItem::GetInt64(int64_t Default) const { return Value.ToInt64Def(Default); }
void TIniItem::SetInteger(int32_t V) { Value = IntToByteString(V); }

void TIniItem::SetInt64(int64_t V) {
  TByteStringBuilder B;
  B.InsertInt64(-1, V);
  B.Extract(Value);
}

double TIniItem::GetFloat(double Default) const { return Value.ToFloatDef(Default); }

bool TIniItem::GetBool(bool Default) const {
  // Just the single characters 0 and 1 count; a value such as "01" or "true" gives Default.
  if (Value.Length() != 1) return Default;
  const uint8_t B = Value.ByteAt(0);
  if (B == '0') return false;
  if (B == '1') return true;
  return Default;
}

void TIniItem::SetBool(bool B) { Value = TByteString::FromString(B ? "1" : "0"); }

void TIniItem::GetCommaList(TCommaList& List, uint8_t Separator) const { List.Assign(Value, Separator); }

int32_t TIniItem::IndexOfValue(std::span<const std::u16string> Values, bool IgnoreCase, int32_t Default) const {
  // The first match wins when Values holds equal texts.
  for (size_t I = 0; I < Values.size(); ++I) {
    const int32_t D = IgnoreCase ? Value.CompareText(Values[I]) : Value.CompareStr(Values[I]);
    if (D == 0) return static_cast<int32_t>(I);
  }
  return Default;
}

TByteString IniGetBytes(const TIniItem* Item) { return Item ? Item->GetBytes() : TByteString(); }
std::u16string IniGetName(const TIniItem* Item) { return Item ? Item->GetName() : std::u16string(); }
std::u16string IniGetString(const TIniItem* Item) { return Item ? Item->GetString() : std::u16string(); }
int32_t IniGetInteger(const TIniItem* Item, int32_t Default) { return Item ? Item->GetInteger(Default) : Default; }
int64_t IniGetInt64(const TIniItem* Item, int64_t Default) { return Item ? Item->GetInt64(Default) : Default; }
double IniGetFloat(const TIniItem* Item, double Default) { return Item ? Item->GetFloat(Default) : Default; }
bool IniGetBool(const TIniItem* Item, bool Default) { return Item ? Item->GetBool(Default) : Default; }

void IniGetCommaList(const TIniItem* Item, TCommaList& List, uint8_t Separator) {
  if (Item) {
    Item->GetCommaList(List, Separator);
  } else {
    // An absent item assigns an empty value instead of leaving List as the caller passed it.
    List.Assign(TByteString(), Separator);
  }
}

int32_t IniIndexOfValue(const TIniItem* Item, std::span<const std::u16string> Values, bool IgnoreCase,
                        int32_t Default) {
  return Item ? Item->IndexOfValue(Values, IgnoreCase, Default) : Default;
}

void IniSetString(TIniItem* Item, std::u16string_view Text) {
  if (Item) Item->SetString(Text);
}
void IniSetInteger(TIniItem* Item, int32_t V) {
  if (Item) Item->SetInteger(V);
}
void IniSetInt64(TIniItem* Item, int64_t V) {
  if (Item) Item->SetInt64(V);
}
void IniSetBool(TIniItem* Item, bool B) {
  if (Item) Item->SetBool(B);
}

// ---------------------------------------------------------------------------------------------
// TObjectList

TIniObject* TObjectList::GetObject(int32_t Index) const { return static_cast<TIniObject*>(Get(Index)); }

TIniSection* TSectionList::GetSection(int32_t Index) const { return static_cast<TIniSection*>(Get(Index)); }

// Keeps the rule that a block's OwnerIndex is its position here, which Delete and NextObject rely
// on. The shift runs from the end so that no entry is overwritten before it has been moved.
void TObjectList::Insert(int32_t Index, TIniList* Block) {
  APP_ASSERT(Index >= 0 && Index <= Count);
  // The vector's size is the room and Count the part in use: 4, 8, 16 and so on, or from 3 to 6
  // after FitToCount has trimmed the list to three.
  if (Count == Length(Items)) Items.resize(Items.empty() ? 4 : Items.size() * 2, nullptr);
  APP_ASSERT(Count < Length(Items));
  for (int32_t I = Count; I > Index; --I) {
    Items[static_cast<size_t>(I)] = Items[static_cast<size_t>(I - 1)];
    Items[static_cast<size_t>(I)]->OwnerIndex = I;
  }
  Items[static_cast<size_t>(Index)] = Block;
  Block->OwnerIndex = Index;
  ++Count;
}

void TObjectList::FitToCount() {
  // Swapping with an exact copy frees the old storage, which shrinking by resize would keep.
  if (Length(Items) > Count) TIniObjectArray(Items.begin(), Items.begin() + Count).swap(Items);
}

// The block itself is neither released nor changed, since the index holds no reference; its old
// OwnerIndex means nothing until it is inserted again.
void TObjectList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count) return;
  for (int32_t I = Index; I < Count - 1; ++I) {
    Items[static_cast<size_t>(I)] = Items[static_cast<size_t>(I + 1)];
    Items[static_cast<size_t>(I)]->OwnerIndex = I;
  }
  --Count;
  Items[static_cast<size_t>(Count)] = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TIniList

bool TIniList::IsAncestorOf(const TIniItem* Item) const {
  // The walk starts at Item itself, so a list counts as its own ancestor. InsertAt and Assign
  // depend on this.
  for (const TIniItem* I = Item; I; I = I->Parent)
    if (I == this) return true;
  return false;
}

// CreateEmpty is virtual, so the copy has the same kind as the source. Going through Add rebuilds
// the parent links, name count and block index for the copy.
RefPtr<TIniItem> TIniList::Clone() {
  RefPtr<TIniList> R = CreateEmpty();
  R->Name = Name;
  R->Value = Value;
  for (int32_t I = 0; I < Count; ++I) {
    RefPtr<TIniItem> C = Items[static_cast<size_t>(I)]->Clone();
    R->Add(C);
  }
  // Add derives KeyEnd from the last key, but the source's may differ after removals. With a key,
  // a blank line and a key it is 3; removing the last key leaves 2, while adding the remaining two
  // again gives 1. The source's value is therefore carried over, bounded by the copy's count.
  R->KeyEnd = std::min(KeyEnd, R->Count);
  return R;
}

bool TIniList::IsKey() const { return false; }

RefPtr<TIniList> TIniList::CreateEmpty() { return New<TIniList>(); }

// Children leave without ParentChanged, so the block index is dropped as a whole. The list is
// already empty and all children unlinked before the first Release: a child freed with Parent
// still set would try to extract itself from this list.
void TIniList::Clear() {
  Objects.Reset();
  TIniItemArray Old;
  Old.swap(Items);
  const int32_t N = Count;
  KeyEnd = 0;
  Buckets.clear();
  NamedCount = 0;
  Count = 0;
  for (int32_t I = 0; I < N; ++I) {
    TIniItem* C = Old[static_cast<size_t>(I)];
    C->Parent = nullptr;
    C->Index = 0;
    C->NextInBucket = nullptr;
  }
  for (int32_t I = 0; I < N; ++I) Release(Old[static_cast<size_t>(I)]);
}

void TIniList::Dispose() {
  // Must come before the inherited part, as the children still point to this list as their parent.
  Clear();
  inherited::Dispose();
}

void TIniList::Assign(TTextWriter* Source) {
  // Source may be a child of this list that Clear would otherwise free.
  RefPtr<TTextWriter> Keep(Source);
  Clear();
  if (!Source || Source == this) return;
  if (TIniList* L = dynamic_cast<TIniList*>(Source)) {
    // An ancestor of this list would have to be copied into its own descendant; the list is left
    // empty instead.
    if (L->IsAncestorOf(this)) return;
    for (int32_t I = 0; I < L->Count; ++I) {
      RefPtr<TIniItem> C = L->Items[static_cast<size_t>(I)]->Clone();
      // Add takes a reference of its own. A clone it refuses, such as a section when this list is
      // not a file, is freed with C.
      Add(C);
    }
    return;
  }
  TIniParserParams State;
  TextToParserState(State, Source);
  IniAssignText(this, State, nullptr);
}

// Puts Item before position AIndex and takes one reference to it, moving it out of its present
// parent if it has one. The checks come before any change, so a refusal leaves both lists as they
// were.
bool TIniList::InsertAt(int32_t AIndex, TIniItem* Item) {
  // The ancestor test keeps a block from being placed inside itself or one of its own descendants,
  // which would make a cycle.
  if (!Item || AIndex > Count || AIndex < 0 || Item == this || Item->IsAncestorOf(this)) return false;
  // A section lives only directly in a file.
  if (Item->BlockKind() >= bk_Section && BlockKind() != bk_File) return false;
  RefPtr<TIniItem> Keep;  // the reference the list will hold
  if (TIniList* P = Item->Parent) {
    const int32_t B = Item->Index;
    // Within one list, AIndex names a gap as counted before the item is taken out. Moving B in A B
    // C D to 3 means the gap before D; once B is out that gap is 2, giving A C B D. The gaps on
    // either side of the item mean no move.
    if (P == this && AIndex >= B) {
      if (AIndex == B || AIndex == B + 1) return true;
      --AIndex;
    }
    Keep = P->Extract(B);
    APP_ASSERT(Keep.Get() == Item, u"TIniItem.Index mismatch");
  } else {
    Keep = Item;
  }
  if (Count == Length(Items)) Items.resize(Items.empty() ? 4 : Items.size() * 2, nullptr);
  APP_ASSERT(Count < Length(Items));
  // Must run before the chain is searched below, as the search compares the shifted Index values.
  for (int32_t I = Count; I > AIndex; --I) {
    TIniItem* C = Items[static_cast<size_t>(I - 1)];
    Items[static_cast<size_t>(I)] = C;
    C->Index = I;
  }
  // The reference moves from Keep into the array without a change of count.
  Items[static_cast<size_t>(AIndex)] = Keep.Detach();
  ++Count;
  Item->Parent = this;
  Item->Index = AIndex;
  Item->NextInBucket = nullptr;
  if (!Item->Name.IsEmpty()) {
    // The table is kept while it has at least as many buckets as names. With 16 buckets the 17th
    // name drops it, and the next lookup that needs one builds it anew with 32.
    if (!Buckets.empty() && NamedCount < Length(Buckets)) {
      const uint32_t Mask = static_cast<uint32_t>(Buckets.size()) - 1;
      // A chain runs from the highest Index to the lowest, so that its first match is the last of
      // equal names. Link ends at the pointer to be changed, be it the bucket head or a
      // NextInBucket.
      TIniItem** Link = &Buckets[Item->Name.HashNoCase() & Mask];
      while (*Link && (*Link)->Index > AIndex) Link = &(*Link)->NextInBucket;
      Item->NextInBucket = *Link;
      *Link = Item;
    } else {
      Buckets.clear();
    }
    ++NamedCount;
  }
  // Comes after Parent and Index are set, because blocks use both to find their place in the
  // parent's index.
  Item->ParentChanged(true);
  // KeyEnd is where FindOrAddKey puts new keys. With a key at 0 and a comment at 1 it is 1; a key
  // added at 2 moves it to 3, while another comment or a block there leaves it at 1.
  if (AIndex < KeyEnd) {
    ++KeyEnd;
  } else if (Item->IsKey()) {
    KeyEnd = AIndex + 1;
  }
  APP_ASSERT(KeyEnd <= Count);
  return true;
}

// Gives the item's final index, or -1 when InsertAt refuses it.
int32_t TIniList::Add(TIniItem* Item) { return InsertAt(Count, Item) ? Item->Index : -1; }

void TIniList::UnlinkFromChain(TIniItem* Item) {
  if (Buckets.empty()) return;
  const uint32_t Mask = static_cast<uint32_t>(Buckets.size()) - 1;
  // The bucket is found from the present name, so the item must be unlinked before its name
  // changes.
  TIniItem** Link = &Buckets[Item->Name.HashNoCase() & Mask];
  while (*Link && *Link != Item) Link = &(*Link)->NextInBucket;
  APP_ASSERT(*Link == Item);
  *Link = Item->NextInBucket;
  Item->NextInBucket = nullptr;
}

// Hands the list's own reference to the caller; ignoring the result releases the item.
RefPtr<TIniItem> TIniList::Extract(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count) return nullptr;
  TIniItem* Item = Items[static_cast<size_t>(AIndex)];
  // Must come first: a block finds the index it is listed in through Parent, which is cleared
  // below.
  Item->ParentChanged(false);
  if (!Item->Name.IsEmpty()) {
    UnlinkFromChain(Item);
    --NamedCount;
  }
  for (int32_t I = AIndex; I < Count - 1; ++I) {
    TIniItem* C = Items[static_cast<size_t>(I + 1)];
    Items[static_cast<size_t>(I)] = C;
    C->Index = I;
  }
  --Count;
  Items[static_cast<size_t>(Count)] = nullptr;
  Item->Parent = nullptr;
  Item->Index = 0;
  if (AIndex < KeyEnd) --KeyEnd;
  return RefPtr<TIniItem>::Adopt(Item);
}

void TIniList::FitToCount() {
  if (Length(Items) > Count) TIniItemArray(Items.begin(), Items.begin() + Count).swap(Items);
  // Child blocks are not trimmed along with this list.
  if (Objects) Objects->FitToCount();
}

void TIniList::SaveChildren(TTextSaver* Saver, int32_t Indent) {
  for (int32_t I = 0; I < Count; ++I) Items[static_cast<size_t>(I)]->Save(Saver, Indent);
}

void TIniList::EnsureHash() {
  if (!Buckets.empty() || NamedCount <= 0) return;
  // A power of two lets a mask choose the bucket: 9 to 16 names get 16 buckets, 17 get 32.
  size_t Size = 16;
  while (Size < static_cast<size_t>(NamedCount)) Size *= 2;
  Buckets.assign(Size, nullptr);
  const uint32_t Mask = static_cast<uint32_t>(Size) - 1;
  for (int32_t I = 0; I < Count; ++I) {
    TIniItem* C = Items[static_cast<size_t>(I)];
    if (C->Name.IsEmpty()) continue;
    TIniItem*& Head = Buckets[C->Name.HashNoCase() & Mask];
    // Adding at the head while walking forward leaves the later items first, the same descending
    // order InsertAt keeps.
    C->NextInBucket = Head;
    Head = C;
  }
}

namespace {
bool KindMatches(const TIniItem* I, TIniList::TFindKind Kind) {
  switch (Kind) {
    case TIniList::fk_Key: return I->BlockKind() == TIniItem::bk_None && !I->Name.IsEmpty();
    case TIniList::fk_Object: return I->BlockKind() == TIniItem::bk_Object;
    // A file counts as a section here, since its kind is the higher value.
    case TIniList::fk_Section: return I->BlockKind() >= TIniItem::bk_Section;
    default: return true;
  }
}
}  // namespace

bool TIniList::UsesHash() {
  // A table once built stays in use even when removals bring the names under the bound; the bound
  // decides only whether to build one.
  if (!Buckets.empty()) return true;
  // A few names are found faster by a look at each than through a table, which would cost every
  // small block (most key frames and objects) a table of its own.
  if (NamedCount <= MaxUnhashedNames) return false;
  EnsureHash();
  return true;
}

// HashOf is called only when there is a table. Whatever Matches accepts must have the hash that
// HashOf gives, or an item found in a small list would be missed once the list has a table.
// Matches must compare the name itself, as a bucket can hold different names.
template <class THashOf, class TMatches>
TIniItem* TIniList::FindMatch(const THashOf& HashOf, const TMatches& Matches) {
  if (!UsesHash()) {
    // The last of equal names wins, as the table's chains give it.
    for (int32_t I = Count - 1; I >= 0; --I) {
      TIniItem* C = Items[static_cast<size_t>(I)];
      if (!C->Name.IsEmpty() && Matches(C)) return C;
    }
    return nullptr;
  }
  const uint32_t Mask = static_cast<uint32_t>(Buckets.size()) - 1;
  for (TIniItem* I = Buckets[HashOf() & Mask]; I; I = I->NextInBucket)
    if (Matches(I)) return I;
  return nullptr;
}

TIniItem* TIniList::FindNamed(std::u16string_view AName, TFindKind Kind) {
  if (AName.empty() || NamedCount == 0) return nullptr;
  // The hash of the UTF-16 text has to agree with HashNoCase of the same name in UTF-8, by which
  // the items were put into their buckets.
  return FindMatch([&] { return HashTextNoCase(AName); },
                   [&](TIniItem* I) { return KindMatches(I, Kind) && I->Name.CompareText(AName) == 0; });
}

TIniItem* TIniList::FindNamedBytes(const TByteString& AName, int32_t Start, int32_t ACount, TFindKind Kind) {
  const ClipSpan C = Clip0(AName.Length(), Start, ACount);
  if (C.Count == 0 || NamedCount == 0) return nullptr;
  return FindMatch([&] { return AName.HashNoCase(C.Pos, C.Count); },
                   [&](TIniItem* I) { return KindMatches(I, Kind) && I->Name.CompareTextWith(AName, C.Pos, C.Count) == 0; });
}

TIniItem* TIniList::FindKey(std::u16string_view AName) { return FindNamed(AName, fk_Key); }

TIniItem* TIniList::FindKeyBytes(const TByteString& AName, int32_t Start, int32_t ACount) {
  return FindNamedBytes(AName, Start, ACount, fk_Key);
}

TIniItem* TIniList::FindItem(std::u16string_view AName) { return FindNamed(AName, fk_Any); }

// Finds the key named AName followed by Number without joining the two. The hash of AName is
// simply continued over the digits, so it must equal the hash of the whole name.
TIniItem* TIniList::FindKeyIndexed(std::u16string_view AName, int32_t Number) {
  if (AName.empty() || NamedCount == 0) return nullptr;
  const std::string Digits = DecimalText(Number);
  const int32_t DLen = Length(Digits);
  const auto HashOf = [&] {
    uint32_t H = HashTextNoCase(AName);
    for (char D : Digits) H = HashCodePoint(H, static_cast<uint8_t>(D));
    return H;
  };
  return FindMatch(HashOf, [&](TIniItem* I) {
    const int32_t L = I->Name.Length();
    // There must be at least one byte before the digits, which also keeps the subtraction below
    // within the name. For "Frame" and 12, the name "Frame12" has 7 bytes: the last 2 are compared
    // with the digits, the first 5 with "Frame" ignoring case.
    if (!I->IsKey() || L <= DLen) return false;
    if (std::memcmp(I->Name.Data() + (L - DLen), Digits.data(), static_cast<size_t>(DLen)) != 0) return false;
    return I->Name.CompareTextAt(0, L - DLen, AName, 1, Length(AName)) == 0;
  });
}

TIniObject* TIniList::FindObject(std::u16string_view AName) {
  // The cast rests on the kind tag: fk_Object accepts nothing but items of kind bk_Object.
  return static_cast<TIniObject*>(FindNamed(AName, fk_Object));
}

TIniObject* TIniList::FindFirstObject(std::u16string_view AName) {
  if (AName.empty() || NamedCount == 0) return nullptr;
  const auto Matches = [&](TIniItem* I) { return KindMatches(I, fk_Object) && I->Name.CompareText(AName) == 0; };
  if (!UsesHash()) {
    for (int32_t I = 0; I < Count; ++I)
      if (TIniItem* C = Items[static_cast<size_t>(I)]; !C->Name.IsEmpty() && Matches(C)) return static_cast<TIniObject*>(C);
    return nullptr;
  }
  // A chain holds equal names from the last to the first.
  TIniItem* First = nullptr;
  const uint32_t Mask = static_cast<uint32_t>(Buckets.size()) - 1;
  // The whole chain is walked, each match replacing the one before, so the lowest index remains.
  for (TIniItem* I = Buckets[HashTextNoCase(AName) & Mask]; I; I = I->NextInBucket)
    if (Matches(I)) First = I;
  return static_cast<TIniObject*>(First);
}

TIniObject* TIniList::FindObjectOfType(std::u16string_view AName, std::u16string_view TypeName) {
  if (AName.empty() || NamedCount == 0) return nullptr;
  // The type is part of the match, so a later block of the same name but another type is passed
  // over. With a:T1 followed by a:T2, asking for a and T1 gives the first, though FindObject gives
  // the second.
  return static_cast<TIniObject*>(FindMatch([&] { return HashTextNoCase(AName); }, [&](TIniItem* I) {
    return KindMatches(I, fk_Object) && I->Name.CompareText(AName) == 0 && I->Value.CompareText(TypeName) == 0;
  }));
}

TIniObject* TIniList::FirstObject() const { return Objects ? Objects->GetObject(0) : nullptr; }

TIniObject* TIniList::NextObject(TIniObject* Block) const {
  APP_ASSERT(Block && Block->Parent == this && Objects);
  // OwnerIndex makes this a direct step, with null after the last block. Block must still be in
  // this list, so a loop that removes blocks has to fetch the next one first.
  return Objects->GetObject(Block->OwnerIndex + 1);
}

TIniItem* TIniList::ForcePath(std::u16string_view Path) { return FindPath(this, Path, u':', true); }

TIniItem* TIniList::FindOrAddKey(std::u16string_view AName) {
  if (TIniItem* I = FindNamed(AName, fk_Key); I && IsExactly<TIniItem>(I)) return I;
  RefPtr<TIniItem> K = New<TIniItem>();
  // Named before it is inserted, so it enters the table and the count once, under its final name.
  K->SetName(AName);
  InsertAt(KeyEnd, K);
  // The returned pointer is not an owning one; the list's reference keeps the item alive after K
  // is gone.
  return K;
}

TIniItem* TIniList::FindOrAddKeyIndexed(std::u16string_view AName, int32_t Number) {
  if (TIniItem* I = FindKeyIndexed(AName, Number); I && IsExactly<TIniItem>(I)) return I;
  std::u16string Full(AName);
  for (char D : DecimalText(Number)) Full.push_back(static_cast<char16_t>(D));
  return FindOrAddKey(Full);
}

TIniItem* TIniList::FindOrAddKeyBytes(const TByteString& AName, int32_t Start, int32_t ACount) {
  if (TIniItem* I = FindKeyBytes(AName, Start, ACount)) return I;
  // The new key stores the decoded text, so malformed bytes in the name become replacement
  // characters.
  return FindOrAddKey(Utf8ToUnicodeTolerant(AName, Start, ACount));
}

std::u16string TIniList::ReadString(std::u16string_view AName, const std::u16string& Default) {
  TIniItem* I = FindKey(AName);
  return I ? I->GetString() : Default;
}

bool TIniList::ReadBool(std::u16string_view AName, bool Default) { return IniGetBool(FindKey(AName), Default); }

void TIniList::WriteString(std::u16string_view AName, std::u16string_view Text) {
  IniSetString(FindOrAddKey(AName), Text);
}

// ---------------------------------------------------------------------------------------------
// TIniObject

TIniObject::TIniObject(TIniList* AParent, std::u16string_view AName, std::u16string_view TypeName)
    : FCreateParent(AParent) {
  FBlockKind = bk_Object;
  // The fields are set directly because the block has no parent yet; AParent is merely remembered
  // until AfterConstruction inserts the block.
  Name = TByteString::FromUnicode(AName);
  Value = TByteString::FromUnicode(TypeName);
}

void TIniObject::AfterConstruction() {
  inherited::AfterConstruction();
  // Clearing the field makes the insertion happen once and leaves no unowned pointer behind.
  TIniList* P = std::exchange(FCreateParent, nullptr);
  if (!P) return;
  TIniList* Last = P->Objects && P->Objects->Count > 0 ? P->Objects->Get(P->Objects->Count - 1) : nullptr;
  P->InsertAt(Last ? Last->Index + 1 : P->KeyEnd, this);
}

void TIniObject::Save(TTextSaver* Saver, int32_t Indent) {
  Saver->WriteIndent(Indent);
  if (Name.IsEmpty() && Value.IsEmpty()) {
    Saver->WriteAscii("object");
  } else {
    Saver->WriteAscii("object ");
    Saver->WriteBytes(Name, 0, MaxCount);
  }
  // The reader takes the name up to the line's last colon, so a name holding one is always
  // followed by the separator, even without a type.
  const bool NameHasColon = Name.ScanSet(0, CharSet::Of(":")) < Name.Length();
  // A block named a:b without a type is written as "object a:b:". Without the final colon it would
  // be read back as name a with type b.
  if (!Value.IsEmpty() || NameHasColon) {
    Saver->WriteAscii(":");
    Saver->WriteBytes(Value, 0, MaxCount);
  }
  Saver->LineBreak();
  SaveChildren(Saver, Indent + 2);
  Saver->WriteIndent(Indent);
  Saver->WriteAscii("end");
  Saver->LineBreak();
}

namespace {
// Keeps a block in its parent's index, in document order.
void IndexChanged(TIniList* Block, RefPtr<TObjectList>* IndexField, bool Attached, const char16_t* Message) {
  if (Attached) {
    if (!*IndexField) *IndexField = New<TObjectList>();
    TObjectList* L = *IndexField;
    // The search runs from the end, so blocks added in document order are placed at once. It
    // compares the children's Index values, which InsertAt has already brought up to date.
    int32_t J = L->Count;
    while (J > 0 && L->Get(J - 1)->Index > Block->Index) --J;
    L->Insert(J, Block);
  } else {
    TObjectList* L = *IndexField;
    APP_ASSERT(L && L->Get(Block->OwnerIndex) == Block, Message);
    L->Delete(Block->OwnerIndex);
  }
}
}  // namespace

void TIniObject::ParentChanged(bool Attached) {
  APP_ASSERT(Parent != nullptr);
  IndexChanged(this, &Parent->Objects, Attached, u"TIniObject.ObjectIndex mismatch");
}

RefPtr<TIniList> TIniObject::CreateEmpty() { return New<TIniObject>(); }

// ---------------------------------------------------------------------------------------------
// TIniSection

TIniSection::TIniSection(bool AddBlankLine) : FAddBlankLine(AddBlankLine) { FBlockKind = bk_Section; }

void TIniSection::AfterConstruction() {
  inherited::AfterConstruction();
  if (FAddBlankLine) {
    // The blank line is no key, so KeyEnd stays 0 and the first key goes in front of it. It thus
    // remains below the keys and separates the section from the next one.
    RefPtr<TIniItem> Blank = New<TIniItem>();
    Add(Blank);
  }
}

void TIniSection::Save(TTextSaver* Saver, int32_t Indent) {
  Saver->WriteAscii("[");
  Saver->WriteBytes(Name, 0, MaxCount);
  Saver->WriteAscii("]");
  Saver->LineBreak();
  // Unlike an object, a section has no closing line, and its children keep its own indentation.
  SaveChildren(Saver, Indent);
}

void TIniSection::ParentChanged(bool Attached) {
  TIniFile* F = dynamic_cast<TIniFile*>(Parent);
  APP_ASSERT(F != nullptr);
  // A copy of the reference with the base type that IndexChanged expects. Both point to the same
  // list, which the file's constructor made, so changes through L reach Sections.
  RefPtr<TObjectList> L = F->Sections;
  IndexChanged(this, &L, Attached, u"!TIniSection.SectionIndex mismatch");
}

// No blank line is added, since Clone brings over those the source has.
RefPtr<TIniList> TIniSection::CreateEmpty() { return New<TIniSection>(false); }

// ---------------------------------------------------------------------------------------------
// TIniFile

TIniFile::TIniFile() : TIniSection(false) {
  // Replaces the kind set by the section constructor; InsertAt accepts sections only in a list of
  // this kind.
  FBlockKind = bk_File;
  Sections = New<TSectionList>();
}

void TIniFile::Dispose() {
  // Clears the file through the virtual Clear, which still uses Sections, so Sections is let go
  // afterwards.
  inherited::Dispose();
  Sections.Reset();
}

void TIniFile::Save(TTextSaver* Saver, int32_t Indent) { SaveChildren(Saver, Indent); }

RefPtr<TIniList> TIniFile::CreateEmpty() { return New<TIniFile>(); }

void TIniFile::Clear() {
  if (Sections) {
    // The inherited Clear releases the sections without telling this index, which would be left
    // pointing at freed blocks.
    for (int32_t I = 0; I < Sections->Count; ++I) Sections->Items[static_cast<size_t>(I)] = nullptr;
    Sections->Count = 0;
  }
  inherited::Clear();
}

void TIniFile::Assign(TTextWriter* Source) {
  RefPtr<TTextWriter> Keep(Source);
  if (!Source || Source == this) {
    Clear();
    return;
  }
  if (dynamic_cast<TIniList*>(Source)) {
    inherited::Assign(Source);
    return;
  }
  Clear();
  TIniParserParams State;
  TextToParserState(State, Source);
  IniAssignText(this, State, this);
}

TIniSection* TIniFile::FindSection(std::u16string_view AName) {
  // The empty name stands for the file itself, that is, for the keys outside any section.
  // ForceSection therefore creates nothing for it.
  if (AName.empty()) return this;
  return static_cast<TIniSection*>(FindNamed(AName, fk_Section));
}

TIniSection* TIniFile::ForceSection(std::u16string_view AName) {
  if (TIniSection* S = FindSection(AName)) return S;
  RefPtr<TIniSection> S = New<TIniSection>(true);
  S->SetName(AName);
  Add(S);
  return S;
}

// ---------------------------------------------------------------------------------------------
// Paths and convenience functions

TIniItem* FindPath(TIniList* Start, std::u16string_view Path, char16_t Separator, bool CanCreate) {
  // From a top-level file, "Main:Window:Left" goes to section Main, then to object Window, then to
  // the item Left. An empty path gives Start, and a path ending in the separator gives the block
  // reached, with no final item looked up.
  TIniList* Cur = Start;
  size_t P = 0;
  while (Cur && P < Path.size()) {
    const size_t Sep = Path.find(Separator, P);
    if (Sep == std::u16string_view::npos) {
      const std::u16string_view Seg = Path.substr(P);
      // The last name may match any kind of item, a section or object included; if it is missing,
      // a key is created.
      TIniItem* I = Cur->FindItem(Seg);
      if (!I && CanCreate) {
        TByteString B;
        B.SetUnicode(Seg);
        I = Cur->FindOrAddKeyBytes(B, 0, MaxCount);
      }
      return I;
    }
    const std::u16string_view Seg = Path.substr(P, Sep - P);
    P = Sep + 1;
    TIniFile* F = dynamic_cast<TIniFile*>(Cur);
    // Names mean sections only directly in a file that has no parent; everywhere else they mean
    // objects.
    if (F && !F->Parent) {
      TIniSection* S = F->FindSection(Seg);
      if (!S && CanCreate) S = F->ForceSection(Seg);
      Cur = S;
    } else {
      // An empty name picks the first block, whatever it is called.
      TIniObject* O = Seg.empty() ? Cur->FirstObject() : Cur->FindObject(Seg);
      if (!O && CanCreate) {
        // The block is already in Cur when it gets its name, so SetName takes it out and puts it
        // back at the same index. Cur's reference keeps it alive once N is gone.
        RefPtr<TIniObject> N = New<TIniObject>(Cur, u"", u"");
        if (!Seg.empty()) N->SetName(Seg);
        O = N;
      }
      Cur = O;
    }
  }
  return Cur;
}

namespace {
// A missing file, section or key gives null alike, which the callers turn into their default.
TIniItem* IniKey(TIniFile* File, std::u16string_view Section, std::u16string_view Key) {
  if (!File) return nullptr;
  TIniSection* S = File->FindSection(Section);
  return S ? S->FindKey(Key) : nullptr;
}
}  // namespace

std::u16string IniReadString(TIniFile* File, std::u16string_view Section, std::u16string_view Key,
                             const std::u16string& Default) {
  TIniItem* I = IniKey(File, Section, Key);
  // IniGetString would give empty text for a missing key, so the default is chosen here. A key
  // that exists with an empty value gives empty text, not Default.
  return I ? I->GetString() : Default;
}

int32_t IniReadInteger(TIniFile* File, std::u16string_view Section, std::u16string_view Key, int32_t Default) {
  return IniGetInteger(IniKey(File, Section, Key), Default);
}

double IniReadFloat(TIniFile* File, std::u16string_view Section, std::u16string_view Key, double Default) {
  return IniGetFloat(IniKey(File, Section, Key), Default);
}

bool IniReadBool(TIniFile* File, std::u16string_view Section, std::u16string_view Key, bool Default) {
  return IniGetBool(IniKey(File, Section, Key), Default);
}

void IniWriteInteger(TIniFile* File, std::u16string_view Section, std::u16string_view Key, int32_t Value) {
  if (!File) return;
  // Creates the section and the key as needed; ForceSection does not return null, so the calls can
  // be chained.
  IniSetInteger(File->ForceSection(Section)->FindOrAddKey(Key), Value);
}

// ---------------------------------------------------------------------------------------------
// TValueTextSaver

void TValueTextSaver::WriteText(std::u16string_view S, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip1(Length(S), Start, Count);
  int32_t From = C.Pos;
  const int32_t End = C.Pos + C.Count;
  for (int32_t I = C.Pos; I < End; ++I) {
    if (S[static_cast<size_t>(I)] != u'\\') continue;
    // Writes the run up to and including the backslash; the second one follows separately. For a,
    // backslash, b this gives the first two characters, another backslash, then b as the tail. The
    // inherited call counts from 1, hence From + 1.
    inherited::WriteText(S, From + 1, I - From + 1);
    WriteAscii("\\");
    From = I + 1;
  }
  if (From < End) inherited::WriteText(S, From + 1, End - From);
}

void TValueTextSaver::WriteBytes(const TByteString& Bytes, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip0(Bytes.Length(), Start, Count);
  int32_t From = C.Pos;
  const int32_t End = C.Pos + C.Count;
  for (int32_t I = C.Pos; I < End; ++I) {
    // Looking at single bytes is enough, because in UTF-8 the backslash byte can't be part of a
    // longer sequence.
    if (Bytes.ByteAt(I) != '\\') continue;
    inherited::WriteBytes(Bytes, From, I - From + 1);
    WriteRaw(reinterpret_cast<const uint8_t*>("\\"), 1);
    From = I + 1;
  }
  if (From < End) inherited::WriteBytes(Bytes, From, End - From);
}

// Written raw because this class's WriteBytes would double the backslash.
void TValueTextSaver::LineBreak() { WriteRaw(reinterpret_cast<const uint8_t*>("\\n"), 2); }

}  // namespace app
