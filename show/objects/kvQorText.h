// The text object: it never lays its text out itself. It describes the text (lines after macro
// expansion, font, style, alignment, spacing, colour, scale, sub-pixel offset) in a "Text: "
// resource name, and the slide host renders that name into a picture: at once the first time,
// later through the host's background image tasks. The picture is drawn as an image, tinted
// with the colour of the mouse state, or glyph by glyph when the text is animated per glyph.
// The first text of a button is the button's caption.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/kvStrings.h"
#include "imaging/kvFColor.h"
#include "show/objects/kvQorImage.h"
#include "textobjects/kvTextImage.h"
#include "textobjects/kvTextParamsCodec.h"

namespace app {

class TTextTransformer;
class TMTParser;
class TMacroValueProvider;
struct TMacroImage;

// Pixels per side that a text picture may have (and in all, MaxTextPicturePixels of the text
// store); a larger appearance is rendered at a halved scale until it fits.
inline constexpr double MaxTextPictureSide = 30000;

// The scale a text is rendered at: Scale halved while the picture of a text of size (at scale 1)
// would exceed the limits above, or have a side wider than a device texture (MaxLevelSide): a
// text is drawn from its whole picture, and what a device cannot take at once would only be
// drawn from a coarser level of it.
double LimitTextRenderScale(double Scale, const TFloatPoint& TextSize);

// The most characters (UTF-16 units, line breaks included) a text object shows: more than a
// whole screen holds at the smallest legible size (about 50,000), few enough that laying the
// text out, rendering it and its shadow stays within half a second and 100 MB. A longer text is
// cut there and ends with an ellipsis. Set once at start-up; tests lower it.
inline constexpr int32_t DefaultMaxShownTextLength = 100000;
extern int32_t MaxShownTextLength;
// The text of a "Text" value as the object shows it: decoded from its one-line form and cut to
// MaxShownTextLength characters with an ellipsis (never between the halves of a surrogate
// pair); only as much of the value as can reach the cut is decoded.
std::u16string ShownTextOf(const TByteString& Value);

// The most glyphs a text moves one by one. Each moving glyph is a picture of its own, with its
// own texture and its own shadow: a text of tens of thousands of glyphs would cost gigabytes and
// minutes to prepare. A text with more (counted as the characters of its lines that are not
// white space) is drawn as one picture, which its limits above keep within bounds; the log says
// so once. Set once at start-up; tests lower it.
inline constexpr int32_t DefaultMaxMovingGlyphs = 2000;
extern int32_t MaxMovingGlyphs;
// Whether a text of Lines has few enough glyphs to move them one by one.
bool FewEnoughToMove(TStringList* Lines);

// Renders a text picture (a "Text: " name), which leaves the pictures of its glyphs in its store
// when the text moves its glyphs one by one: the picture is rendered at the size it is shown at.
void RenderTextGlyphs(TImage* Picture);

class TQorText : public TQorImage {
  using inherited = TQorImage;

public:
  RefPtr<TTextTransformer> TextTransformer;
  TVectorTextInfo VectorText;
  TTextParams TextParams;
  RefPtr<TStringList> Lines;
  RefPtr<TStringList> ExpandedLines;
  RefPtr<TMTParser> MacroParser;
  RefPtr<TMacroValueProvider> MacroValues;  // the metadata of the main image, read on demand
  bool TextChanged = false;
  bool IsComment = false;
  double LastShowTime = 0;
  TFColor TextColor{255, 255, 255}, TextColorHover{255, 255, 255}, TextColorClick{255, 255, 255};
  TFColor DrawTextColor{255, 255, 255}, DrawHoverColor{255, 255, 255}, DrawClickColor{255, 255, 255};
  std::u16string FontName = u"Arial";
  uint8_t FontStyle = 0;
  uint8_t TextAlign = 1;
  int32_t LineSpacing = 0;
  uint8_t TextState = 0;  // 0 normal, 1 hover, 2 pressed
  bool Rasterize = false;
  TFloatPoint TextSize;
  TFloatRect TextBounds;
  TFloatPoint SubPixelOffset;
  TFloatPoint GlyphOrigin;
  float RenderScale = 0;
  float LineHeight = 0;
  TByteString StoredText;
  TFloatPoint DrawOffset;
  bool Animating = false;
  std::u16string RasterizedGUID;

