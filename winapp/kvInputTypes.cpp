// Key names and shortcut texts, built once on first use.
#include "winapp/kvInputTypes.h"

#include <vector>

#include "foundation/Lang.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kxExceptions.h"

namespace app {

namespace {

struct TKeyName {
  std::u16string LongName;
  std::u16string ShortName;
};

struct TNamedKey {
  std::u16string Name;
  int32_t Key = 0;
};

struct TKeyNameTable {
  // Indexed directly by key code; entry 0 stays empty because AddName accepts only 1..255.
  TKeyName Keys[256];
  // Every name ever given, so that a key named twice is found by both names.
  std::vector<TNamedKey> LongNames;
  std::vector<TNamedKey> ShortNames;
};

// Null until Table() has filled a table; Finalize_kvInputTypes sets it back to null, so a later
// lookup would build a new one.
constinit TKeyNameTable* KeyNames = nullptr;

std::u16string Ascii(const char* S) {
  std::u16string R;
  // The step through unsigned char keeps a byte above 127 from being sign-extended into a wrong
  // UTF-16 unit.
  for (; *S; ++S) R.push_back(static_cast<char16_t>(static_cast<unsigned char>(*S)));
  return R;
}

// PAGE_UP gives PageUp, BREAK gives Break.
std::u16string MixedCase(const std::u16string& Upper) {
  std::u16string R;
  bool KeepNext = true;
  for (char16_t C : Upper) {
    if (C == u'_') {
      KeepNext = true;
      continue;
    }
    R.push_back(KeepNext ? C : static_cast<char16_t>(FoldCodePoint(C)));
    KeepNext = false;
  }
  return R;
}

// Naming a key again replaces the name KeyToName gives but keeps the old one in the search lists.
// Key 21 is added as KANA, then HANGUL: KeyToName(21) gives "Hangul", while NameToKey finds 21
// under both names. Without a short name, an earlier short name stays.
void AddName(TKeyNameTable& T, int32_t Key, const std::u16string& LongUpper, const std::u16string& Short) {
  APP_ASSERT(Key > 0 && Key <= 255);
  const std::u16string Long = MixedCase(LongUpper);
  T.Keys[Key].LongName = Long;
  T.LongNames.insert(T.LongNames.begin(), TNamedKey{Long, Key});
  if (!Short.empty()) {
    T.Keys[Key].ShortName = Short;
    T.ShortNames.insert(T.ShortNames.begin(), TNamedKey{Short, Key});
  }
}

void Add(TKeyNameTable& T, int32_t Key, const char* Long, const char* Short = "") {
  AddName(T, Key, Ascii(Long), Ascii(Short));
}

TKeyNameTable& Table() {
  if (KeyNames) return *KeyNames;
  auto* T = new TKeyNameTable;
  Add(*T, 3, "BREAK");
  Add(*T, 8, "BACK_SPACE", "BkSpc");
  Add(*T, 9, "TAB");
  Add(*T, 12, "CLEAR");
  Add(*T, 13, "ENTER");
  Add(*T, 16, "SHIFT");
  Add(*T, 17, "CONTROL", "Ctrl");
  Add(*T, 18, "MENU", "Alt");
  Add(*T, 19, "PAUSE");
  Add(*T, 20, "CAPS_LOCK", "Caps");
  Add(*T, 21, "KANA");
  Add(*T, 21, "HANGUL");
  Add(*T, 23, "JUNJA");
  Add(*T, 24, "FINAL");
  Add(*T, 25, "HANJA");
  Add(*T, 25, "KANJI");
  Add(*T, 28, "CONVERT");
  Add(*T, 29, "NONCONVERT");
  Add(*T, 30, "ACCEPT");
  Add(*T, 31, "MODECHANGE");
  Add(*T, 27, "ESCAPE", "Esc");
  Add(*T, 32, "SPACE");
  Add(*T, 33, "PAGE_UP", "PgUp");
  Add(*T, 34, "PAGE_DOWN", "PgDn");
  Add(*T, 35, "END");
  Add(*T, 36, "HOME");
  Add(*T, 37, "LEFT");
  Add(*T, 38, "UP");
  Add(*T, 39, "RIGHT");
  Add(*T, 40, "DOWN");
  Add(*T, 41, "SELECT");
  Add(*T, 42, "PRINT");
  Add(*T, 43, "EXECUTE");
  Add(*T, 44, "SNAPSHOT", "PrnScr");
  Add(*T, 45, "INSERT", "Ins");
  Add(*T, 46, "DELETE", "Del");
  Add(*T, 47, "HELP");
  for (int32_t I = 0; I <= 9; ++I) {
    const char16_t D = static_cast<char16_t>(u'0' + I);
    AddName(*T, 96 + I, u"NUMPAD" + std::u16string(1, D), u"Num" + std::u16string(1, D));
  }
  Add(*T, 106, "MULTIPLY", "Mul");
  Add(*T, 107, "ADD");
  Add(*T, 108, "SEPARATOR");
  Add(*T, 109, "SUBTRACT", "Sub");
  Add(*T, 110, "DECIMAL");
  Add(*T, 111, "DIVIDE", "Div");
  Add(*T, 144, "NUM_LOCK", "Num");
  Add(*T, 145, "SCROLL_LOCK", "Scroll");
  Add(*T, 91, "L_WIN");
  Add(*T, 92, "R_WIN");
  Add(*T, 93, "APPS", "Mnu");
  Add(*T, 186, "SEMICOLON");
  Add(*T, 187, "PLUS");
  Add(*T, 188, "COMMA");
  Add(*T, 189, "MINUS");
  Add(*T, 190, "PERIOD");
  Add(*T, 191, "QUESTION_MARK", "Question");
  Add(*T, 192, "TILDE");
  Add(*T, 219, "LEFT_BRACKET");
  Add(*T, 220, "BACK_SLASH");
  Add(*T, 221, "RIGHT_BRACKET");
  Add(*T, 222, "QUOTES");
  // For digits and letters the key code equals the character code, so the code itself is the name:
  // 65 gives "A".
  for (int32_t K = 48; K <= 57; ++K) AddName(*T, K, std::u16string(1, static_cast<char16_t>(K)), u"");
  for (int32_t K = 65; K <= 90; ++K) AddName(*T, K, std::u16string(1, static_cast<char16_t>(K)), u"");
  // F1..F24 take the codes 112..135. N = 12 appends "1" and "2" and names key 123 "F12"; below 10
  // the tens digit is left out.
  for (int32_t N = 1; N <= 24; ++N) {
    std::u16string Name = u"F";
    if (N >= 10) Name.push_back(static_cast<char16_t>(u'0' + N / 10));
    Name.push_back(static_cast<char16_t>(u'0' + N % 10));
    AddName(*T, 111 + N, Name, u"");
  }
  // Published only once the table is complete; until then the early return above cannot hand out a
  // half-filled one.
  KeyNames = T;
  return *T;
}

int32_t HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  return -1;
}

}  // namespace

