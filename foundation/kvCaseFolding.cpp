// Case-folding pages and folded comparison; see kvCaseFolding.h.
#include "foundation/kvCaseFolding.h"

#include <atomic>
#include <mutex>

#include "foundation/kvCaseFoldingData.h"

namespace app {

namespace {

// Folds case through a two-level table: the upper bits of a code point choose a page, and its low
// eight bits an entry with the low 16 bits of the result, to which the page adds its plane. The
// pages are built once under BuildLock by replaying compact runs and are then published through
// PagesBuilt, so later lookups take no lock. Text folding and comparison walk UTF-16 units and
// join surrogate pairs before each lookup.
constinit TCharPage* PageTable[CharPageCount] = {};
// The chain holds the reference to each page; PageTable points at the same objects without owning
// them.
constinit TCharPage* PageChain = nullptr;
constinit std::atomic<bool> PagesBuilt{false};
constinit SpinLock BuildLock;

inline bool IsHighSurrogate(uint32_t U) { return U >= 0xD800 && U <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t U) { return U >= 0xDC00 && U <= 0xDFFF; }

TCharPage* ForcePage(uint32_t CodePoint) {
  APP_ASSERT(CodePoint <= 0x10FFFF);
  const int32_t Index = static_cast<int32_t>(CodePoint >> 8);
  TCharPage*& Slot = PageTable[Index];
  if (!Slot) {
    TCharPage* P = New<TCharPage>(Index).Detach();
    P->NextPage = PageChain;
    PageChain = P;
    Slot = P;
  }
  return Slot;
}

template <size_t N>
void ApplyRuns(const TFoldRun (&Runs)[N]) {
  // The cursor carries over from run to run, since each step is a distance from the previous
  // character. The runs therefore have to be applied in table order.
  uint32_t Cursor = 0;
  for (const TFoldRun& R : Runs) {
    const int32_t Times = R.RunCount < 0 ? -R.RunCount : R.RunCount;
    for (int32_t I = 0; I < Times; ++I) {
      Cursor += R.Step();
      TCharPage* P = ForcePage(Cursor);
      // The sign of RunCount gives the direction of the offset. At 0x41 with an offset of 32, a
      // positive count stores 0x61.
      P->Map[Cursor & 0xFF] = static_cast<uint16_t>(
          R.RunCount > 0 ? (Cursor + R.Offset()) & 0xFFFF : (Cursor - R.Offset()) & 0xFFFF);
    }
  }
}

void BuildPages() {
  ApplyRuns(FoldRunsC);
  ApplyRuns(FoldRunsS);
  for (const TFullCasePair& F : FullCasePairs) {
    TCharPage* P = ForcePage(F.Char);
    if (P->FullStrings.empty()) {
      P->FullFirst = F.Char;
      // The first pair of a page fixes FullFirst, and the array reaches from there to the page's
      // end: 0xDF would give 33 slots. A lower character of the same page coming later would fail
      // the assertion below.
      P->FullStrings.resize(static_cast<size_t>(256 - (F.Char & 0xFF)));
    }
    const int32_t Index = F.Char - P->FullFirst;
    APP_ASSERT(Index >= 0 && Index < Length(P->FullStrings));
    P->FullStrings[static_cast<size_t>(Index)] = F.Folded;
    P->FullCount = std::max(P->FullCount, Index + 1);
  }
}

inline void EnsurePages() {
  // The acquire load pairs with the release store in Initialize_kvCaseFolding, so a thread that
  // reads true also sees the finished pages.
  if (!PagesBuilt.load(std::memory_order_acquire)) Initialize_kvCaseFolding();
}

// Next code point of a range [I, End): a high surrogate followed by a low one is one code point.
inline uint32_t CodePointAt(std::u16string_view S, int32_t& I, int32_t End) {
  uint32_t C = S[static_cast<size_t>(I++)];
  if (IsHighSurrogate(C) && I < End && CombineSurrogate(C, S[static_cast<size_t>(I)])) ++I;
  return C;
}

// Folded comparison of Count units from the 0-based PA and PB.
int32_t CompareFoldedRange(std::u16string_view A, std::u16string_view B, int32_t PA, int32_t PB,
                           int32_t Count) {
  int32_t I = 0;
  while (I < Count && A[static_cast<size_t>(PA + I)] == B[static_cast<size_t>(PB + I)]) ++I;
  if (I == Count) return 0;
  // Equal high surrogates may be followed by different low ones, so step back and compare whole
  // pairs. D801 DC00 and D801 DC28 first differ at the second unit, yet they are U+10400 and
  // U+10428, which fold alike.
  if (I > 0 && IsHighSurrogate(A[static_cast<size_t>(PA + I - 1)])) --I;
  while (I < Count) {
    uint32_t CA = A[static_cast<size_t>(PA + I)];
    uint32_t CB = B[static_cast<size_t>(PB + I)];
    int32_t Step = 1;
    // Two units are consumed only when both sides hold a full pair, which keeps the two positions
    // in step.
    if (I + 1 < Count && IsHighSurrogate(CA) && IsHighSurrogate(CB) &&
        IsLowSurrogate(A[static_cast<size_t>(PA + I + 1)]) &&
        IsLowSurrogate(B[static_cast<size_t>(PB + I + 1)])) {
      CombineSurrogate(CA, A[static_cast<size_t>(PA + I + 1)]);
      CombineSurrogate(CB, B[static_cast<size_t>(PB + I + 1)]);
      Step = 2;
    }
    const int32_t D = static_cast<int32_t>(FoldCodePoint(CA)) - static_cast<int32_t>(FoldCodePoint(CB));
    if (D != 0) return D;
    I += Step;
  }
  return 0;
}

}  // namespace

TCharPage::TCharPage(int32_t Index) : PageIndex(Index), PlaneBase((Index << 8) & 0xFF0000) {
  // A new page maps each character to itself, so the runs need to write only those that change.
  // Page 0x104 has PlaneBase 0x10000 and starts with Map[0] = 0x0400.
  for (int32_t I = 0; I < 256; ++I) Map[I] = static_cast<uint16_t>(((Index << 8) + I) & 0xFFFF);
}

void TCharPage::Dispose() {
  FullStrings.clear();
  FullStrings.shrink_to_fit();
  inherited::Dispose();
}

TCharPage* GetCharPage(uint32_t CodePoint) {
  EnsurePages();
  const uint32_t Index = CodePoint >> 8;
  return Index < static_cast<uint32_t>(CharPageCount) ? PageTable[Index] : nullptr;
}

uint32_t FoldChar(const TCharPage* Page, uint32_t C) {
  if (!Page) return C;
  return Page->Map[C & 0xFF] + static_cast<uint32_t>(Page->PlaneBase);
}

bool CombineSurrogate(uint32_t& Hi, uint32_t Lo) {
  if (!IsLowSurrogate(Lo)) return false;
  Hi = 0x10000 + ((Hi & 0x3FF) << 10) + (Lo & 0x3FF);
  return true;
}

std::u16string FoldCase(std::u16string_view S, int32_t Start, int32_t Count) {
  const ClipSpan R = Clip1(Length(S), Start, Count);
  std::u16string Out;
  // Folding stays within the plane, so a character keeps its number of units and this reservation
  // is exact.
  Out.reserve(static_cast<size_t>(R.Count));
  const int32_t End = R.Pos + R.Count;
  for (int32_t I = R.Pos; I < End;) {
    const uint32_t C = FoldCodePoint(CodePointAt(S, I, End));
    if (C >= 0x10000) {
      // Splits the code point into a pair again: 0x10428 leaves 0x428, which gives D801 and DC28.
      const uint32_t V = C - 0x10000;
      Out.push_back(static_cast<char16_t>(0xD800 + (V >> 10)));
      Out.push_back(static_cast<char16_t>(0xDC00 + (V & 0x3FF)));
    } else {
      Out.push_back(static_cast<char16_t>(C));
    }
  }
  return Out;
}

int32_t CompareTextFolded(std::u16string_view A, std::u16string_view B, int32_t StartA,
                          int32_t StartB, int32_t CountA, int32_t CountB) {
  const ClipSpan RA = Clip1(Length(A), StartA, CountA);
  const ClipSpan RB = Clip1(Length(B), StartB, CountB);
  if (RA.Count == RB.Count) return CompareFoldedRange(A, B, RA.Pos, RB.Pos, RA.Count);
  const int32_t R = CompareFoldedRange(A, B, RA.Pos, RB.Pos, std::min(RA.Count, RB.Count));
  return R != 0 ? R : RA.Count - RB.Count;
}

bool SameTextFolded(std::u16string_view A, std::u16string_view B) {
  return A.size() == B.size() && CompareTextFolded(A, B, 1, 1, Length(A), Length(B)) == 0;
}

void Initialize_kvCaseFolding() {
  std::lock_guard<SpinLock> Guard(BuildLock);
  // Another thread may have completed the build while this one waited for the lock.
  if (PagesBuilt.load(std::memory_order_relaxed)) return;
  BuildPages();
  PagesBuilt.store(true, std::memory_order_release);
  RegisterModuleFinalizer(&Finalize_kvCaseFolding);
}

void Finalize_kvCaseFolding() {
  std::lock_guard<SpinLock> Guard(BuildLock);
  // Page pointers handed out by GetCharPage are not counted, so none may be used after this loop.
  while (TCharPage* P = PageChain) {
    PageChain = P->NextPage;
    PageTable[P->PageIndex] = nullptr;
    Free(P);
  }
  PagesBuilt.store(false, std::memory_order_release);
}

int32_t CaseFoldingPageCount() {
  EnsurePages();
  int32_t N = 0;
  for (const TCharPage* P = PageChain; P; P = P->NextPage) ++N;
  return N;
}

}  // namespace app
