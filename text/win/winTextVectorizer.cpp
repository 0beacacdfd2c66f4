/*
 * Turns glyphs into paths and fonts into outline metrics by reading them from GDI. The initialiser
 * puts a factory into CreateVectorizer and sets up one State, a screen DC with its lock, which
 * must exist before a glyph, a metric or a font's kind is read. Such a read goes through a
 * LockedFontDC, which holds the lock while its font is selected. Text elements take another path:
 * they are laid out with a temporary handler that asks IsOutlineFont about the fonts offered for
 * runs.
 */
#include "text/win/winTextVectorizer.h"

#include <vector>

#include "foundation/Lang.h"
#include "foundation/kxThreads2.h"
#include "text/win/winFontUtils.h"
#include "text/win/winGdiTextFuncs.h"
#include "text/winTextVectorizer.h"

namespace app {

namespace {

// The screen DC every outline and metric is read on, and the lock that guards it.
struct VectorizerState {
  HDC DC = nullptr;
  RefPtr<TSafeCriticalSection> Lock;
};
constinit VectorizerState* State = nullptr;
constinit TVectorizerFactory PreviousFactory = nullptr;

RefPtr<TVectorizer> NewWinVectorizer() { return New<TWinVectorizer>(); }

TFontParams FontOfGlyph(const TGlyphID& ID) {
  std::u16string Face;
  uint8_t Style = 0;
  ParseGlyphFontName(ID.FontName, Face, Style);
  return MakeFontParams(Face, ID.Size, Style, TFColor(), MakeFColor(255, 255, 255), true);
}

// The shared DC with the font selected, for one read under the lock.
class LockedFontDC {
public:
  explicit LockedFontDC(const TFontParams& Font)
      : Guard(*State->Lock), Selected(State->DC, CreateFontFromParams(Font)) {}
  HDC Get() const { return State->DC; }

private:
  // The order of these two members matters: the lock is taken before the font is selected, and on
  // destruction the font object goes first, while the DC is still locked.
  ScopedEnter<TSafeCriticalSection> Guard;
  SelectedFont Selected;
};

}  // namespace

RefPtr<TTextElementEx> TWinVectorizer::CreateTextElement(const TFontParams& FontParams, const std::u16string& Text) {
  RefPtr<TWinTextElement> Element = New<TWinTextElement>(FontParams, 0);
  TWinTextElement* E = Element.Get();  // the returned reference may move away before the restore
  const TFontRunEvent Previous = E->OnFontRun;
  E->OnFontRun = BindMethod<&TWinVectorizer::AcceptOutlineFont>(this);
  {
    // The handler is bound to this vectorizer, so it stays on the element only for this layout;
    // the scope exit takes it off even if SetText throws.
    ScopeExit Restore([E, Previous] { E->OnFontRun = Previous; });
    E->SetText(1, Text, 1, Length(Text));
  }
  return Element;
}

void TWinVectorizer::AcceptOutlineFont(TWinTextElement*, const TFontParams& Font, bool& Accept) {
  Accept = IsOutlineFont(Font);
}

// The result is true even when nothing could be read; a glyph without an outline, such as a space,
// and a failed read both leave Path empty.
bool TWinVectorizer::GetGlyphPath(const TGlyphID& GlyphID, TPath& Path) {
  Path = TPath();
  LockedFontDC DC(FontOfGlyph(GlyphID));
  MAT2 Matrix{};
  Matrix.eM11.value = 1;
  Matrix.eM22.value = -1;  // y grows downwards, as in every bitmap
  constexpr UINT Format = GGO_BEZIER | GGO_GLYPH_INDEX | GGO_UNHINTED;
  GLYPHMETRICS Metrics{};
  const DWORD Size = GetGlyphOutlineW(DC.Get(), GlyphID.Index, Format, &Metrics, 0, nullptr, &Matrix);
  // The first call only asks for the size. GDI_ERROR is the largest DWORD, so it must be caught
  // before it sizes the buffer.
  if (Size == GDI_ERROR || Size == 0) return true;
  std::vector<uint8_t> Buffer(Size);
  const DWORD Filled = GetGlyphOutlineW(DC.Get(), GlyphID.Index, Format, &Metrics, Size, Buffer.data(), &Matrix);
  if (Filled == GDI_ERROR) return true;
  ReadGlyphOutline(std::span<const uint8_t>(Buffer.data(), std::min<size_t>(Filled, Buffer.size())), Path);
  std::vector<ABC> Widths;
  if (Path.Count > 0 && GetGlyphABCWidths(DC.Get(), {GlyphID.Index}, 0, 1, Widths))
    FitGlyphOutline(Path, Widths[0].abcA, int32_t(Widths[0].abcB));
  return true;
}

void TWinVectorizer::GetOutlineMetrics(TOutlineMetrics& Metrics, const TFontParams& FontParams) {
  Metrics = TOutlineMetrics();
  {
    LockedFontDC DC(FontParams);
    const UINT Size = GetOutlineTextMetricsW(DC.Get(), 0, nullptr);
    // A font without outline metrics gives 0 and falls through to the estimates below. The buffer
    // size is rounded up to whole 8-byte units: 1001 bytes take 126 units, or 1008 bytes.
    if (Size >= sizeof(OUTLINETEXTMETRICW)) {
      // The record is followed by its name strings; the buffer is aligned for the record.
      std::vector<uint64_t> Buffer((Size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
      auto* OTM = reinterpret_cast<OUTLINETEXTMETRICW*>(Buffer.data());
      if (GetOutlineTextMetricsW(DC.Get(), Size, OTM) != 0) {
        Metrics.Ascent = OTM->otmTextMetrics.tmAscent;
        Metrics.Descent = OTM->otmTextMetrics.tmDescent;
        Metrics.UnderlinePosition = float(OTM->otmsUnderscorePosition);
        Metrics.UnderlineSize = float(OTM->otmsUnderscoreSize);
        Metrics.StrikeoutPosition = float(OTM->otmsStrikeoutPosition);
        Metrics.StrikeoutSize = float(OTM->otmsStrikeoutSize);
        return;
      }
    }
  }
  // Estimates from ascent and descent, made after the block has released the lock. Ascent 12 and
  // descent 4 give an underline at -2 of size 1 and a strikeout at 4 of size 1.
  TFontMetrics M;
  GetFontMetrics(M, FontParams);
  Metrics.Ascent = M.Ascent;
  Metrics.Descent = M.Descent;
  Metrics.UnderlinePosition = float(-M.Descent * 0.5);
  Metrics.UnderlineSize = float(M.Descent * 0.25);
  Metrics.StrikeoutPosition = float((M.Ascent - M.Descent) * 0.5);
  Metrics.StrikeoutSize = Metrics.UnderlineSize;
}

bool TWinVectorizer::IsOutlineFont(const TFontParams& FontParams) {
  LockedFontDC DC(FontParams);
  TEXTMETRICW TM{};
  if (!GetTextMetricsW(DC.Get(), &TM)) return false;
  const BYTE P = TM.tmPitchAndFamily;
  // A vector font that is neither TrueType nor a device font is refused.
  return (P & TMPF_TRUETYPE) != 0 || ((P & TMPF_DEVICE) != 0 && (P & TMPF_VECTOR) != 0);
}

void Initialize_winTextVectorizer() {
  if (State != nullptr) return;
  Initialize_winTextElement();
  State = new VectorizerState;
  State->DC = GetDC(nullptr);
  State->Lock = New<TSafeCriticalSection>();
  PreviousFactory = std::exchange(CreateVectorizer, &NewWinVectorizer);
  RegisterModuleFinalizer(&Finalize_winTextVectorizer);
}

void Finalize_winTextVectorizer() {
  if (State == nullptr) return;
  // The former factory returns before State goes, so CreateVectorizer no longer makes vectorizers
  // that would need the deleted DC and lock.
  CreateVectorizer = PreviousFactory;
  if (State->DC != nullptr) ReleaseDC(nullptr, State->DC);
  State->Lock.Reset();
  delete State;
  State = nullptr;
}

}  // namespace app
