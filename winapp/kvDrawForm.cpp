/*
 * Ties a form's painting to a device drawer. Window changes and repaint requests end in the
 * surface's Paint, which opens the clip, calls the form back through OnPaint and then presents
 * what became dirty. Drawing calls take coordinates relative to the surface's Origin, shift them
 * by it, cut them to the clip and reach the drawer when something is left. The clip is emptied
 * after each pass, so drawing belongs inside OnPaint. AttachDrawSurface makes and breaks the link
 * between form and surface, and both SetDirect3D and Dispose rely on it.
 */
#include "winapp/kvDrawForm.h"

#include <utility>

#include "foundation/kxExceptions.h"
#include "imaging/kvImage.h"
#include "text/kvTextServices.h"
#include "winapp/kvApplication.h"
#include "winapp/kvImageTextElement.h"

namespace app {

constinit TDrawSurfaceFactory DrawSurfaceFactory = nullptr;

// A plain average without weights for perceived brightness: pure green gives 255 / 3 = 85 and
// counts as dark.
bool IsDarkColor(const TFColor& Color) { return (int32_t(Color.B) + Color.G + Color.R) / 3 < 128; }

// ---------------------------------------------------------------------------------------------
// TDevDrawSurface

TDevDrawSurface::TDevDrawSurface(RefPtr<TDevDrawer> ADrawer) {
  if (FontUtils) {
    FontUtils->GetDefaultFont(DefaultFont);
    DefaultFont.Transparent = true;
    // Text must contrast with the form colour.
    TFColor FormColor;
    GetDefaultFormColor(FormColor);
    // Swapping keeps the font's own colour pair. On a dark form, a black font with a white
    // background colour becomes white with black.
    if (IsDarkColor(FormColor) == IsDarkColor(DefaultFont.Color)) std::swap(DefaultFont.Color, DefaultFont.BkColor);
  }
  Drawer = std::move(ADrawer);
  InitDrawState(DrawState);
}

void TDevDrawSurface::Dispose() {
  Drawer.Reset();
  inherited::Dispose();
}

bool TDevDrawSurface::GetClipRect(TRect& R) {
  // The dirty rectangle is read anew on each call, so an InvalidateRect during the form's paint
  // widens the clip for the drawing that follows it.
  R = Drawer ? IntersectRects(ClipRect, Drawer->DirtyRect) : TRect();
  return !IsRectEmpty(R);
}

void TDevDrawSurface::InvalidateRect(const TRect& R) {
  if (!Drawer) return;
  const TRect Clamped = IntersectRects(R, {0, 0, Drawer->Size.Width, Drawer->Size.Height});
  if (!IsRectEmpty(Clamped)) Drawer->Invalidate(Clamped);
}

bool TDevDrawSurface::IsRectVisible(const TRect& Rect) {
  TRect Clip;
  GetClipRect(Clip);
  return RectsMeet(MoveRect(Rect, Origin), Clip);
}

void TDevDrawSurface::FillRect(const TRect& Rect, uint32_t Color) {
  TRect Clip;
  if (!GetClipRect(Clip)) return;
  const TRect R = IntersectRects(Clip, MoveRect(Rect, Origin));
  if (!IsRectEmpty(R)) Drawer->FillRect(R, Color);
}

void TDevDrawSurface::DrawImage(TImage* Image, const TRect& AClipRect, int32_t X, int32_t Y) {
  if (!Image) return;
  DrawState.Origin = {float(X), float(Y)};
  DrawThroughState(Image, AClipRect, DrawState);
}

void TDevDrawSurface::DrawImageEx(TImage* Image, const TRect& AClipRect, TDrawState& State) {
  if (!Image) return;
  DrawThroughState(Image, AClipRect, State);
}

void TDevDrawSurface::DrawThroughState(TImage* Image, const TRect& AClipRect, TDrawState& State) {
  TRect Clip;
  GetClipRect(Clip);
  // B is in the caller's coordinates, like AClipRect, because State has not been moved yet; C is
  // in the drawer's. With Origin.X = 10, an unscaled image 20 wide at X = 5 has B from 5 to 25 but
  // lands at 15 to 35, hence the MoveRect before B is compared with C.
  const TRect B = TransformRectBounds(State, Image->Params.Width, Image->Params.Height);
  // The caller's clip only narrows the paint clip when the image reaches beyond it.
  const TRect C = RectInside(B, AClipRect) ? Clip : IntersectRects(Clip, MoveRect(AClipRect, Origin));
  // Also covers a missing drawer: GetClipRect then gives an empty rectangle, C is empty too, and
  // Drawer is not touched below.
  if (IsRectEmpty(C)) return;
  // Restored exactly, whatever rounding the float translation brings.
  const TFloatPoint Saved = State.Origin;
  DrawStateTranslate(State, float(Origin.X), float(Origin.Y));
  // Runs even when the drawer throws, so a caller's State never keeps the surface's offset.
  ScopeExit Restore([&] { State.Origin = Saved; });
  if (RectsMeet(MoveRect(B, Origin), C)) Drawer->DrawImage(Image, C, State);
}

void TDevDrawSurface::DrawTextElement(TTextElement* TextElement, TPoint Pos, const TRect& AClipRect) {
  TRect Clip;
  if (!GetClipRect(Clip) || !TextElement) return;
  auto* Element = dynamic_cast<TImageTextElement*>(TextElement);
  APP_ASSERT(Element != nullptr, u"Wrong TextElement type: " + TextElement->ClassName());
  // Text uses the axes and other settings of DrawState, but works on a copy so that DrawState's
  // own origin stays as it was.
  TDrawState Copy = DrawState;
  Copy.Origin = {float(Origin.X + Pos.X), float(Origin.Y + Pos.Y)};
  TPoint Offset;
  // Offset receives the distance from Pos to the image's top-left corner; both the bounds below
  // and the drawing position add it.
  TImage* Image = Element->GetImage(Offset);
  if (!Image) return;
  const TRect R{Pos.X + Offset.X, Pos.Y + Offset.Y, Pos.X + Offset.X + Image->Params.Width,
                Pos.Y + Offset.Y + Image->Params.Height};
  const TRect C = RectInside(R, AClipRect) ? Clip : IntersectRects(Clip, MoveRect(AClipRect, Origin));
  if (IsRectEmpty(C)) return;
  DrawStateTranslate(Copy, float(Offset.X), float(Offset.Y));
  if (RectsMeet(MoveRect(R, Origin), C)) Drawer->DrawImage(Image, C, Copy);
}

void TDevDrawSurface::PresentRect(const TRect& Rect) {
  if (IsRectEmpty(Rect) || !Drawer) return;
  RefPtr<TRefreshParams> Params = New<TRefreshParams>();
  Params->Window = Drawer->Window;
  Params->Rect = Rect;
  Drawer->Present(Params.Get());
}

void TDevDrawSurface::SetTarget(void* Window, const TRect& Rect) {
  if (Drawer) Drawer->SetTarget(Window, Rect);
}

void TDevDrawSurface::GetFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams) {
  QueryFontMetrics(Metrics, FontParams);
}

