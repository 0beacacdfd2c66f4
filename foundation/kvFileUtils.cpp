// Path macros and relative-path expansion.
#include "foundation/kvFileUtils.h"

#include <vector>

#include "foundation/Lang.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxFileUtilsEx.h"

namespace app {

namespace {
// Filled during start-up only; read without a lock afterwards.
struct TMacroTable {
  std::vector<TEnvItem> Items;  // capacity managed as the table grows: 8, then doubling
  // Number of entries in use. Items.size() is the capacity, and the slots from Count upward are
  // blank, so a search has to stop at Count.
  int32_t Count = 0;
};
// Null until the first registration. RegisterPathMacro allocates the table, and the finalizer set
// up in Initialize_kvFileUtils deletes it.
constinit TMacroTable* Macros = nullptr;

// Found tells a built-in name with an empty value apart from an unknown name, so GetMacroValue
// doesn't go on to the registered macros when a built-in folder comes back empty.
std::u16string BuiltInValue(const std::u16string& Name, bool& Found) {
  Found = true;
  if (SameTextFolded(Name, u"%TEMP%")) return GetTempFolder(false);
  if (SameTextFolded(Name, u"%TARGETOS%")) return u"Win64";
  if (SameTextFolded(Name, u"%APPNAME%")) {
    const std::u16string N = ExtractFileName(ProgramFileName);
    // The length stops just before the extension, leaving the bare program name.
    return SubStr1(N, 1, FindExtensionPos(N) - 1);
  }
  if (SameTextFolded(Name, u"%APPPATH%")) return ExtractFilePath(ProgramFileName, true);
  if (SameTextFolded(Name, u"%EXENAME%")) return ProgramFileName;
  if (SameTextFolded(Name, u"%APPDATA%")) return GetKnownFolder(2, false);
  if (SameTextFolded(Name, u"%LOCALAPPDATA%")) return GetKnownFolder(1, false);
  if (SameTextFolded(Name, u"%PROGRAMDATA%")) return GetKnownFolder(0, false);
  if (SameTextFolded(Name, u"%SYSTEMROOT%")) return GetSystemRoot(false);
  Found = false;
  return std::u16string();
}

int32_t FindMacro(const std::u16string& Name) {
  if (!Macros) return -1;
  for (int32_t I = 0; I < Macros->Count; ++I)
    if (SameTextFolded(Macros->Items[static_cast<size_t>(I)].Name, Name)) return I;
  return -1;
}
}  // namespace

// The order of lookup is built-in, registered, environment. A registered macro therefore can't
// replace a built-in one, but it does hide an environment variable of the same name.
std::u16string GetMacroValue(const std::u16string& Name, bool WithBackslash) {
  if (Name.empty() || Name == u"%") return std::u16string();
  std::u16string N = Name;
  // Lets callers pass a bare name: TEMP is looked up as %TEMP%.
  if (N.front() != u'%' && N.back() != u'%') N = u"%" + N + u"%";
  bool Found = false;
  std::u16string V = BuiltInValue(N, Found);
  if (!Found) {
    const int32_t I = FindMacro(N);
    if (I >= 0)
      V = Macros->Items[static_cast<size_t>(I)].Value;
    else
      V = GetEnvVar(SubStr1(N, 2, Length(N) - 2));
  }
  // An empty value stays empty even with WithBackslash; a lone backslash would look like a real
  // path.
  if (!V.empty()) {
    if (WithBackslash && V.back() != u'\\') V += u'\\';
    if (!WithBackslash && V.back() == u'\\') V.pop_back();
  }
  return V;
}

// Pos is 1-based. On success it ends just past the closing percent sign: in "a%X%b" from 1, Macro
// becomes "%X%" and Pos becomes 5. Without Search, only a macro at the very first character
// counts.
bool FindNextPathMacro(const std::u16string& Text, int32_t& Pos, std::u16string& Macro, bool Folded, bool Search) {
  Macro.clear();
  if (Pos < 1) Pos = 1;
  int32_t Open = 0;
  if (Search) {
    Open = Pos1(u'%', Text, Pos);
  } else {
    if (Pos != 1 || Text.empty() || Text[0] != u'%') return false;
    Open = 1;
  }
  if (Open == 0) {
    // Pos past the end stops a caller that loops while Pos is within the text.
    Pos = Length(Text) + 1;
    return false;
  }
  const int32_t Close = Pos1(u'%', Text, Open + 1);
  if (Close == 0) {
    Pos = Length(Text) + 1;
    return false;
  }
  Macro = SubStr1(Text, Open, Close - Open + 1);
  if (Folded) Macro = FoldCase(Macro);
  Pos = Close + 1;
  return true;
}

// Returns true when at least one macro was replaced. A macro without a value stays in the text as
// written, and the scan goes on behind it.
bool ExpandPathMacros(std::u16string& Path, bool OnlyAtStart) {
  bool Any = false;
  int32_t Pos = 1;
  std::u16string Macro;
  while (Pos <= Length(Path)) {
    if (!FindNextPathMacro(Path, Pos, Macro, false, !OnlyAtStart)) break;
    // Taken without a trailing backslash because the text after the macro normally brings its own.
    const std::u16string V = GetMacroValue(Macro, false);
    if (!V.empty()) {
      const int32_t Start = Pos - Length(Macro);
      Path = SubStr1(Path, 1, Start - 1) + V + SubStr1(Path, Pos, INT32_MAX);
      // Continues behind the inserted value, so macros inside a value aren't expanded and a value
      // naming itself can't loop. With "%A%\x" and the value "C:\T", Pos goes from 4 to Start 1 +
      // 4 = 5.
      Pos = Start + Length(V);
      Any = true;
    }
    if (OnlyAtStart) break;
  }
  return Any;
}

void SlashesToBackslashes(std::u16string& Path) {
  for (char16_t& C : Path)
    if (C == u'/') C = u'\\';
}

std::u16string ExpandRelativePath(const std::u16string& BaseFolder, const std::u16string& Path, char16_t Separator) {
  // Another separator is turned into backslashes in both strings first. The nested call passes a
  // backslash and so skips this branch.
  if (Separator != u'\\' && (BaseFolder.find(Separator) != std::u16string::npos ||
                             Path.find(Separator) != std::u16string::npos)) {
    std::u16string B = BaseFolder, P = Path;
    for (char16_t& C : B)
      if (C == Separator) C = u'\\';
    for (char16_t& C : P)
      if (C == Separator) C = u'\\';
    return ExpandRelativePath(B, P, u'\\');
  }
  // A path with a drive is already absolute, so the base folder plays no part.
  if (!ExtractFileDrive(Path).empty()) return Path;
  int32_t Steps = 0;
  int32_t I = 1;
  // Only leading "..\" steps count; later ones stay in Rest. For base "C:\A\B" and path "..\x",
  // Steps is 1, Rest is "x" and the base is cut to "C:\A" before joining.
  while (I <= Length(Path) && Path.compare(static_cast<size_t>(I - 1), 3, u"..\\") == 0) {
    ++Steps;
    I += 3;
  }
  // One leading backslash is dropped, so "\x" is also taken as relative to the base.
  if (I <= Length(Path) && Path[I - 1] == u'\\') ++I;
  const std::u16string Rest = SubStr1(Path, I, INT32_MAX);
  std::u16string Base = ExcludeTrailingBackslash(BaseFolder);
  for (int32_t S = 0; S < Steps; ++S) {
    const size_t Cut = Base.rfind(u'\\');
    // More steps than the base has folders leave an empty base instead of failing.
    if (Cut == std::u16string::npos) {
      Base.clear();
      break;
    }
    Base.resize(Cut);
  }
  if (Rest.empty()) return ExcludeTrailingBackslash(Base);
  return JoinPath(Base, Rest);
}

std::u16string ExpandRelativeToAppPath(const std::u16string& Path, char16_t Separator) {
  return ExpandRelativePath(ProgramFolder, Path, Separator);
}

void ExpandFilePathInPlace(std::u16string& Path) {
  // Must come before the relative step, which recognises "..\" but not "../" when the separator is
  // a backslash.
  SlashesToBackslashes(Path);
  ExpandPathMacros(Path, false);
  Path = ExpandRelativeToAppPath(Path, u'\\');
}

std::u16string ExpandFilePath(const std::u16string& Path) {
  std::u16string P = Path;
  ExpandFilePathInPlace(P);
  return P;
}

bool RegisterPathMacro(const std::u16string& Name, const std::u16string& Value, bool MustExist) {
  if (Name.empty()) return false;
  std::u16string V = Value;
  if (MustExist) {
    // The stored value is the expanded folder, so later lookups don't depend on the macros used in
    // it.
    V = ExcludeTrailingBackslash(ExpandFilePath(Value));
    if (!DirectoryExists(V)) return false;
  }
  std::u16string N = Name;
  if (N.front() != u'%') N = u"%" + N;
  if (Length(N) < 2 || N.back() != u'%') N += u"%";
  if (!Macros) Macros = new TMacroTable();
  // Registering a name again, in any case, overwrites its value and adds no second entry.
  int32_t I = FindMacro(N);
  if (I < 0) {
    if (Macros->Count == Length(Macros->Items))
      Macros->Items.resize(Macros->Items.empty() ? 8 : Macros->Items.size() * 2);
    I = Macros->Count++;
    Macros->Items[static_cast<size_t>(I)].Name = N;
  }
  Macros->Items[static_cast<size_t>(I)].Value = V;
  return true;
}

bool IsRootPath(const std::u16string& Path) {
  const int32_t R = PathRootLength(Path);
  // Accepts the root itself or the root plus one trailing backslash.
  return R > 0 && (R == Length(Path) || (R == Length(Path) - 1 && Path.back() == u'\\'));
}

char16_t PathDelimiterOf(const std::u16string& Path) { return !Path.empty() && Path[0] == u'/' ? u'/' : u'\\'; }

void Initialize_kvFileUtils() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_kxFileUtilsEx();
  // When the folder doesn't exist nothing is registered, and %LIBPATH% falls through to the
  // environment.
  RegisterPathMacro(u"%LIBPATH%", u"%KVROOT%\\QorX\\Common", true);
  RegisterModuleFinalizer([] {
    delete Macros;
    Macros = nullptr;
    // Lets a later Initialize call register everything again after the table is gone.
    Done = false;
  });
}

}  // namespace app
