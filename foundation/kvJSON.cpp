// JSON document model and tree builder; see kvJSON.h.
#include "foundation/kvJSON.h"

#include "foundation/kvIni.h"
#include "foundation/kxExceptions.h"

namespace app {

namespace {

// The next name of a dotted path from P on, empty names (doubled, leading or trailing dots)
// skipped; P is left after it. False when no name is left.
bool NextPathName(std::u16string_view Path, size_t& P, std::u16string_view& Name) {
  // P ends one past the last name, at Path.size() + 1, which stops the next call. For "a..b" the
  // calls give "a" with P = 2, then skip the empty name at 2 and give "b" with P = 5, then return
  // false.
  while (P <= Path.size()) {
    size_t E = Path.find(u'.', P);
    if (E == std::u16string_view::npos) E = Path.size();
    Name = Path.substr(P, E - P);
    P = E + 1;
    if (!Name.empty()) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Items

TJSONList* TJSONItem::GetList() const { return nullptr; }
int32_t TJSONItem::GetKind() const { return jk_Null; }
RefPtr<TJSONItem> TJSONItem::Clone() { return New<TJSONItem>(); }

// Normally an item is detached before its last release, and Parent is null here. If it is still
// set, the item takes itself out so that the list keeps no pointer to a disposed object.
void TJSONItem::Dispose() {
  if (Parent) {
    TJSONList* P = Parent;
    APP_ASSERT(P->GetItem(Index) == this, u"Invalid Item at JSONList");
    // The parent's reference is the one being disposed: dropped without another release.
    P->Extract(Index).Detach();
  }
  inherited::Dispose();
}

std::u16string TJSONItem::GetKey() const { return Parent ? Parent->GetName(Index) : std::u16string(); }
std::u16string TJSONItem::AsString() const { return Utf8ToUnicodeTolerant(Value); }
int32_t TJSONItem::AsInteger(int32_t Default) const { return Value.ToIntDef(Default); }
double TJSONItem::AsFloat(double Default) const { return Value.ToFloatDef(Default); }

// A container's kind is worked out from its names, so an empty one cannot tell whether it was
// written as {} or []. It therefore counts as both an object and an array.
bool TJSONItem::IsObject() const {
  const int32_t K = GetKind();
  return K == jk_Object || (K == jk_Array && GetList()->Count == 0);
}

bool TJSONItem::IsArray() const {
  const int32_t K = GetKind();
  return K == jk_Array || (K == jk_Object && GetList()->Count == 0);
}

// Walks down one name at a time. A missing name gives index -1, which GetItem turns into null, and
// a scalar on the way has no list, so both end the walk with null. An empty path returns this item
// itself.
TJSONItem* TJSONItem::FindPath(std::u16string_view Path) {
  TJSONItem* Cur = this;
  size_t P = 0;
  std::u16string_view Seg;
  while (Cur && NextPathName(Path, P, Seg)) {
    TJSONList* L = Cur->GetList();
    Cur = L ? L->GetItem(L->IndexOfName(Seg)) : nullptr;
  }
  return Cur;
}

// Like FindPath, but it creates what is missing. The result is a container, or null when this item
// is itself a scalar.
TJSONItem* TJSONItem::ForcePath(std::u16string_view Path) {
  TJSONItem* Cur = this;
  if (!Cur->GetList()) return nullptr;
  size_t P = 0;
  std::u16string_view Seg;
  while (NextPathName(Path, P, Seg)) {
    TJSONList* L = Cur->GetList();
    const int32_t I = L->IndexOfName(Seg);
    TJSONItem* Found = L->GetItem(I);
    if (Found && Found->GetList()) {
      Cur = Found;
      continue;
    }
    // A scalar or null in the way is thrown away and a new container takes its name. Because the
    // old entry is extracted first, the new one goes to the end of the list and not to the old
    // position.
    if (Found) L->Extract(I).Reset();
    RefPtr<TJSONObject> C = NewJSONObject();
    L->Add(Seg, C);
    // Cur may outlive C, since Add gave the list a reference of its own.
    Cur = C;
  }
  return Cur;
}

// Splits at the last dot: "a.b.c" forces the containers "a.b" and stores Item there as "c".
// Without a dot the item goes straight into this container. An existing member of that name is
// replaced.
TJSONItem* TJSONItem::PutPath(std::u16string_view Path, RefPtr<TJSONItem> Item) {
  TJSONItem* Target = this;
  std::u16string_view Name = Path;
  const size_t Dot = Path.rfind(u'.');
  if (Dot != std::u16string_view::npos) {
    Target = ForcePath(Path.substr(0, Dot));
    Name = Path.substr(Dot + 1);
  }
  if (!Item || !Target || !Target->GetList() || Name.empty()) return nullptr;
  Target->GetList()->Add(Name, Item);
  // The raw pointer stays valid after the parameter's reference goes, because the list now holds
  // one.
  return Item;
}

int32_t TJSONValue::GetKind() const { return Kind; }

RefPtr<TJSONItem> TJSONValue::Clone() { return NewJSONValue(Value, Kind); }

TJSONObject::TJSONObject() {
  List = New<TJSONList>();
  // Owner is a plain pointer: a counted one would form a cycle with List, and neither would ever
  // be freed.
  List->Owner = this;
}

TJSONList* TJSONObject::GetList() const { return List.Get(); }

// The kind follows from the names: one stored name makes the container an object, none makes it an
// array. An empty container thus reports jk_Array, however it was created.
int32_t TJSONObject::GetKind() const { return List && List->IDs.Count() > 0 ? jk_Object : jk_Array; }

RefPtr<TJSONItem> TJSONObject::Clone() {
  RefPtr<TJSONObject> R = NewJSONObject();
  CopyContainer(R, this);
  return R;
}

void TJSONObject::Dispose() {
  if (List) {
    // Members go first, while the list is still whole. Owner is then cut, so that a list someone
    // else still references does not point at a disposed object.
    List->Clear();
    List->Owner = nullptr;
    List.Reset();
  }
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TJSONList

TJSONItem* TJSONList::GetItem(int32_t AIndex) const {
  // The bound is Count and not the size of Items, which is the capacity and ends in unused null
  // slots.
  return AIndex >= 0 && AIndex < Count ? Items[static_cast<size_t>(AIndex)] : nullptr;
}

TByteString TJSONList::GetNameBytes(int32_t AIndex) const {
  // IDs may be shorter than Items, as trailing unnamed members get no entry. Their name reads as
  // empty.
  return AIndex >= 0 && AIndex < IDs.Count() ? IDs.IDs[static_cast<size_t>(AIndex)] : TByteString();
}

std::u16string TJSONList::GetName(int32_t AIndex) const { return Utf8ToUnicodeTolerant(GetNameBytes(AIndex)); }

int32_t TJSONList::IndexOfName(std::u16string_view Name) {
  return IndexOfNameBytes(TByteString::FromUnicode(Name));
}

int32_t TJSONList::IndexOfNameBytes(const TByteString& Name) {
  // Unnamed members can be stored as empty names, so an empty name must not match one of them.
  if (Name.IsEmpty()) return -1;
  return IDs.IndexOf(Name, false, false);
}

bool TJSONList::InsertItem(int32_t AIndex, TJSONItem* Item) {
  APP_ASSERT(Item != nullptr, u"TJSONList.InsertItem: Item not Assigned");
  if (AIndex > Count || AIndex < 0) return false;
  // Holds the item while its former list lets go of it; that list's reference may be the only one.
  RefPtr<TJSONItem> Keep(Item);
  if (Item->Parent) Item->Parent->Extract(Item->Index).Reset();
  // If the item came from this same list, the extraction has shortened it. Moving item 0 of three
  // to index 3 leaves Count at 2, so the index is brought down to 2.
  if (AIndex > Count) AIndex = Count;
  if (Count == Length(Items)) Items.resize(Items.empty() ? 8 : Items.size() * 2, nullptr);
  for (int32_t I = Count; I > AIndex; --I) {
    Items[static_cast<size_t>(I)] = Items[static_cast<size_t>(I - 1)];
    Items[static_cast<size_t>(I)]->Index = I;
  }
  Items[static_cast<size_t>(AIndex)] = Keep.Detach();
  ++Count;
  Item->Parent = this;
  Item->Index = AIndex;
  // Keeps the names in step with the items that moved up. At or past the end of IDs nothing is
  // needed, since a missing entry already reads as empty.
  if (AIndex < IDs.Count()) IDs.Insert(AIndex, TByteString());
  return true;
}

int32_t TJSONList::AddItem(TJSONItem* Item) {
  APP_ASSERT(Item != nullptr, u"TJSONList.AddItem: Item not Assigned");
  RefPtr<TJSONItem> Keep(Item);
  // Extracted before Count is read as the insert position, which would otherwise be one too high
  // for an item already in this list.
  if (Item->Parent) Item->Parent->Extract(Item->Index).Reset();
  return InsertItem(Count, Item) ? Item->Index : -1;
}

int32_t TJSONList::Add(std::u16string_view Name, TJSONItem* Item) {
  return AddBytes(TByteString::FromUnicode(Name), Item);
}

int32_t TJSONList::AddBytes(const TByteString& Name, TJSONItem* Item) {
  APP_ASSERT(Item != nullptr, u"TJSONList.Add{ID}: Item not Assigned");
  RefPtr<TJSONItem> Keep(Item);
  // Must come before the name search: extraction moves later members down, and an index found
  // earlier could be stale.
  if (Item->Parent) Item->Parent->Extract(Item->Index).Reset();
  const int32_t Old = IndexOfNameBytes(Name);
  if (Old >= 0) {
    TJSONItem* Prev = Items[static_cast<size_t>(Old)];
    // The old member is cut from the list before its release. With Parent still set, its Dispose
    // would try to extract itself from a slot that now holds the new item.
    Prev->Parent = nullptr;
    Prev->Index = 0;
    Items[static_cast<size_t>(Old)] = Keep.Detach();
    Item->Parent = this;
    Item->Index = Old;
    Release(Prev);
    return Old;
  }
  const int32_t I = Count;
  if (Count == Length(Items)) Items.resize(Items.empty() ? 8 : Items.size() * 2, nullptr);
  Items[static_cast<size_t>(I)] = Keep.Detach();
  ++Count;
  Item->Parent = this;
  Item->Index = I;
  // Fills the gap so that the name lands at the item's own index. After two unnamed items, adding
  // "x" makes IDs "", "", "x". Unnamed items add nothing here, which keeps a pure array free of
  // names.
  if (!Name.IsEmpty()) {
    while (IDs.Count() < I) IDs.Add(TByteString());
    IDs.Add(Name);
  }
  return I;
}

RefPtr<TJSONItem> TJSONList::Extract(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count) return nullptr;
  TJSONItem* Item = Items[static_cast<size_t>(AIndex)];
  if (AIndex < IDs.Count()) IDs.Delete(AIndex);
  for (int32_t I = AIndex; I < Count - 1; ++I) {
    Items[static_cast<size_t>(I)] = Items[static_cast<size_t>(I + 1)];
    Items[static_cast<size_t>(I)]->Index = I;
  }
  --Count;
  Items[static_cast<size_t>(Count)] = nullptr;
  Item->Parent = nullptr;
  Item->Index = 0;
  // The list's reference passes to the caller unchanged, so dropping the result may free the item.
  return RefPtr<TJSONItem>::Adopt(Item);
}

void TJSONList::Clear() {
  std::vector<TJSONItem*> Old;
  // The list is already empty when the first item is released, so clean-up code that looks at it
  // finds no half-cleared state.
  Old.swap(Items);
  const int32_t N = Count;
  Count = 0;
  IDs.Clear();
  for (int32_t I = 0; I < N; ++I) {
    // All items lose their Parent before any is released; otherwise each Dispose would call back
    // into Extract on the emptied list.
    Old[static_cast<size_t>(I)]->Parent = nullptr;
    Old[static_cast<size_t>(I)]->Index = 0;
  }
  for (int32_t I = 0; I < N; ++I) Release(Old[static_cast<size_t>(I)]);
}

void TJSONList::Dispose() {
  Clear();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Creation, copying and null-safe access

RefPtr<TJSONObject> NewJSONObject() { return New<TJSONObject>(); }
// Same object as NewJSONObject: only adding a named member makes it report jk_Object.
RefPtr<TJSONObject> NewJSONArray() { return New<TJSONObject>(); }
RefPtr<TJSONItem> NewJSONNull() { return New<TJSONItem>(); }

RefPtr<TJSONValue> NewJSONValue(const TByteString& Text, uint8_t Kind) {
  RefPtr<TJSONValue> V = New<TJSONValue>();
  V->Value = Text;
  V->Kind = Kind;
  return V;
}

RefPtr<TJSONValue> NewJSONBool(bool B) { return NewJSONValue(TByteString::FromString(B ? "1" : "0"), jk_Bool); }
RefPtr<TJSONValue> NewJSONInteger(int32_t V) { return NewJSONValue(IntToByteString(V), jk_Integer); }
RefPtr<TJSONValue> NewJSONFloat(double X, int32_t Digits) {
  return NewJSONValue(FloatToByteString(X, Digits), jk_Float);
}

void CopyContainer(TJSONObject* Target, TJSONItem* Source) {
  if (!Target) return;
  TJSONList* T = Target->GetList();
  T->Clear();
  TJSONList* S = JSONGetList(Source);
  if (!S || S == T) return;
  const bool Named = Source->IsObject();
  for (int32_t I = 0; I < S->Count; ++I) {
    // Clone copies nested containers through this same function, so the copy is deep and shares no
    // items with the source.
    RefPtr<TJSONItem> C = S->GetItem(I)->Clone();
    if (Named) {
      T->AddBytes(S->GetNameBytes(I), C);
    } else {
      T->AddItem(C);
    }
  }
}

// A null pointer and a JSON null both give jk_Null; a caller who must tell them apart has to test
// the pointer.
int32_t JSONGetKind(const TJSONItem* Item) { return Item ? Item->GetKind() : jk_Null; }
TJSONList* JSONGetList(const TJSONItem* Item) { return Item ? Item->GetList() : nullptr; }
std::u16string JSONAsString(const TJSONItem* Item) { return Item ? Item->AsString() : std::u16string(); }
int32_t JSONAsInteger(const TJSONItem* Item, int32_t Default) { return Item ? Item->AsInteger(Default) : Default; }
double JSONAsFloat(const TJSONItem* Item, double Default) { return Item ? Item->AsFloat(Default) : Default; }
TJSONItem* JSONFindPath(TJSONItem* Item, std::u16string_view Path) { return Item ? Item->FindPath(Path) : nullptr; }

// ---------------------------------------------------------------------------------------------
// TJSONBuilder

void TJSONBuilder::Place(const TByteString& Name, TJSONItem* Item) {
  // AddBytes replaces on an equal name, so for {"a":1,"a":2} the later value wins and keeps the
  // first one's position.
  if (CurrentList) CurrentList->AddBytes(Name, Item);
  // Only the first item placed becomes Root; it has no list above it, and this reference keeps the
  // tree alive.
  if (!Root) Root = Item;
}

// The object flag is not used, because the kind comes from the member names. The new container
// becomes the current list, so following events go into it until EndContainer.
void TJSONBuilder::BeginContainer(const TByteString& Name, bool) {
  APP_ASSERT(CurrentList || !Root, u"Duplicate JSON List Item");
  RefPtr<TJSONObject> C = NewJSONObject();
  Place(Name, C);
  CurrentList = C->GetList();
  ++Depth;
}

void TJSONBuilder::EndContainer() {
  APP_ASSERT(CurrentList != nullptr);
  TJSONObject* Owner = CurrentList->Owner;
  // Climbs through the tree's own links, so no separate stack is kept. Closing the root leaves
  // CurrentList null.
  CurrentList = Owner ? Owner->Parent : nullptr;
  --Depth;
}

void TJSONBuilder::AddValue(const TByteString& Name, const TByteString& Text, int32_t ValueKind) {
  APP_ASSERT(CurrentList || !Root, u"Duplicate JSON Item");
  RefPtr<TJSONItem> V;
  switch (ValueKind) {
    case jk_Null: V = NewJSONNull(); break;
    // Only the exact text "1" is true.
    case jk_Bool: V = NewJSONBool(Text.Length() == 1 && Text.ByteAt(0) == '1'); break;
    case jk_String: V = NewJSONValue(Text, jk_String); break;
    // Numbers are converted and written out again, so the stored text may differ from the spelling
    // in the source.
    case jk_Integer: V = NewJSONInteger(Text.ToInt()); break;
    case jk_Float: V = NewJSONFloat(Text.ToFloat(), 8); break;
    default: APP_ASSERT(false);
  }
  Place(Name, V);
}

void TJSONBuilder::Dispose() {
  // CurrentList points into the tree that Root is about to release.
  CurrentList = nullptr;
  Root.Reset();
  inherited::Dispose();
}

}  // namespace app
