// Key names, shortcut texts, wheel records and the text input client.
#include "winapp/kvInputTypes.h"

#include <gtest/gtest.h>

#include "winapp/kvTextInputClient.h"

namespace app {
namespace input_types_test {

// Converts keys to names and back, parses and writes shortcuts, and checks who may claim a wheel
// record and how text input clients handle text and keys. Most tests walk through a table of cases
// with the expected result in each row. The client tests use a small client that stores its text
// in a string and a handler that logs notifications and can accept an offered key. The handler's
// answer goes back through a field of the client and not through a return value.
TEST(KeyNames, NamesFromTheTable) {
  struct TCase {
    int32_t Key;
    bool Short;
    std::u16string Name;
  };
  // The flag chooses between a short and a long name where the two differ. A key without a name is
  // written as "#" and at least two hexadecimal digits: 7 is "#07" and 300 is "#12C".
  const TCase Cases[] = {
      {33, true, u"PgUp"},   {33, false, u"PageUp"},   {3, true, u"Break"},    {7, false, u"#07"},
      {0, false, u"#00"},    {8, true, u"BkSpc"},      {8, false, u"BackSpace"}, {21, false, u"Hangul"},
      {25, false, u"Kanji"}, {96, true, u"Num0"},      {105, false, u"Numpad9"}, {91, false, u"LWin"},
      {116, true, u"F5"},    {135, false, u"F24"},     {65, true, u"A"},         {48, false, u"0"},
      {191, true, u"Question"}, {191, false, u"QuestionMark"}, {300, false, u"#12C"}, {255, false, u"#FF"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(KeyToName(C.Key, C.Short), C.Name) << C.Key;
}

TEST(KeyNames, NamesToKeys) {
  struct TCase {
    std::u16string Name;
    int32_t Key;
  };
  // Letter case does not matter, and several names may share a key, as kana and Hangul share 21.
  // "#21" is hexadecimal, 2 * 16 + 1 = 33. Text that names no key gives 0.
  const TCase Cases[] = {
      {u"pageup", 33}, {u"PgUp", 33},  {u"#21", 33},   {u"#", 0},        {u"#2G", 0},
      {u"kana", 21},   {u"Hangul", 21}, {u"HANJA", 25}, {u"kanji", 25},   {u"esc", 27},
      {u"F12", 123},   {u"f1", 112},    {u"z", 90},     {u"Nonsense", 0}, {u"", 0},
      {u"Ctrl", 17},   {u"control", 17},
  };
  // The name is narrowed only for the failure message, which works because the names are plain
  // ASCII.
  for (const TCase& C : Cases) EXPECT_EQ(NameToKey(C.Name), C.Key) << std::string(C.Name.begin(), C.Name.end());
}

TEST(KeyNames, EveryNamedKeyRoundTrips) {
  // Starts at 1 because NameToKey returns 0 for an unknown name. Keys without a name make the trip
  // through their "#" form.
  for (int32_t K = 1; K <= 255; ++K) {
    EXPECT_EQ(NameToKey(KeyToName(K, false)), K) << K;
    EXPECT_EQ(NameToKey(KeyToName(K, true)), K) << K;
  }
}

TEST(ShortCuts, TextAndBack) {
  struct TCase {
    std::u16string Text;
    bool Ok;
    uint16_t Key;
    uint8_t Modifiers;
    std::u16string Back;  // ShortCutToText of the parsed shortcut
  };
  // Modifiers add up: Shift 2 and Ctrl 8 make 10, Cmd 1 and Alt 4 make 5. The text written back
  // has its own fixed order and the short key names, so it can differ from the input. After
  // "Ctrl+Nope" the modifier stays set although parsing failed, but without a key the text is
  // empty.
  const TCase Cases[] = {
      {u"Ctrl+Shift+F5", true, 116, 10, u"Shift+Ctrl+F5"},
      {u"Shift+Ctrl+F5", true, 116, 10, u"Shift+Ctrl+F5"},
      {u"Cmd+Alt+PageUp", true, 33, 5, u"Cmd+Alt+PgUp"},
      {u"Esc", true, 27, 0, u"Esc"},
      {u"ctrl+A", false, 0, 0, u""},     // modifier names are exact
      {u"Ctrl+", false, 0, 0, u""},      // the last "+" is the key, and "+" names none
      {u"Ctrl+Nope", false, 0, 8, u""},
      {u"Ctrl+#41", true, 65, 8, u"Ctrl+A"},
  };
  for (const TCase& C : Cases) {
    TShortCut S;
    // A value other than 15, so the check below shows that parsing sets the mask in the failing
    // rows too.
    S.Mask = 3;
    EXPECT_EQ(TextToShortCut(C.Text, S), C.Ok);
    EXPECT_EQ(S.Key, C.Key);
    EXPECT_EQ(S.Modifiers, C.Modifiers);
    EXPECT_EQ(S.Mask, 15);
    EXPECT_EQ(ShortCutToText(S), C.Back);
  }
  EXPECT_EQ(ShortCutToText(TShortCut{116, 10, 15}), u"Shift+Ctrl+F5");
  EXPECT_EQ(ModifierFromName(u"Ctrl"), 8);
  EXPECT_EQ(ModifierFromName(u"Cmd"), 1);
  EXPECT_EQ(ModifierFromName(u"CTRL"), 0);
}

TEST(WheelRecords, ClaimsAndScrolls) {
  // Their addresses stand for two different claimers; the values are not used.
  int32_t A = 0, B = 0;
  TWheelRecord R = NewWheelRecord(3, -1, nullptr);
  EXPECT_EQ(GetWheelDelta(R), 3);
  EXPECT_EQ(R.ScrollY, 3.0f);
  EXPECT_EQ(R.ScrollX, -1.0f);
  EXPECT_EQ(GetWheelScrollY(R, &A), 3.0f);  // claims it
  EXPECT_EQ(R.Claimer, &A);
  // A has the claim, so B is told that there is nothing to scroll.
  EXPECT_EQ(GetWheelScrollY(R, &B), 0.0f);
  // A null claimant gets a yes even though A holds the record.
  EXPECT_TRUE(ClaimInputRecord(R.Claimer, nullptr));
  // Only the four lowest bits are modifiers: 0x7F is cut down to 0x0F.
  EXPECT_EQ(GetModifierKeys(0x7F), 0x0Fu);
}

// A client that keeps its text in one string.
class TStringClient : public TTextInputClient {
public:
  std::u16string Text;
  // Start counts from 0. A range that begins below 0 or ends past the text is refused, and the
  // text is then left alone.
  bool ReplaceText(const std::u16string& T, int32_t Start, int32_t ALength) override {
    if (Start < 0 || Start + ALength > Length(Text)) return false;
    Text.replace(size_t(Start), size_t(ALength), T);
    return true;
  }
  std::u16string GetText(const TTextRange& Range) override { return TextOfRange(Text, Range); }
  int32_t GetTextLength() override { return Length(Text); }
};

struct THandlerLog {
  std::string Log;
  bool Take = false;
  void Handle(TTextInputClient* C, uint8_t Kind, int32_t) {
    Log += std::to_string(Kind) + ";";
    // Only an offered key is answered; the other kinds are just logged.
    if (Kind == icn_KeyOffered) C->KeyHandled = Take;
  }
};

TEST(TextInputClient, GetTextGivesExactlyTheRange) {
  RefPtr<TStringClient> C = New<TStringClient>();
  C->Text = u"abcdef";
  EXPECT_EQ(C->GetText(MakeRange(0, 3)), u"abc");
  EXPECT_EQ(C->GetText(MakeRange(2, 2)), u"cd");
  // The braces give the two ends, while MakeRange takes a start and a length. Ends 5 and 1 cover
  // the same four characters as 1 and 5.
  EXPECT_EQ(C->GetText(TTextRange{5, 1}), u"bcde");  // right to left
  EXPECT_EQ(C->GetText(MakeRange(4, 10)), u"ef");
  EXPECT_EQ(C->GetText(MakeRange(3, 0)), u"");
}

TEST(TextInputClient, InsertOverARightToLeftSelection) {
  RefPtr<TStringClient> C = New<TStringClient>();
  THandlerLog H;
  C->Handler = BindMethod<&THandlerLog::Handle>(&H);
  C->Text = u"abcdef";
  // Selects "bcd". The inserted text replaces it from position 1, so the caret lands at 1 + 2 = 3
  // with nothing selected.
  C->SetSelection(TTextRange{4, 1});  // caret before anchor
  InsertText(C.Get(), u"XY");
  EXPECT_EQ(C->Text, u"aXYef");
  EXPECT_EQ(C->Selection, MakeRange(3, 0));
  // One notification for setting the selection and one for the insertion. Setting the same
  // selection again below adds none.
  EXPECT_EQ(H.Log, "0;0;");
  C->SetSelection(MakeRange(3, 0));
  EXPECT_EQ(H.Log, "0;0;");
}

TEST(TextInputClient, OnlyPlainKeysAreOffered) {
  RefPtr<TStringClient> C = New<TStringClient>();
  THandlerLog H;
  H.Take = true;
  C->Handler = BindMethod<&THandlerLog::Handle>(&H);
  struct TCase {
    int32_t Key;
    uint32_t Shift;
    bool Offered;
  };
  // 65 is held back with Ctrl, 8, but offered with Shift, 2. Tab, Return, Escape and the caret
  // keys are held back as well.
  const TCase Cases[] = {{65, 8, false}, {vk_Tab, 0, false}, {vk_Return, 0, false}, {vk_Escape, 0, false},
                         {vk_Left, 0, false}, {vk_Home, 2, false}, {vk_Next, 0, false}, {65, 2, true},
                         {46, 0, true}};
  for (const TCase& K : Cases) {
    H.Log.clear();
    // The handler accepts what it gets, so the return value is true exactly when the key was
    // offered.
    EXPECT_EQ(TTextInputClient::KeyDown(C.Get(), K.Key, K.Shift), K.Offered) << K.Key;
    EXPECT_EQ(H.Log, K.Offered ? "3;" : "") << K.Key;
  }
  EXPECT_EQ(C->Key, 46);
  H.Take = false;
  // The key is offered this time too, but the handler declines it, so the caller has to deal with
  // it.
  EXPECT_FALSE(TTextInputClient::KeyDown(C.Get(), 65, 0));
  EXPECT_FALSE(TTextInputClient::KeyDown(nullptr, 65, 0));
  // Ctrl widens End to the whole text and Right to a word, while Up stays a move by one line.
  EXPECT_EQ(KeyToCaretMove(vk_End, 8), TCaretMove::TextEnd);
  EXPECT_EQ(KeyToCaretMove(vk_Right, 8), TCaretMove::WordRight);
  EXPECT_EQ(KeyToCaretMove(vk_Up, 8), TCaretMove::Up);
  EXPECT_EQ(KeyToCaretMove(65, 0), TCaretMove::None);
}

}  // namespace input_types_test
}  // namespace app
