// Input vocabulary shared by the form windows, the drawn controls and the player's key mapping:
// the mouse's event kinds and buttons, the wheel record, key names and keyboard shortcuts written as text.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Shift bits of all input.
inline constexpr uint8_t ss_Cmd = 1;
inline constexpr uint8_t ss_Shift = 2;
inline constexpr uint8_t ss_Alt = 4;
inline constexpr uint8_t ss_Ctrl = 8;
inline constexpr uint8_t ss_Left = 0x10;
inline constexpr uint8_t ss_Right = 0x20;
inline constexpr uint8_t ss_Middle = 0x40;

// What a mouse event reports, from the window's messages to the drawn controls and the show's
// objects. A double click always follows a down event of its button.
enum class TMouseKind : uint8_t { Move = 0, Down = 1, Up = 2, DoubleClick = 3, Wheel = 4 };
// The button of a mouse event; None for moves and wheel events.
enum class TMouseButton : int32_t { None = 0, Left = 1, Right = 4, Middle = 5 };

inline uint32_t GetModifierKeys(uint32_t State) { return State & 0x0F; }

// Wheel notches, passed by value; a receiver claims it so that outer receivers leave it alone.
struct TWheelRecord {
  void* Claimer = nullptr;  // null: unclaimed
  int32_t StepsY = 0;       // positive away from the user
  int32_t StepsX = 0;
  uint8_t Flags = 0;
  float ScrollX = 0;
  float ScrollY = 0;
  float Reserved = 0;
};

TWheelRecord NewWheelRecord(int32_t StepsY, int32_t StepsX, void* Claimer);
// Unclaimed: becomes Claimer's. True when it belongs to Claimer now, or Claimer is null.
bool ClaimInputRecord(void*& ClaimerField, void* Claimer);
inline int32_t GetWheelDelta(const TWheelRecord& R) { return R.StepsY; }
void GetWheelScroll(TWheelRecord& R, void* Claimer, float& ScrollX, float& ScrollY);
float GetWheelScrollY(TWheelRecord& R, void* Claimer);

struct TShortCut {
  uint16_t Key = 0;
  uint8_t Modifiers = 0;
  uint8_t Mask = 0;
};

std::u16string KeyToName(int32_t Key, bool PreferShort = false);
int32_t NameToKey(const std::u16string& Name);
std::u16string ShortCutToText(const TShortCut& ShortCut);
uint8_t ModifierFromName(const std::u16string& Name);
bool TextToShortCut(const std::u16string& Text, TShortCut& ShortCut);

void Initialize_kvInputTypes();
void Finalize_kvInputTypes();

}  // namespace app
