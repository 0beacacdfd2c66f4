// Texts that the native file dialogs and the shell exchange with the program: filter lists
// ("Images|*.png;*.jpg|All Files|*.*"), the classic dialog's result buffer, and the first
// component of a path when the shell walks it folder by folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// One file type of a filter list; a name at the very end of the list has no pattern.
struct TFileTypeFilter {
  std::u16string Name;
  std::u16string Pattern;
  bool HasPattern = false;
};

// The filter cut at every "|": a name, then its pattern, and so on.
std::vector<TFileTypeFilter> SplitFilter(const std::u16string& Filter);

// The filter as the classic dialogs take it: every "|" a zero and one more zero at the end, so
// that the list ends in two zeros.
std::u16string FilterToZeroList(const std::u16string& Filter);

// The names in the classic dialog's file buffer (Buffer: the whole buffer, read no further).
// Without MultiSelect the text up to the first zero is one name. With it, when a second part
// follows the first, the first is the folder and each later part up to an empty one is a file
// in it; a single part is the name itself.
std::vector<std::u16string> ParseFileBuffer(std::u16string_view Buffer, bool MultiSelect);

// Cuts the first component off Path: a UNC server ("\\server") with its leading backslashes,
// else the text up to the first "\" (a drive "C:" keeps all but the last of the backslashes that
// follow it). Rest is what follows the separating "\", empty when there is none.
void SplitFirstPathComponent(const std::u16string& Path, std::u16string& First, std::u16string& Rest);

}  // namespace app
