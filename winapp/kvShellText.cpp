// Filter lists, result buffers and path components of the native dialogs and the shell.
#include "winapp/kvShellText.h"

namespace app {

// "A|*.a|B" gives A with pattern *.a, then B with HasPattern false. HasPattern tells a missing
// pattern from an empty one, as in "A|". A "|" after the last pattern adds a final entry with an
// empty name.
std::vector<TFileTypeFilter> SplitFilter(const std::u16string& Filter) {
  std::vector<TFileTypeFilter> R;
  if (Filter.empty()) return R;
  size_t Pos = 0;
  while (true) {
    TFileTypeFilter F;
    const size_t NameEnd = Filter.find(u'|', Pos);
    F.Name = Filter.substr(Pos, NameEnd == std::u16string::npos ? std::u16string::npos : NameEnd - Pos);
    if (NameEnd == std::u16string::npos) {
      R.push_back(std::move(F));
      break;
    }
    const size_t PatternEnd = Filter.find(u'|', NameEnd + 1);
    F.Pattern = Filter.substr(NameEnd + 1,
                              PatternEnd == std::u16string::npos ? std::u16string::npos : PatternEnd - NameEnd - 1);
    F.HasPattern = true;
    R.push_back(std::move(F));
    if (PatternEnd == std::u16string::npos) break;
    Pos = PatternEnd + 1;
  }
  return R;
}

std::u16string FilterToZeroList(const std::u16string& Filter) {
  std::u16string R = Filter;
  for (char16_t& C : R)
    if (C == u'|') C = 0;
  // This zero counts in the length; the second one is the string's own terminator.
  R.push_back(0);
  return R;
}

std::vector<std::u16string> ParseFileBuffer(std::u16string_view Buffer, bool MultiSelect) {
  std::vector<std::u16string> Parts;
  size_t Pos = 0;
  while (Pos < Buffer.size()) {
    size_t End = Buffer.find(char16_t(0), Pos);
    // A buffer filled to its end without a zero is still read correctly, its last part ending at
    // the buffer's end.
    if (End == std::u16string_view::npos) End = Buffer.size();
    if (End == Pos) break;  // an empty part ends the list
    Parts.emplace_back(Buffer.substr(Pos, End - Pos));
    if (!MultiSelect) break;
    Pos = End + 1;
  }
  if (Parts.size() <= 1) return Parts;
  // A folder, then its files; a root folder brings its own separator.
  const std::u16string& Folder = Parts[0];
  // "C:\" with "a.png" gives "C:\a.png", while "C:\pics" gets a backslash added first.
  const std::u16string Prefix = !Folder.empty() && Folder.back() == u'\\' ? Folder : Folder + u'\\';
  std::vector<std::u16string> Names;
  for (size_t I = 1; I < Parts.size(); ++I) Names.push_back(Prefix + Parts[I]);
  return Names;
}

// "\\server\share\x" splits into "\\server" and "share\x", "C:\dir" into "C:" and "dir". First and
// Rest must be other strings than Path, because they are emptied before Path is read.
void SplitFirstPathComponent(const std::u16string& Path, std::u16string& First, std::u16string& Rest) {
  First.clear();
  Rest.clear();
  size_t End = 0;
  if (!Path.empty() && Path[0] == u'\\') {
    while (End < Path.size() && Path[End] == u'\\') ++End;
    while (End < Path.size() && Path[End] != u'\\') ++End;
  } else {
    End = Path.find(u'\\');
    if (End == std::u16string::npos) End = Path.size();
    if (End > 0 && Path[End - 1] == u':') {
      // The drive keeps the backslashes after it but the one that separates the rest.
      size_t Slashes = End;
      while (Slashes < Path.size() && Path[Slashes] == u'\\') ++Slashes;
      // Leaves End on the last backslash of the run, the separator: with two backslashes after
      // "C:", First is "C:\".
      if (Slashes > End) End = Slashes - 1;
    }
  }
  First = Path.substr(0, End);
  // Path[End] is the separating backslash, so Rest starts one further on; when Path ends with it,
  // Rest is empty.
  if (End < Path.size()) Rest = Path.substr(End + 1);
}

}  // namespace app
