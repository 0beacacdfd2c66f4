// Splitting UTF-8 byte strings without copying them: comma lists (every list-valued INI
// value), growable byte-string lists, the property-text parser and line walking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kvByteString.h"

namespace app {

// Len := bytes from Start up to the next CR or LF or the end; false with Len 0 when Start is
// at or past the end.
bool LineLength(const TByteString& S, int32_t Start, int32_t& Len);
// Pos + Len must end the current line. Moves Pos past one line break (CR LF and LF CR count
// as one) and sets Len to the next line's length; true when a line break was passed.
bool NextLine(const TByteString& S, int32_t& Pos, int32_t& Len);

// A view of one byte string as items separated by one byte. Up to five separators at
// positions up to 62 live packed in FCount (sign bit set, position + 1 in 6-bit fields from
// bit 0); more, or a later one, switch to Positions.
struct TCommaList {
  TByteString Text;
  int32_t FCount = 0;  // packed form when negative; else the number of entries of Positions
  std::vector<int32_t> Positions;

  void Assign(const TByteString& AText, uint8_t Separator);
  void AssignUnicode(std::u16string_view S, uint8_t Separator);
  // 0 when Text is empty, otherwise separators + 1.
  int32_t Count() const;
  bool IsPacked() const { return FCount < 0; }
  // Start and Len of item Index; true when it is not empty. A missing item gives Len 0 and
  // Start 0 (Index < 0) or Length (Index beyond the last).
  bool ItemRange(int32_t Index, int32_t& Start, int32_t& Len) const;
  TByteString GetItem(int32_t Index) const;
  std::u16string GetUnicode(int32_t Index) const;
  int32_t GetInt(int32_t Index, int32_t Default) const;
  double GetFloat(int32_t Index, double Default) const;

  int32_t SeparatorCount() const;
  // Position of separator I; -1 when there is none.
  int32_t SeparatorPos(int32_t I) const;

private:
  void AddPosition(int32_t P);
};

struct TByteStringList {
  TByteStringArray Items;  // capacity 16 at first, then doubling
  int32_t Count = 0;

  int32_t Add(const TByteString& S);
  int32_t AddSlot();
};

// Reads 'name: value; name: value' into value slots.
struct TPListParser {
  TByteStringList Names;        // property names in UTF-8
  std::vector<int32_t> Slots;   // empty while every name's slot equals its index

  void AddName(std::u16string_view Name, int32_t Slot);
  // The number of items read, or -(P + 1) for the byte position P of the item that failed.
  int32_t Parse(TByteStringList& Values, const TByteString& Text, uint8_t NameSep, uint8_t ItemSep) const;

private:
  int32_t SlotOf(int32_t K) const { return Slots.empty() ? K : Slots[static_cast<size_t>(K)]; }
};

}  // namespace app
