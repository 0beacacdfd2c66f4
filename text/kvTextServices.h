// The process's font service: the default font, font and underline metrics, text widths and
// the rendering of a plain text into an image. A platform installs one instance at start-up;
// until then there is none, and callers fall back to zero metrics and no text.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "imaging/kvFColor.h"
#include "imaging/kvImage.h"

namespace app {

class TFontUtils : public TRefObject {
  using inherited = TRefObject;

public:
  // "Arial", 9 points, no style, black on white, transparent.
  virtual void GetDefaultFont(TFontParams& FontParams);
  virtual void GetFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams) = 0;
  virtual void GetUnderlineMetrics(const TFontParams& FontParams, int32_t& Position, int32_t& Size) = 0;
  // MeasureText's width of Count characters of Text from the 1-based Start (overhangs
  // included); the overhangs it hands out are not used.
  virtual int32_t TextWidth(const TFontParams& FontParams, const std::u16string& Text, int32_t Start, int32_t Count);
  // Full width of the range including both overhangs, which are handed out as the (negative)
  // distances the ink reaches before the pen and past the advance; 0 where it does not.
  virtual int32_t MeasureText(const TFontParams& FontParams, const std::u16string& Text, int32_t Start, int32_t Count,
                              int32_t& LeftOverhang, int32_t& RightOverhang) = 0;
  // A new image of the range, and where its top-left lies from the pen position; null for an
  // empty range.
  virtual RefPtr<TImage> RenderText(const TFontParams& FontParams, const std::u16string& Text, int32_t Start,
                                    int32_t Count, TPoint& Offset) = 0;
};

// The installed font service, owned by this module; null when none is installed.
extern constinit TFontUtils* FontUtils;

// Installs Service (null removes the current one); the previous service is released.
void SetFontUtils(RefPtr<TFontUtils> Service);

// Registers the release of the installed service at finalisation.
void Initialize_kvTextServices();
void Finalize_kvTextServices();

}  // namespace app