RefPtr<TTextElement> TDevDrawSurface::CreateTextElement(const std::u16string& Text, int32_t Start, int32_t Count,
                                                        const TFontParams& FontParams, uint32_t Flags) {
  return NewImageTextElement(Text, Start, Count, FontParams, Flags);
}

void TDevDrawSurface::Paint(const TRect& Rect) {
  if (!Drawer) return;
  // The form may replace its surface, and with it this drawer, while it paints.
  RefPtr<TDevDrawSurface> KeepSelf(this);
  RefPtr<TDevDrawer> KeepDrawer = Drawer;
  Origin = {0, 0};
  // The clip starts as the whole target; GetClipRect narrows it to the dirty part.
  ClipRect = {0, 0, KeepDrawer->Size.Width, KeepDrawer->Size.Height};
  KeepDrawer->BeginPaint();
  TRect Dirty;
  {
    // Closes the pass even when OnPaint throws, so the next one does not inherit its dirty
    // rectangle or clip. The inner block ends before PresentRect because Dirty is filled only
    // here.
    ScopeExit End([&] {
      KeepDrawer->EndPaint(Dirty);
      ClipRect = TRect();
    });
    if (!IsRectEmpty(Rect)) InvalidateRect(Rect);
    if (OnPaint) OnPaint(this);
  }
  PresentRect(Dirty);
}

