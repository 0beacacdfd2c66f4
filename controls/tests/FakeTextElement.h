// A text element of fixed advance for tests and fuzz targets of the controls: every character
// 7 pixels wide, ascent 9, descent 3, line height 12.
#pragma once

#include <string>
#include <utility>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "text/kvTextElement.h"

namespace app::testing {

// A line of text measured as 7 pixels per character.
class TFakeTextElement : public TTextElement {
  using inherited = TTextElement;

public:
  std::u16string Text;
  TFakeTextElement(std::u16string AText, const TFontParams& F, uint32_t AFlags)
      : TTextElement(F, AFlags), Text(std::move(AText)) {
    Length = app::Length(Text);
  }
  void GetMetrics(TFontMetrics& M) override { M = {9, 3, 12}; }
  TCaretPos GetCaretPos(int32_t I) override { return {7 * (I > 0 ? I - 1 : 0), 7 * I}; }
  bool IsClusterContinuation(int32_t) override { return false; }
  int32_t GetUnderlineSize() override { return 1; }
  int32_t GetUnderlinePosition() override { return -1; }
  int32_t MeasureRange(int32_t, int32_t Count) override { return 7 * Count; }
  void GetTextExtent(TTextExtent& E) override { E = {0, 7 * Length, 0, 7 * Length}; }
  RefPtr<TTextElement> CopyRange(int32_t Start, int32_t Count) override {
    return New<TFakeTextElement>(SubStr1(Text, Start, Count), FontParams, Flags);
  }
};

}  // namespace app::testing
