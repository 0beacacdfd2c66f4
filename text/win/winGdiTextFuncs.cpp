/*
 * Looks up two gdi32 calls at run time and wraps them, so that text code can ask for glyph widths
 * and font coverage without linking to either. The wrappers return false while their pointers are
 * null, as they are before Initialize_winGdiTextFuncs and after Finalize_winGdiTextFuncs.
 * Character placement goes through a separate pointer that starts out at the system's own call.
 */
#include "text/win/winGdiTextFuncs.h"

#include "foundation/kvLibUtils.h"
#include "text/win/winFontUtils.h"

namespace app {

constinit TCharacterPlacementProc CharacterPlacementProc = &GetCharacterPlacementW;

namespace {

using TGetFontUnicodeRanges = DWORD(WINAPI*)(HDC, LPGLYPHSET);
using TGetCharABCWidthsI = BOOL(WINAPI*)(HDC, UINT, UINT, LPWORD, LPABC);

constinit void* Gdi32 = nullptr;
constinit TGetFontUnicodeRanges GetFontUnicodeRangesProc = nullptr;
constinit TGetCharABCWidthsI GetCharABCWidthsIProc = nullptr;

}  // namespace

bool GetGlyphABCWidths(HDC DC, const std::vector<uint16_t>& Glyphs, int32_t Start, int32_t Count,
                       std::vector<ABC>& Widths) {
  Widths.clear();
  // The sum is taken in 64 bits so that a large Start and Count cannot overflow past the bounds
  // check.
  if (GetCharABCWidthsIProc == nullptr || Count < 0 || Start < 0 || int64_t(Start) + Count > Length(Glyphs))
    return false;
  Widths.resize(size_t(Count));
  if (Count == 0) return true;
  // The call takes a non-const pointer, hence the copy of the range.
  std::vector<WORD> Indices(Glyphs.begin() + Start, Glyphs.begin() + Start + Count);
  if (!GetCharABCWidthsIProc(DC, 0, UINT(Count), Indices.data(), Widths.data())) {
    Widths.clear();
    return false;
  }
  return true;
}

bool LoadCoverageGDI(const TFontParams& FontParams, TFontUnicodeChars* Chars) {
  if (GetFontUnicodeRangesProc == nullptr) return false;
  ScreenDC DC;
  SelectedFont Font(DC.Get(), CreateFontFromParams(FontParams));
  const DWORD Bytes = GetFontUnicodeRangesProc(DC.Get(), nullptr);
  if (Bytes < sizeof(GLYPHSET)) return false;
  // The record ends in a variable array of ranges: the buffer is sized by the call, aligned for it.
  std::vector<uint64_t> Buffer((Bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  auto* Set = reinterpret_cast<GLYPHSET*>(Buffer.data());
  if (GetFontUnicodeRangesProc(DC.Get(), Set) == 0) return false;
  // The header takes 16 bytes and a range 4, so 56 bytes hold 10 ranges; a larger cRanges is cut
  // to what the buffer holds.
  const size_t Fits = (Bytes - offsetof(GLYPHSET, ranges)) / sizeof(WCRANGE);
  const size_t N = std::min<size_t>(Set->cRanges, Fits);
  for (size_t I = 0; I < N; ++I) {
    const WCRANGE& R = Set->ranges[I];
    // The upper bound is inclusive: a low of 0x41 with 26 glyphs adds 0x41 to 0x5A.
    if (R.cGlyphs > 0) Chars->AddRange(R.wcLow, uint32_t(R.wcLow) + R.cGlyphs - 1);
  }
  return N > 0;
}

void Initialize_winGdiTextFuncs() {
  if (Gdi32 != nullptr) return;
  Gdi32 = LoadLib(u"gdi32.dll");
  if (Gdi32 == nullptr) return;
  GetFontUnicodeRangesProc = reinterpret_cast<TGetFontUnicodeRanges>(GetLibProc(Gdi32, "GetFontUnicodeRanges"));
  GetCharABCWidthsIProc = reinterpret_cast<TGetCharABCWidthsI>(GetLibProc(Gdi32, "GetCharABCWidthsI"));
  RegisterModuleFinalizer(&Finalize_winGdiTextFuncs);
}

void Finalize_winGdiTextFuncs() {
  // The pointers are cleared before the library they point into is unloaded.
  GetFontUnicodeRangesProc = nullptr;
  GetCharABCWidthsIProc = nullptr;
  if (Gdi32 != nullptr) UnloadLib(std::exchange(Gdi32, nullptr));
}

}  // namespace app
