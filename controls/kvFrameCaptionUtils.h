// THyperlinkHelper makes a caption behave as a link: the link colour (while hovered, or always),
// underlined while the pointer is over the text, the disabled colour while the caption is
// disabled, and optionally transparent to the mouse while the link is off.
#pragma once

#include <cstdint>

#include "controls/kvFrameCaption.h"
#include "foundation/SysObj.h"
#include "imaging/kvFColor.h"
#include "winapp/kvEvents.h"

namespace app {

class THyperlinkHelper : public TEventHandler {
  using inherited = TEventHandler;

public:
  TFrameCaption* Caption = nullptr;  // not counted; cleared when the caption goes
  bool AlwaysLinkColor = false;
  bool LinkDisabled = false;
  bool TransparentWhenDisabled = false;
  bool Hot = false;  // the pointer is over the text
  TFontParams NormalFont;
  TFColor LinkColor;

  explicit THyperlinkHelper(TFrameCaption* ACaption);

  void Update();
  void SetHot(bool Value);
  void SetLinkDisabled(bool Value);
  void SetTransparentWhenDisabled(bool Value);
  void SetNormalFont(const TFontParams& Font);
  void SetAlwaysLinkColor(bool Value);

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;

protected:
  void Dispose() override;
};

// The helper in the caption's tags, made there on first use.
THyperlinkHelper* GetHyperlinkHelper(TFrameCaption* Caption);

}  // namespace app
