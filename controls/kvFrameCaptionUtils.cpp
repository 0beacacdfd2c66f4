/*
 * Gives a caption the look of a link by listening to its events and replacing its font. Mouse
 * events feed SetHot, and changes of state end in Update, which works out the font afresh from
 * NormalFont and the flags. Caption is cleared when the caption is disposed, after which Update
 * does nothing.
 */
#include "controls/kvFrameCaptionUtils.h"

#include "controls/kvFrameControlStyles.h"
#include "foundation/kvLists.h"

namespace app {

using kvDrawFrameUtils::TMouseData;

THyperlinkHelper::THyperlinkHelper(TFrameCaption* ACaption) : Caption(ACaption) {
  // A transparent caption reports no point as its own, so Hot could not become true.
  Caption->MouseTransparent = false;
  for (int32_t Code : {fc_Disposing, fc_MouseEvent, fc_MouseLeave, fc_EnabledChanged})
    Caption->GetEvents()->Subscribe(Code, this);
  NormalFont = Caption->Font;
  if (TControlStyles* S = Caption->GetControlStyles()) LinkColor = S->LinkFont.Color;
}

// One helper per caption: a second could record the first one's link font as NormalFont.
THyperlinkHelper* GetHyperlinkHelper(TFrameCaption* Caption) {
  if (THyperlinkHelper* H = Caption->FindTag<THyperlinkHelper>()) return H;
  RefPtr<THyperlinkHelper> H = New<THyperlinkHelper>(Caption);
  Caption->GetTags()->Add(H.Get());
  H->Update();
  return H.Detach();
}

void THyperlinkHelper::Dispose() {
  // The caption's tags hold the helper: it goes with them, and its subscriptions with it.
  Caption = nullptr;
  inherited::Dispose();
}

// Starting from NormalFont undoes earlier colouring and underlining. Disabled takes precedence
// over hot. Mask 0 makes the font the caption's own, so later font changes of the parent don't
// overwrite it.
void THyperlinkHelper::Update() {
  if (!Caption) return;
  TFontParams F = NormalFont;
  if (!Caption->IsEnabled()) {
    if (TControlStyles* S = Caption->GetControlStyles()) F.Color = ColorAToFColor(S->Shadow3D);
  } else if (Hot || AlwaysLinkColor) {
    F.Color = LinkColor;
    if (Hot) F.Style = fs_Underline;
  }
  Caption->SetFont(F, 0);
}

void THyperlinkHelper::SetHot(bool Value) {
  if (Value == Hot) return;
  Hot = Value;
  Update();
}

void THyperlinkHelper::SetLinkDisabled(bool Value) {
  LinkDisabled = Value;
  if (!Caption) return;
  if (Value) {
    if (TransparentWhenDisabled) Caption->MouseTransparent = true;
    Caption->RefreshHover();
  } else {
    // Undoes the transparency that switching the link off may have set.
    Caption->MouseTransparent = false;
    Update();
  }
}

void THyperlinkHelper::SetTransparentWhenDisabled(bool Value) {
  TransparentWhenDisabled = Value;
  if (Value && LinkDisabled) SetLinkDisabled(true);
}

// Fonts must be changed here, since the next Update overwrites one set on the caption directly.
void THyperlinkHelper::SetNormalFont(const TFontParams& Font) {
  NormalFont = Font;
  Update();
}

void THyperlinkHelper::SetAlwaysLinkColor(bool Value) {
  AlwaysLinkColor = Value;
  Update();
}

void THyperlinkHelper::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (!Caption || Sender != Caption) {
    inherited::HandleEvent(Sender, Code, Data);
    return;
  }
  switch (Code) {
    case fc_Disposing:
      Caption = nullptr;
      break;
    case fc_EnabledChanged:
      Update();
      break;
    case fc_MouseEvent:
      // Tests the text's boxes, so blank space inside the caption isn't hot.
      if (auto* M = dynamic_cast<TMouseData*>(Data); M && !LinkDisabled) SetHot(Caption->ContainsPoint(M->Pos.X, M->Pos.Y));
      break;
    case fc_MouseLeave:
      if (!LinkDisabled) SetHot(false);
      break;
    default:
      break;
  }
}

}  // namespace app
