// The in-memory form of hierarchical INI text: a tree in which every line is an item, so that a
// document read and written again keeps its comments, blank lines and order. Lists (the file,
// its sections, nested object blocks) find their children by name through a lazily built,
// case-insensitive hash table in which the last of equal names wins.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "foundation/kvByteStringLists.h"
#include "foundation/kvIniInterfaces.h"

namespace app {

class TIniList;
class TIniObject;
class TIniSection;
class TIniFile;

class TIniItem : public TTextWriter {
  using inherited = TTextWriter;

public:
  // What kind of block the item is: none for a key or text line, a list, object, section or
  // file. Kept in the item, so that lookups tell kinds apart without a call.
  enum TBlockKind : uint8_t { bk_None, bk_List, bk_Object, bk_Section, bk_File };

  // The kind and the index come first: they fit in the padding at the end of the object root,
  // which a document of many lines notices.
protected:
  TBlockKind FBlockKind = bk_None;  // set by the constructor of each kind

public:
  int32_t Index = 0;
  TIniList* Parent = nullptr;  // not owned
  TIniItem* NextInBucket = nullptr;
  TByteString Name;
  TByteString Value;

  void WriteTo(TTextSaver* Saver) override;
  virtual void Save(TTextSaver* Saver, int32_t Indent);
  virtual bool IsAncestorOf(const TIniItem* Item) const;
  virtual void ParentChanged(bool Attached);
  virtual RefPtr<TIniItem> Clone();
  virtual bool IsKey() const;
  TBlockKind BlockKind() const { return FBlockKind; }

  // Removes the item from its parent, which releases the parent's reference.
  void Detach();

  TByteString GetBytes() const { return Value; }
  std::u16string GetName() const;
  std::u16string GetString() const;
  void SetName(std::u16string_view Text);
  void SetNameBytes(const TByteString& Bytes);
  void SetString(std::u16string_view Text);
  int32_t GetInteger(int32_t Default) const;
  int64_t GetInt64(int64_t Default) const;
  void SetInteger(int32_t V);
  void SetInt64(int64_t V);
  double GetFloat(double Default) const;
  bool GetBool(bool Default) const;
  void SetBool(bool B);
  void GetCommaList(TCommaList& List, uint8_t Separator) const;
  int32_t IndexOfValue(std::span<const std::u16string> Values, bool IgnoreCase, int32_t Default) const;

protected:
  void Dispose() override;
};

// Where the object root's tail padding is reused (the Itanium C++ ABI, which MinGW-w64 follows
// too), a line costs this much.
#if !defined(_MSC_VER) && UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(TIniItem) == 88);
#endif

// Null-safe forms of the value accessors: a null item gives the default or an empty result,
// and the setters do nothing.
TByteString IniGetBytes(const TIniItem* Item);
std::u16string IniGetName(const TIniItem* Item);
std::u16string IniGetString(const TIniItem* Item);
int32_t IniGetInteger(const TIniItem* Item, int32_t Default);
int64_t IniGetInt64(const TIniItem* Item, int64_t Default);
double IniGetFloat(const TIniItem* Item, double Default);
bool IniGetBool(const TIniItem* Item, bool Default);
void IniGetCommaList(const TIniItem* Item, TCommaList& List, uint8_t Separator);
int32_t IniIndexOfValue(const TIniItem* Item, std::span<const std::u16string> Values, bool IgnoreCase,
                        int32_t Default);
void IniSetString(TIniItem* Item, std::u16string_view Text);
void IniSetInteger(TIniItem* Item, int32_t V);
void IniSetInt64(TIniItem* Item, int64_t V);
void IniSetBool(TIniItem* Item, bool B);

using TIniItemArray = std::vector<TIniItem*>;  // each entry holds one reference
using TIniObjectArray = std::vector<TIniList*>;

// An index of blocks in document order; it never owns them.
class TObjectList : public TRefObject {
  using inherited = TRefObject;

public:
  TIniObjectArray Items;  // capacity 4, then doubling
  int32_t Count = 0;

  int32_t GetCount() const { return Count; }
  TIniObject* GetObject(int32_t Index) const;
  void Insert(int32_t Index, TIniList* Block);
  void Delete(int32_t Index);
  TIniList* Get(int32_t Index) const { return Index >= 0 && Index < Count ? Items[static_cast<size_t>(Index)] : nullptr; }
  // Gives back the room kept for growth; an insertion makes room again.
  void FitToCount();
};

class TSectionList : public TObjectList {
  using inherited = TObjectList;

public:
  TIniSection* GetSection(int32_t Index) const;
};

class TIniList : public TIniItem {
  using inherited = TIniItem;

public:
  TIniList() { FBlockKind = bk_List; }
  TIniItemArray Items;  // capacity 4, then doubling
  int32_t Count = 0;
  std::vector<TIniItem*> Buckets;  // empty or a power of two not below 16
  int32_t NamedCount = 0;
  int32_t KeyEnd = 0;
  RefPtr<TObjectList> Objects;
  int32_t OwnerIndex = 0;

  bool IsAncestorOf(const TIniItem* Item) const override;
  RefPtr<TIniItem> Clone() override;
  bool IsKey() const override;
  virtual RefPtr<TIniList> CreateEmpty();
  virtual void Clear();
  virtual void Assign(TTextWriter* Source);

