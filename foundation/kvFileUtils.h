// Path macros (%NAME%): the built-in ones for the program's and the system's folders, macros
// registered at start-up, then environment variables; expansion of file names from settings
// and shows, and relative paths (with leading "..\" steps) resolved against a base folder.
#pragma once

#include <cstdint>
#include <string>

namespace app {

struct TEnvItem {
  std::u16string Name;  // in the %NAME% form
  std::u16string Value;
};

std::u16string GetMacroValue(const std::u16string& Name, bool WithBackslash);
bool ExpandPathMacros(std::u16string& Path, bool OnlyAtStart);
bool FindNextPathMacro(const std::u16string& Text, int32_t& Pos, std::u16string& Macro, bool Folded, bool Search);
void ExpandFilePathInPlace(std::u16string& Path);
std::u16string ExpandFilePath(const std::u16string& Path);
std::u16string ExpandRelativePath(const std::u16string& BaseFolder, const std::u16string& Path, char16_t Separator);
std::u16string ExpandRelativeToAppPath(const std::u16string& Path, char16_t Separator);
bool RegisterPathMacro(const std::u16string& Name, const std::u16string& Value, bool MustExist);
bool IsRootPath(const std::u16string& Path);
char16_t PathDelimiterOf(const std::u16string& Path);
void SlashesToBackslashes(std::u16string& Path);

void Initialize_kvFileUtils();

}  // namespace app
