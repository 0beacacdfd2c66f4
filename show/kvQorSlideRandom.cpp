/*
 * Finds the project section that holds the slide at a given position. Position lists are kept for
 * the whole program by project path, made under ListLock on first use, and GetSlideSection turns
 * an index into a section name through them. ShuffleByRandomKeys stands apart and sorts whatever
 * items its caller passes. Initialize_kvQorSlideRandom must run before a project with a path is
 * looked up.
 */
#include "show/kvQorSlideRandom.h"

#include <algorithm>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kvHashLists.h"
#include "foundation/kxThreads2.h"
#include "show/kvQorUtils.h"

namespace app {

namespace {

constinit THashList* Lists = nullptr;             // "ProjectFilePath" to its list
constinit TSafeCriticalSection* ListLock = nullptr;  // guards Lists

}  // namespace

TSlideRandomList::TSlideRandomList(int32_t Count) {
  // A negative count gives an empty list, and a huge one is cut at MaxSlideCount.
  Items.resize(static_cast<size_t>(std::clamp(Count, 0, MaxSlideCount)));
  for (size_t I = 0; I < Items.size(); ++I) Items[I].Value = static_cast<int32_t>(I);
}

TSlideRandomList* GetSlideRandomList(TIniFile* Project) {
  TIniSection* Main = Project->FindSection(u"Main");
  const std::u16string Path = Main != nullptr ? Main->ReadString(u"ProjectFilePath", u"") : std::u16string();
  if (Path.empty()) return nullptr;
  APP_ASSERT(Lists != nullptr, u"kvQorSlideRandom not initialized");
  ScopedEnter Guard(*ListLock);
  bool Created = false;
  TKeyItem* Item = Lists->ForceItemEx(Path, Created);
  // The length is set once, by the first project seen with this path; a later one gets the same
  // list even if its slide count differs.
  if (Item->Count == 0) {
    const int32_t Count = IniGetInteger(Project->ForceSection(u"Times")->FindKey(u"opt_slidescount"), 0);
    Item->Add(New<TSlideRandomList>(Count).Detach());  // the key item holds it
  }
  return static_cast<TSlideRandomList*>(Item->First());
}

TIniSection* GetSlideSection(TIniFile* Project, int32_t Index) {
  APP_ASSERT(Project != nullptr);
  if (Index < 0) return nullptr;
  return GetSlideSection(Project, GetSlideRandomList(Project), Index);
}

TIniSection* GetSlideSection(TIniFile* Project, TSlideRandomList* List, int32_t Index) {
  APP_ASSERT(Project != nullptr);
  if (Index < 0) return nullptr;
  int32_t Number = Index;
  // Entries past the list's end would be the identity: they are answered without growing it.
  if (List != nullptr && Index < Length(List->Items)) Number = List->Items[static_cast<size_t>(Index)].Value;
  // Sections count from 1, so number 0 is "Slide1"; the sum is made in 64 bits so that the largest
  // index cannot overflow.
  return Project->FindSection(u"Slide" + IntToStr(int64_t(Number) + 1));
}

void ShuffleByRandomKeys(std::span<TSlideRandomItem> Items) {
  Randomize();
  for (TSlideRandomItem& I : Items) I.Key = Random(1000000);
  // Selection sort: the largest remaining key moves to the end.
  for (size_t Last = Items.size(); Last > 1; --Last) {
    size_t Max = 0;
    for (size_t I = 1; I < Last; ++I)
      if (Items[I].Key > Items[Max].Key) Max = I;
    // Keys 5, 9, 2 become 5, 2, 9 and then 2, 5, 9.
    std::swap(Items[Max], Items[Last - 1]);
  }
}

void Initialize_kvQorSlideRandom() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  Lists = New<THashList>(251).Detach();
  ListLock = New<TSafeCriticalSection>().Detach();
  RegisterModuleFinalizer([] {
    Lists->Clear(true);
    Release(std::exchange(Lists, nullptr));
    Release(std::exchange(ListLock, nullptr));
    Done = false;
  });
}

}  // namespace app
