// Colour roles, fonts and scale factors of the controls; see kvFrameControlStyles.h.
#include "controls/kvFrameControlStyles.h"

#include "controls/kvColorParamUtils.h"
#include "controls/kvControlStyles.h"

namespace app {

namespace {

// The top byte is masked off, so only the three colour bytes are converted.
TFColor ColorBytes(uint32_t C) {
  TFColor F;
  ColorToRGBBytes(F, C & 0x00FFFFFFu);
  return F;
}

}  // namespace

TColorStyles::TColorStyles(TStylesStore* AStore, float Scale) : Store(AStore) { ReadStyles(Scale); }

// Can run again at another scale, overwriting every role; Store must not be null.
void TColorStyles::ReadStyles(float Scale) {
  DefState = Store->GetStateOf(u"default", u"def", Scale);
  TextState = Store->GetStateOf(u"txt", u"def", Scale);
  SelState = Store->GetStateOf(u"txt", u"sel", Scale);
  InfoState = Store->GetStateOf(u"default", u"info", Scale);
  Font = DefState->Font;
  TextFont = TextState->Font;
  SelFont = SelState->Font;
  DefFone = DefState->Fone;
  TextFone = TextState->Fone;
  SelFone = SelState->Fone;
  DefColor = DefState->FrameColor;
  TextColor = TextState->FrameColor;
  SelColor = SelState->FrameColor;
  // These lookups pass DefColor along, so it must have been read by now.
  Light3D = Store->GetNamedColor(u"3DLight", DefColor);
  HiLight3D = Store->GetNamedColor(u"3DHiLight", DefColor);
  Shadow3D = Store->GetNamedColor(u"3DShadow", DefColor);
  DkShadow3D = Store->GetNamedColor(u"3DDkShadow", DefColor);
  InfoFone = InfoState->Fone;
  DlgColor = Store->GetStateOf(u"default", u"dlg", Scale)->Fone;
  if (Store->Dark) {
    DimColor = Store->GetShade(-0.2f);
    MutedSelColor = Store->GetShade(0.5f);
  } else {
    DimColor = Store->GetShade(0.2f);
    MutedSelColor = BlendColorA(SelFone, DefFone, 96);
  }
  // Both link fonts share this blend of selection fill and default text colour; only the dialog
  // one also changes its background.
  const TFColor Link = BlendFColor(ColorBytes(SelFone), ColorBytes(DefColor), 96);
  LinkFont = DefState->Font;
  LinkFont.Color = Link;
  DlgLinkFont = DefState->Font;
  DlgLinkFont.Color = Link;
  DlgLinkFont.BkColor = ColorBytes(DlgColor);
}

TStyleItem* TColorStyles::GetStyleItem(const std::u16string& Name) { return Store->GetStyleItem(Name); }

// Styles made without a store count as light.
bool TColorStyles::IsDark() const { return Store && Store->Dark; }

// The base constructor runs before the scale factors are set, so it reads at 0 and the body reads
// again. At 144 DPI the factor is 144 / 96 = 1.5; only the horizontal one is used for reading.
TControlStyles::TControlStyles(TStylesStore* AStore, float DpiX, float DpiY) : TColorStyles(AStore, 0) {
  ScaleFactorX = DpiX / 96.0;
  ScaleFactorY = DpiY / 96.0;
  ReadStyles(static_cast<float>(ScaleFactorX));
}

void TControlStyles::Dispose() { inherited::Dispose(); }

}  // namespace app
