// The Unicode character class of every UTF-16 code unit, built at start-up from run lists;
// the bitmap layer's cluster-length function reads it to keep combining marks with their base.
#pragma once

#include <cstdint>

namespace app {

// Class values: 0 not classified, 1 letter, 2 combining mark, 3 number, 4 separator,
// 5 control or format, 6 punctuation, 7 symbol.
struct TWideCharInfo {
  uint8_t Class = 0;
};
static_assert(sizeof(TWideCharInfo) == 1);

// The 65536 entries, indexed by the code unit; null before the module is initialised.
const TWideCharInfo* WideCharInfoTable();
// The class of one code unit (0 before the module is initialised).
uint8_t GetCharClass(char16_t C);

// Builds the table and hands it to CharClusterLength.
void Initialize_kvUnicodeCharInfo();
void Finalize_kvUnicodeCharInfo();

}  // namespace app
