// The parameters of a text image and the resource names that carry them. A text object names
// the image it wants ("Text: " followed by the font, the layout numbers and the quoted text) and
// the name is also the key of the image cache; "VectTxt2: " names, kept with the show, name the
// stored outlines of a text. Show entries are found without regard to case, so the text inside
// a name is marked up: runs of characters that change under lower-casing are put in "<" ">",
// and literal brackets are doubled. No state, no threads.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kvStrings.h"
#include "imaging/kvFColor.h"

namespace app {

struct TTextParams {
  std::u16string FontName = u"Arial";
  uint8_t FontStyle = 0;  // fs_Bold, fs_Italic, fs_Underline, fs_StrikeOut
  uint8_t TextAlign = 1;  // 0 left, 1 centre, 2 right
  int32_t LineSpacing = 0;
  uint32_t TextColor = 0xFFFFFFFFu;  // A8R8G8B8; not part of the name, not used for the image
  double Scale = 1.0;
  double HeightRatio = 1.0;
  float OffsetX = 0;
  float OffsetY = 0;
};

// Every producer of a record starts from a copy of this one.
extern const TTextParams DefaultTextParams;

inline constexpr char16_t TextResPrefix[] = u"Text: ";
inline constexpr char16_t VectorTextResPrefix[] = u"VectTxt2: ";

// The "Text: " name of the (already marked-up) lines.
void EncodeTextResName(std::u16string& Name, TStringList* Lines, const TTextParams& Params, bool PerGlyph);
// Reads a name whose markup is already decoded. Fields the name does not reach keep what Params
// and PerGlyph held; the lines of the text field are appended to Lines.
void DecodeTextResName(const std::u16string& Name, TStringList* Lines, TTextParams& Params, bool& PerGlyph);
// The "VectTxt2: " name of a "Text: " name (face, style and text field kept as they stand).
std::u16string TextResNameToVectorName(const std::u16string& Name);
// Face name and style into Font (its other fields stay), the lines appended to Lines.
void DecodeVectorTextName(const std::u16string& Name, TStringList* Lines, TFontParams& Font);

// A new list with every line marked up.
RefPtr<TStringList> EncodeTextMarkup(TStringList* Lines);
std::u16string EncodeLineMarkup(const std::u16string& Line);
std::u16string DecodeTextMarkup(const std::u16string& S);

// Drops one leading and then one trailing double quote (when at least two characters are
// there) and appends one line per line of the text; a line ends at CR LF, LF CR, CR or LF. An
// empty text gives no line, a text ending in a break a last empty line.
void TextToLines(const std::u16string& Text, IStrings* Lines);

// The lines joined by CR LF between two double quotes.
std::u16string QuoteLines(TStringList* Lines);
// "Bold,Italic,Underline,StrikeOut" as far as the bits are set, in that order.
std::u16string FontStyleToText(uint8_t Style);
// Each comma-separated item compared exactly with the four words; other items ignored.
uint8_t TextToFontStyle(const std::u16string& Text);
std::u16string BoolToResText(bool B);
// True only for exactly "1".
bool ResTextToBool(const std::u16string& Text);

}  // namespace app
