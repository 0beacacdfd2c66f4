// The few shell-namespace helpers the Explorer context menu needs: item-id lists allocated with
// the shell's allocator, their size and concatenation, an item's display name, and the parsing
// of a path into an item-id list relative to a folder, walking the folders by name where the
// shell cannot parse the path in one piece. Every failure is a false answer; nothing raises.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/win/WinApi.h"

#include <shlobj.h>

namespace app {

// The desktop folder and the shell's allocator, from winShellFolders' start-up to its end.
extern constinit IShellFolder* DesktopFolder;
extern constinit IMalloc* ShellMalloc;

// Null when there is no allocator.
void* ShellAlloc(size_t Size);
// Frees P when the shell's allocator made it, and clears it; whether it freed.
bool ShellFree(void*& P);
template <class T>
bool ShellFreeList(T*& List) {
  void* P = List;
  const bool Freed = ShellFree(P);
  if (Freed) List = nullptr;
  return Freed;
}

// 0 for null; otherwise the bytes of every item plus the 2 of the terminator.
int32_t ItemListSize(LPCITEMIDLIST List);
LPCITEMIDLIST NextItem(LPCITEMIDLIST Item);
// A new list: A's items, then B's with its terminator; null when allocation fails.
LPITEMIDLIST ConcatItemLists(LPCITEMIDLIST A, LPCITEMIDLIST B);
// The display name of Item in Folder (the desktop when null); empty on failure.
std::u16string StrRetToString(IShellFolder* Folder, LPCITEMIDLIST Item, uint32_t Flags);
// Item (a new list) of the child of Folder named Name, by parsing or else by enumeration.
bool FindChildByName(IShellFolder* Folder, const std::u16string& Name, LPITEMIDLIST& Item, ULONG& Attributes);
// Item (a new list) of Path below Folder (the desktop when null).
bool ParsePath(IShellFolder* Folder, const std::u16string& Path, LPITEMIDLIST& Item, ULONG& Attributes);

void Initialize_winShellFolders();
void Finalize_winShellFolders();

}  // namespace app
