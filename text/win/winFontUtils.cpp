/*
 * Turns font records into GDI fonts and uses them to measure and draw text. MakeLogFont converts
 * point sizes to pixel heights, and the functions that take a font record select the resulting
 * font into a screen DC for one call, then hand over to a variant that works on a DC. RenderText
 * builds on the same path: it measures the run, derives a box from it, draws into a DIB of that
 * size and returns the image with its offset. Text positions passed in are 1-based.
 */
#include "text/win/winFontUtils.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/kxExceptions.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvImage.h"

namespace app {

void GetScreenDpi(int32_t& DpiX, int32_t& DpiY) {
  ScreenDC DC;
  DpiX = GetDeviceCaps(DC.Get(), LOGPIXELSX);
  DpiY = GetDeviceCaps(DC.Get(), LOGPIXELSY);
}

bool MakeLogFont(LOGFONTW& LogFont, int32_t Dpi, const std::u16string& Name, float Size, uint8_t Style) {
  std::memset(&LogFont, 0, sizeof(LogFont));
  // A negative lfHeight asks for the character height without internal leading, which is what a
  // point size means: 12 points at 96 dpi give -16. A positive value would be matched against the
  // whole cell and come out smaller.
  LogFont.lfHeight = -Round32(double(Dpi) * double(Size) / 72.0);
  LogFont.lfWeight = (Style & fs_Bold) ? 700 : 0;
  LogFont.lfItalic = (Style & fs_Italic) ? 1 : 0;
  LogFont.lfUnderline = (Style & fs_Underline) ? 1 : 0;
  LogFont.lfStrikeOut = (Style & fs_StrikeOut) ? 1 : 0;
  LogFont.lfCharSet = DEFAULT_CHARSET;
  LogFont.lfQuality = PROOF_QUALITY;
  // The record holds 32 characters with the terminator, so 31 is the longest name that fits. The
  // terminator comes from the memset above, as the copy moves only the name itself.
  constexpr size_t FaceCapacity = sizeof(LogFont.lfFaceName) / sizeof(LogFont.lfFaceName[0]);
  const bool Fits = Name.size() < FaceCapacity;
  const std::u16string Face = Fits ? Name : u"Arial";
  std::memcpy(LogFont.lfFaceName, Face.data(), Face.size() * sizeof(char16_t));
  return Fits;
}

HFONT MakeFont(const std::u16string& Name, int32_t Dpi, float Size, uint8_t Style) {
  LOGFONTW L;
  APP_ASSERT(MakeLogFont(L, Dpi, Name, Size, Style), u"Invalid font params: " + Name);
  return CreateFontIndirectW(&L);
}

HFONT CreateFontFromParams(const TFontParams& FontParams) {
  int32_t DpiX = 0, DpiY = 0;
  GetScreenDpi(DpiX, DpiY);
  return MakeFont(FontParams.Name, DpiY, FontParams.Size, FontParams.Style);
}

ABC GetCharABC(HDC DC, char16_t Char) {
  ABC R{};
  if (!GetCharABCWidthsW(DC, Char, Char, &R)) R = ABC{};
  return R;
}

void GetDCFontMetrics(TFontMetrics& Metrics, HDC DC) {
  TEXTMETRICW TM{};
  GetTextMetricsW(DC, &TM);
  // TM stays zeroed when the call fails; a height of 0 is what TWinTextElement::GetMetrics takes
  // as not yet measured.
  Metrics = {TM.tmAscent, TM.tmDescent, TM.tmHeight};
}

void GetFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams) {
  ScreenDC DC;
  SelectedFont Font(DC.Get(), CreateFontFromParams(FontParams));
  GetDCFontMetrics(Metrics, DC.Get());
}

