// Synthetic key and wheel message sequences and the actions they give.
#include "winapp/kvInputDecoders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winapp/kvInputTypes.h"

namespace app {
namespace input_decoders_test {

// Feeds made-up Windows messages to the key, mouse and wheel decoders and compares the callbacks
// they make with expected lists. Key sequences share one decoder state from the first message to
// the last, since a composed character or a swallowed one depends on what came before. Mouse
// messages are decoded one by one without such a state. The wheel decoder keeps its remainder in a
// global, which its test resets on both sides.
struct TAction {
  uint16_t Key;
  int32_t Action;
  friend bool operator==(const TAction&, const TAction&) = default;
};

struct TRecorder {
  std::vector<TAction> Got;
  // Keys are 16 bits wide and unsigned, so -1 matches none of them.
  int32_t ConsumeKey = -1;
  // Records the key before clearing it, so a consumed key is still listed with its code. Clearing
  // it on action 1, the key going down, tells the decoder that the key was used.
  void Key(uint16_t, uint16_t& Key, int32_t Action) {
    Got.push_back({Key, Action});
    if (Action == 1 && Key == ConsumeKey) Key = 0;
  }
};

// Code page 1252 gives U+00E9 for 233, OEM 850 gives U+00DA; enough for the cases here.
uint32_t FakeCodePage(int32_t Code, bool Oem) {
  if (Code == 233) return Oem ? 0xDA : 0xE9;
  return static_cast<uint32_t>(Code);
}

// In a Windows key message the low word of LParam is the repeat count, bits 16 to 23 are the scan
// code and bit 31 marks a release. Here these are 1, 0x38 and set.
constexpr int64_t AltReleaseChar = (int64_t(0x38) << 16) | 0x80000000LL | 1;

TKeyMessage Msg(uint32_t M, uint64_t W, uint16_t Shift, int64_t L = 1) {
  TKeyMessage R;
  R.Message = M;
  R.WParam = W;
  R.LParam = L;
  R.Shift = Shift;
  return R;
}

// Runs a whole sequence through one state, expects each message to be accepted, and returns the
// actions of kind 2, the characters. Key downs and ups are left out.
std::vector<TAction> Chars(const std::vector<TKeyMessage>& Msgs, int32_t ConsumeKey = -1) {
  TRecorder R;
  R.ConsumeKey = ConsumeKey;
  TKeyDecoderState S;
  for (const TKeyMessage& M : Msgs)
    EXPECT_TRUE(DecodeKeyInput(M, BindMethod<&TRecorder::Key>(&R), S, true, &FakeCodePage));
  std::vector<TAction> Chars;
  for (const TAction& A : R.Got)
    if (A.Action == 2) Chars.push_back(A);
  return Chars;
}

std::vector<TKeyMessage> AltWithKeypad(std::initializer_list<int32_t> Digits) {
  std::vector<TKeyMessage> V{Msg(wm_SysKeyDown, 18, ss_Alt)};
  for (int32_t D : Digits) {
    // Keypad digits have the key codes 96 to 105, so digit 3 is sent as 99.
    V.push_back(Msg(wm_SysKeyDown, uint64_t(96 + D), ss_Alt));
    V.push_back(Msg(wm_SysKeyUp, uint64_t(96 + D), ss_Alt));
  }
  // Alt is already up in this message, so it comes as a plain key up without the Alt shift state.
  V.push_back(Msg(wm_KeyUp, 18, 0));
  V.push_back(Msg(wm_Char, 0x3F, 0, AltReleaseChar));  // the system's own character is dropped
  return V;
}

TEST(KeyDecoder, AltWithKeypadDigitsComposesOneCharacter) {
  // A leading 0 selects the ANSI page: 0233 gives 233 and then 0xE9. Without the 0 the same number
  // goes through the OEM page and gives 0xDA.
  EXPECT_EQ(Chars(AltWithKeypad({0, 2, 3, 3})), (std::vector<TAction>{{0xE9, 2}}));  // ANSI
  EXPECT_EQ(Chars(AltWithKeypad({2, 3, 3})), (std::vector<TAction>{{0xDA, 2}}));     // OEM
  // The fake page would return 1 and 31 unchanged, so the symbols for numbers below 32 come from
  // the decoder itself. 32 is an ordinary character again.
  EXPECT_EQ(Chars(AltWithKeypad({1})), (std::vector<TAction>{{0x263A, 2}}));
  EXPECT_EQ(Chars(AltWithKeypad({3, 1})), (std::vector<TAction>{{0x25BC, 2}}));
  EXPECT_EQ(Chars(AltWithKeypad({3, 2})), (std::vector<TAction>{{32, 2}}));
  EXPECT_EQ(Chars(AltWithKeypad({2, 5, 6})), std::vector<TAction>{});  // beyond a byte: nothing
  EXPECT_EQ(Chars(AltWithKeypad({})), std::vector<TAction>{});
}

TEST(KeyDecoder, NavigationKeysAreDigitsOnlyWithNumLockOff) {
  std::vector<TKeyMessage> V{Msg(wm_SysKeyDown, 18, ss_Alt), Msg(wm_SysKeyDown, 35, ss_Alt),  // End = 1
                             Msg(wm_KeyUp, 18, 0), Msg(wm_Char, 0x3F, 0, AltReleaseChar)};
  // The flag is set on the whole sequence. With Num Lock off, End counts as digit 1 and gives the
  // same character as the keypad digit; with it on, End is no digit.
  for (TKeyMessage& M : V) M.NumLock = false;
  EXPECT_EQ(Chars(V), (std::vector<TAction>{{0x263A, 2}}));
  for (TKeyMessage& M : V) M.NumLock = true;
  EXPECT_EQ(Chars(V), std::vector<TAction>{});
}

TEST(KeyDecoder, AnotherKeyEndsTheComposition) {
  // Digit 1 alone would give 0x263A, but the 65 before Alt is released throws the number away.
  std::vector<TKeyMessage> V{Msg(wm_SysKeyDown, 18, ss_Alt), Msg(wm_SysKeyDown, 97, ss_Alt),
                             Msg(wm_SysKeyDown, 65, ss_Alt), Msg(wm_KeyUp, 18, 0),
                             Msg(wm_Char, 0x3F, 0, AltReleaseChar)};
  EXPECT_EQ(Chars(V), std::vector<TAction>{});
}

TEST(KeyDecoder, ConsumedKeyDownSwallowsItsCharacter) {
  const std::vector<TKeyMessage> V{Msg(wm_KeyDown, 65, 0), Msg(wm_Char, u'a', 0), Msg(wm_KeyUp, 65, 0),
                                   Msg(wm_KeyDown, 66, 0), Msg(wm_Char, u'b', 0)};
  // Only the character of the consumed key disappears; the next key down starts afresh, so "b"
  // arrives.
  EXPECT_EQ(Chars(V, 65), (std::vector<TAction>{{u'b', 2}}));
  EXPECT_EQ(Chars(V), (std::vector<TAction>{{u'a', 2}, {u'b', 2}}));
}

TEST(KeyDecoder, CharacterForms) {
  // The high word 0x00E9 is delivered and the low word 0x00FF is not.
  EXPECT_EQ(Chars({Msg(wm_Char, 0x00E900FF, 0)}), (std::vector<TAction>{{0xE9, 2}}));
  EXPECT_EQ(Chars({Msg(wm_Char, 0x41, 0)}), (std::vector<TAction>{{0x41, 2}}));
  TRecorder R;
  TKeyDecoderState S;
  // With the flag false, 233 is taken as a code page byte and converted to 0xE9.
  EXPECT_TRUE(DecodeKeyInput(Msg(wm_Char, 233, 0), BindMethod<&TRecorder::Key>(&R), S, false, &FakeCodePage));
  EXPECT_EQ(R.Got, (std::vector<TAction>{{0xE9, 2}}));
  EXPECT_FALSE(DecodeKeyInput(Msg(0x103, 0, 0), BindMethod<&TRecorder::Key>(&R), S, true, &FakeCodePage));
  EXPECT_FALSE(DecodeKeyInput(Msg(0x200, 0, 0), BindMethod<&TRecorder::Key>(&R), S, true, &FakeCodePage));
}

struct TMouseLog {
  std::string Log;
  // Appends one entry per call, so a message that makes two calls shows both in order.
  void Mouse(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Action) {
    Log += std::to_string(Shift) + "," + std::to_string(X) + "," + std::to_string(Y) + "," +
           std::to_string(static_cast<int32_t>(Button)) + "," + std::to_string(static_cast<int32_t>(Action)) + ";";
  }
};

TEST(MouseDecoder, ButtonsActionsAndSignedPoints) {
  struct TCase {
    uint32_t Message;
    std::string Log;
  };
  // The low word 0x000A is x. The high word 0xFFF6 has to be read as a signed 16-bit number, or y
  // would be 65526.
  const int64_t Point = 0xFFF6000A;  // x 10, y -10
  // The three messages with two entries are double clicks: an ordinary down, action 1, comes first
  // and action 3 follows.
  const TCase Cases[] = {
      {0x200, "16,10,-10,0,0;"},          {0x201, "16,10,-10,1,1;"}, {0x202, "16,10,-10,1,2;"},
      {0x203, "16,10,-10,1,1;16,10,-10,1,3;"}, {0x204, "16,10,-10,4,1;"}, {0x205, "16,10,-10,4,2;"},
      {0x206, "16,10,-10,4,1;16,10,-10,4,3;"}, {0x207, "16,10,-10,5,1;"}, {0x208, "16,10,-10,5,2;"},
      {0x209, "16,10,-10,5,1;16,10,-10,5,3;"},
  };
  for (const TCase& C : Cases) {
    TMouseLog L;
    EXPECT_TRUE(DecodeMouseInput(C.Message, Point, 0x10, BindMethod<&TMouseLog::Mouse>(&L)));
    EXPECT_EQ(L.Log, C.Log) << C.Message;
  }
  TMouseLog L;
  EXPECT_FALSE(DecodeMouseInput(0x20A, Point, 0, BindMethod<&TMouseLog::Mouse>(&L)));
  EXPECT_FALSE(DecodeMouseInput(0x1FF, Point, 0, BindMethod<&TMouseLog::Mouse>(&L)));
}

TEST(WheelDecoder, FortiesMakeOneStepOnTheThird) {
  // The remainder outlives a call, so it is cleared here and again at the end to keep other users
  // of it independent.
  WheelRemainder = 0;
  EXPECT_EQ(AccumulateWheel(40), 0);
  EXPECT_EQ(AccumulateWheel(40), 0);
  EXPECT_EQ(AccumulateWheel(40), 1);
  EXPECT_EQ(WheelRemainder, 0);
  // A step is 120 units and division goes towards zero: -300 gives -2 steps and leaves -60.
  EXPECT_EQ(AccumulateWheel(-300), -2);
  EXPECT_EQ(WheelRemainder, -60);
  // The remainder keeps its sign and counts next time: -60 + 240 = 180, which is one step and 60
  // left.
  EXPECT_EQ(AccumulateWheel(240), 1);
  EXPECT_EQ(WheelRemainder, 60);
  WheelRemainder = 0;
}

}  // namespace input_decoders_test
}  // namespace app
