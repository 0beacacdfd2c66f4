/*
 * Looks up theme objects in the list kept by a style item, adding one on the first request, and
 * fills bitmaps with two simple shapes. A new theme has no styles, item or scale until Init has
 * run, which GetControlTheme sees to before listing it.
 */
#include "controls/kvThemedControlsTheme.h"

#include "controls/kvControlStyles.h"
#include "foundation/kvLists.h"
#include "imaging/kvBitmap.h"

namespace app {

void TFrameControlTheme::Init(TControlStyles* AStyles, TStyleItem* AItem) {
  Styles = AStyles;
  Item = AItem;
  Store = AItem ? AItem->Store : nullptr;
  Scale = AStyles ? float(AStyles->ScaleFactorX) : 1.0f;
}

// A scale of zero or less counts as 1, so a theme asked before Init returns the pixels unchanged.
int32_t TFrameControlTheme::Scaled(int32_t Pixels) const { return Round32(double(Pixels) * (Scale > 0 ? Scale : 1.0f)); }

void TFrameControlTheme::Dispose() {
  Styles.Reset();
  inherited::Dispose();
}

TFrameControlTheme* GetControlTheme(TControlStyles* Styles, const std::u16string& StyleName,
                                    const TControlThemeClass* Class) {
  if (!Styles || !Class) return nullptr;
  TStyleItem* Item = Styles->GetStyleItem(StyleName);
  if (!Item) return nullptr;
  const float Scale = float(Styles->ScaleFactorX);
  if (TCustomStyle* Found = FindCustomStyleIf(Item, Scale, Class->IsInstance))
    return static_cast<TFrameControlTheme*>(Found);
  RefPtr<TFrameControlTheme> Made = Class->Create();
  Made->Init(Styles, Item);
  if (!Item->Styles) Item->Styles = New<TList>();
  Item->Styles->Add(Made.Get());
  // Detach gives up the reference without releasing it, so the caller gets a plain pointer it must
  // not release.
  return Made.Detach();  // the item's list holds it
}

void DrawBevelFrame(TDirectBitmap* Bitmap, uint32_t OuterLight, uint32_t InnerLight, uint32_t OuterDark,
                    uint32_t InnerDark, uint32_t Fill) {
  const int32_t W = Bitmap->Width, H = Bitmap->Height;
  Bitmap->FillRect({0, 0, W, 1}, OuterLight);
  Bitmap->FillRect({0, 1, 1, H}, OuterLight);
  Bitmap->FillRect({1, 1, W - 1, 2}, InnerLight);
  Bitmap->FillRect({1, 2, 2, H - 1}, InnerLight);
  Bitmap->FillRect({0, H - 1, W, H}, OuterDark);
  Bitmap->FillRect({W - 1, 0, W, H}, OuterDark);
  Bitmap->FillRect({W - 2, 1, W - 1, H - 2}, InnerDark);
  Bitmap->FillRect({1, H - 2, W - 1, H - 1}, InnerDark);
  Bitmap->FillRect({2, 2, W - 2, H - 2}, Fill);
}

void DrawArrowShape(TDirectBitmap* Bitmap, int32_t X, int32_t Y, int32_t Height, uint32_t Color, bool PointsRight) {
  const int32_t N = Height / 2;
  // Rows are filled in pairs from both ends. With Height 7, N is 3: the pairs are 1, 2 and 3
  // pixels wide and the middle row, filled last, is 3 wide.
  for (int32_t J = 0; J < N; ++J) {
    const int32_t Left = PointsRight ? X : X + N - (J + 1);
    Bitmap->FillRect({Left, Y + J, Left + J + 1, Y + J + 1}, Color);
    Bitmap->FillRect({Left, Y + Height - 1 - J, Left + J + 1, Y + Height - J}, Color);
  }
  Bitmap->FillRect({X, Y + N, X + N, Y + N + 1}, Color);
}

}  // namespace app
