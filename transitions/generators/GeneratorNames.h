// Shared by the codecs of the generated-texture resource names: splitting a name into its ":"
// fields and reading decimal numbers strictly (a field with any other character, a blank
// included, is not a number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The fields of Name from the 0-based Start on, split at ":"; the last runs to the end, so a
// trailing ":" gives a last, empty field. Field MaxFields (when reached) is the whole rest of the
// name, colons included.
std::vector<std::u16string_view> SplitNameFields(std::u16string_view Name, size_t Start,
                                                 size_t MaxFields = SIZE_MAX);
// Optional sign and decimal digits, within 32 bits.
bool TryParseNameInt(std::u16string_view Text, int32_t& Value);
// Optional sign, digits with an optional "." and fraction, optional exponent; finite.
bool TryParseNameFloat(std::u16string_view Text, double& Value);
// The same for a single: a value beyond its range is not a number.
bool TryParseNameSingle(std::u16string_view Text, float& Value);

}  // namespace app
