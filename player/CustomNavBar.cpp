#include "player/CustomNavBar.h"

namespace app {

constinit TNavBarCreator CreateNavBarHook = nullptr;

RefPtr<TCustomNavBar> CreateNavBar(const std::u16string& Kind) {
  return CreateNavBarHook ? CreateNavBarHook(Kind) : nullptr;
}

void TCustomNavBar::SetButtons(std::span<const int32_t> Indices) { Buttons.assign(Indices.begin(), Indices.end()); }

void TCustomNavBar::Dispose() {
  Names.Reset();
  Bitmap.Reset();
  ExitBitmap.Reset();
  Layout.Reset();
  inherited::Dispose();
}

}  // namespace app