  TQorText(TQorObject* AParent, TQorObjectProps* AProps);

  void UpdateLayout(bool Recursive) override;
  bool LocatePoint(const TFloatPoint& ScreenPoint, float& X, float& Y) override;
  void DrawContent(T3DDrawer* Drawer) override;
  TBitmap* GetProfileLut() override { return nullptr; }
  void ReadParams(TQorObjectProps* AProps, bool Reload) override;
  void Load(TQorObjectProps* AProps, bool Reload) override;
  void SetTime(double Time, bool Jump, bool Recursive) override;
  void ResetContent() override;
  void PrepareDraw(T3DDrawer* Drawer) override;
  void CommitDrawnState(bool Recursive) override;
  void LoadImage() override;
  float GetDrawOpacity() override;
  void GetDrawParams(TImageDrawParams& Params, T3DDrawer* Drawer) override;
  void ScreenSizeChanged() override { MarkTextChanged(); }
  bool NeedsRedraw() override;
  bool GeneratedPicture() override { return true; }
  bool CombinedShadow() override { return TextTransformer != nullptr; }
  float ShadowSizeFactor() override;

  void SetFontName(const std::u16string& V);
  void SetFontStyle(uint8_t V);
  void SetTextAlign(uint8_t V);
  void SetLineSpacing(int32_t V);
  void SetRasterize(bool V);
  void SetTextState(uint8_t V);
  void SetIsComment(bool V);
  void SetTextColor(const TFColor& V);
  void SetHoverColor(const TFColor& V);
  void SetClickColor(const TFColor& V);
  bool IsButtonCaption();
  // Three equal state colours are rendered into the picture; different ones tint a white one.
  bool AllColorsEqual() const;
  TFColor StateDrawColor() const;

  void FillTextParams();
  // The size of the text at scale 1.
  TFloatPoint MeasureText();
  // Whether the text moves its glyphs one by one: it asks to and has few enough (FewEnoughToMove).
  bool MovesItsGlyphs();
  std::u16string TextResourceName();
  void RequestTextImage();
  void InstallTextImage(TImage* Picture, const std::u16string& Name);
  TFloatPoint GetRenderOffset();
  void TextLayout();
  void MarkTextChanged();
  // The glyph animation's fraction at the slide's last time (negative before it starts).
  double GlyphFraction();

protected:
  void Dispose() override;

private:
  // The encoded lines, resource names and measurement of the text, kept until the expanded
  // lines or the parameters that make a name change: a long text is encoded and measured once,
  // not at every request of its picture.
  struct TNamedParams {
    TTextParams Params;
    bool Transform = false;
    std::u16string Name;
    int64_t Serial = -1;
    bool Valid = false;
  };
  RefPtr<TStringList> FMarkedLines;  // EncodeTextMarkup of ExpandedLines; nil when stale
  TNamedParams FNames[2];            // the names of the measuring and of the rendering parameters
  int32_t FLastName = 0;             // the entry made or used last
  int64_t FNameSerial = 0;           // counts names made; FMeasuredSerial names the measured one
  int64_t FMeasuredSerial = -1;
  TFloatPoint FMeasured;
  std::optional<bool> FGlyphsFit;  // ExpandedLines has at most MaxMovingGlyphs glyphs; unset: not counted
  bool FGlyphLimitLogged = false;   // the log said that the text has too many glyphs to move
  void ForgetEncodedText();
  void TextTaskDone(const std::u16string& Name, TImage* Main, TImage* Second);
  void TakePendingText();
  void ApplyCaptionSetup();
  bool TextImageCurrent() const;
  void ChangeColor(TFColor& Field, const TFColor& V);
  bool FindMacroImage(int32_t Number, TMacroImage& Out);
  void DrawGlyphs(T3DDrawer* Drawer, const TImageDrawParams& Params);
  RefPtr<TImage> PendingText;
  std::u16string PendingTextName;
};

}  // namespace app