// ---------------------------------------------------------------------------------------------
// TDrawForm

void AttachDrawSurface(TDrawForm* Form, RefPtr<TDevDrawSurface> Surface) {
  // A running Paint can keep the outgoing surface alive after the form lets go of it. Without its
  // OnPaint it can no longer call into this form.
  if (Form->Surface) Form->Surface->OnPaint = {};
  Form->Surface = std::move(Surface);
  if (Form->Surface) Form->Surface->OnPaint = BindMethod<&TDrawForm::Paint>(Form);
}

TDrawForm::TDrawForm(bool UseDirect3D, TFormControllerFactory ControllerFactory)
    : TKvForm(ControllerFactory), InitialDirect3D(UseDirect3D) {}

void TDrawForm::AfterConstruction() {
  inherited::AfterConstruction();
  // InitialDirect3D matters only here; later switches go through SetDirect3D. If no factory is
  // installed, Surface stays null and the painting methods return at once.
  if (DrawSurfaceFactory) DrawSurfaceFactory(this, InitialDirect3D);
}

void TDrawForm::Dispose() {
  // Detached before the base Dispose, so no paint callback reaches a form that is partly torn
  // down.
  AttachDrawSurface(this, nullptr);
  inherited::Dispose();
  if (FormCount() == 0 && Application) Application->Terminate();
}

void TDrawForm::Repaint(const TRect& /*Rect*/) {
  if (!Surface) return;
  const TRect Client = GetClientRect();
  Surface->Paint({0, 0, Client.Width(), Client.Height()});
}

// A hidden form still gets its surface retargeted, but is not painted; the change to visible
// brings the paint. The surface is brought up to date before the base class handles the change.
void TDrawForm::Changed(uint8_t Kind) {
  // A new border changes the client area without changing the window's size.
  if (Kind == fu_Visible || Kind == fu_Size || Kind == fu_WindowState || Kind == fu_BorderStyle)
    UpdateSurface(Visible);
  else if (Kind == fu_Position)
    Moved();
  inherited::Changed(Kind);
}

void TDrawForm::CloseQuery(int32_t& Action) {
  Hide();
  Action = 2;
}

void TDrawForm::UpdateSurface(bool Repaint) {
  if (!Surface) return;
  const TRect Client = GetClientRect();
  Surface->SetTarget(Controller->GetHandle(), {0, 0, Client.Width(), Client.Height()});
  if (Repaint && Surface && Surface->Drawer)
    Surface->Paint({0, 0, Surface->Drawer->Size.Width, Surface->Drawer->Size.Height});
}

bool TDrawForm::UsesDirect3D() { return Surface && Surface->Drawer && Surface->Drawer->IsDirect3D(); }

void TDrawForm::SetDirect3D(bool Value) {
  // A surface without a drawer is rebuilt whatever Value is, while a form without a surface stays
  // without one.
  if (!Surface || (Surface->Drawer && Surface->Drawer->IsDirect3D() == Value)) return;
  AttachDrawSurface(this, nullptr);
  if (DrawSurfaceFactory) DrawSurfaceFactory(this, Value);
  // The new surface has to be pointed at the window before it can show anything. If the factory
  // attached none, this returns without effect.
  UpdateSurface(Visible);
}

}  // namespace app
