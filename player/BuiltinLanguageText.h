// The player's own texts in every language it ships: an INI text, one section per language
// (named as the language-name table names the language), the same keys in each.
#pragma once

#include <string_view>

namespace app {

// UTF-8 with a byte-order mark.
std::string_view BuiltinLanguageText();

}  // namespace app
