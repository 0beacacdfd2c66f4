// Search roots, resource macros and link files.
#include "foundation/kvVirtFileResSys.h"

#include <climits>

#include "foundation/BaseUtils.h"
#include "foundation/kvByteStringLists.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kxFileUtils.h"

namespace app {

namespace {
// Head of the root list, searched in the order the folders were given. It holds the one reference
// that SetVirtualRootList detaches, and FreeChain gives it back. While it is null,
// ResolveVirtualPath only normalizes separators.
constinit TVirtFileSystem* Chain = nullptr;  // owned

// A cycle of link files must not hold a resolution for ever.
constexpr int32_t MaxLinkSteps = 64;

const std::u16string LinkExt = u".qorlnk";

bool IsRelative(const std::u16string& Path) { return PathRootLength(Path) == 0; }

// A relative path fits every root; an absolute one fits only a root that is its prefix.
bool NodeMatches(const TVirtFileSystem* Node, const std::u16string& Path) {
  if (IsRelative(Path)) return true;
  return Length(Path) >= Length(Node->Root) && SameFileName(SubStr1(Path, 1, Length(Node->Root)), Node->Root);
}

// Call it only after NodeMatches accepted the path, because the prefix is cut by length alone:
// with the root "C:\Show\" (8 characters), "C:\Show\a\b.png" gives "a\b.png".
std::u16string RootRelative(const TVirtFileSystem* Node, const std::u16string& Path) {
  if (IsRelative(Path)) return Path;
  return SubStr1(Path, Length(Node->Root) + 1, INT32_MAX);
}

// The "item1" of a link file; empty when it has none or cannot be read.
std::u16string ReadFirstItem(const std::u16string& LinkFile) {
  // A link file that cannot be opened or parsed counts as one without a target, so
  // TFileLinker::Load simply stops following there.
  try {
    RefPtr<TFileStream> S = New<TFileStream>(LinkFile, GenericRead, static_cast<uint8_t>(FileShareRead),
                                             static_cast<uint8_t>(OpenExisting));
    RefPtr<TIniFile> Doc = New<TIniFile>();
    if (!IniLoadFromStream(Doc, S)) return std::u16string();
    return Doc->ReadString(u"item1", std::u16string());
  } catch (const Exception&) {
    return std::u16string();
  }
}

std::u16string Resolve(TVirtFileSystem* Node, const std::u16string& Path);

bool Exists(TVirtFileSystem* Node, const std::u16string& Path, bool Recurse) {
  if (!Node) return false;
  // An absolute path outside this root may still belong to a later one.
  if (!NodeMatches(Node, Path)) return Recurse && Exists(Node->Next, Path, Recurse);
  const std::u16string Full = Node->Root + RootRelative(Node, Path);
  if (FileExists(Full)) return true;
  // Both tests must precede the linker: its constructor asserts that the name is below the root,
  // and its Load would create a link file where none exists.
  if (IsBelowRoot(Node->Root, Full) && FileExists(Full + LinkExt)) {
    RefPtr<TFileLinker> L = New<TFileLinker>(Node->Root, Full, Node->ReadOnly);
    const bool Found = L->Links->Count() > 0 || (!L->Target.empty() && FileExists(L->Target));
    L.Reset();
    if (Found) return true;
  }
  // Only relative names go on to later roots; an absolute path is settled by the first root that
  // matches it.
  return Recurse && IsRelative(Path) && Node->Next && Exists(Node->Next, Path, Recurse);
}

std::u16string Resolve(TVirtFileSystem* Node, const std::u16string& Path) {
  while (Node && !NodeMatches(Node, Path)) Node = Node->Next;
  // An absolute path below none of the roots is returned as it came.
  if (!Node) return Path;
  const bool Relative = IsRelative(Path);
  const std::u16string Candidate = Relative ? Node->Root + Path : Path;
  if (FileExists(Candidate)) return Candidate;
  if (IsBelowRoot(Node->Root, Candidate) && FileExists(Candidate + LinkExt)) {
    RefPtr<TFileLinker> L = New<TFileLinker>(Node->Root, Candidate, Node->ReadOnly);
    // The name is copied out before the linker is released, since it lives in the linker.
    const std::u16string R = L->Target.empty() ? L->FileName : L->Target;
    L.Reset();
    return R;
  }
  if (!Relative) return Path;
  // A read-only root hands a missing name on, while a writable root does so only if a later root
  // has it. With roots A (read-only), B (writable) and C, a name found nowhere resolves into B,
  // and one present only in C resolves into C.
  if (Node->Next && (Node->ReadOnly || Exists(Node->Next, Path, true))) return Resolve(Node->Next, Path);
  return Node->Root + Path;
}

void FreeChain() {
  // The global is cleared first, so nothing that runs during the release can reach the old chain
  // through it.
  TVirtFileSystem* Old = Chain;
  Chain = nullptr;
  Free(Old);
}
}  // namespace

void TVirtFileSystem::Dispose() {
  // The chain is released node by node so that a long chain does not recurse deeply.
  RefPtr<TVirtFileSystem> N = std::move(Next);
  // A count of 1 means only N holds the node. Taking its Next before dropping it leaves that
  // node's own Dispose nothing to walk. The loop ends at a node someone else still holds, because
  // the rest of the chain belongs to that node.
  while (N && N->RefCount.load() == 1) {
    RefPtr<TVirtFileSystem> After = std::move(N->Next);
    N.Reset();
    N = std::move(After);
  }
  N.Reset();
  inherited::Dispose();
}

std::u16string NormalizeSeparators(const std::u16string& Path) {
  std::u16string R = Path;
  for (char16_t& C : R)
    if (C == u'/') C = u'\\';
  return R;
}

bool IsBelowRoot(const std::u16string& Root, const std::u16string& Path) {
  if (Root.empty()) return false;
  const std::u16string Cur = GetCurrentFolder(false);
  // The trailing backslash makes the prefix test end at a folder boundary: "C:\Show2\a" is not
  // below "C:\Show".
  const std::u16string R = IncludeTrailingBackslash(NormalizePath(NormalizeSeparators(Root), Cur));
  const std::u16string P = NormalizePath(NormalizeSeparators(Path), Cur);
  // The strict comparison excludes the root folder itself.
  return Length(P) > Length(R) && SameFileName(SubStr1(P, 1, Length(R)), R);
}

std::u16string SafeJoinBelowRoot(const std::u16string& Root, const std::u16string& Value) {
  const std::u16string V = NormalizeSeparators(Value);
  if (V.empty() || V[0] == u'\\' || PathRootLength(V) > 0 || V.find(u':') != std::u16string::npos)
    return std::u16string();
  // No ".." component at all, even one that would come back below the root.
  size_t Start = 0;
  // Whole components are compared, so "a\..\b" is refused at its second component while "a..b"
  // passes. The bound includes V.size() so that an empty component after a trailing backslash ends
  // the loop normally.
  while (Start <= V.size()) {
    size_t End = V.find(u'\\', Start);
    if (End == std::u16string::npos) End = V.size();
    if (V.compare(Start, End - Start, u"..") == 0) return std::u16string();
    Start = End + 1;
  }
  const std::u16string Full = Root + V;
  return IsBelowRoot(Root, Full) ? Full : std::u16string();
}

std::u16string ExpandVfsMacro(const std::u16string& Path) {
  const int32_t P1 = Pos1(u'%', Path);
  if (P1 == 0) return Path;
  const int32_t P2 = Pos1(u'%', Path, P1 + 1);
  const int32_t P3 = P2 == 0 ? 0 : Pos1(u'%', Path, P2 + 1);
  // For "%styles%\a.xml", P1 is 1 and P2 is 8, so Second is "styles" and Third is "\a.xml"; the
  // result is "Slide Styles\a.xml".
  const std::u16string Second = SubStr1(Path, P1 + 1, (P2 == 0 ? Length(Path) + 1 : P2) - P1 - 1);
  const std::u16string Third =
      P2 == 0 ? std::u16string() : SubStr1(Path, P2 + 1, (P3 == 0 ? Length(Path) + 1 : P3) - P2 - 1);
  const std::u16string Macro = u"%" + Second + u"%";
  const char16_t* Replacement = nullptr;
  if (SameTextFolded(Macro, u"%store%"))
    Replacement = u"";
  else if (SameTextFolded(Macro, u"%styles%"))
    Replacement = u"Slide Styles\\";
  else if (SameTextFolded(Macro, u"%effects%"))
    Replacement = u"Transitions\\";
  // An unknown macro leaves the path unchanged, percent signs included.
  if (!Replacement) return Path;
  // Skips the first character of Third, the separator after the macro, since the replacement
  // brings its own or needs none.
  return Replacement + SubStr1(Third, 2, INT32_MAX);
}

std::u16string ExtractLastPathName(const std::u16string& Path) {
  if (Path.empty()) return Path;
  int32_t End = Length(Path);
  // One trailing delimiter is ignored, so "a\b\" gives "b".
  if (Path[End - 1] == u'/' || Path[End - 1] == u'\\') --End;
  int32_t I = End;
  while (I >= 1 && Path[I - 1] != u'/' && Path[I - 1] != u'\\') --I;
  return SubStr1(Path, I + 1, End - I);
}

std::u16string ExtractParentPath(const std::u16string& Path, bool WithDelimiter) {
  // The search starts before the last character, so a trailing delimiter does not count: "a\b\"
  // gives "a\" or "a". Without an earlier delimiter the result is empty.
  for (int32_t I = Length(Path) - 1; I >= 1; --I)
    if (Path[I - 1] == u'/' || Path[I - 1] == u'\\') return SubStr1(Path, 1, WithDelimiter ? I : I - 1);
  return std::u16string();
}

TFileLinker::TFileLinker(const std::u16string& ARoot, const std::u16string& AFileName, bool AReadOnly)
    : ReadOnly(AReadOnly) {
  Root = IncludeTrailingBackslash(NormalizeSeparators(ARoot));
  FileName = NormalizeSeparators(ExpandVfsMacro(AFileName));
  if (!IsRelative(FileName)) {
    APP_ASSERT(Length(FileName) >= Length(Root) && SameFileName(SubStr1(FileName, 1, Length(Root)), Root),
               u" TFileLinker.Create: AFileName Error");
  } else {
    FileName = Root + FileName;
  }
  // A name that leaves its root through ".." is refused like a name outside it: the linker
  // creates and deletes link files beside its target.
  APP_ASSERT(IsBelowRoot(Root, FileName), u" TFileLinker.Create: AFileName Error");
  // Target is set only when the file itself exists; otherwise Load finds it by following link
  // files.
  if (FileExists(FileName)) Target = FileName;
  Links = New<TStringList>();
  Load();
}

void TFileLinker::Load() {
  if (Target.empty()) {
    std::u16string Cur = FileName;
    int32_t Steps = 0;
    // Names are compared in folded form, so a cycle is noticed even when its links differ in
    // letter case.
    std::vector<std::u16string> Seen{FoldCase(Cur)};
    while (Steps < MaxLinkSteps && !FileExists(Cur) && FileExists(Cur + LinkExt)) {
      const std::u16string Next = SafeJoinBelowRoot(Root, ReadFirstItem(Cur + LinkExt));
      // Empty covers an unreadable link file, a missing item1 and a value SafeJoinBelowRoot
      // refused; Cur then stays at the last good name.
      if (Next.empty()) break;
      const std::u16string Folded = FoldCase(Next);
      bool Cycle = false;
      for (const std::u16string& S : Seen) Cycle = Cycle || S == Folded;
      if (Cycle) break;
      Seen.push_back(Folded);
      Cur = Next;
      ++Steps;
    }
    // The walk may end without finding a file, so Target can name one that does not exist.
    Target = NormalizeSeparators(Cur);
    // After more than one hop the starting name is recorded as a link of the final target: for a
    // to b to c, Steps is 2, Target is c and Links receives a.
    if (Steps > 1) {
      std::u16string Rel = FileName;
      if (Length(Rel) >= Length(Root) && SameFileName(SubStr1(Rel, 1, Length(Root)), Root))
        Rel = SubStr1(Rel, Length(Root) + 1, INT32_MAX);
      Links->Add(Rel);
    }
  }
  // From here on the link file is the one beside the final target, not beside FileName.
  const std::u16string LinkFile = Target + LinkExt;
  const uint32_t Access = ReadOnly ? GenericRead : (GenericRead | GenericWrite);
  if (FileExists(LinkFile)) {
    // Share mode 0 keeps the link file exclusively open for as long as the linker lives.
    LinkStream = New<TFileStream>(LinkFile, Access, static_cast<uint8_t>(0), static_cast<uint8_t>(OpenExisting));
    RefPtr<TIniFile> Doc = New<TIniFile>();
    LinkStream->SetPosition(0);
    if (IniLoadFromStream(Doc, LinkStream)) {
      // Items are numbered from 1 without gaps; the first missing number ends the list.
      for (int32_t N = 1;; ++N) {
        TIniItem* Item = Doc->FindKey(u"item" + IntToStr(N));
        if (!Item) break;
        const std::u16string V = NormalizeSeparators(Item->GetString());
        if (Links->IndexOf(V) < 0) Links->Add(V);
      }
    }
  } else {
    const std::u16string Folder = ExtractFilePath(LinkFile, false);
    if (!Folder.empty() && !DirectoryExists(Folder)) ForceDirectories(Folder);
    LinkStream = New<TFileStream>(LinkFile, Access, static_cast<uint8_t>(0), static_cast<uint8_t>(CreateAlways));
  }
}

void TFileLinker::Dispose() {
  // Must be worked out before Links is released, as it decides whether the link file is deleted.
  const bool NoLinks = !Links || Links->Count() == 0;
  Links.Reset();
  // The stream was opened without sharing, so it has to be closed before the file can be deleted.
  LinkStream.Reset();
  if (NoLinks && !Target.empty() && FileExists(Target + LinkExt)) DeleteFileForced(Target + LinkExt);
  inherited::Dispose();
}

TVirtFileSystem* GetVirtualRoots() { return Chain; }

void SetVirtualRoots(const std::u16string& Folders, int32_t WritableIndex) {
  TCommaList List;
  List.AssignUnicode(Folders, ',');
  std::vector<std::u16string> Items;
  for (int32_t I = 0; I < List.Count(); ++I) Items.push_back(List.GetUnicode(I));
  SetVirtualRootList(Items, WritableIndex);
}

void SetVirtualRootList(const std::vector<std::u16string>& Folders, int32_t WritableIndex) {
  FreeChain();
  RefPtr<TVirtFileSystem> First, Last;
  for (int32_t I = 0; I < Length(Folders); ++I) {
    RefPtr<TVirtFileSystem> N = New<TVirtFileSystem>();
    N->Root = IncludeTrailingBackslash(NormalizeSeparators(Folders[static_cast<size_t>(I)]));
    // An index outside the list, such as -1, makes every root read-only.
    N->ReadOnly = I != WritableIndex;
    if (Last)
      Last->Next = N;
    else
      First = N;
    Last = N;
  }
  Last.Reset();
  // The chain's reference passes to the raw global pointer; an empty folder list leaves it null.
  Chain = First.Detach();
}

std::u16string ResolveVirtualPath(const std::u16string& Path) {
  const std::u16string P = NormalizeSeparators(Path);
  if (!Chain) return P;
  // The macro is expanded first, so that its relative result can be tried against each root in
  // turn.
  return Resolve(Chain, ExpandVfsMacro(P));
}

void Initialize_kvVirtFileResSys() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_kxFileStream();
  // The finalizer also resets Done, so a later call initializes again and registers a new
  // finalizer.
  RegisterModuleFinalizer([] {
    FreeChain();
    Done = false;
  });
}

}  // namespace app
