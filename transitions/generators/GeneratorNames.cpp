/*
 * Splits resource names into fields and reads their numbers without copying the name, so the
 * fields returned are views that last only as long as the caller's text. The parsers write Value
 * only on success.
 */
#include "transitions/generators/GeneratorNames.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace app {

// With MaxFields 2, "a:b:c" gives "a" and "b:c". A Start beyond the end, or MaxFields 0, gives no
// fields.
std::vector<std::u16string_view> SplitNameFields(std::u16string_view Name, size_t Start, size_t MaxFields) {
  std::vector<std::u16string_view> Fields;
  size_t I = Start;
  while (I <= Name.size() && MaxFields > 0) {
    if (Fields.size() + 1 == MaxFields) {
      Fields.push_back(Name.substr(I));
      break;
    }
    const size_t C = Name.find(u':', I);
    const size_t End = C == std::u16string_view::npos ? Name.size() : C;
    Fields.push_back(Name.substr(I, End - I));
    I = End + 1;
  }
  return Fields;
}

bool TryParseNameInt(std::u16string_view Text, int32_t& Value) {
  size_t I = 0;
  bool Negative = false;
  if (I < Text.size() && (Text[I] == u'+' || Text[I] == u'-')) Negative = Text[I++] == u'-';
  if (I >= Text.size()) return false;
  int64_t R = 0;
  for (; I < Text.size(); ++I) {
    if (Text[I] < u'0' || Text[I] > u'9') return false;
    R = R * 10 + (Text[I] - u'0');
    // One above INT32_MAX is let through so that -2147483648 can be read; leaving here also keeps
    // R far from overflowing 64 bits.
    if (R > int64_t(INT32_MAX) + 1) return false;
  }
  if (Negative) R = -R;
  if (R < INT32_MIN || R > INT32_MAX) return false;
  Value = int32_t(R);
  return true;
}

bool TryParseNameFloat(std::u16string_view Text, double& Value) {
  // Checked here, so that strtod sees only the plain C grammar (no "inf", "nan" or hex).
  std::string Ascii;
  size_t I = 0;
  auto Digits = [&]() {
    const size_t From = I;
    while (I < Text.size() && Text[I] >= u'0' && Text[I] <= u'9') ++I;
    return I - From;
  };
  if (I < Text.size() && (Text[I] == u'+' || Text[I] == u'-')) ++I;
  size_t Count = Digits();
  if (I < Text.size() && Text[I] == u'.') {
    ++I;
    Count += Digits();
  }
  // "5." and ".5" pass; a lone "." or sign does not.
  if (Count == 0) return false;
  if (I < Text.size() && (Text[I] == u'e' || Text[I] == u'E')) {
    ++I;
    if (I < Text.size() && (Text[I] == u'+' || Text[I] == u'-')) ++I;
    if (Digits() == 0) return false;
  }
  if (I != Text.size()) return false;
  // Only ASCII characters get this far, so the narrowing loses nothing.
  for (char16_t C : Text) Ascii.push_back(char(C));
  const double R = std::strtod(Ascii.c_str(), nullptr);
  // A huge exponent, as in 1e999, makes strtod return infinity.
  if (!std::isfinite(R)) return false;
  Value = R;
  return true;
}

}  // namespace app

namespace app {

bool TryParseNameSingle(std::u16string_view Text, float& Value) {
  double V = 0;
  // Checked before the cast, because converting a double beyond the float range is undefined.
  if (!TryParseNameFloat(Text, V) || std::abs(V) > double(std::numeric_limits<float>::max())) return false;
  Value = float(V);
  return true;
}

}  // namespace app
