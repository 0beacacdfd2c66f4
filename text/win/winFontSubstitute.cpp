// The font replacer over GDI: faces measured and placed on the screen DC, coverage read through
// DirectWrite where it offers it and through GDI's Unicode ranges otherwise.
#include "text/win/winFontSubstitute.h"

#include "foundation/SysInfo.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/win/WinApi.h"
#include "text/win/winFontUtils.h"
#include "text/win/winGdiTextFuncs.h"

namespace app {

namespace {

// Holds no state: a method that needs GDI takes a screen DC and a font for the length of one call.
// The DC is declared before the SelectedFont so that destruction runs the other way, with the font
// deselected before the DC is released.
class TGdiFontSystem : public TFontSystem {
  using inherited = TFontSystem;

public:
  int32_t GetDpi() override {
    int32_t DpiX = 0, DpiY = 0;
    GetScreenDpi(DpiX, DpiY);
    // The vertical resolution is the one CreateFontFromParams turns point sizes into pixel heights
    // with.
    return DpiY;
  }

  bool MeasureFace(const TFontParams& Font, bool ExactFace, bool& PitchFlag) override {
    ScreenDC DC;
    SelectedFont Selected(DC.Get(), CreateFontFromParams(Font));
    TEXTMETRICW TM{};
    if (!GetTextMetricsW(DC.Get(), &TM)) return false;
    if (ExactFace) {
      // GDI answers every request with some face; only the face itself is wanted here.
      wchar_t Face[LF_FACESIZE] = {};
      // GetTextFaceW names the face GDI really picked. A request for a missing face comes back
      // under a substitute's name, fails the folded comparison and is reported as not found.
      if (GetTextFaceW(DC.Get(), LF_FACESIZE, Face) <= 0 || !SameTextFolded(FromWide(Face), Font.Name)) return false;
    }
    // Despite its name the TMPF_FIXED_PITCH bit is set for variable-pitch fonts, so PitchFlag
    // comes out true for proportional faces.
    PitchFlag = (TM.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0;
    return true;
  }

  void GetDefaultGlyph(const TFontParams& Font, char16_t& DefaultChar, uint16_t& DefaultGlyph) override {
    ScreenDC DC;
    SelectedFont Selected(DC.Get(), CreateFontFromParams(Font));
    TEXTMETRICW TM{};
    GetTextMetricsW(DC.Get(), &TM);
    DefaultChar = char16_t(TM.tmDefaultChar);
    DefaultGlyph = 0;
    WCHAR Glyph[1] = {};
    GCP_RESULTSW R{};
    R.lStructSize = sizeof(R);
    R.lpGlyphs = Glyph;
    R.nGlyphs = 1;
    const wchar_t Char = wchar_t(DefaultChar);
    // A zero result means the placement failed, and glyph 0 stands.
    if (CharacterPlacementProc(DC.Get(), &Char, 1, 0, &R, GCP_GLYPHSHAPE) != 0) DefaultGlyph = Glyph[0];
  }

  void GetFontMetrics(TFontMetrics& Metrics, const TFontParams& Font) override { app::GetFontMetrics(Metrics, Font); }

  bool GetVisualOrder(const TFontParams& Font, const std::u16string& Text, int32_t Pos, int32_t Count,
                      std::vector<int32_t>& Order) override {
    Order.clear();
    const ClipSpan Span = Clip1(Length(Text), Pos, Count);
    if (Span.Count <= 0) return false;
    ScreenDC DC;
    SelectedFont Selected(DC.Get(), CreateFontFromParams(Font));
    std::vector<UINT> O(size_t(Span.Count), 0);
    GCP_RESULTSW R{};
    R.lStructSize = sizeof(R);
    R.lpOrder = O.data();
    R.nGlyphs = UINT(Span.Count);
    // Span.Pos is a 0-based offset into the text; O receives one visual position for each
    // character of the span.
    if (CharacterPlacementProc(DC.Get(), AsWide(Text) + Span.Pos, Span.Count, 0, &R, GCP_REORDER) == 0) return false;
    Order.assign(O.begin(), O.end());
    return true;
  }

  int32_t PlaceGlyphs(const TFontParams& Font, const std::u16string& Text, int32_t Pos, int32_t Count,
                      std::vector<int32_t>& Order, std::vector<uint16_t>& Glyphs) override {
    Order.clear();
    Glyphs.clear();
    const ClipSpan Span = Clip1(Length(Text), Pos, Count);
    if (Span.Count <= 0) return -1;
    ScreenDC DC;
    SelectedFont Selected(DC.Get(), CreateFontFromParams(Font));
    // Shaping may yield more glyphs than characters, hence the spare room: 10 characters get 31
    // slots.
    const int32_t Room = Span.Count * 3 / 2 + 16;
    std::vector<UINT> O(size_t(Span.Count), 0);
    std::vector<WCHAR> G(size_t(Room), 0);
    GCP_RESULTSW R{};
    R.lStructSize = sizeof(R);
    R.lpOrder = O.data();
    R.lpGlyphs = G.data();
    R.nGlyphs = UINT(Room);
    const DWORD Flags = GCP_DIACRITIC | GCP_GLYPHSHAPE | GCP_REORDER | GCP_ERROR;
    if (CharacterPlacementProc(DC.Get(), AsWide(Text) + Span.Pos, Span.Count, 0, &R, Flags) == 0) return -1;
    Order.assign(O.begin(), O.end());
    // The whole buffer is copied, zero-filled tail included; the return value, not the size of
    // Glyphs, tells how many entries GDI reported.
    Glyphs.assign(G.begin(), G.end());
    return int32_t(std::min<UINT>(R.nGlyphs, UINT(Room)));
  }

  bool CoverageLoader(const TFontParams& Font, TFontUnicodeChars* Chars) override {
    return DirectWriteAvailable() ? LoadCoverageDW(Font, Chars) : LoadCoverageGDI(Font, Chars);
  }

  // Makes the same test as CoverageLoader, so the answer matches the reader in use.
  bool CoverageSharedByStyles() override { return DirectWriteAvailable(); }
};

}  // namespace

RefPtr<TFontReplacer> MakeGdiFontReplacer(const std::vector<std::u16string>& Faces) {
  // Looks up GetFontUnicodeRanges first; until then LoadCoverageGDI returns false.
  Initialize_winGdiTextFuncs();
  RefPtr<TFontReplacer> R = New<TFontReplacer>(New<TGdiFontSystem>());
  R->AddFallbacks(Faces);
  return R;
}

RefPtr<TFontReplacer> MakeSystemFontReplacer() {
  TSysLocaleInfo Locale;
  InitSysLocaleInfo(Locale);
  return MakeGdiFontReplacer(FallbackFaceList(GetWindowsVersionClass(), Locale.PriLangID));
}

}  // namespace app
