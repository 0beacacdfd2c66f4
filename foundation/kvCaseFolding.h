// Unicode simple case folding over the whole code space, held as 256-character pages built at
// start-up, and the folded comparisons behind every case-insensitive name match.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SysObj.h"

namespace app {

// The folding map of one page of 256 code points.
class TCharPage : public TRefObject {
  using inherited = TRefObject;

public:
  uint16_t Map[256] = {};        // low 16 bits of each character's folding
  TCharPage* NextPage = nullptr; // the global chain of all pages
  int32_t PageIndex = 0;         // code point shr 8
  int32_t PlaneBase = 0;         // code point and 0xFF0000: folding never leaves the plane
  // Full foldings of characters of this page, indexed from FullFirst (kept, never read).
  int32_t FullFirst = 0;
  int32_t FullCount = 0;
  std::vector<std::u16string> FullStrings;

  explicit TCharPage(int32_t Index);

protected:
  void Dispose() override;
};

// Number of entries of the page table (pages 0x0 to 0x10FF).
inline constexpr int32_t CharPageCount = 0x1100;

// The page of a code point; null when nothing in it folds (or beyond the code space).
TCharPage* GetCharPage(uint32_t CodePoint);
// Page null: C; else the folded code point.
uint32_t FoldChar(const TCharPage* Page, uint32_t C);
// The simple folding of one code point.
inline uint32_t FoldCodePoint(uint32_t C) { return FoldChar(GetCharPage(C), C); }

// The folded copy of Count units from the 1-based Start; surrogate pairs fold as one code point.
std::u16string FoldCase(std::u16string_view S, int32_t Start, int32_t Count);
inline std::u16string FoldCase(std::u16string_view S) { return FoldCase(S, 1, Length(S)); }
// Folded comparison of two ranges: the difference of the first differing folded code points,
// else CountA - CountB.
int32_t CompareTextFolded(std::u16string_view A, std::u16string_view B, int32_t StartA,
                          int32_t StartB, int32_t CountA, int32_t CountB);
bool SameTextFolded(std::u16string_view A, std::u16string_view B);
// When Lo is a low surrogate, Hi := the code point of the pair Hi, Lo and true.
bool CombineSurrogate(uint32_t& Hi, uint32_t Lo);

// Builds the pages (idempotent); the lookups above build them on first use as well.
void Initialize_kvCaseFolding();
void Finalize_kvCaseFolding();

// Counts of the built tables, for checks: pages in the chain, characters mapped by runs.
int32_t CaseFoldingPageCount();

}  // namespace app