// The scroll amounts start out equal to the notches. A null Claimer leaves the record open to the
// first receiver that asks with a pointer of its own.
TWheelRecord NewWheelRecord(int32_t StepsY, int32_t StepsX, void* Claimer) {
  TWheelRecord R;
  R.Claimer = Claimer;
  R.StepsY = StepsY;
  R.StepsX = StepsX;
  R.ScrollX = static_cast<float>(StepsX);
  R.ScrollY = static_cast<float>(StepsY);
  return R;
}

// The first non-null Claimer to ask gets the record and keeps it. A null Claimer only looks: it
// takes nothing and gets true even when the record belongs to someone else.
bool ClaimInputRecord(void*& ClaimerField, void* Claimer) {
  if (!ClaimerField) ClaimerField = Claimer;
  return !Claimer || ClaimerField == Claimer;
}

// Reading the scroll also claims it, which is why R is not const. A receiver that comes too late
// gets zeros and so does not scroll a second time.
void GetWheelScroll(TWheelRecord& R, void* Claimer, float& ScrollX, float& ScrollY) {
  if (ClaimInputRecord(R.Claimer, Claimer)) {
    ScrollX = R.ScrollX;
    ScrollY = R.ScrollY;
  } else {
    ScrollX = 0;
    ScrollY = 0;
  }
}

float GetWheelScrollY(TWheelRecord& R, void* Claimer) {
  float X = 0, Y = 0;
  GetWheelScroll(R, Claimer, X, Y);
  return Y;
}

