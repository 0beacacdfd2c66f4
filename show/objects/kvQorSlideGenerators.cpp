#include "show/objects/kvQorSlideGenerators.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "foundation/kxLoadCallBack.h"
#include "show/kvQorImageCache.h"
#include "show/objects/kvQorSlideHost.h"
#include "show/objects/kvQorText.h"
#include "textobjects/kvTextImage.h"
#include "transitions/generators/ButtonGenerator2.h"
#include "transitions/generators/kvBtnWizzard.h"

namespace app {

TSlideHostGenerators::TSlideHostGenerators(TQorSlideHost* AHost) {
  APP_ASSERT(AHost != nullptr);
  Host = AHost;
  TQorSlideHost::InstallGenerator(Host->ShadowGenerator, BindMethod<&TSlideHostGenerators::MakeShadow>(this));
  TQorSlideHost::InstallGenerator(Host->MaskGenerator, BindMethod<&TSlideHostGenerators::MakeMask>(this));
  TQorSlideHost::InstallGenerator(Host->ButtonGenerator, BindMethod<&TSlideHostGenerators::MakeButtonFace>(this));
  TQorSlideHost::InstallGenerator(Host->CustomButtonGenerator,
                                  BindMethod<&TSlideHostGenerators::MakeCustomFace>(this));
}

void TSlideHostGenerators::Uninstall() {
  if (!Host) return;
  for (TQorSlideHost::TGeneratorSlot* Slot :
       {&Host->ShadowGenerator, &Host->MaskGenerator, &Host->ButtonGenerator, &Host->CustomButtonGenerator})
    TQorSlideHost::UninstallGenerator(*Slot, this);
  Host = nullptr;
}

void TSlideHostGenerators::Dispose() {
  Uninstall();
  inherited::Dispose();
}

RefPtr<TImage> TSlideHostGenerators::Picture(const std::u16string& Name) {
  return Host && Host->FileAccessor ? RefPtr<TImage>(AccessorGetImage(Host->FileAccessor, Name)) : nullptr;
}

// Each shadow is made by a generator of its own: its producer's blur size and curve are set
// for one shadow, and shadows are made on several threads at once.
RefPtr<TShadowGenerator> TSlideHostGenerators::NewShadowGenerator() {
  return New<TShadowGenerator>(BindMethod<&TSlideHostGenerators::ShadowYield>(this));
}

RefPtr<TImage> TSlideHostGenerators::MakeShadow(TQorSlideHost*, const std::u16string& Rest) {
  TShadowParams P;
  P.ParseResourceName(std::u16string(ShadowNamePrefix) + Rest);
  if (P.PerGlyph) {
    // The glyphs of a text that moves them apart each cast their own shadow: the text's own
    // picture is empty, its shapes are the glyph pictures the rendering leaves in the store.
    RefPtr<TImage> Source = Picture(P.SourceName);
    if (auto* Text = Source ? dynamic_cast<TTextBitmapStore*>(Source->Store.Get()) : nullptr) {
      RenderTextGlyphs(Source.Get());
      std::vector<TImage*> Glyphs;
      for (int32_t I = 0; I < TxtBmpListCount(Text->GlyphItems); ++I) {
        TTxtBmpItem* G = TxtBmpListItem(Text->GlyphItems, I);
        Glyphs.push_back(G ? G->Image.Get() : nullptr);
      }
      // The glyphs are rendered at the scale of the text's ceiling level, and the text is shown
      // at level ImageIndex: a glyph's pixel takes the ratio of their scales on screen.
      TGlyphShadowBounds Bounds;
      Bounds.Scale = std::ldexp(1.0, Text->CeilingLevel()) / std::ldexp(1.0, P.ImageIndex);
      Bounds.MaxPixels = MaxTextInkPixels;
      return NewShadowGenerator()->MakeCombinedShadow(P, Glyphs, Bounds);
    }
  }
  return NewShadowGenerator()->MakeShadow(P, BindMethod<&TSlideHostGenerators::Picture>(this));
}

// Made at the size it is drawn: each level the slide asks for is generated then, at its size.
RefPtr<TImage> TSlideHostGenerators::MakeMask(TQorSlideHost*, const std::u16string& Rest) {
  return CreatePresetMaskImage(ParsePresetMaskName(std::u16string(PresetMaskPrefix) + Rest));
}

RefPtr<TImage> TSlideHostGenerators::MakeButtonFace(TQorSlideHost* Sender, const std::u16string& Rest) {
  TButtonResourceName N;
  ParseButtonResourceName(std::u16string(ButtonNamePrefix) + Rest, N);
  TButtonProducer* P = Sender->GetButtonProducer(N.ButtonName);
  if (!P) return nullptr;
  const bool Custom = N.ButtonName.starts_with(CustomButtonPrefix);
  return P->GetStateImage(N.State, Custom, N.Width, N.Hue, N.Saturation, N.Lightness);
}

RefPtr<TImage> TSlideHostGenerators::MakeCustomFace(TQorSlideHost*, const std::u16string& Rest) {
  uint8_t State = 0;
  std::u16string Style;
  ParseCustomButtonName(std::u16string(CustomButtonPrefix) + Rest, State, Style);
  RefPtr<TButtonGenerator> G = New<TButtonGenerator>();
  G->LoadStyle(Style);
  return G->MakeBitmap(State);
}

// A long render gives way to the program's loading policy, and stops when it says so.
void TSlideHostGenerators::ShadowYield(void*, bool& Abort) { Abort = !LoadCallBack(this); }

}  // namespace app
