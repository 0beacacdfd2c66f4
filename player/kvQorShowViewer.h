// The show viewer's placement of its window. A show asks for a window when it opens (the
// engine's event 17: width, height, mode); the viewer places the form once per request: full
// screen on the chosen monitor (or the whole desktop), or a window of the show's size, with or
// without a border, shrunk to fit the monitor and centred on it.
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvIni.h"
#include "imaging/kvFColor.h"
#include "player/kvFrame3DPanel.h"
#include "show/objects/kvQorActions.h"

namespace app {

// What a show asks of the window. Mode: 0 full screen, 1 window with border, 2 window without.
struct TShowWindowRequest {
  int32_t Width = 1920;
  int32_t Height = 1080;
  int32_t Mode = 0;
};

// From the show's [Main] options: "opt_scr_full" 1 (the default) takes ScreenSize full screen;
// otherwise "opt_scr_width" x "opt_scr_height" (1920 x 1080 by default), bordered only when
// "opt_scr_full" is 0 and "opt_withoutborder" (true by default) is off.
TShowWindowRequest ReadShowWindowRequest(TIniFile* Project, const TPoint& ScreenSize);

struct TShowWindowPlacement {
  TRect Bounds;          // the form's bounds
  bool MoveFirst = false;  // full screen only: the window is first moved, keeping its size, to
  TRect MovedBounds;       // these bounds on the target monitor, then made full screen there
};

// Area: the monitor (or desktop) the show plays on. NonClient: the border's size for mode 1
// (outer size less client size). Current: the form's bounds now.
TShowWindowPlacement PlaceShowWindow(const TShowWindowRequest& Request, const TRect& Area, const TPoint& NonClient,
                                     const TRect& Current);

class TCustomQorEngine;
class TFileAccessor;
class TImage;
class TQorEngine;
class TQorEventData;
class TQorShowViewer;

using TViewerMouseEvent = Method<void(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Kind)>;
using TViewerWheelEvent = Method<void(uint32_t Shift, int32_t X, int32_t Y, int32_t Steps)>;
// Key may be changed; a key set to 0 is handled.
using TViewerKeyEvent = Method<void(uint32_t Shift, uint16_t& Key, int32_t Kind)>;
using TViewerTimeEvent = Method<void(TQorShowViewer* Viewer, int32_t Time, bool EndFlag)>;
using TViewerActionEvent = Method<void(TQorShowViewer* Viewer, const TQorActionInfo& Action)>;
using TViewerObjectEvent = Method<void(TQorShowViewer* Viewer, TImage* Image)>;

// What opening a show says when no Direct3D device can be made at all (the window then draws
// through GDI, which cannot show a show).
extern const char16_t* const NoGraphicsDeviceText;

// The show on the window: owns the playback engine (made at the first open) and the frame
// pacer; one engine iteration per paced frame, whose frame is painted only when it differs
// from the one on screen (any other paint draws the whole frame). Keys, mouse, times, actions
// and captured frames go to the owner through the handler fields. User-interface thread only.
class TQorShowViewer : public TFrame3DPanel {
  using inherited = TFrame3DPanel;

public:
  RefPtr<TQorEngine> Engine;
  bool PacedFrame = false;  // the current paint was asked for by the pacer
  RefPtr<TPlayAnimator> Animator;
  bool Paused = true;
  int32_t Time = 0;    // ms: of the last time event or seek
  int32_t Length = 0;  // ms: from the last time event
  TFColor BarColorOverride;
  bool SlideActions = false;
  bool CheckReadyPending = false;
  int32_t PaintCount = 0;
  bool PlacementPending = false;  // an open waits for its window placement
  int32_t CursorKind = 0;         // 0 arrow, 4 hand, -1 hidden
  TViewerMouseEvent OnMouse;
  TViewerWheelEvent OnWheel;
  TViewerKeyEvent OnKey;
  TViewerTimeEvent OnTime;
  TViewerActionEvent OnAction;
  TViewerObjectEvent OnObject;

  // Fills the form of ARoot.
  explicit TQorShowViewer(TFrameControl* ARoot);
  void AfterConstruction() override;

  // The engine plays copies of Files and Project, from StartMs.
  void OpenShow(TFileAccessor* Files, TIniFile* Project, int32_t StartMs);
  // The form was told that Direct3D could draw while its device was still being made, and no
  // driver gave one: it turns to GDI, and a show it plays stops and says why, as opening one
  // without a device does (an Exception with NoGraphicsDeviceText). Nothing for a form that
  // draws through GDI already.
  void WithdrawDirect3D();
  void EnsureEngine(TIniFile* Project);
  void SetPaused(bool APaused);
  void Seek(int32_t Ms);
  void SeekPaused(int32_t Ms, bool APaused);
  void CaptureFrame();
  void CloseDialog();
  void ShowHelp();
  void SetSlideActions(bool Flag);
  // Through the engine's hit testing; true when the pointer is over a link.
  bool MouseEventWithAction(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Kind,
                            const TQorActionInfo& Action);
  bool ViewerMouse(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Kind);
  void UpdateViewport();

  void Paint(TDrawSurfaceEx* Canvas) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void Resized() override;
  void DoTick() override;
  void KeyEvent(kvDrawFrameUtils::TKeyboardData* Data) override;
  void SetupCamera(T3DScreen* Screen, const TRect& Rect) override;
  virtual void ShowLoaded(TIniFile* /*Project*/) {}

protected:
  void Dispose() override;
  // The scene of the form's Direct3D surface, or null when the form does not draw through one.
  virtual RefPtr<T3DScreen> EngineScreen();

private:
  // Lets the engine go (its threads end), its events unbound.
  void ReleaseEngine();
  void CheckAnimate();
  void CheckReady(bool DoInvalidate);
  void PlaceWindow(const TShowWindowRequest& Request);
  void RepaintNow();
  void PacedFrameEvent(double PlayTime, bool Stopped);
  void EngineRepaint(TQorEngine* Sender);
  void EngineStateChanged(TCustomQorEngine* Sender);
  void EngineTime(TCustomQorEngine* Sender, int32_t ATime, int32_t ALength, bool EndFlag);
  void EngineEvent(TCustomQorEngine* Sender, TQorEventData* Data);
};

}  // namespace app