int32_t GetTextExtentEx(HDC DC, const std::u16string& Text, int32_t Start, int32_t Count, int32_t& LeftOverhang,
                        int32_t& RightOverhang) {
  LeftOverhang = 0;
  RightOverhang = 0;
  if (Start < 1) return 0;
  // Start is 1-based, so the characters left are length - Start + 1: with 10 characters, Start 8
  // and Count 5, three remain. The last of them then sits at index 8 + 3 - 2 = 9.
  Count = std::min(Count, Length(Text) - Start + 1);
  if (Count <= 0) return 0;
  const ABC First = GetCharABC(DC, Text[size_t(Start - 1)]);
  const ABC Last = GetCharABC(DC, Text[size_t(Start + Count - 2)]);
  SIZE S{};
  GetTextExtentPoint32W(DC, AsWide(Text) + (Start - 1), Count, &S);
  int32_t W = S.cx;
  // A negative A width means the first glyph begins left of the pen. With A = -2 and an extent of
  // 50 the width becomes 52 and LeftOverhang -2; a negative C does the same on the right.
  if (First.abcA < 0) {
    W -= First.abcA;
    LeftOverhang = First.abcA;
  }
  if (Last.abcC < 0) {
    W -= Last.abcC;
    RightOverhang = Last.abcC;
  }
  return W;
}

void MeasureTextRun(TRunMeasure& Measure, HDC DC, const std::u16string& Text, int32_t Start, int32_t Count) {
  Measure = TRunMeasure();
  Measure.Width = GetTextExtentEx(DC, Text, Start, Count, Measure.LeftOverhang, Measure.RightOverhang);
  Measure.InnerWidth = Measure.Width - Measure.LeftOverhang - Measure.RightOverhang;
  TFontMetrics M;
  GetDCFontMetrics(M, DC);
  Measure.Ascent = M.Ascent;
  Measure.Descent = M.Descent;
  Measure.Height = M.Height;
}

void MeasureTextRunParams(TRunMeasure& Measure, const TFontParams& FontParams, const std::u16string& Text,
                          int32_t Start, int32_t Count) {
  ScreenDC DC;
  SelectedFont Font(DC.Get(), CreateFontFromParams(FontParams));
  MeasureTextRun(Measure, DC.Get(), Text, Start, Count);
}

void GetDCUnderlineMetrics(HDC DC, int32_t& Position, int32_t& Size) {
  Position = 0;
  Size = 0;
  // The first call only asks for the size; a font without outline metrics gives 0, which leaves
  // both results at 0.
  const UINT Bytes = GetOutlineTextMetricsW(DC, 0, nullptr);
  if (Bytes < sizeof(OUTLINETEXTMETRICW)) return;
  // The record is followed by the font's names: the buffer is sized by the call, aligned for it.
  std::vector<uint64_t> Buffer((Bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  auto* OTM = reinterpret_cast<OUTLINETEXTMETRICW*>(Buffer.data());
  if (GetOutlineTextMetricsW(DC, Bytes, OTM) == 0) return;
  Position = OTM->otmsUnderscorePosition;
  Size = int32_t(OTM->otmsUnderscoreSize);
}

void ApplyFontColors(HDC DC, const TFontParams& FontParams) {
  SetTextColor(DC, FColorToColorRef(FontParams.Color));
  if (FontParams.Transparent) {
    SetBkMode(DC, TRANSPARENT);
  } else {
    SetBkMode(DC, OPAQUE);
    SetBkColor(DC, FColorToColorRef(FontParams.BkColor));
  }
}

// ---------------------------------------------------------------------------------------------
// TWinFontUtils

void TWinFontUtils::GetDefaultFont(TFontParams& FontParams) {
  NONCLIENTMETRICSW NCM{};
  NCM.cbSize = sizeof(NCM);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, NCM.cbSize, &NCM, 0)) {
    const LOGFONTW& L = NCM.lfMessageFont;
    int32_t DpiX = 0, DpiY = 0;
    GetScreenDpi(DpiX, DpiY);
    uint8_t Style = 0;
    if (L.lfWeight >= 700) Style |= fs_Bold;
    if (L.lfItalic) Style |= fs_Italic;
    if (L.lfUnderline) Style |= fs_Underline;
    if (L.lfStrikeOut) Style |= fs_StrikeOut;
    FontParams.Name = FromWide(L.lfFaceName);
    // The inverse of the conversion in MakeLogFont: an lfHeight of -12 at 96 dpi gives 9 points.
    FontParams.Size = DpiY > 0 ? float(-L.lfHeight) * 72.0f / float(DpiY) : 0.0f;
    FontParams.Style = Style;
  } else {
    FontParams.Name = u"MS Sans Serif";
    FontParams.Size = 8.25f;
    FontParams.Style = 0;
  }
  FontParams.Color = ColorRefToFColor(GetSysColor(COLOR_BTNTEXT));
  FontParams.BkColor = ColorRefToFColor(GetSysColor(COLOR_BTNFACE));
  FontParams.Transparent = true;
}

