// Portable half of the file-system API object: the long-path forms and the global.
#include "foundation/winFileAPI.h"

#include <vector>

namespace app {

namespace {
constinit TFileAPI DefaultFileAPI;
}
constinit TFileAPI* FileAPI = &DefaultFileAPI;

namespace {
bool StartsWith(const std::u16string& S, std::u16string_view P) {
  return S.size() >= P.size() && std::u16string_view(S).substr(0, P.size()) == P;
}
bool IsLetter(char16_t C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z'); }
}  // namespace

std::u16string NormalizePath(const std::u16string& Path, const std::u16string& Current) {
  std::u16string P = Path;
  for (char16_t& C : P)
    if (C == u'/') C = u'\\';
  std::u16string Cur = Current;
  for (char16_t& C : Cur)
    if (C == u'/') C = u'\\';

  // Split off the root: "\\server\share", "X:", or the current folder's root.
  auto RootOf = [](const std::u16string& S, size_t& RestAt) -> std::u16string {
    if (S.size() >= 2 && S[0] == u'\\' && S[1] == u'\\') {
      size_t I = S.find(u'\\', 2);
      if (I == std::u16string::npos) {
        RestAt = S.size();
        return S;
      }
      size_t J = S.find(u'\\', I + 1);
      if (J == std::u16string::npos) J = S.size();
      RestAt = J;
      return S.substr(0, J);
    }
    if (S.size() >= 2 && S[1] == u':' && IsLetter(S[0])) {
      RestAt = 2;
      return S.substr(0, 2);
    }
    RestAt = 0;
    return std::u16string();
  };

  size_t RestAt = 0;
  std::u16string Root = RootOf(P, RestAt);
  std::u16string Rest = P.substr(RestAt);
  if (Root.empty() || (Root.size() == 2 && (Rest.empty() || Rest[0] != u'\\') && Root[1] == u':')) {
    // Relative to the current folder (or to the current folder of the named drive, which
    // only the current drive's can be told).
    size_t CurRestAt = 0;
    const std::u16string CurRoot = RootOf(Cur, CurRestAt);
    const bool SameDrive = Root.empty() || (CurRoot.size() == 2 && (CurRoot[0] | 0x20) == (Root[0] | 0x20));
    if (Root.empty() && !Rest.empty() && Rest[0] == u'\\') {
      Root = CurRoot;  // "\dir": the current root
    } else if (SameDrive) {
      Root = CurRoot;
      Rest = Cur.substr(CurRestAt) + u"\\" + Rest;
    } else {
      Rest = u"\\" + Rest;
    }
  }

  std::vector<std::u16string> Parts;
  size_t I = 0;
  while (I <= Rest.size()) {
    size_t J = Rest.find(u'\\', I);
    if (J == std::u16string::npos) J = Rest.size();
    std::u16string Part = Rest.substr(I, J - I);
    if (Part == u"..") {
      if (!Parts.empty()) Parts.pop_back();
    } else if (!Part.empty() && Part != u".") {
      Parts.push_back(Part);
    }
    I = J + 1;
  }
  std::u16string R = Root;
  for (const std::u16string& Part : Parts) R += u"\\" + Part;
  // A trailing separator of the input names the same folder; keep it for the caller.
  if (Parts.empty() || (!P.empty() && P.back() == u'\\')) R += u"\\";
  return R;
}

std::u16string ToLongPath(const std::u16string& Path) {
  if (Length(Path) < 248 || StartsWith(Path, u"\\\\?\\")) return Path;
  // The prefixed form is taken literally by the system: relative parts, "/" and ".." would
  // name a different or invalid file, so the path is made absolute and normal first.
  const std::u16string Full = NormalizePath(Path, FileAPI ? FileAPI->GetCurrentDirectory() : std::u16string());
  if (StartsWith(Full, u"\\\\")) return u"\\\\?\\UNC" + Full.substr(1);
  return u"\\\\?\\" + Full;
}

std::u16string FromLongPath(const char16_t* Buffer, int32_t Len) {
  if (Len < 0 || !Buffer) return std::u16string();
  std::u16string S(Buffer, static_cast<size_t>(Len));
  if (Len > 4 && StartsWith(S, u"\\\\?\\")) {
    if (Len > 8 && (S[4] | 0x20) == u'u' && (S[5] | 0x20) == u'n' && (S[6] | 0x20) == u'c' && S[7] == u'\\')
      return u"\\" + S.substr(7);
    return S.substr(4);
  }
  return S;
}

void Initialize_winFileAPI() {
  if (!FileAPI) FileAPI = &DefaultFileAPI;
}

}  // namespace app