// Falls back from the short name to the long one, then to "#" and hexadecimal digits that
// NameToKey reads back. Code 5 has no name and gives "#05"; codes outside 1..255 skip the table.
std::u16string KeyToName(int32_t Key, bool PreferShort) {
  if (Key > 0 && Key <= 255) {
    const TKeyName& N = Table().Keys[Key];
    if (PreferShort && !N.ShortName.empty()) return N.ShortName;
    if (!N.LongName.empty()) return N.LongName;
  }
  static constexpr char16_t Hex[] = u"0123456789ABCDEF";
  std::u16string Digits;
  // Unsigned, so that the shifts below reach zero for a negative code too: -1 ends after eight
  // digits as "#FFFFFFFF".
  uint32_t V = static_cast<uint32_t>(Key);
  do {
    Digits.insert(Digits.begin(), Hex[V & 15]);
    V >>= 4;
  } while (V != 0);
  if (Digits.size() < 2) Digits.insert(Digits.begin(), u'0');
  return u"#" + Digits;
}

// Returns 0 for whatever it cannot read: an unknown name, a lone "#" or a bad digit as in "#1G".
// Without the "#", "5" is the name of key 53, not a number.
int32_t NameToKey(const std::u16string& Name) {
  if (!Name.empty() && Name[0] == u'#') {
    if (Name.size() < 2) return 0;
    uint32_t V = 0;
    for (size_t I = 1; I < Name.size(); ++I) {
      const int32_t D = HexDigit(Name[I]);
      if (D < 0) return 0;
      V = V * 16 + static_cast<uint32_t>(D);
    }
    return static_cast<int32_t>(V);
  }
  TKeyNameTable& T = Table();
  // Long names are searched before short ones, and within a list the name added last comes first.
  for (const TNamedKey& N : T.LongNames)
    if (SameTextFolded(N.Name, Name)) return N.Key;
  for (const TNamedKey& N : T.ShortNames)
    if (SameTextFolded(N.Name, Name)) return N.Key;
  return 0;
}

std::u16string ShortCutToText(const TShortCut& ShortCut) {
  if (ShortCut.Key == 0) return u"";
  // The order must follow bits 0..3 of the ss_ constants, since Bit indexes both. Modifiers 10 (2
  // + 8) with key 46 give "Shift+Ctrl+Del".
  static constexpr const char16_t* Names[4] = {u"Cmd", u"Shift", u"Alt", u"Ctrl"};
  std::u16string R;
  for (int32_t Bit = 0; Bit < 4; ++Bit)
    if (ShortCut.Modifiers & (1u << Bit)) {
      R += Names[Bit];
      R += u'+';
    }
  return R + KeyToName(ShortCut.Key, true);
}

// Compares exactly, case included, unlike the folded comparison of key names. 0 stands for no
// modifier and makes TextToShortCut fail.
uint8_t ModifierFromName(const std::u16string& Name) {
  if (Name == u"Ctrl") return ss_Ctrl;
  if (Name == u"Alt") return ss_Alt;
  if (Name == u"Shift") return ss_Shift;
  if (Name == u"Cmd") return ss_Cmd;
  return 0;
}

// "Ctrl+PgUp" has its last separator at position 5: the part before it gives ss_Ctrl, the rest
// gives key 33. On failure Key is 0, but Modifiers may already hold the parts read before the bad
// one.
bool TextToShortCut(const std::u16string& Text, TShortCut& ShortCut) {
  ShortCut.Key = 0;
  ShortCut.Modifiers = 0;
  ShortCut.Mask = 15;
  // A "+" in the last position is the key itself, not a separator.
  int32_t Sep = 0;  // 1-based position of the last separator, 0 = none
  for (int32_t I = Length(Text) - 1; I >= 1; --I)
    if (Text[I - 1] == u'+') {
      Sep = I;
      break;
    }
  if (Sep > 0) {
    int32_t PartStart = 1;
    for (int32_t I = 1; I <= Sep; ++I)
      if (Text[I - 1] == u'+') {
        const uint8_t M = ModifierFromName(SubStr1(Text, PartStart, I - PartStart));
        // An empty part fails here as well, so "+A" is refused.
        if (M == 0) return false;
        ShortCut.Modifiers |= M;
        PartStart = I + 1;
      }
  }
  ShortCut.Key = static_cast<uint16_t>(NameToKey(SubStr1(Text, Sep + 1, Length(Text) - Sep)));
  return ShortCut.Key != 0;
}

void Finalize_kvInputTypes() {
  delete KeyNames;
  KeyNames = nullptr;
}

void Initialize_kvInputTypes() {
  static constinit bool Done = false;
  if (Done) return;
  // Keeps the finalizer from being registered twice when several callers initialize.
  Done = true;
  RegisterModuleFinalizer(&Finalize_kvInputTypes);
}

}  // namespace app
