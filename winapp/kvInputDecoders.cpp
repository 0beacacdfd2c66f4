/*
 * Turns window messages for keys and mouse buttons into calls on a listener, and wheel deltas into
 * whole steps. Key messages share a TKeyDecoderState that the caller must keep between calls: it
 * carries whether the last key-down was consumed, which silences the character that follows, and
 * the decimal code being typed on the keypad while Alt is held. Wheel deltas collect in one
 * remainder shared by all callers.
 */
#include "winapp/kvInputDecoders.h"

#include "winapp/kvInputTypes.h"

namespace app {

constinit int32_t WheelRemainder = 0;

namespace {

constexpr char16_t Cp437Glyphs[32] = {
    0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// The digit a key gives while composing, -1 for other keys.
int32_t KeypadDigit(int32_t Key, bool NumLock) {
  if (Key >= 96 && Key <= 105) return Key - 96;
  // With Num Lock off the keypad sends the navigation keys below; with it on they are not digits.
  if (NumLock) return -1;
  switch (Key) {
    case 45: return 0;  // Insert
    case 35: return 1;  // End
    case 40: return 2;  // Down
    case 34: return 3;  // Page Down
    case 37: return 4;  // Left
    case 12: return 5;  // Clear
    case 39: return 6;  // Right
    case 36: return 7;  // Home
    case 38: return 8;  // Up
    case 33: return 9;  // Page Up
    default: return -1;
  }
}

bool Deliver(TKeyMethod KeyMethod, TKeyDecoderState& State, uint16_t Shift, uint16_t Key, int32_t Action) {
  if (KeyMethod) KeyMethod(Shift, Key, Action);
  State.LastAction = static_cast<uint8_t>(Action);
  // Key is tested after the listener ran, because zero is how a key is marked as taken.
  State.Consumed = Key == 0;
  return State.Consumed;
}

}  // namespace

uint32_t AltCodeToChar(int32_t Code, int32_t AltMode, TCodeToWideProc CodeToWide) {
  if (Code >= 1 && Code <= 31) return Cp437Glyphs[Code];
  if (Code == 32) return 32;
  if (Code >= 33 && Code <= 255) return CodeToWide ? CodeToWide(Code, AltMode == 3) : static_cast<uint32_t>(Code);
  return 0;
}

bool DecodeKeyInput(const TKeyMessage& Msg, TKeyMethod KeyMethod, TKeyDecoderState& State, bool Unicode,
                    TCodeToWideProc CodeToWide) {
  switch (Msg.Message) {
    case wm_KeyDown:
    case wm_SysKeyDown: {
      const uint16_t Key = static_cast<uint16_t>(Msg.WParam);
      const bool Consumed = Deliver(KeyMethod, State, Msg.Shift, Key, 1);
      if (!Consumed && Msg.Shift == ss_Alt) {
        const int32_t Digit = KeypadDigit(Key, Msg.NumLock);
        if (Key == 18) {
          State.AltMode = 1;
          State.AltCode = 0;
        } else if (Digit >= 0 && State.AltMode != 0) {
          State.AltCode = State.AltCode * 10 + Digit;
          // The first digit fixes the mode: a leading 0 gives 2, another digit 3. Typing 0, 2, 3,
          // 3 ends with mode 2 and code 233; 1, 3, 0 ends with mode 3 and code 130. AltCodeToChar
          // passes true to CodeToWide only for mode 3.
          if (State.AltMode == 1) State.AltMode = Digit == 0 ? 2 : 3;
        } else {
          State.AltMode = 0;
        }
      }
      return true;
    }
    case wm_KeyUp:
    case wm_SysKeyUp:
      Deliver(KeyMethod, State, Msg.Shift, static_cast<uint16_t>(Msg.WParam), 0);
      return true;
    case wm_Char:
    case wm_SysChar: {
      const uint64_t LP = static_cast<uint64_t>(Msg.LParam);
      // Bits 16 to 23 of LParam hold the scan code, 0x38 for Alt, and bit 31 is set on release, so
      // this is the character that Windows sends when Alt goes up.
      const bool FromAltRelease = ((LP >> 16) & 0xFF) == 0x38 && (LP & 0x80000000u) != 0;
      if (FromAltRelease) {
        if (State.AltMode == 2 || State.AltMode == 3) {
          const uint32_t C = AltCodeToChar(State.AltCode, State.AltMode, CodeToWide);
          // Codes above 255 come back as 0, so a typed 300 delivers nothing.
          if (C > 31) Deliver(KeyMethod, State, Msg.Shift, static_cast<uint16_t>(C), 2);
        }
        State.AltMode = 0;
        return true;
      }
      if (State.LastAction == 1 && State.Consumed) return true;  // its key-down was taken
      uint16_t C;
      if (Unicode) {
        C = static_cast<uint16_t>(Msg.WParam);
        const uint16_t High = static_cast<uint16_t>(Msg.WParam >> 16);
        if (C == 0xFF && High != 0) C = High;
      } else {
        const int32_t Code = static_cast<int32_t>(Msg.WParam & 0xFF);
        C = static_cast<uint16_t>(CodeToWide ? CodeToWide(Code, false) : static_cast<uint32_t>(Code));
      }
      Deliver(KeyMethod, State, Msg.Shift, C, 2);
      return true;
    }
    default:
      return false;
  }
}

bool DecodeMouseInput(uint32_t Message, int64_t LParam, uint32_t Shift, TMouseMethod MouseMethod) {
  if (Message < 0x200 || Message > 0x209) return false;
  // The cast through int16_t keeps the sign: a low word of 0xFFFF becomes X = -1, a point left of
  // the client area.
  const int32_t X = static_cast<int16_t>(static_cast<uint64_t>(LParam) & 0xFFFF);
  const int32_t Y = static_cast<int16_t>((static_cast<uint64_t>(LParam) >> 16) & 0xFFFF);
  if (Message == 0x200) {
    if (MouseMethod) MouseMethod(Shift, X, Y, TMouseButton::None, TMouseKind::Move);
    return true;
  }
  // The messages come in threes per button: down, up, double click.
  static constexpr TMouseButton Buttons[3] = {TMouseButton::Left, TMouseButton::Right, TMouseButton::Middle};
  static constexpr TMouseKind Actions[3] = {TMouseKind::Down, TMouseKind::Up, TMouseKind::DoubleClick};
  const TMouseButton Button = Buttons[(Message - 0x201) / 3];
  const TMouseKind Action = Actions[(Message - 0x201) % 3];
  if (MouseMethod) {
    // Windows sends the double click in place of the second button-down, so a down is supplied
    // first and the up that follows still has its match.
    if (Action == TMouseKind::DoubleClick) MouseMethod(Shift, X, Y, Button, TMouseKind::Down);
    MouseMethod(Shift, X, Y, Button, Action);
  }
  return true;
}

int32_t AccumulateWheel(int32_t Delta) {
  WheelRemainder += Delta;
  if (WheelRemainder > -120 && WheelRemainder < 120) return 0;
  const int32_t Steps = WheelRemainder / 120;
  // Division and remainder both truncate toward zero, so the two directions behave alike: 150
  // gives 1 step and keeps 30, -150 gives -1 and keeps -30.
  WheelRemainder %= 120;
  return Steps;
}

}  // namespace app
