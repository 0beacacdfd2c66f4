// A small JSON document model: every scalar is kept as UTF-8 text with its kind, containers
// (arrays and objects alike) hold their members in a list with a parallel list of names, and
// members are found by exact name, one level at a time or along dotted paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "foundation/kvMaps.h"

namespace app {

// Kinds.
enum TJSONKind : uint8_t { jk_Null = 0, jk_Bool = 1, jk_String = 2, jk_Integer = 3, jk_Float = 4, jk_Array = 5, jk_Object = 6 };

class TJSONList;

class TJSONItem : public TRefObject {
  using inherited = TRefObject;

public:
  TJSONList* Parent = nullptr;  // not owned
  int32_t Index = 0;
  TByteString Value;

  virtual TJSONList* GetList() const;
  virtual int32_t GetKind() const;
  virtual RefPtr<TJSONItem> Clone();

  std::u16string GetKey() const;
  std::u16string AsString() const;
  int32_t AsInteger(int32_t Default) const;
  double AsFloat(double Default) const;
  bool IsObject() const;
  bool IsArray() const;
  TJSONItem* FindPath(std::u16string_view Path);
  TJSONItem* ForcePath(std::u16string_view Path);
  // Stores Item (the caller's reference passes to the tree); Item, or null when it was freed.
  TJSONItem* PutPath(std::u16string_view Path, RefPtr<TJSONItem> Item);

protected:
  void Dispose() override;
};

class TJSONValue : public TJSONItem {
  using inherited = TJSONItem;

public:
  uint8_t Kind = jk_String;

  int32_t GetKind() const override;
  RefPtr<TJSONItem> Clone() override;
};

class TJSONObject : public TJSONItem {
  using inherited = TJSONItem;

public:
  RefPtr<TJSONList> List;

  TJSONObject();
  TJSONList* GetList() const override;
  int32_t GetKind() const override;
  RefPtr<TJSONItem> Clone() override;

protected:
  void Dispose() override;
};

class TJSONList : public TRefObject {
  using inherited = TRefObject;

public:
  TJSONObject* Owner = nullptr;  // not owned
  std::vector<TJSONItem*> Items;  // each holds one reference; capacity 8, then doubling
  int32_t Count = 0;
  TIDList IDs;

  int32_t GetCount() const { return Count; }
  TJSONItem* GetItem(int32_t Index) const;
  std::u16string GetName(int32_t Index) const;
  TByteString GetNameBytes(int32_t Index) const;
  int32_t IndexOfName(std::u16string_view Name);
  int32_t IndexOfNameBytes(const TByteString& Name);
  bool InsertItem(int32_t Index, TJSONItem* Item);
  int32_t AddItem(TJSONItem* Item);
  int32_t Add(std::u16string_view Name, TJSONItem* Item);
  int32_t AddBytes(const TByteString& Name, TJSONItem* Item);
  RefPtr<TJSONItem> Extract(int32_t Index);
  void Clear();

protected:
  void Dispose() override;
};

RefPtr<TJSONObject> NewJSONObject();
RefPtr<TJSONObject> NewJSONArray();
RefPtr<TJSONItem> NewJSONNull();
RefPtr<TJSONValue> NewJSONValue(const TByteString& Text, uint8_t Kind);
RefPtr<TJSONValue> NewJSONBool(bool B);
RefPtr<TJSONValue> NewJSONInteger(int32_t V);
RefPtr<TJSONValue> NewJSONFloat(double X, int32_t Digits);

// The clone of a container: Target's list is emptied and receives clones of Source's members.
void CopyContainer(TJSONObject* Target, TJSONItem* Source);

// Null-safe forms of the item accessors.
int32_t JSONGetKind(const TJSONItem* Item);
TJSONList* JSONGetList(const TJSONItem* Item);
std::u16string JSONAsString(const TJSONItem* Item);
int32_t JSONAsInteger(const TJSONItem* Item, int32_t Default);
double JSONAsFloat(const TJSONItem* Item, double Default);
TJSONItem* JSONFindPath(TJSONItem* Item, std::u16string_view Path);

// Receiver of the reader's events.
class TCustomJSONBuilder : public TRefObject {
  using inherited = TRefObject;

public:
  virtual void BeginContainer(const TByteString& Name, bool IsObject) = 0;
  virtual void EndContainer() = 0;
  virtual void AddValue(const TByteString& Name, const TByteString& Text, int32_t ValueKind) = 0;
};

class TJSONBuilder : public TCustomJSONBuilder {
  using inherited = TCustomJSONBuilder;

public:
  TJSONList* CurrentList = nullptr;  // not owned
  RefPtr<TJSONItem> Root;
  int32_t Depth = 0;

  void BeginContainer(const TByteString& Name, bool IsObject) override;
  void EndContainer() override;
  void AddValue(const TByteString& Name, const TByteString& Text, int32_t ValueKind) override;

protected:
  void Dispose() override;

private:
  void Place(const TByteString& Name, TJSONItem* Item);
};

}  // namespace app
