// Finding the show to play; see MainUnit.h.
#include "player/MainUnit.h"

#include <algorithm>

#include "foundation/kvCaseFolding.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kxFileUtils.h"
#include "player/kxCommandLine.h"

namespace app {

std::u16string LooseExeName;
std::u16string LooseProjectFile;

namespace {

// The data-file search tries the separate show file first, the program last.
constexpr const char16_t* DataFileExtensions[] = {u"qorav", u"qoshow", u"exe"};

// Path itself when it already ends in "." + Extension (any case), else Path with it.
std::u16string WithExtension(const std::u16string& Path, const std::u16string& Extension) {
  const std::u16string Dotted = u"." + Extension;
  return SameTextFolded(ExtractFileExt(Path), Dotted) ? Path : ChangeFileExt(Path, Dotted);
}

std::u16string OptionValue(const std::u16string& Name) {
  std::u16string Value;
  return Options && GetOptionValue(Options, Name, 0, Value) ? Value : std::u16string();
}

// The first argument after the program's own that is not an option, when it names a show.
std::u16string ShowArgument() {
  if (!Arguments) return {};
  for (int32_t I = 1; I < Arguments->Count(); ++I) {
    const std::u16string A = Arguments->Get(I);
    if (!A.empty() && A[0] == u'-') continue;
    return HasShowExtension(A) ? A : std::u16string();
  }
  return {};
}

}  // namespace

bool HasShowExtension(const std::u16string& Path) {
  const std::u16string Ext = ExtractFileExt(Path);
  if (Ext.size() < 2) return false;
  for (const char16_t* E : ShowExtensions)
    if (SameTextFolded(Ext.substr(1), E)) return true;
  return false;
}

std::u16string BackslashPath(const std::u16string& Path) {
  std::u16string R = Path;
  for (char16_t& C : R)
    if (C == u'/') C = u'\\';
  return R;
}

std::u16string BuildDialogFilter(std::span<const char16_t* const> Extensions, int32_t LastIndex, bool Reversed) {
  const int32_t Last = std::min<int32_t>(LastIndex, int32_t(Extensions.size()) - 1);
  std::u16string R;
  for (int32_t I = 0; I <= Last; ++I) {
    if (I > 0) R += u";";
    R += u"*.";
    R += Extensions[size_t(Reversed ? Last - I : I)];
  }
  return R;
}

std::u16string FindShowDataFile(const std::u16string& Path) {
  if (!LooseProjectFile.empty() && SameFileName(Path, LooseExeName)) return Path;
  for (const char16_t* E : DataFileExtensions) {
    const std::u16string Candidate = WithExtension(Path, E);
    if (FileExists(Candidate)) return Candidate;
  }
  const std::u16string Bundle = WithExtension(Path, u"app");
  const std::u16string Data = JoinPath(JoinPath(JoinPath(Bundle, u"Contents"), u"Resources"), u"slideshow.dat");
  if (DirectoryExists(Bundle) && FileExists(Data)) return Data;
  return Path;
}

std::u16string StartShowPath(const std::u16string& DefaultPath, const std::u16string& ProgramFolder,
                             bool& LooseProject) {
  std::u16string Path = OptionValue(u"filename");
  LooseProject = !Path.empty();
  if (Path.empty()) Path = OptionValue(u"exename");
  if (Path.empty()) {
    Path = ShowArgument();
    if (Path.empty()) Path = DefaultPath;
  }
  return ExpandRelativePath(ProgramFolder, Path, u'\\');
}

}  // namespace app
