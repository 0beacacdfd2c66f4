// TStringList: the list of names with an attached object or pointer, in insertion order or
// kept sorted, compared exactly or ignoring case through Unicode simple case folding.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvLists.h"
#include "foundation/kvSort.h"

namespace app {

class TStringItem : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string Name;
  TRefObject* Data = nullptr;  // not owned by the item

  virtual void SetName(const std::u16string& S) { Name = S; }
  virtual void SetData(TRefObject* P) { Data = P; }
  // Copies Name and Data.
  virtual void Assign(TStringItem* Other);
};

// The list as other code sees it; TStringList is its only implementer. The reference-counting
// operations forward to the implementing object's count.
class IStrings {
public:
  virtual int32_t IntfAddRef() = 0;
  virtual int32_t IntfRelease() = 0;
  virtual int32_t Count() = 0;
  virtual void SetCount(int32_t N) = 0;
  virtual void Clear() = 0;
  virtual int32_t Add(const std::u16string& S) = 0;
  virtual bool Insert(int32_t Index, const std::u16string& S) = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual void AssignStrings(IStrings* Source) = 0;
  virtual std::u16string Get(int32_t Index) = 0;
  virtual void Put(int32_t Index, const std::u16string& S) = 0;

protected:
  ~IStrings() = default;
};

class TStringList : public TSorter, public IStrings {
  using inherited = TSorter;

public:
  RefPtr<TList> Items;  // owned; holds TStringItem objects or null entries
  bool IgnoreCase = false;
  bool Sorted = false;

  TStringList();

  int32_t IntfAddRef() override { return app::AddRef(this); }
  int32_t IntfRelease() override { return app::Release(this); }

  // TSorter
  int32_t Count() override;
  int32_t Compare(int32_t I, int32_t J) override;
  // Key is a const std::u16string*.
  int32_t CompareKey(void* Key, int32_t I) override;
  void Exchange(int32_t I, int32_t J) override;
  void Sort() override;
  void SortRange(int32_t First, int32_t Last) override;

  virtual RefPtr<TStringItem> CreateItem();
  virtual bool SameString(const std::u16string& A, const std::u16string& B);
  virtual int32_t CompareStrings(const std::u16string& A, const std::u16string& B);
  void SetCount(int32_t N) override;
  // Null outside 0 .. Count - 1; a null entry inside is filled with a new item first.
  virtual TStringItem* GetItem(int32_t I);
  std::u16string Get(int32_t I) override;
  void Put(int32_t I, const std::u16string& S) override;
  void Clear() override;
  virtual void ClearObjects(bool FreeData);
  virtual void Assign(TStringList* Source);
  void AssignStrings(IStrings* Source) override;
  virtual void AddStrings(TStringList* Source);
  virtual void AddStringsIntf(IStrings* Source);
  int32_t Add(const std::u16string& S) override;
  virtual int32_t AddObject(const std::u16string& S, TRefObject* Data);
  bool Insert(int32_t Index, const std::u16string& S) override;
  void Delete(int32_t Index) override;
  virtual TRefObject* Extract(int32_t Index);
  virtual int32_t IndexOf(const std::u16string& S);
  virtual bool Find(const std::u16string& S, int32_t& Index);
  virtual bool FindRange(const std::u16string& S, int32_t First, int32_t Last, int32_t& Index);

  TRefObject* GetObject(int32_t I);
  void SetSorted(bool Value);
  void SetIgnoreCase(bool Value);
  IStrings* AsIStrings() { return this; }

protected:
  void Dispose() override;

private:
  TStringItem* Entry(int32_t I) const { return static_cast<TStringItem*>(Items->Get(I)); }
};

// For classes elsewhere that hold a TStringList in their first field.
void ClearHeldStringList(TStringList* List);
int32_t AddToHeldStringList(TStringList* List, const std::u16string& S);

}  // namespace app
