// Text macros: the slide number, the slide count and data of a slide's main image inserted
// into the text of a text object. The expander knows the macro syntax and derives path parts,
// date and time; the values come from a callback of the text object.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvStrings.h"

namespace app {

// Name is a slide macro ("<%SlideIndex%>", "<%SlidesCount%>", asked with Number 1) or a
// main-image suffix (".Width%>") with the image number (-1 when the macro has none); Value
// starts empty.
using TMacroValueEvent = Method<void(const std::u16string& Name, int32_t Number, std::u16string& Value)>;

inline constexpr char16_t SlideIndexMacro[] = u"<%SlideIndex%>";
inline constexpr char16_t SlidesCountMacro[] = u"<%SlidesCount%>";

// The main-image suffixes by number.
enum TMainImageSuffix : uint8_t {
  mis_PathNameExt,
  mis_FileNameExt,
  mis_PathName,
  mis_FileName,
  mis_FolderPath,
  mis_FolderName,
  mis_Width,
  mis_Height,
  mis_ExifDate,
  mis_ExifTime,
  mis_ExifComment,
  mis_ExifDescription,
  mis_IPTCDocumentTitle,
  mis_IPTCSpecialInstructions,
  mis_IPTCAuthorByline,
  mis_IPTCAuthorTitle,
  mis_IPTCCity,
  mis_IPTCSublocation,
  mis_IPTCProvinceState,
  mis_IPTCCountry,
  mis_IPTCOTR,
  mis_IPTCHeadline,
  mis_IPTCCredits,
  mis_IPTCSource,
  mis_IPTCCopyright,
  mis_IPTCCaptionDescription,
  mis_IPTCCaptionWriter,
  mis_Count
};

// The suffix text of a number (".FolderName%>"); the number of a suffix text, -1 for none
// (compared without regard to case).
std::u16string MainImageSuffix(int32_t Number);
int32_t MainImageSuffixNumber(const std::u16string& Suffix);

class TMTParser : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TStringList> Suffixes;  // the main-image suffixes; the position is the suffix number
  TMacroValueEvent OnGetValue;   // must be set before Expand

  TMTParser();

  // Text with every macro replaced; an empty result becomes one blank. A value that holds
  // macro text is inserted as it is and not expanded again.
  void Expand(std::u16string& Result, const std::u16string& Text);

protected:
  void Dispose() override;

private:
  void ExpandSlideMacro(std::u16string& Result, const std::u16string& Macro);
  void ExpandMainImageMacros(std::u16string& Result);
};

}  // namespace app
