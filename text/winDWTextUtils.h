// Which characters a font has: a sparse set of code points in pages of 256 (whole pages share
// one immutable full page), filled from the Unicode ranges that DirectWrite reads from a GDI
// font; and the Win32 family names of every installed font. DirectWrite is used only where
// it offers the ranges of a font face.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvStrings.h"
#include "imaging/kvFColor.h"

namespace app {

// The code points of one page of 256.
class TFontCharPage : public TRefObject {
  using inherited = TRefObject;

public:
  uint32_t Bits[8] = {};

  // Index is 0 .. 255.
  virtual bool Contains(int32_t Index);
  // Adds Lo .. Hi (inclusive, within 0 .. 255).
  void SetSpan(int32_t Lo, int32_t Hi);
};

// A page holding every code point; one instance is shared by every set.
class TFullFontCharPage : public TFontCharPage {
  using inherited = TFontCharPage;

public:
  TFullFontCharPage();
  bool Contains(int32_t Index) override;
};

// The shared full page (null before the module is initialised).
TFullFontCharPage* SharedFullPage();

// The code points of one font.
class TFontUnicodeChars : public TRefObject {
  using inherited = TRefObject;

public:
  // Indexed by code point div 256; null: no code point of that page.
  std::vector<RefPtr<TFontCharPage>> Pages;
  int32_t PageCapacity = 0;

  // Adds First .. Last (inclusive); nothing beyond U+10FFFF is kept.
  void AddRange(uint32_t First, uint32_t Last);
  bool HasChar(uint32_t Code);

protected:
  void Dispose() override;

private:
  void AddSpan(int32_t Page, int32_t Lo, int32_t Hi);
};

// The highest code point a set keeps.
inline constexpr uint32_t MaxUnicodeChar = 0x10FFFF;

// Decided once: DirectWrite is loaded (from the system folder) and its font faces give their
// Unicode ranges.
bool DirectWriteAvailable();
// Adds the Unicode ranges of the record's GDI font, read through DirectWrite, to Chars; false
// when a step failed (Chars keeps what was added).
bool LoadCoverageDW(const TFontParams& FontParams, TFontUnicodeChars* Chars);
// Appends the sorted, distinct Win32 family names of the installed fonts that GDI can select
// (names shorter than 32 characters); false when none was found.
bool EnumDWriteFamilies(TStringList* List);

void Initialize_winDWTextUtils();
void Finalize_winDWTextUtils();

}  // namespace app