void TWinFontUtils::GetFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams) {
  app::GetFontMetrics(Metrics, FontParams);
}

void TWinFontUtils::GetUnderlineMetrics(const TFontParams& FontParams, int32_t& Position, int32_t& Size) {
  ScreenDC DC;
  SelectedFont Font(DC.Get(), CreateFontFromParams(FontParams));
  GetDCUnderlineMetrics(DC.Get(), Position, Size);
}

int32_t TWinFontUtils::MeasureText(const TFontParams& FontParams, const std::u16string& Text, int32_t Start,
                                   int32_t Count, int32_t& LeftOverhang, int32_t& RightOverhang) {
  ScreenDC DC;
  SelectedFont Font(DC.Get(), CreateFontFromParams(FontParams));
  return GetTextExtentEx(DC.Get(), Text, Start, Count, LeftOverhang, RightOverhang);
}

namespace {

// The rendering of a transparent font is made in 32 bits, whose fourth byte GDI leaves
// undefined; every pixel gets its alpha afterwards.
void FillBitmap(TDibBitmap* Bitmap, const TFColor& Color) {
  const uint32_t Opaque = FColorToColorA(Color, 255);
  for (int32_t Y = 0; Y < Bitmap->Height; ++Y) {
    if (Bitmap->PixelFormat->BytesPerPixel == 4)
      std::fill_n(Bitmap->Row32(Y), Bitmap->Width, Opaque);
    else
      std::fill_n(Bitmap->Row24(Y), Bitmap->Width, Color);
  }
}

// The advance of each of Count characters from Pos (0-based) by the DC's extents; empty when GDI
// cannot tell them.
std::vector<INT> CharacterAdvances(HDC DC, const std::u16string& Text, int32_t Pos, int32_t Count) {
  std::vector<INT> Ends(static_cast<size_t>(Count));
  SIZE Size{};
  int Fit = 0;
  if (!GetTextExtentExPointW(DC, AsWide(Text) + Pos, Count, 0, &Fit, Ends.data(), &Size)) return {};
  std::vector<INT> Advances(Ends.size());
  // The extents are running totals, so an advance is the difference from the one before: 7, 12, 20
  // become 7, 5, 8.
  for (size_t I = 0; I < Ends.size(); ++I) Advances[I] = Ends[I] - (I > 0 ? Ends[I - 1] : 0);
  return Advances;
}

// The pixels of a DIB-backed bitmap in plain memory, so that its GDI bitmap can go.
RefPtr<TBitmap> CopyToMemory(TDibBitmap* Bitmap) {
  RefPtr<TDirectBitmap> Copy = New<TDirectBitmap>(Bitmap->Width, Bitmap->Height, Bitmap->PixelFormat);
  Copy->CopyFrom(Bitmap);
  return Copy;
}

}  // namespace