  TIniItem* GetItem(int32_t Index) const {
    return Index >= 0 && Index < Count ? Items[static_cast<size_t>(Index)] : nullptr;
  }
  bool InsertAt(int32_t Index, TIniItem* Item);
  int32_t Add(TIniItem* Item);
  RefPtr<TIniItem> Extract(int32_t Index);
  void SaveChildren(TTextSaver* Saver, int32_t Indent);
  // Gives back the room kept for growth, here and in the index of blocks: a parsed block is
  // seldom edited, and an insertion makes room again.
  void FitToCount();

  TIniItem* FindKey(std::u16string_view Name);
  TIniItem* FindKeyBytes(const TByteString& Name, int32_t Start = 0, int32_t Count = MaxCount);
  TIniItem* FindKeyIndexed(std::u16string_view Name, int32_t Number);
  TIniObject* FindObject(std::u16string_view Name);
  // The first block of that name (FindObject finds the last).
  TIniObject* FindFirstObject(std::u16string_view Name);
  TIniObject* FindObjectOfType(std::u16string_view Name, std::u16string_view TypeName);
  TIniItem* FindItem(std::u16string_view Name);
  TIniObject* FirstObject() const;
  TIniObject* NextObject(TIniObject* Block) const;
  TIniItem* ForcePath(std::u16string_view Path);

  TIniItem* FindOrAddKey(std::u16string_view Name);
  TIniItem* FindOrAddKeyIndexed(std::u16string_view Name, int32_t Number);
  TIniItem* FindOrAddKeyBytes(const TByteString& Name, int32_t Start, int32_t Count);

  std::u16string ReadString(std::u16string_view Name, const std::u16string& Default);
  bool ReadBool(std::u16string_view Name, bool Default);
  void WriteString(std::u16string_view Name, std::u16string_view Text);

  // Kinds of item a lookup accepts.
  enum TFindKind : uint8_t { fk_Any, fk_Key, fk_Object, fk_Section };
  TIniItem* FindNamed(std::u16string_view Name, TFindKind Kind);
  TIniItem* FindNamedBytes(const TByteString& Name, int32_t Start, int32_t Count, TFindKind Kind);

  // Lists of no more names than this are searched item by item and keep no table.
  static constexpr int32_t MaxUnhashedNames = 8;

protected:
  void Dispose() override;
  void EnsureHash();
  // Whether lookups go through the table (made here when the list has grown past the bound).
  bool UsesHash();
  // The item that Matches accepts: from the table chain of HashOf's bucket, or the last such
  // item of a small list.
  template <class THashOf, class TMatches>
  TIniItem* FindMatch(const THashOf& HashOf, const TMatches& Matches);
  void UnlinkFromChain(TIniItem* Item);
};

class TIniObject : public TIniList {
  using inherited = TIniList;

public:
  TIniObject() { FBlockKind = bk_Object; }
  // Name and type stored as UTF-8; with a parent the block is inserted after the parent's last
  // block, or at its KeyEnd when it has none.
  TIniObject(TIniList* AParent, std::u16string_view AName, std::u16string_view TypeName);
  void AfterConstruction() override;

  int32_t ObjectIndex() const { return OwnerIndex; }
  void Save(TTextSaver* Saver, int32_t Indent) override;
  void ParentChanged(bool Attached) override;
  RefPtr<TIniList> CreateEmpty() override;

private:
  TIniList* FCreateParent = nullptr;
};

class TIniSection : public TIniList {
  using inherited = TIniList;

public:
  explicit TIniSection(bool AddBlankLine = false);
  void AfterConstruction() override;

  int32_t SectionIndex() const { return OwnerIndex; }
  void Save(TTextSaver* Saver, int32_t Indent) override;
  void ParentChanged(bool Attached) override;
  RefPtr<TIniList> CreateEmpty() override;

private:
  bool FAddBlankLine = false;
};

class TIniFile : public TIniSection {
  using inherited = TIniSection;

public:
  RefPtr<TSectionList> Sections;

  TIniFile();
  void Save(TTextSaver* Saver, int32_t Indent) override;
  RefPtr<TIniList> CreateEmpty() override;
  void Clear() override;
  void Assign(TTextWriter* Source) override;

  TIniSection* FindSection(std::u16string_view Name);
  TIniSection* ForceSection(std::u16string_view Name);

protected:
  void Dispose() override;
};

// Writes every backslash twice and a line break as backslash and n: the escaped one-line form.
class TValueTextSaver : public TBytesTextSaver {
  using inherited = TBytesTextSaver;

public:
  void WriteText(std::u16string_view S, int32_t Start, int32_t Count) override;
  void WriteBytes(const TByteString& Bytes, int32_t Start, int32_t Count) override;
  void LineBreak() override;
};

// The walk of a path of names from Start (see TIniList::ForcePath); null when a step is missing.
TIniItem* FindPath(TIniList* Start, std::u16string_view Path, char16_t Separator, bool CanCreate);

std::u16string IniReadString(TIniFile* File, std::u16string_view Section, std::u16string_view Key,
                             const std::u16string& Default);
int32_t IniReadInteger(TIniFile* File, std::u16string_view Section, std::u16string_view Key, int32_t Default);
double IniReadFloat(TIniFile* File, std::u16string_view Section, std::u16string_view Key, double Default);
bool IniReadBool(TIniFile* File, std::u16string_view Section, std::u16string_view Key, bool Default);
void IniWriteInteger(TIniFile* File, std::u16string_view Section, std::u16string_view Key, int32_t Value);

// UTF-8 to UTF-16 for text from outside: a malformed sequence becomes U+FFFD instead of raising.
std::u16string Utf8ToUnicodeTolerant(const TByteString& Bytes, int32_t Start = 0, int32_t Count = MaxCount);

}  // namespace app
