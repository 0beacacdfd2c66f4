/*
 * Keeps a font's code points as bitmaps of 256, held in a table that grows with the highest page
 * added. AddRange cuts a range at page borders and AddSpan fills each piece, pointing at the
 * shared full page where a new page is covered whole. HasChar then needs one table lookup and one
 * bit test.
 */
#include "text/winDWTextUtils.h"

#include <algorithm>

#include "foundation/Lang.h"

namespace app {

namespace {
constinit TFullFontCharPage* FullPage = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TFontCharPage

bool TFontCharPage::Contains(int32_t Index) { return (Bits[(Index >> 5) & 7] >> (Index & 31) & 1u) != 0; }

void TFontCharPage::SetSpan(int32_t Lo, int32_t Hi) {
  for (int32_t I = std::max(Lo, 0); I <= std::min(Hi, 255); ++I) Bits[I >> 5] |= 1u << (I & 31);
}

TFullFontCharPage::TFullFontCharPage() { SetSpan(0, 255); }

bool TFullFontCharPage::Contains(int32_t) { return true; }

TFullFontCharPage* SharedFullPage() { return FullPage; }

// ---------------------------------------------------------------------------------------------
// TFontUnicodeChars

void TFontUnicodeChars::AddRange(uint32_t First, uint32_t Last) {
  // A damaged font may name code points that do not exist; they would only grow the page table.
  Last = std::min(Last, MaxUnicodeChar);
  if (First > Last) return;
  const int32_t FirstPage = int32_t(First / 256);
  const int32_t LastPage = int32_t(Last / 256);
  // For example, 240 to 528 becomes 240..255 on page 0, all of page 1 and 0..16 on page 2.
  for (int32_t P = FirstPage; P <= LastPage; ++P)
    AddSpan(P, P == FirstPage ? int32_t(First % 256) : 0, P == LastPage ? int32_t(Last % 256) : 255);
}

void TFontUnicodeChars::AddSpan(int32_t Page, int32_t Lo, int32_t Hi) {
  if (Page >= PageCapacity) {
    // Capacity doubles from at least 4, so page 5 in an empty set makes room for 8.
    int32_t N = std::max(PageCapacity, 4);
    while (Page >= N) N *= 2;
    Pages.resize(size_t(N));
    PageCapacity = N;
  }
  RefPtr<TFontCharPage>& Slot = Pages[size_t(Page)];
  if (!Slot) {
    // Only an empty slot can take the shared page; a partly filled page that later becomes
    // complete stays the set's own.
    if (Lo == 0 && Hi == 255 && FullPage != nullptr) {
      Slot = RefPtr<TFontCharPage>(FullPage);
      return;
    }
    Slot = New<TFontCharPage>();
  }
  // The shared page already has every character and belongs to other sets too, so it is not
  // written.
  if (Slot.Get() == FullPage) return;
  Slot->SetSpan(Lo, Hi);
}

bool TFontUnicodeChars::HasChar(uint32_t Code) {
  const uint32_t Page = Code / 256;
  if (Page >= uint32_t(PageCapacity)) return false;
  TFontCharPage* S = Pages[Page].Get();
  return S != nullptr && S->Contains(int32_t(Code % 256));
}

void TFontUnicodeChars::Dispose() {
  for (RefPtr<TFontCharPage>& P : Pages) P.Reset();
  Pages.clear();
  PageCapacity = 0;
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------

void Initialize_winDWTextUtils() {
  if (FullPage != nullptr) return;
  FullPage = New<TFullFontCharPage>().Detach();
  RegisterModuleFinalizer(&Finalize_winDWTextUtils);
}

// Gives up the reference that Detach left with the module.
void Finalize_winDWTextUtils() { Release(std::exchange(FullPage, nullptr)); }

}  // namespace app
