// The tolerant JSON reader: ordinary JSON plus unquoted member names, case-insensitive null,
// true and false, numbers starting with "+" or ".", trailing commas and a few extra string
// escapes. It reports the tree through a builder and its errors as short messages.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kvByteString.h"
#include "foundation/kvJSON.h"

namespace app {

// Deepest nesting of containers the reader accepts; deeper text fails with "Nesting Too Deep",
// so that hostile text cannot exhaust the stack of the reader or of the tree's disposal.
inline constexpr int32_t MaxJSONDepth = 512;

struct TJSONParser {
  TByteString Text;
  int32_t Pos = 0;
  int32_t EndPos = 0;
  TCustomJSONBuilder* Builder = nullptr;  // not owned
  std::u16string ErrorText;
  int32_t Depth = 0;  // containers open in the reader

  bool ParseValue(const TByteString& Name);
  bool ParseString(TByteString& Out);
  bool ParseNumber(TByteString& Out, bool& IsFloat);
  bool ParseIdent(int32_t& Start, int32_t& Count);

private:
  bool Fail(std::u16string Message);
  void SkipWhite();
};

// The root item, or null for empty text or any error; ErrorText (when given) receives the
// reader's message.
RefPtr<TJSONItem> ParseJSON(const TByteString& Text, std::u16string* ErrorText = nullptr);
RefPtr<TJSONItem> ParseJSON(std::u16string_view Text, std::u16string* ErrorText = nullptr);

}  // namespace app
