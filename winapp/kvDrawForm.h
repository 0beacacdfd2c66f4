// Drawn forms: a TDrawForm paints on a draw surface (TDevDrawSurface), which keeps the paint
// clip and hands every primitive to a device drawer. One paint pass: the drawer begins, the
// rectangle is marked dirty, the form paints, the drawer ends with the dirty rectangle, and
// that rectangle is presented. Which drawer a form gets is decided by a chain of factories the
// drawer modules install at start-up (Direct3D in front of GDI).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "imaging/kvFColor.h"
#include "winapp/kvDevDrawer.h"
#include "winapp/kvDrawSurface.h"
#include "winapp/kvForms.h"

namespace app {

class TDrawForm;
class TDevDrawSurface;
class TTextElement;

using TSurfacePaintEvent = Method<void(TDevDrawSurface* Surface)>;

class TDevDrawSurface : public TDrawSurfaceEx {
  using inherited = TDrawSurfaceEx;

public:
  RefPtr<TDevDrawer> Drawer;
  TDrawState DrawState;     // the state DrawImage places images with
  TFontParams DefaultFont;  // for text drawn on the surface
  TSurfacePaintEvent OnPaint;  // the form's Paint; empty when no form is attached

  // Takes over Drawer.
  explicit TDevDrawSurface(RefPtr<TDevDrawer> ADrawer);

  bool IsRectVisible(const TRect& Rect) override;
  void FillRect(const TRect& Rect, uint32_t Color) override;
  // Only image text elements can be drawn; another kind fails "Wrong TextElement type: ".
  void DrawTextElement(TTextElement* TextElement, TPoint Pos, const TRect& ClipRect) override;
  void DrawImage(TImage* Image, const TRect& ClipRect, int32_t X, int32_t Y) override;
  void DrawImageEx(TImage* Image, const TRect& ClipRect, TDrawState& State) override;

  // Shows Rect (drawer coordinates) through the drawer.
  virtual void PresentRect(const TRect& Rect);
  virtual void SetTarget(void* Window, const TRect& Rect);
  virtual void GetFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams);
  // Null when there is no font service.
  virtual RefPtr<TTextElement> CreateTextElement(const std::u16string& Text, int32_t Start, int32_t Count,
                                                 const TFontParams& FontParams, uint32_t Flags);
  // One paint pass over Rect (drawer coordinates); an empty Rect still runs the form's Paint.
  virtual void Paint(const TRect& Rect);

  // The paint clip: ClipRect within the drawer's dirty rectangle; false when empty.
  bool GetClipRect(TRect& R);
  // Marks R, clamped to the drawer's size, for this pass.
  void InvalidateRect(const TRect& R);

protected:
  void Dispose() override;

private:
  // Draws Image through State, which is moved by Origin for the drawer's call and back after.
  void DrawThroughState(TImage* Image, const TRect& ClipRect, TDrawState& State);
};

// Gives Form a surface; true when the form has one afterwards that the factory made or adapted.
using TDrawSurfaceFactory = bool (*)(TDrawForm* Form, bool UseDirect3D);
// The head of the factory chain; null until a drawer module installs itself.
extern constinit TDrawSurfaceFactory DrawSurfaceFactory;

// Makes Surface the form's (null detaches); the outgoing surface's OnPaint is cleared.
void AttachDrawSurface(TDrawForm* Form, RefPtr<TDevDrawSurface> Surface);

class TDrawForm : public TKvForm {
  using inherited = TKvForm;

public:
  RefPtr<TDevDrawSurface> Surface;  // null when no factory made one

  // ControllerFactory null: the platform's default controller.
  explicit TDrawForm(bool UseDirect3D, TFormControllerFactory ControllerFactory = nullptr);
  void AfterConstruction() override;

  // Paints the whole client area, whatever Rect says.
  void Repaint(const TRect& Rect) override;
  void Changed(uint8_t Kind) override;
  // Hides the form and answers 2: hide it now, free it later.
  void CloseQuery(int32_t& Action) override;
  virtual void Moved() {}
  // Points the surface at the window's client area, and paints it when Repaint is true.
  virtual void UpdateSurface(bool Repaint);
  // What every drawn form draws; reached only through its surface's OnPaint.
  virtual void Paint(TDevDrawSurface* ASurface) = 0;

  bool UsesDirect3D();
  void SetDirect3D(bool Value);

protected:
  void Dispose() override;

private:
  bool InitialDirect3D = false;
};

bool IsDarkColor(const TFColor& Color);

}  // namespace app
