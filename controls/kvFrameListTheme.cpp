/*
 * Chooses the colours of list rows from their state, paints their background and frame, and shares
 * a theme among the lists of one styles object. DrawItemBackground takes its colours from
 * GetItemColors and stops when that reports no background. GetListTheme looks for an existing
 * theme before it makes one through CreateListThemeHook, so Initialize_kvFrameListTheme has to run
 * before the first theme is needed.
 */
#include "controls/kvFrameListTheme.h"

#include "controls/kvControlStyles.h"
#include "controls/kvDrawFrames.h"
#include "foundation/kvLists.h"
#include "winapp/kvDrawSurface.h"

namespace app {

namespace {

RefPtr<TListTheme> CreatePlainListTheme(TControlStyles* Styles) { return New<TListTheme>(Styles); }

bool Highlighted(uint8_t State) { return (State & (is_Focused | is_Selected)) != 0; }

}  // namespace

constinit TCreateListThemeHook CreateListThemeHook = nullptr;

void Initialize_kvFrameListTheme() { CreateListThemeHook = &CreatePlainListTheme; }

// When this returns false FrameColor is left unset, so callers must test the result before they
// read it.
bool TListTheme::GetItemColors(bool Active, bool Enabled, uint8_t State, TFontParams& Font, TFColor& FrameColor) {
  if (!Enabled) {
    Font = Styles->TextFont;
    Font.Color = ColorAToFColor(Styles->Light3D);
    // A frame colour equal to the background means no frame: DrawItemBackground fills a disabled
    // row and then returns.
    FrameColor = Font.BkColor;
    return true;
  }
  if (!Highlighted(State)) {
    Font = Styles->TextFont;
    return false;
  }
  if (Active) {
    Font = Styles->SelFont;
  } else {
    Font = Styles->TextFont;
    Font.BkColor = AverageFColor(Font.BkColor, ColorAToFColor(Styles->Shadow3D));
  }
  // A row that is selected but not focused is drawn halfway towards the plain text background,
  // which sets it apart from the focused one.
  if (!(State & is_Focused)) Font.BkColor = AverageFColor(Font.BkColor, ColorAToFColor(Styles->TextFone));
  FrameColor = BlendFColor(Font.BkColor, Font.Color, 64);
  return true;
}

void TListTheme::DrawItemBackground(bool Active, bool Enabled, uint8_t State, uint8_t PrevState, uint8_t,
                                    TDrawSurfaceEx* Surface, const TRect& Rect) {
  TFontParams Font;
  TFColor FrameColor;
  if (!GetItemColors(Active, Enabled, State, Font, FrameColor)) return;
  Surface->FillRect(Rect, FColorToColorA(Font.BkColor, 255));
  if (FrameColor == Font.BkColor || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
  const uint32_t Line = FColorToColorA(FrameColor, 255);
  int32_t SidesTop = Rect.Top;
  if (!Highlighted(PrevState)) {
    Surface->FillRect({Rect.Left, Rect.Top, Rect.Right, Rect.Top + 1}, Line);
    // The top line already covers the corner pixels, so the sides start one pixel lower; without a
    // top line they start at Rect.Top and join the row above.
    SidesTop = Rect.Top + 1;
  }
  Surface->FillRect({Rect.Left, SidesTop, Rect.Left + 1, Rect.Bottom - 1}, Line);
  Surface->FillRect({Rect.Right - 1, SidesTop, Rect.Right, Rect.Bottom - 1}, Line);
  Surface->FillRect({Rect.Left, Rect.Bottom - 1, Rect.Right, Rect.Bottom}, Line);
}

int32_t TListTheme::DefaultItemHeight(TDrawFrame* Frame) {
  TFontMetrics M;
  if (Frame) Frame->GetFontMetrics(M, Styles->TextFont);
  return ItemMargins.Top + ItemMargins.Bottom + M.Height;
}

TListTheme* GetListTheme(TControlStyles* Styles) {
  if (!Styles || !Styles->Store) return nullptr;
  TStyleItem* Item = Styles->GetStyleItem(u"list");
  if (!Item) return nullptr;
  if (Item->Styles)
    for (int32_t I = 0; I < Item->Styles->Count; ++I)
      if (auto* T = dynamic_cast<TListTheme*>(Item->Styles->Get(I)); T && T->Styles == Styles) return T;
  if (!CreateListThemeHook) return nullptr;
  RefPtr<TListTheme> Made = CreateListThemeHook(Styles);
  if (!Item->Styles) Item->Styles = New<TList>();
  Item->Styles->Add(Made.Get());
  return Made.Detach();  // the item's list holds it
}

}  // namespace app
