// The chain of search roots of a show played from loose files, the resource macros
// ("%store%", "%styles%", "%effects%"), and link files: a missing file may be stood in for by
// "<name>.qorlnk", an INI text whose "item1" names the file holding the data, relative to the
// root. Link files come from a show's folders: their values are taken only when they stay
// below their root, and a resolution creates or deletes files below the root only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvStrings.h"
#include "foundation/kxFileStream.h"

namespace app {

class TVirtFileSystem : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string Root;  // "\" separators, with a trailing "\"
  RefPtr<TVirtFileSystem> Next;
  bool ReadOnly = false;

protected:
  void Dispose() override;
};

class TFileLinker : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string FileName;
  std::u16string Target;  // empty while unresolved
  std::u16string Root;
  RefPtr<TStringList> Links;
  RefPtr<TFileStream> LinkStream;
  bool ReadOnly = false;

  TFileLinker(const std::u16string& ARoot, const std::u16string& AFileName, bool AReadOnly);

protected:
  void Dispose() override;

private:
  void Load();
};

// The first root of the chain, or null.
TVirtFileSystem* GetVirtualRoots();
void SetVirtualRoots(const std::u16string& Folders, int32_t WritableIndex);
// The same from folders already split (names that may hold commas).
void SetVirtualRootList(const std::vector<std::u16string>& Folders, int32_t WritableIndex);
std::u16string ResolveVirtualPath(const std::u16string& Path);

std::u16string NormalizeSeparators(const std::u16string& Path);
std::u16string ExpandVfsMacro(const std::u16string& Path);
std::u16string ExtractLastPathName(const std::u16string& Path);
std::u16string ExtractParentPath(const std::u16string& Path, bool WithDelimiter);

// Root + Value when Value is a relative name whose canonical form stays below Root (no "..",
// no root, drive or stream colon); empty otherwise.
std::u16string SafeJoinBelowRoot(const std::u16string& Root, const std::u16string& Value);
// Whether the canonical form of Path lies below the folder Root (which ends in "\").
bool IsBelowRoot(const std::u16string& Root, const std::u16string& Path);

void Initialize_kvVirtFileResSys();

}  // namespace app
