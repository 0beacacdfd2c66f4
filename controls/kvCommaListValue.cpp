/*
 * Looks a key up by scanning the list's items in order and stops at the first match, so a later
 * duplicate is not reached.
 */
#include "controls/kvCommaListValue.h"

namespace app {

TByteString GetCommaListValue(const TCommaList& List, const TByteString& Key) {
  TByteString Result;
  for (int32_t I = 0; I < List.Count(); ++I) {
    int32_t Start = 0;
    int32_t Len = 0;
    List.ItemRange(I, Start, Len);
    const uint8_t* Data = List.Text.Data();
    int32_t Colon = 0;
    while (Colon < Len && Data[Start + Colon] != ':') ++Colon;
    if (Key.CompareTextWith(List.Text, Start, Colon) != 0) continue;
    if (Colon < Len) {
      int32_t End = Colon + 1;
      while (End < Len && Data[Start + End] != ':') ++End;
      // For "a:b:c" Colon is 1 and End is 3, so the one byte "b" is copied.
      List.Text.Copy(Result, Start + Colon + 1, End - Colon - 1, false);
    }
    break;
  }
  return Result;
}

}  // namespace app
