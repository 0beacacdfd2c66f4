/*
 * Lays out one line of text with GDI and answers questions about its carets, glyphs, ink and
 * widths; it also lists the system's font families. A change of text goes through Layout, which
 * has the font replacer split the line into runs, sorts them into visual order and shapes them one
 * after another, filling the arrays that the query methods read. Runs therefore stand in visual
 * order while character indices stay logical. A background thread collects the families and lays
 * out samples, so the shared replacer is used under one lock, made by Initialize_winTextElement.
 */
#include "text/win/winTextElement.h"

#include <algorithm>
#include <climits>

#include "foundation/SysInfo.h"
#include "foundation/SysLock.h"
#include "foundation/kvStrings.h"
#include "text/win/winFontUtils.h"
#include "text/win/winGdiTextFuncs.h"
#include "text/winDWTextUtils.h"
#include "text/winFontSubstitute.h"

namespace app {

// Face given to runs that no font covers; RunText fills such runs with PlaceholderChar, so the two
// belong together.
constinit const char16_t* PlaceholderFace = u"Wingdings";

namespace {

constinit void* TextLock = nullptr;  // made by the module's initialisation
constinit bool TextElementInitialized = false;

constexpr DWORD ShapeFlags = GCP_CLASSIN | GCP_DIACRITIC | GCP_LIGATE | GCP_GLYPHSHAPE | GCP_REORDER;
constexpr char GlyphRightToLeft = 2;  // the classification GDI gives Hebrew and Arabic glyphs

// The control character that puts a text into a base direction (td_ values 1 to 4).
char16_t DirectionChar(uint32_t Direction) {
  // The index is the direction value itself. U+202A and U+202B are the left-to-right and
  // right-to-left embeddings, U+202D and U+202E the matching overrides; 0 means that no prefix is
  // wanted.
  static constexpr char16_t Chars[] = {0, 0x202A, 0x202B, 0x202D, 0x202E};
  return Direction >= 1 && Direction <= 4 ? Chars[Direction] : 0;
}

// Letters and signs of the right-to-left scripts of the Basic Multilingual Plane (Hebrew,
// Arabic, Syriac, Thaana, N'Ko, Samaritan, Mandaic and their presentation forms); their marks
// and digits keep the direction of their surroundings.
bool IsRightToLeftChar(char16_t C) {
  const bool InBlock = (C >= 0x0590 && C <= 0x08FF) || (C >= 0xFB1D && C <= 0xFDFF) || (C >= 0xFE70 && C <= 0xFEFF);
  if (!InBlock) return false;
  // Without the class table every character of these blocks counts as right-to-left, marks and
  // digits included.
  const uint8_t Class = CharClassTable != nullptr ? CharClassTable[C] : 0;
  return Class != CharClassCombiningMark && Class != 3;
}

// Some systems (Wine) place characters without classifying them: the classes are then taken
// from the characters themselves, so that right-to-left carets still sit at the glyphs' right.
void ClassifyWhenUnclassified(std::vector<char>& Class, const std::u16string& S) {
  // One nonzero class is enough to show that the system did classify, and then its answer is left
  // alone.
  for (char C : Class)
    if (C != 0) return;
  for (size_t J = 0; J < Class.size() && J < S.size(); ++J) Class[J] = IsRightToLeftChar(S[J]) ? GlyphRightToLeft : 0;
}

// Holds the text lock for a scope, so that it is left on an exception too. The lock must exist by
// then, which is the work of Initialize_winTextElement.
class TextLockGuard {
public:
  TextLockGuard() { SysLockEnter(GetTextLock()); }
  ~TextLockGuard() { SysLockLeave(GetTextLock()); }
  TextLockGuard(const TextLockGuard&) = delete;
  TextLockGuard& operator=(const TextLockGuard&) = delete;
};

}  // namespace

// The measuring DC of an element for one operation: the element's own hooks, or the screen's.
class MeasureDC {
public:
  explicit MeasureDC(TWinTextElement* AElement) : Element(AElement) {
    // Both hooks are needed, as a DC from one source must go back to the same source; with only
    // one of them set the screen's DC is used.
    Hooked = Element->OnGetDC && Element->OnReleaseDC;
    DC = Hooked ? Element->OnGetDC(Element) : GetDC(nullptr);
  }
  ~MeasureDC() {
    if (DC == nullptr) return;
    if (Hooked)
      Element->OnReleaseDC(Element, DC);
    else
      ReleaseDC(nullptr, DC);
  }
  MeasureDC(const MeasureDC&) = delete;
  MeasureDC& operator=(const MeasureDC&) = delete;
  HDC Get() const { return DC; }

private:
  // Borrowed: the element must outlive this object, which calls its release hook on destruction.
  TWinTextElement* Element;
  bool Hooked = false;
  HDC DC = nullptr;
};

// ---------------------------------------------------------------------------------------------
// TWinTextElement

TWinTextElement::TWinTextElement(const TFontParams& AFontParams, uint32_t AFlags) : inherited(AFontParams, AFlags) {
  // Written as a negation so that a NaN size is replaced as well as zero and negative ones.
  if (!(FontParams.Size > 0)) FontParams.Size = 8.0f;
  // Carets has one entry more than the text has characters, so an empty line still has one.
  Carets.assign(1, 0);
}

void TWinTextElement::Dispose() {
  // With the hooks gone, a measurement made after this point takes the screen's DC.
  OnFontRun = {};
  OnGetDC = {};
  OnReleaseDC = {};
  inherited::Dispose();
}

std::u16string TWinTextElement::RunText(const TTextRun& Run) const {
  // One placeholder for each character keeps the run's length, so character indices still line up
  // with the glyph and caret arrays.
  if (!Run.Covered) return std::u16string(size_t(std::max(Run.Count, 0)), PlaceholderChar);
  const ClipSpan Span = Clip0(app::Length(Text), Run.Start, Run.Count);
  return Text.substr(size_t(Span.Pos), size_t(Span.Count));
}

// Inserts a piece of Source before the 1-based Pos and lays the line out again; text already there
// is kept. Out-of-range arguments are clamped, not refused: from a Source of 6 characters, start 4
// and count 10 take the last 3, and a Pos past the end appends.
void TWinTextElement::SetText(int32_t Pos, const std::u16string& Source, int32_t SourceStart, int32_t SourceCount) {
  const int32_t SourceLength = app::Length(Source);
  SourceStart = std::clamp(SourceStart, 1, std::max(SourceLength, 1));
  SourceCount = std::clamp(SourceCount, 0, std::max(SourceLength - SourceStart + 1, 0));
  Pos = std::clamp(Pos, 1, app::Length(Text) + 1);
  if (SourceCount > 0) Text.insert(size_t(Pos - 1), Source, size_t(SourceStart - 1), size_t(SourceCount));
  // Widths measured before belong to the old text.
  PrefixWidths.clear();
  SuffixWidths.clear();
  Layout();
}

// Called back by the replacer for a proposed run. Accept carries the answer back, and a refused
// run is not recorded. Start arrives 1-based and is stored 0-based.
void TWinTextElement::FontRun(const std::u16string&, int32_t Start, int32_t Count, const TFontParams& Font,
                              bool Covered, bool& Accept) {
  Accept = true;
  // Only covered runs are put to the hook; a placeholder run is accepted without asking.
  if (Covered && OnFontRun) OnFontRun(this, Font, Accept);
  if (!Accept) return;
  TTextRun Run;
  Run.Font = Font;
  if (!Covered) Run.Font.Name = PlaceholderFace;
  Run.Start = Start - 1;
  Run.Count = Count;
  Run.Covered = Covered;
  Runs.push_back(Run);
  RunCount = app::Length(Runs);
}

// Rebuilds everything derived from the text. The results are reset before the empty-text return,
// so an emptied line keeps no old runs, glyphs or extent, and Carets keeps its one entry.
void TWinTextElement::Layout() {
  Length = app::Length(Text);
  Runs.clear();
  RunCount = 0;
  GlyphTotal = 0;
  Extent = TTextExtent();
  CharToGlyph.assign(size_t(Length), 0);
  Carets.assign(size_t(Length + 1), 0);
  Glyphs.clear();
  if (Length < 1) return;
  if (TFontReplacer* Replacer = GetFontReplacer()) {
    // The replacer is shared with other threads' elements. FontRun, and with it the OnFontRun
    // hook, is called while this lock is held; measuring starts only after it is released.
    TextLockGuard Guard;
    Replacer->SplitRuns(Text, 1, Length, FontParams, BindMethod<&TWinTextElement::FontRun>(this));
  }
  // Without a replacer (or a face the system can make) the line is one run in its own font.
  if (RunCount == 0) {
    TTextRun Run;
    Run.Font = FontParams;
    Run.Count = Length;
    Run.Covered = true;
    Runs.push_back(Run);
    RunCount = 1;
  }
  MeasureDC DC(this);
  LayoutRuns(DC.Get());
}

// Shapes the runs from left to right. Extent.Advance doubles as the pen: it is the start of the
// run being shaped and grows by that run's width afterwards.
void TWinTextElement::LayoutRuns(HDC DC) {
  // Starting bounds that any glyph replaces; if they are still crossed after the loop, no glyph
  // was measured.
  int32_t InkLeft = INT32_MAX;
  int32_t InkRight = -INT32_MAX;
  Extent.Advance = 0;
  Glyphs.assign(size_t(Length), 0);
  Carets.assign(size_t(Length + 1), 0);
  CharToGlyph.assign(size_t(Length), 0);
  GlyphTotal = 0;
  // Must come before shaping, because a run's place in Runs decides its pen position and where its
  // glyphs go.
  if (RunCount > 1) SortRunsVisually(DC);
  uint32_t Direction = Flags;
  for (int32_t I = 0; I < RunCount; ++I) {
    SelectedFont Font(DC, CreateFontFromParams(Runs[size_t(I)].Font));
    ShapeRun(DC, I, Extent.Advance, Direction, InkLeft, InkRight);
    const TTextRun& Run = Runs[size_t(I)];
    Extent.Advance += Run.Width;
    // An embedding or override in a run carries on into the runs after it.
    if (I < RunCount - 1)
      for (int32_t J = Run.Start; J < Run.Start + Run.Count && J < Length; ++J)
        for (uint32_t D = 1; D <= 4; ++D)
          if (Text[size_t(J)] == DirectionChar(D)) Direction = D;
    // Raised only after ShapeRun, which uses the old value as the index of the run's first glyph.
    GlyphTotal += Run.GlyphCount;
  }
  // No glyph inked anything: the ink is empty at the pen start.
  if (InkLeft > InkRight) {
    Extent.InkLeft = 0;
    Extent.InkWidth = 0;
    Extent.RightSpace = Extent.Advance;
  } else {
    // With an advance of 100, ink from -2 to 97 gives a left of -2, a width of 99 and a right
    // space of 3.
    Extent.InkLeft = InkLeft;
    Extent.InkWidth = InkRight - InkLeft;
    Extent.RightSpace = Extent.Advance - InkRight;
  }
  // Makes sure that an index below GlyphTotal has an entry, zero where shaping wrote none.
  if (app::Length(Glyphs) < GlyphTotal) Glyphs.resize(size_t(GlyphTotal), 0);
}

// Places the whole line once in the element's own font just to learn the visual position of each
// character, then splits and sorts the runs by those positions. The glyphs made here are
// discarded; ShapeRun makes the real ones in each run's font.
void TWinTextElement::SortRunsVisually(HDC DC) {
  std::u16string S = Text;
  const char16_t Prefix = DirectionChar(Flags);
  if (Prefix != 0) S.insert(S.begin(), Prefix);
  const int32_t N = app::Length(S);
  std::vector<UINT> Order(size_t(N), 0);
  std::vector<char> Class(size_t(N), 0);
  std::vector<WCHAR> Glyph(size_t(N) * 2, 0);
  GCP_RESULTSW R{};
  R.lStructSize = sizeof(R);
  R.lpOrder = Order.data();
  R.lpClass = Class.data();
  R.lpGlyphs = Glyph.data();
  R.nGlyphs = UINT(N);
  bool Placed = false;
  {
    SelectedFont Font(DC, CreateFontFromParams(FontParams));
    Placed = CharacterPlacementProc(DC, AsWide(S), N, 0, &R, ShapeFlags) != 0;
  }
  // Visual position of each character of the text (the prefix's entry dropped).
  std::vector<int32_t> Visual(static_cast<size_t>(Length));
  // When the call fails the logical order stands in for the visual one, so nothing is split. With
  // a prefix the positions still count its glyph, which does no harm as they are only compared
  // with each other.
  for (int32_t K = 0; K < Length; ++K)
    Visual[size_t(K)] = Placed ? int32_t(Order[size_t(K + (Prefix != 0 ? 1 : 0))]) : K;
  // A run whose characters are not visually contiguous becomes several runs.
  for (int32_t I = 0; I < RunCount; ++I) {
    for (int32_t K = 1; K < Runs[size_t(I)].Count; ++K) {
      const int32_t At = Runs[size_t(I)].Start + K;
      // Neighbours may step up, step down or share a position, which covers both directions and
      // ligatures. For positions 0 1 2 7 6 5 the jump from 2 to 7 splits the run before its fourth
      // character.
      if (std::abs(int64_t(Visual[size_t(At)]) - int64_t(Visual[size_t(At - 1)])) <= 1) continue;
      TTextRun Rest = Runs[size_t(I)];
      Rest.Start = At;
      Rest.Count = Runs[size_t(I)].Count - K;
      Runs[size_t(I)].Count = K;
      // The rest goes to the end of Runs, where the growing RunCount brings the outer loop to it
      // and splits it again if needed. Runs is addressed by index here because the push may move
      // its storage.
      Runs.push_back(Rest);
      RunCount = app::Length(Runs);
      break;
    }
  }
  // The leftmost position of a run is at one of its ends: at the first character when it reads
  // left to right, at the last when it reads right to left. Positions 7 6 5 give the key 5.
  auto Key = [&](const TTextRun& Run) {
    return std::min(Visual[size_t(Run.Start)], Visual[size_t(Run.Start + Run.Count - 1)]);
  };
  // Bubble sort keeps runs of equal keys in their order.
  for (int32_t Pass = 0; Pass < RunCount; ++Pass) {
    bool Swapped = false;
    for (int32_t I = 0; I + 1 < RunCount - Pass; ++I)
      if (Key(Runs[size_t(I)]) > Key(Runs[size_t(I + 1)])) {
        std::swap(Runs[size_t(I)], Runs[size_t(I + 1)]);
        Swapped = true;
      }
    if (!Swapped) break;
  }
}

// Shapes one run with its font already selected into DC and X as its pen start on the line. It
// stores glyphs from GlyphTotal on, fills CharToGlyph and Carets for the run's characters, sets
// the run's width and glyph count, and widens the ink bounds shared by the line. The arrays from
// the placement call are indexed in two ways: Order and Class by character, Glyph and Dx by visual
// glyph.
void TWinTextElement::ShapeRun(HDC DC, int32_t RunIndex, int32_t X, uint32_t Direction, int32_t& InkLeft,
                               int32_t& InkRight) {
  TTextRun& Run = Runs[size_t(RunIndex)];
  std::u16string S = RunText(Run);
  const char16_t Prefix = DirectionChar(Direction);
  if (Prefix != 0) S.insert(S.begin(), Prefix);
  const int32_t N = app::Length(S);
  // Room for glyphs that no character maps to (marks a font adds), which stay with the run.
  const int32_t ExtraLimit = Run.Count * 3 / 2 + 16;
  // Short runs get the fixed reserve and long ones twice their length: 4 characters without a
  // prefix have room for 22 glyphs, 40 have room for 80.
  const int32_t Room = std::max(2 * N, ExtraLimit);
  // The value -1 marks entries that the call leaves unset; they are told apart from a real
  // position or advance further down.
  std::vector<UINT> Order(size_t(N), UINT(-1));
  std::vector<int> Dx(size_t(Room), -1);
  std::vector<char> Class(size_t(N), 0);
  std::vector<WCHAR> Glyph(size_t(Room), 0);
  GCP_RESULTSW R{};
  R.lStructSize = sizeof(R);
  R.lpOrder = Order.data();
  R.lpDx = Dx.data();
  R.lpClass = Class.data();
  R.lpGlyphs = Glyph.data();
  R.nGlyphs = UINT(N);
  int32_t Count = N;  // glyphs produced
  if (CharacterPlacementProc(DC, AsWide(S), N, 0, &R, ShapeFlags) != 0) {
    Count = int32_t(std::min<UINT>(R.nGlyphs, UINT(N)));
  } else {
    // One glyph per character, advanced by its ABC widths.
    for (int32_t J = 0; J < N; ++J) Order[size_t(J)] = UINT(J);
    // The fallback does no shaping or reordering. Characters the font lacks are marked with glyph
    // 0xFFFF.
    GetGlyphIndicesW(DC, AsWide(S), N, reinterpret_cast<WORD*>(Glyph.data()), GGI_MARK_NONEXISTING_GLYPHS);
    std::vector<uint16_t> G(Glyph.begin(), Glyph.begin() + N);
    std::vector<ABC> Widths;
    const bool HaveABC = GetGlyphABCWidths(DC, G, 0, N, Widths);
    // The advance is the sum of the three widths: A 1, B 6 and C 1 give 8. Without widths the
    // glyphs advance by nothing.
    for (int32_t J = 0; J < N; ++J)
      Dx[size_t(J)] = HaveABC ? Widths[size_t(J)].abcA + int(Widths[size_t(J)].abcB) + Widths[size_t(J)].abcC : 0;
  }
  // Has to run while Class and S both still include the prefix, or the classes would be set one
  // character off.
  ClassifyWhenUnclassified(Class, S);
  if (Prefix != 0) {
    // The prefix's own glyph goes, and the glyphs after it move up.
    const int32_t P = int32_t(Order[0]);
    bool Shared = false;
    // If a character of the run maps to the prefix's glyph, removing it would take away that
    // character's glyph too, so it stays.
    for (int32_t J = 1; J < N; ++J) Shared = Shared || int32_t(Order[size_t(J)]) == P;
    if (!Shared && P >= 0 && P < Count) {
      // An entry is appended for the one removed, which keeps both arrays at Room entries.
      Glyph.erase(Glyph.begin() + P);
      Glyph.push_back(0);
      Dx.erase(Dx.begin() + P);
      Dx.push_back(-1);
      // Positions past the removed glyph move down by one: an order of 0 3 2 1 with the prefix at
      // 0 leaves 2 1 0 for the characters.
      for (int32_t J = 1; J < N; ++J)
        if (int32_t(Order[size_t(J)]) > P && Order[size_t(J)] != UINT(-1)) --Order[size_t(J)];
      --Count;
    }
    // Dropped even if the prefix's glyph stayed, so that index J means the run's own character J
    // from here on.
    Order.erase(Order.begin());
    Class.erase(Class.begin());
  }
  // Glyph position of each character; one the call left unset shares its predecessor's glyph.
  std::vector<int32_t> G(size_t(Run.Count), 0);
  for (int32_t J = 0; J < Run.Count; ++J) {
    const int64_t O = Order[size_t(J)] == UINT(-1) ? -1 : int64_t(Order[size_t(J)]);
    // An order of 0, unset, 1 becomes 0 0 1, which makes the second character a continuation of
    // the first one's cluster. An unset first character falls back on glyph 0.
    G[size_t(J)] = O >= 0 && O < Room ? int32_t(O) : (J > 0 ? G[size_t(J - 1)] : 0);
  }
  int32_t End = 0;
  for (int32_t J = 0; J < Run.Count; ++J) {
    CharToGlyph[size_t(Run.Start + J)] = GlyphTotal + G[size_t(J)];
    // End is one past the highest glyph that a character maps to; the loop below extends it over
    // nonzero glyphs that follow.
    End = std::max(End, G[size_t(J)] + 1);
  }
  while (End < std::min(ExtraLimit, Room) && Glyph[size_t(End)] != 0) ++End;
  // Glyphs starts with one slot for each character, which extra glyphs can exceed.
  if (app::Length(Glyphs) < GlyphTotal + End) Glyphs.resize(size_t(GlyphTotal + End), 0);
  for (int32_t Gi = 0; Gi < End; ++Gi) Glyphs[size_t(GlyphTotal + Gi)] = Glyph[size_t(Gi)];
  Run.GlyphCount = Count;
  // Advances the call did not fill count as nothing.
  auto Advance = [&](int32_t Gi) { return Gi < Count && Dx[size_t(Gi)] != -1 ? int32_t(Dx[size_t(Gi)]) : 0; };

  std::vector<uint16_t> RunGlyphs(Glyph.begin(), Glyph.begin() + End);
  std::vector<ABC> Widths;
  const bool HaveABC = GetGlyphABCWidths(DC, RunGlyphs, 0, End, Widths);
  // The additional last entry is the pen after the final glyph, which becomes the run's width.
  std::vector<int32_t> Pen(size_t(End) + 1, 0);  // pen position before each glyph
  for (int32_t Gi = 0; Gi < End; ++Gi) {
    const int32_t A = HaveABC ? Widths[size_t(Gi)].abcA : 0;
    const int32_t B = HaveABC ? int32_t(Widths[size_t(Gi)].abcB) : 0;
    // Ink runs from pen + A to pen + A + B: a glyph at 10 with A -1 and B 8 inks 9 to 17. Without
    // ABC widths only the pen position itself counts.
    InkLeft = std::min(InkLeft, X + Pen[size_t(Gi)] + A);
    InkRight = std::max(InkRight, X + Pen[size_t(Gi)] + A + B);
    Pen[size_t(Gi) + 1] = Pen[size_t(Gi)] + Advance(Gi);
  }
  Run.Width = Pen[size_t(End)];

  // Carets: a right-to-left cluster's caret sits at its right edge, past the glyphs that no
  // character maps to (marks that belong to it).
  std::vector<bool> Mapped(size_t(End) + 1, false);
  for (int32_t J = 0; J < Run.Count; ++J) Mapped[size_t(G[size_t(J)])] = true;
  // Adds the advances of following glyphs without a character: an advance of 8 followed by an
  // unmapped glyph of 2 makes 10.
  auto ClusterWidth = [&](int32_t Gi) {
    int32_t W = Advance(Gi);
    for (int32_t H = Gi + 1; H < End && !Mapped[size_t(H)]; ++H) W += Advance(H);
    return W;
  };
  // A right-to-left override on the element settles the matter whatever the glyph classes say.
  auto RightToLeft = [&](int32_t J) { return Class[size_t(J)] == GlyphRightToLeft || Flags == td_RightToLeftOverride; };
  std::vector<int32_t> Caret(Pen.begin(), Pen.end());
  for (int32_t J = 0; J < Run.Count; ++J) {
    const bool StartsGlyph = J == 0 || G[size_t(J)] != G[size_t(J - 1)];
    // Only the first character of a cluster moves the caret, and the others read the same entry. A
    // right-to-left glyph at pen 20 with a cluster 8 wide gets its caret at 28.
    if (StartsGlyph && RightToLeft(J)) Caret[size_t(G[size_t(J)])] = Pen[size_t(G[size_t(J)])] + ClusterWidth(G[size_t(J)]);
  }
  for (int32_t J = 0; J < Run.Count; ++J) Carets[size_t(Run.Start + J)] = X + Caret[size_t(G[size_t(J)])];
  // Only the run with the line's last logical character, which need not be the rightmost run, sets
  // the caret after the text.
  if (Run.Count > 0 && Run.Start + Run.Count == Length) {
    const int32_t Last = Run.Count - 1;
    int32_t W = ClusterWidth(G[size_t(Last)]);
    // After right-to-left text the closing caret lies on the left: from a caret at 28 and a width
    // of 8 it falls at 20.
    if (RightToLeft(Last)) W = -W;
    Carets[size_t(Length)] = Carets[size_t(Length - 1)] + W;
  }
}

void TWinTextElement::GetMetrics(TFontMetrics& Metrics) {
  // A height of 0 means not measured yet, so a failed measurement is tried again next time.
  // SetText leaves the cache alone, as it depends on the font and not on the text.
  if (MetricsCache.Height == 0) {
    MeasureDC DC(this);
    SelectedFont Font(DC.Get(), CreateFontFromParams(FontParams));
    GetDCFontMetrics(MetricsCache, DC.Get());
  }
  Metrics = MetricsCache;
}

// Returns two caret positions for the boundary after Index characters: where the character before
// it starts and where the next one starts. They coincide at the line's start.
TCaretPos TWinTextElement::GetCaretPos(int32_t Index) {
  Index = std::clamp(Index, 0, Length);
  if (app::Length(Carets) < Length + 1) return {};
  if (Index == 0) return {Carets[0], Carets[0]};
  return {Carets[size_t(Index - 1)], Carets[size_t(Index)]};
}

// Index is 1-based; the answer is true if that character shares its glyph with the one before, so
// a caret should not be put between them. The first character is never a continuation.
bool TWinTextElement::IsClusterContinuation(int32_t Index) {
  return Index >= 2 && Index <= Length && Index <= app::Length(CharToGlyph) &&
         CharToGlyph[size_t(Index - 2)] == CharToGlyph[size_t(Index - 1)];
}

void TWinTextElement::GetOutlineUnderline(int32_t& Position, int32_t& Size) {
  MeasureDC DC(this);
  SelectedFont Font(DC.Get(), CreateFontFromParams(FontParams));
  GetDCUnderlineMetrics(DC.Get(), Position, Size);
}

int32_t TWinTextElement::GetUnderlineSize() {
  int32_t Position = 0, Size = 0;
  GetOutlineUnderline(Position, Size);
  return Size;
}

int32_t TWinTextElement::GetUnderlinePosition() {
  int32_t Position = 0, Size = 0;
  GetOutlineUnderline(Position, Size);
  return Position;
}

// Adds up the plain extents of the characters from the 1-based Start, taking each stretch in its
// own run's font. Overhangs are not counted.
int32_t TWinTextElement::MeasureRange(int32_t Start, int32_t Count) {
  if (RunCount == 0 || Count <= 0) return 0;
  // The runs are kept in visual order; a range of characters is walked in logical order.
  std::vector<int32_t> Logical(static_cast<size_t>(RunCount));
  for (int32_t I = 0; I < RunCount; ++I) Logical[size_t(I)] = I;
  std::stable_sort(Logical.begin(), Logical.end(),
                   [&](int32_t A, int32_t B) { return Runs[size_t(A)].Start < Runs[size_t(B)].Start; });
  int32_t K = 0;
  // Skips runs that end before Start: one holding characters 1 to 5 is passed over for a Start of
  // 6.
  while (K < RunCount - 1 && Runs[size_t(Logical[size_t(K)])].Start + Runs[size_t(Logical[size_t(K)])].Count <= Start - 1)
    ++K;
  MeasureDC DC(this);
  int32_t Width = 0, Measured = 0;
  for (; K < RunCount && Measured < Count; ++K) {
    const TTextRun& Run = Runs[size_t(Logical[size_t(K)])];
    // Clips the range to the run in 1-based positions. For a run of characters 6 to 9, Start 8 and
    // Count 5 give D 8 and C 2, measured from offset 2 of the run's text.
    const int32_t D = std::max(Start, Run.Start + 1);
    const int32_t C = std::min(Run.Start + Run.Count + 1 - D, Count - Measured);
    if (C <= 0) continue;
    const std::u16string S = RunText(Run);
    SelectedFont Font(DC.Get(), CreateFontFromParams(Run.Font));
    SIZE Size{};
    if (GetTextExtentPoint32W(DC.Get(), AsWide(S) + (D - 1 - Run.Start), C, &Size)) Width += Size.cx;
    // Counted even if GDI could not measure the stretch, so the walk still ends after Count
    // characters.
    Measured += C;
  }
  return Width;
}

void TWinTextElement::GetTextExtent(TTextExtent& AExtent) { AExtent = Length > 0 ? Extent : TTextExtent(); }

RefPtr<TTextElement> TWinTextElement::CopyRange(int32_t Start, int32_t Count) {
  RefPtr<TWinTextElement> Copy = New<TWinTextElement>(FontParams, Flags);
  // The DC hooks are set before SetText, because that call already lays the copy out and measures
  // through them. OnFontRun is not carried over. The range is shaped afresh, not cut from this
  // element's glyphs, since shaping depends on neighbouring characters.
  Copy->OnGetDC = OnGetDC;
  Copy->OnReleaseDC = OnReleaseDC;
  Copy->SetText(1, Text, Start, Count);
  return Copy;
}

void TWinTextElement::GetLineBox(TRect& Box, TPoint Origin) {
  inherited::GetLineBox(Box, Origin);
  // Anti-aliased text from Vista on reaches one pixel further right.
  const int32_t Version = GetWindowsVersionClass();
  if (Version >= 10 && Version <= 13) Box.Right += 1;
}

int32_t TWinTextElement::GlyphCount() { return GlyphTotal; }

// Finds the run that holds the glyph and places that run's text again to get the advances, which
// Layout does not keep. An index out of range returns with just the element's own font name and
// size filled in.
void TWinTextElement::GetGlyphInfo(int32_t Index, TGlyphInfo& Info) {
  Info = TGlyphInfo();
  Info.ID.FontName = GlyphFontName(FontParams.Name, FontParams.Style);
  Info.ID.Size = FontParams.Size;
  if (Index < 0 || Index >= GlyphTotal || Index >= app::Length(Glyphs)) return;
  Info.ID.Index = Glyphs[size_t(Index)];
  int32_t X = 0, First = 0;
  for (int32_t I = 0; I < RunCount; ++I) {
    const TTextRun& Run = Runs[size_t(I)];
    // Makes Index relative to its run: with runs of 3 and 4 glyphs, index 5 becomes 2 in the
    // second run, First becomes 3 and X starts at the first run's width.
    if (Run.GlyphCount <= Index) {
      Index -= Run.GlyphCount;
      X += Run.Width;
      First += Run.GlyphCount;
      continue;
    }
    Info.ID.FontName = GlyphFontName(Run.Font.Name, Run.Font.Style);
    Info.ID.Size = Run.Font.Size;
    MeasureDC DC(this);
    SelectedFont Font(DC.Get(), CreateFontFromParams(Run.Font));
    TFontMetrics M;
    GetDCFontMetrics(M, DC.Get());
    Info.Ascent = M.Ascent;
    Info.Descent = M.Descent;
    const std::u16string S = RunText(Run);
    const int32_t N = app::Length(S);
    // At least Index + 1 entries, so that the reads of Dx below stay inside even if the run has
    // more glyphs than twice its characters.
    const int32_t Room = std::max(2 * N, Index + 1);
    std::vector<int> Dx(size_t(Room), 0);
    std::vector<WCHAR> Glyph(size_t(Room), 0);
    GCP_RESULTSW R{};
    R.lStructSize = sizeof(R);
    R.lpDx = Dx.data();
    R.lpGlyphs = Glyph.data();
    R.nGlyphs = UINT(N);
    if (CharacterPlacementProc(DC.Get(), AsWide(S), N, 0, &R, GCP_DIACRITIC | GCP_LIGATE | GCP_GLYPHSHAPE | GCP_REORDER) ==
        0)
      std::fill(Dx.begin(), Dx.end(), 0);
    for (int32_t Gi = 0; Gi < Index; ++Gi) X += Dx[size_t(Gi)];
    std::vector<ABC> Widths;
    // First is where the run's glyphs begin in the element's array; the widths that come back are
    // indexed within the run.
    if (GetGlyphABCWidths(DC.Get(), Glyphs, First, Run.GlyphCount, Widths)) {
      Info.A = Widths[size_t(Index)].abcA;
      Info.B = int32_t(Widths[size_t(Index)].abcB);
      Info.C = Widths[size_t(Index)].abcC;
    } else {
      // The whole advance is booked as B with A and C at 0, so the sum below still gives the
      // advance.
      Info.B = Dx[size_t(Index)];
    }
    break;
  }
  Info.X = X;
  Info.Advance = Info.A + Info.B + Info.C;
  Info.Height = Info.Ascent + Info.Descent;
}

// ---------------------------------------------------------------------------------------------
// Font enumeration

float SizeForPixelHeight(const std::u16string& Family, int32_t TargetHeight) {
  TFontParams Font = MakeFontParams(Family, 12, 0, TFColor(), MakeFColor(255, 255, 255), true);
  TFontMetrics M;
  GetFontMetrics(M, Font);
  // One more try when the first measurement gave nothing.
  if (M.Height == 0) GetFontMetrics(M, Font);
  // Also keeps zero out of the two divisions below; the answer is then the trial size of 12.
  if (M.Height == 0 || TargetHeight <= 0) return Font.Size;
  Font.Size = Font.Size * float(TargetHeight) / float(M.Height);
  GetFontMetrics(M, Font);
  // A single small correction downwards for a font that came out too tall: 23 pixels for a target
  // of 22 takes 1/22 of a point off. The result is not measured again.
  if (TargetHeight < M.Height) Font.Size += float(TargetHeight - M.Height) / float(TargetHeight);
  return Font.Size;
}

namespace {

// Carries the list through the LPARAM of the enumeration; it can live on the stack because the
// callbacks come before EnumFontFamiliesW returns.
struct EnumState {
  TStringList* List;
};

// Returning 1 goes on with the next family and 0 ends the enumeration.
int CALLBACK AddFamily(const LOGFONTW* Font, const TEXTMETRICW* Metrics, DWORD FontType, LPARAM Data) {
  try {
    auto* State = reinterpret_cast<EnumState*>(Data);
    const std::u16string Name = FromWide(Font->lfFaceName);
    // Names beginning with "@" are the vertical-writing forms of other families.
    if (Name.empty() || Name[0] == u'@' || State->List->IndexOf(Name) >= 0) return 1;
    RefPtr<TFontInfo> Info = New<TFontInfo>();
    Info->Name = Name;
    // The bit is set for variable pitch in spite of its name, unlike the pitch bits of the
    // LOGFONTW tested below.
    const bool VariablePitch = (Metrics->tmPitchAndFamily & TMPF_FIXED_PITCH) != 0;
    Info->IsOutline = (FontType & TRUETYPE_FONTTYPE) != 0 || ((FontType & DEVICE_FONTTYPE) != 0 && VariablePitch);
    Info->FixedPitch = (Font->lfPitchAndFamily & 3) == FIXED_PITCH;
    // Detach passes the reference on to the list, so whoever takes the entry out has to release
    // the object.
    State->List->AddObject(Name, Info.Detach());
  } catch (...) {
    return 0;  // nothing may unwind through the system's enumeration
  }
  return 1;
}

}  // namespace

void EnumFontFamilies(TStringList* List) {
  // DirectWrite's families go in first, and AddFamily then skips names already present.
  if (DirectWriteAvailable()) EnumDWriteFamilies(List);
  {
    ScreenDC DC;
    EnumState State{List};
    EnumFontFamiliesW(DC.Get(), nullptr, reinterpret_cast<FONTENUMPROCW>(&AddFamily), LPARAM(&State));
  }
  List->Sort();
  // Sorting puts equal names side by side. Going backwards means a removal shifts only entries
  // already visited, and the extracted object is released because the list no longer holds it.
  for (int32_t I = List->Count() - 1; I >= 1; --I)
    if (List->SameString(List->Get(I), List->Get(I - 1))) Release(List->Extract(I));
}

void TWinFontThread::AfterConstruction() {
  inherited::AfterConstruction();
  StartThread(BindMethod<&TWinFontThread::Run>(this), false);
}

void TWinFontThread::Run() {
  RefPtr<TStringList> List = New<TStringList>();
  List->SetIgnoreCase(true);
  EnumFontFamilies(List.Get());
  std::vector<std::u16string> Names;
  // The names are copied because the list is emptied before the samples are laid out.
  for (int32_t I = 0; I < List->Count(); ++I) Names.push_back(List->Get(I));
  SetFontList(List.Get());  // the TFontInfo objects belong to the thread's list from here
  List->Clear();
  List.Reset();
  // Laying a sample out in every family fills the font replacer's caches ahead of real text.
  for (const std::u16string& Name : Names) {
    // Checked between families, so a request to stop waits for one sample at most.
    if (Terminated) break;
    RefPtr<TWinTextElement> Sample = New<TWinTextElement>(
        MakeFontParams(Name, SizeForPixelHeight(Name, 22), 0, TFColor(), MakeFColor(255, 255, 255), true), 0);
    // Setting the text runs Layout, which is what sends the family through the replacer.
    Sample->SetText(1, u"Sample", 1, 6);
  }
}

// ---------------------------------------------------------------------------------------------

void* GetTextLock() { return TextLock; }

namespace {
RefPtr<TFontThread> NewWinFontThread() { return New<TWinFontThread>(); }
}  // namespace

// The lock is made before the thread factory is installed, so a font thread started through it
// finds the lock in place.
void Initialize_winTextElement() {
  if (TextElementInitialized) return;
  TextElementInitialized = true;
  Initialize_winGdiTextFuncs();
  Initialize_winFontSubstitute();
  // The finaliser does not destroy the lock, so a second initialisation may find one and keeps it.
  if (TextLock == nullptr) SysLockCreate(TextLock);
  CreateFontThread = &NewWinFontThread;
  RegisterModuleFinalizer(&Finalize_winTextElement);
}

void Finalize_winTextElement() {
  // No new font thread can be made through the factory from here on.
  CreateFontThread = nullptr;
  TextElementInitialized = false;
}

}  // namespace app