RefPtr<TImage> TWinFontUtils::RenderText(const TFontParams& FontParams, const std::u16string& Text, int32_t Start,
                                         int32_t Count, TPoint& Offset) {
  Offset = {0, 0};
  const ClipSpan Span = Clip1(Length(Text), Start, Count);
  if (Span.Count <= 0) return nullptr;
  // Span.Pos is 0-based, while the measuring functions count from 1.
  const int32_t First = Span.Pos + 1;
  TRunMeasure M;
  MeasureTextRunParams(M, FontParams, Text, First, Span.Count);
  int32_t UnderlinePosition = 0, UnderlineSize = 0;
  if ((FontParams.Style & fs_Underline) != 0) GetUnderlineMetrics(FontParams, UnderlinePosition, UnderlineSize);
  const TRect Box = RunTextBox(M, FontParams, UnderlinePosition, UnderlineSize);
  const int32_t W = Box.Right - Box.Left;
  const int32_t H = Box.Bottom - Box.Top;
  // A font GDI could not measure leaves nothing to draw.
  if (W <= 0 || H <= 0) return nullptr;

  // Only the 32-bit format has a byte for alpha, which a transparent font needs.
  RefPtr<TDibBitmap> Dib = CreateCountDib(W, H, FontParams.Transparent ? 32 : 24);
  HDC DC = static_cast<HDC>(Dib->DIB->DC);
  if (DC == nullptr) return nullptr;
  // The text is drawn below with a transparent background even for an opaque font, so the
  // background comes entirely from this fill.
  FillBitmap(Dib.Get(), FontParams.BkColor);
  {
    // The block ends the font's life before the bitmap may be released, since the font has to be
    // deselected from the bitmap's own DC.
    SelectedFont Font(DC, CreateFontFromParams(FontParams));
    SetTextColor(DC, FColorToColorRef(FontParams.Color));
    SetBkMode(DC, TRANSPARENT);
    const RECT Clip{0, 0, W, H};
    // The characters where the measure put them: GDI's own spacing can differ from its extents
    // (Wine's runs a few pixels wider over a line), and the picture must fit what was measured.
    const std::vector<INT> Advances = CharacterAdvances(DC, Text, Span.Pos, Span.Count);
    // The pen is shifted by the box's corner so that ink left of the origin lands inside the
    // bitmap: a Box.Left of -2 starts the text at x = 2.
    ExtTextOutW(DC, -Box.Left, -Box.Top, ETO_CLIPPED, &Clip, AsWide(Text) + Span.Pos, UINT(Span.Count),
                Advances.empty() ? nullptr : Advances.data());
    // GDI may batch drawing calls; the flush completes them before the pixels are read directly
    // below.
    GdiFlush();
  }
  if (FontParams.Transparent) RemoveTextBackground(Dib.Get(), FontParams.BkColor, FontParams.Color);

  RefPtr<TBitmap> Result = Dib;
  if (TCountDib::Alive.load() > MaxLivingTextDibs) {
    // Result drops its hold on the DIB first; the Reset then gives up the other local one, so the
    // DIB need not outlive this call.
    Result = CopyToMemory(Dib.Get());
    Dib.Reset();
  }
  // Tells the caller where the picture's corner lies relative to the text origin.
  Offset = {Box.Left, Box.Top};
  return ImageFromBitmap(Result, u"");
}

namespace {
constinit bool FontUtilsInitialized = false;
}

void Initialize_winFontUtils() {
  // Runs on every call and ahead of SetFontUtils, which hands the service over; the flag lets the
  // rest run once until the finaliser clears it.
  Initialize_kvTextServices();
  if (FontUtilsInitialized) return;
  FontUtilsInitialized = true;
  SetFontUtils(New<TWinFontUtils>());
  RegisterModuleFinalizer(&Finalize_winFontUtils);
}

// The service itself goes with the finalisation of kvTextServices, which runs after this one.
void Finalize_winFontUtils() { FontUtilsInitialized = false; }

}  // namespace app
