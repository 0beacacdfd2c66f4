// The name of the user's language, taken from the system locale at start-up; it picks the
// section of the built-in translations the player's texts come from.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// The name of a Windows primary language id and sub-language id: the sub-language's own name
// when it has one ("English (UK)"), else the primary language's name, else Default.
std::u16string LanguageNameOf(int32_t Primary, int32_t Sub, const std::u16string& Default);

// The primary and sub-language ids of the user's default locale (0, 0 when unknown).
void GetUserLanguageIds(int32_t& Primary, int32_t& Sub);

// Sets the framework's language name from the user's locale, and its date formats.
void Initialize_LanguageNames();

}  // namespace app
