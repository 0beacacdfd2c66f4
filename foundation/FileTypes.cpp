#include "foundation/FileTypes.h"

#include "foundation/Lang.h"
#include "foundation/kvCaseFolding.h"

namespace app {

namespace {

bool IsSeparator(char16_t C) { return C <= 32; }

// The extension of the file name, from the 1-based position after its "."; Start 0 when the
// name has none. Both "\" and "/" end a folder name, as they do for the file system.
void FindExtension(std::u16string_view FileName, int32_t& Start, int32_t& Count) {
  Start = 0;
  Count = 0;
  for (int32_t I = Length(FileName); I >= 1; --I) {
    const char16_t C = FileName[I - 1];
    if (C == u'\\' || C == u'/') return;
    if (C == u'.') {
      Start = I + 1;
      Count = Length(FileName) - I;
      return;
    }
  }
}

}  // namespace

bool NextWord(std::u16string_view List, int32_t& Start, int32_t& Length) {
  const int32_t End = app::Length(List);
  int32_t I = Start + Length;
  if (I < 1) I = 1;
  while (I <= End && IsSeparator(List[I - 1])) ++I;
  if (I > End) return false;
  int32_t J = I;
  while (J <= End && !IsSeparator(List[J - 1])) ++J;
  Start = I;
  Length = J - I;
  return true;
}

int32_t IndexOfFileExt(std::u16string_view FileName, std::u16string_view List) {
  int32_t ExtStart = 0, ExtCount = 0;
  FindExtension(FileName, ExtStart, ExtCount);
  if (ExtCount == 0) return -1;
  int32_t Start = 1, Len = 0;
  for (int32_t Index = 0; NextWord(List, Start, Len); ++Index)
    if (CompareTextFolded(FileName, List, ExtStart, Start, ExtCount, Len) == 0) return Index;
  return -1;
}

std::vector<std::u16string> SplitWords(std::u16string_view List, std::u16string_view Prefix) {
  std::vector<std::u16string> Words;
  int32_t Start = 1, Len = 0;
  while (NextWord(List, Start, Len)) {
    std::u16string W(Prefix);
    W.append(List.substr(size_t(Start - 1), size_t(Len)));
    Words.push_back(std::move(W));
  }
  return Words;
}

}  // namespace app
