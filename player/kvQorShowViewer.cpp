#include "player/kvQorShowViewer.h"

#include <algorithm>
#include <cmath>

#include "controls/kvDrawFormServices.h"
#include "foundation/kvLog.h"
#include "foundation/kvRectUtils.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxLog.h"
#include "player/kvQorEngine2.h"
#include "player/kvQorEngineUtils2.h"
#include "render3d/Dev3DCore.h"
#include "render3d/kvDev3DDrawer.h"
#include "show/kvQorFileAccessor2.h"
#include "winapp/kvDrawForm.h"
#include "winapp/kxScreen.h"

namespace app {

TShowWindowRequest ReadShowWindowRequest(TIniFile* Project, const TPoint& ScreenSize) {
  constexpr char16_t Main[] = u"Main";
  TShowWindowRequest R;
  const int32_t Full = IniReadInteger(Project, Main, u"opt_scr_full", 1);
  if (Full == 1) {
    R.Width = ScreenSize.X;
    R.Height = ScreenSize.Y;
    R.Mode = 0;
    return R;
  }
  R.Width = IniReadInteger(Project, Main, u"opt_scr_width", 1920);
  R.Height = IniReadInteger(Project, Main, u"opt_scr_height", 1080);
  R.Mode = Full == 0 && !IniReadBool(Project, Main, u"opt_withoutborder", true) ? 1 : 2;
  return R;
}

TShowWindowPlacement PlaceShowWindow(const TShowWindowRequest& Request, const TRect& Area, const TPoint& NonClient,
                                     const TRect& Current) {
  const bool Full = Request.Mode == 0;
  // A show that asks for no size at all still gets a window of one pixel, never a negative one.
  const int64_t SW = Full ? Area.Width() : std::max(Request.Width, 1);
  const int64_t SH = Full ? Area.Height() : std::max(Request.Height, 1);
  const int64_t FW = Request.Mode == 1 ? NonClient.X : 0;
  const int64_t FH = Request.Mode == 1 ? NonClient.Y : 0;
  int64_t TW = SW + FW, TH = SH + FH;
  if (TW > Area.Width() || TH > Area.Height()) {
    const double K = std::min(double(Area.Width() - FW) / double(SW), double(Area.Height() - FH) / double(SH));
    TW = FW + std::llround(double(SW) * K);
    TH = FH + std::llround(double(SH) * K);
  }
  TShowWindowPlacement P;
  const int64_t Left = (int64_t(Area.Left) + Area.Right - TW) / 2;
  const int64_t Top = (int64_t(Area.Top) + Area.Bottom - TH) / 2;
  P.Bounds = {int32_t(Left), int32_t(Top), int32_t(Left + TW), int32_t(Top + TH)};
  if (Full) {
    const TRect& B = Current;
    const bool Overlap = std::max(B.Left, P.Bounds.Left) < std::min(B.Right, P.Bounds.Right) &&
                         std::max(B.Top, P.Bounds.Top) < std::min(B.Bottom, P.Bounds.Bottom);
    if (!Overlap) {
      P.MoveFirst = true;
      const int32_t L = P.Bounds.Left + (P.Bounds.Width() - B.Width()) / 2;
      const int32_t T = P.Bounds.Top + (P.Bounds.Height() - B.Height()) / 2;
      P.MovedBounds = {L, T, L + B.Width(), T + B.Height()};
    }
  }
  return P;
}

TQorShowViewer::TQorShowViewer(TFrameControl* ARoot) : TFrame3DPanel(ARoot, true) {}

void TQorShowViewer::AfterConstruction() {
  inherited::AfterConstruction();
  Paused = true;
  Animator = New<TPlayAnimator>(Services);
  Animator->OnFrame = BindMethod<&TQorShowViewer::PacedFrameEvent>(this);
  // The window's keys come to the viewer, which hands them to its owner: without the focus no
  // key (Esc included) would reach anyone.
  Root->SetFocusedChild(this);
}

void TQorShowViewer::Dispose() {
  if (Animator) {
    Animator->SetStopped(true);
    Animator->OnFrame = TPacedFrameEvent();
  }
  ReleaseEngine();
  // A loop still running (the viewer goes inside one of its frames) ends after that frame
  // and drops the pacer itself.
  Animator.Reset();
  inherited::Dispose();
}

void TQorShowViewer::ReleaseEngine() {
  if (Engine) {
    Engine->OnNeedRepaint = TEngineRepaint();
    Engine->OnStateChanged = TQorStateChanged();
    Engine->OnTime = TQorTimeEvent();
    Engine->OnEvent = TQorEngineEvent();
  }
  Engine.Reset();
}

const char16_t* const NoGraphicsDeviceText =
    u"This show cannot be played: no Direct3D 11 graphics device could be made on this computer, "
    u"neither with the graphics driver nor with the software rasteriser.";

namespace {
// A window drawing through GDI would play the show's sound to an empty window: the show ends
// with why instead.
[[noreturn]] void RefuseWithoutDevice() {
  GetGlobalLog()->Add(NoGraphicsDeviceText);
  throw Exception(NoGraphicsDeviceText);
}
}  // namespace

void TQorShowViewer::WithdrawDirect3D() {
  if (!Services || !Services->GetFlag(sf_Direct3D)) return;
  const bool Playing = Engine != nullptr;
  Paused = true;
  PlacementPending = false;
  if (Animator) Animator->SetStopped(true);
  // The engine draws into the form's Direct3D scene: it goes before the scene does.
  ReleaseEngine();
  Services->SetFlag(sf_Direct3D, false);
  if (Playing) RefuseWithoutDevice();
}

void TQorShowViewer::OpenShow(TFileAccessor* Files, TIniFile* Project, int32_t StartMs) {
  // With a 3D back end that can make no device the window draws through GDI: the show would
  // play its sound to an empty window. The opening says why it cannot play instead.
  if (!EngineScreen() && Global3DEngine() && !Is3DAvailable()) RefuseWithoutDevice();
  PlacementPending = true;
  EnsureEngine(Project);
  // The engine reads on its own threads: it gets accessors and a description of its own.
  RefPtr<TFileAccessor> FilesCopy;
  if (Files && Files == DefaultAccessor.Get()) {
    FilesCopy = CreateDiskFileAccessor();
    if (Files->Source && FilesCopy->Source) FilesCopy->Source->ImageLoadHook = Files->Source->ImageLoadHook;
  } else if (Files) {
    FilesCopy = Files->Clone();
  } else {
    FilesCopy = CreateDiskFileAccessor();
  }
  RefPtr<TIniFile> ProjectCopy = New<TIniFile>();
  if (Project) ProjectCopy->Assign(Project);
  ShowLoaded(ProjectCopy.Get());
  // Until the new show's first time event its time is where it starts, not where the last
  // show was (the owner reads it to know the slide showing).
  Time = StartMs;
  Engine->OpenShow(std::move(ProjectCopy), std::move(FilesCopy), static_cast<double>(StartMs));
}

RefPtr<T3DScreen> TQorShowViewer::EngineScreen() {
  auto* D = dynamic_cast<TDrawFormServices*>(Services);
  if (!D || !D->Form || !D->Form->Surface) return nullptr;
  auto* Surface = dynamic_cast<TDevDrawSurface*>(D->Form->Surface.Get());
  if (!Surface || !Surface->Drawer || !Surface->Drawer->IsDirect3D()) return nullptr;
  auto* Drawer = dynamic_cast<TDev3DDrawer*>(Surface->Drawer.Get());
  return Drawer ? Drawer->Screen : nullptr;
}

void TQorShowViewer::EnsureEngine(TIniFile* Project) {
  if (Engine) return;
  Engine = New<TQorEngine>(Application, EngineScreen(), true, false);
  Engine->OnNeedRepaint = BindMethod<&TQorShowViewer::EngineRepaint>(this);
  Engine->OnStateChanged = BindMethod<&TQorShowViewer::EngineStateChanged>(this);
  Engine->OnTime = BindMethod<&TQorShowViewer::EngineTime>(this);
  Engine->OnEvent = BindMethod<&TQorShowViewer::EngineEvent>(this);
  if (Engine->RootItem) Engine->RootItem->BarColor = BarColorOverride;
  Engine->SlideActions = SlideActions;
  UpdateViewport();
  // The first show's window is placed at once, before it is shown: the first frame is then
  // drawn at its size, and the loader makes the first slides at that size while the window
  // comes up (the engine's window event of every open places it again, as it asks).
  if (Project && Screen()) PlaceWindow(ReadShowWindowRequest(Project, Screen()->GetScreenSize()));
}

void TQorShowViewer::SetPaused(bool APaused) {
  if (Paused == APaused || !Engine) return;
  Paused = APaused;
  Engine->SetPauseEvent(APaused);
  Animator->SetStopped(APaused);
  Invalidate();
  CheckAnimate();
}

void TQorShowViewer::Seek(int32_t Ms) {
  if (Ms < 0 || !Engine) return;
  Engine->SetPosition(Ms);
  Time = Ms;
  CheckReady(false);
}

void TQorShowViewer::SeekPaused(int32_t Ms, bool APaused) {
  Seek(Ms);
  SetPaused(APaused);
}

void TQorShowViewer::CaptureFrame() {
  if (Engine) Engine->Events->Post(qer_Capture, nullptr);
}

void TQorShowViewer::CloseDialog() {
  if (Engine) Engine->Events->Post(qer_CloseDialog, nullptr);
}

void TQorShowViewer::ShowHelp() {
  if (Engine) Engine->Events->Post(qer_Help, nullptr);
}

void TQorShowViewer::SetSlideActions(bool Flag) {
  SlideActions = Flag;
  if (Engine) Engine->SlideActions = Flag;
}

bool TQorShowViewer::MouseEventWithAction(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Kind,
                                          const TQorActionInfo& Action) {
  if (!Engine) return false;
  TEngineMouse M;
  M.Shift = Shift;
  M.X = X;
  M.Y = Y;
  M.Button = Button;
  M.Kind = Kind;
  Engine->ViewerMouseEvent(M, Action);
  CheckAnimate();
  return Engine && Engine->HasLink();
}

bool TQorShowViewer::ViewerMouse(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Kind) {
  return MouseEventWithAction(Shift, X, Y, Button, Kind, NoQorAction);
}

void TQorShowViewer::UpdateViewport() {
  if (!Engine || !Engine->DrawController) return;
  TPoint O{0, 0};
  if (Frame && Root && Root->Frame) {
    const TPoint Mine = Frame->GetScreenPos(), RootPos = Root->Frame->GetScreenPos();
    O = TPoint{Mine.X - RootPos.X, Mine.Y - RootPos.Y};
  }
  Engine->DrawController->SetViewRect(TRect{O.X, O.Y, O.X + Width, O.Y + Height});
  if (Engine->Overlay && !PlacementPending)
    Engine->Overlay->SetWindowSize(TPoint{Width, Height}, Engine->CoverMode, IsFormFullScreen(Services));
}

void TQorShowViewer::Paint(TDrawSurfaceEx* Canvas) {
  ++PaintCount;
  // The first two paints come while the window is still being shown and sized: they only
  // start the ticks, which keep asking for paints until the real ones come.
  if (PaintCount <= 2) {
    StartTicks();
    return;
  }
  inherited::Paint(Canvas);
}

void TQorShowViewer::SetupCamera(T3DScreen* Screen, const TRect& Rect) {
  inherited::SetupCamera(Screen, Rect);
  if (!Engine) return;
  // The form has filled its background under the viewer and presents what the target holds
  // afterwards: a paint draws the whole frame. A paced one draws the frame its step found
  // changed; any other paint (shown, resized, uncovered) runs an iteration of its own that
  // counts as a changed view.
  if (PacedFrame) Engine->DrawPendingFrame();
  else Engine->RunFrame(true);
}

void TQorShowViewer::PacedFrameEvent(double, bool) {
  // The engine's iteration comes first: a frame that would not differ from the one on screen is
  // not painted at all, so nothing is drawn or presented and the last frame stays on screen.
  T3DScreen* S = Engine && Engine->DrawController ? Engine->DrawController->Screen.Get() : nullptr;
  // The pace follows the monitor the scene last found the window on.
  if (S && Animator) Animator->Interval = PacerInterval(S->RefreshRate);
  if (Engine && !Engine->StepFrame()) {
    if (S) S->PaceSkippedFrame();
    return;
  }
  const ScopedValue InPacedFrame(PacedFrame, true);
  Invalidate();
  RepaintNow();
}

void TQorShowViewer::RepaintNow() {
  if (Services) Services->Repaint();
}

void TQorShowViewer::DoTick() {
  inherited::DoTick();
  CheckAnimate();
  if (CheckReadyPending) CheckReady(true);
  if (PaintCount < 2) Invalidate();
}

void TQorShowViewer::CheckAnimate() {
  if (!Paused || !Engine || !Engine->IsOverlayBusy()) return;
  if (Engine->UpdateOverlay()) Invalidate();
  StartTicks();
}

void TQorShowViewer::CheckReady(bool DoInvalidate) {
  CheckReadyPending = false;
  if (!Paused || !Engine) return;
  if (!Engine->WindowPrepared()) {
    CheckReadyPending = true;
    StartTicks();
  } else if (DoInvalidate) {
    Invalidate();
  }
}

void TQorShowViewer::Resized() {
  UpdateViewport();
  inherited::Resized();
}

void TQorShowViewer::KeyEvent(kvDrawFrameUtils::TKeyboardData* Data) {
  if (OnKey) {
    uint16_t Key = Data->Key;
    OnKey(Data->Shift, Key, Data->Kind);
    Data->Key = Key;
    if (Key == 0) Data->Handled = true;
  }
  inherited::KeyEvent(Data);
}

void TQorShowViewer::MouseEvent(kvDrawFrameUtils::TMouseData* M) {
  if (M->Kind == TMouseKind::Wheel) {
    // Precision pads send wheel messages below one step: nothing to pass on.
    if (OnWheel && M->Wheel.StepsY != 0) OnWheel(M->Shift, M->Pos.X, M->Pos.Y, M->Wheel.StepsY);
  } else if (OnMouse) {
    OnMouse(M->Shift, M->Pos.X, M->Pos.Y, M->Button, M->Kind);
  }
  inherited::MouseEvent(M);
  M->Cursor = CursorKind;
}

void TQorShowViewer::EngineRepaint(TQorEngine*) {
  Invalidate();
  RepaintNow();
}

void TQorShowViewer::EngineStateChanged(TCustomQorEngine*) {
  // With the file log's time stamps this line times the start: program start to first picture.
  GetGlobalLog()->Add(u"First frame drawn");
  if (!IsFormVisible(Services)) ShowForm(Services);
}

void TQorShowViewer::EngineTime(TCustomQorEngine*, int32_t ATime, int32_t ALength, bool EndFlag) {
  Time = ATime;
  Length = ALength;
  if (OnTime) OnTime(this, ATime, EndFlag);
}

void TQorShowViewer::EngineEvent(TCustomQorEngine*, TQorEventData* Data) {
  const auto Int = [Data](size_t I) { return I < Data->EventInts.size() ? Data->EventInts[I] : 0; };
  switch (Data->EventKind) {
    case qev_Action:
      if (OnAction) {
        TQorActionInfo A;
        A.Kind = static_cast<TQorActionKind>(Int(0));
        A.Param = Int(1);
        if (auto* S = dynamic_cast<TStrValue*>(Data->EventObject.Get())) A.Text = S->Value;
        OnAction(this, A);
      }
      break;
    case qev_Capture:
      if (OnObject) OnObject(this, dynamic_cast<TImage*>(Data->EventObject.Get()));
      break;
    case qev_ShowOpened:
      PlaceWindow(TShowWindowRequest{Int(0), Int(1), Int(2)});
      break;
    default: break;
  }
}

void TQorShowViewer::PlaceWindow(const TShowWindowRequest& Request) {
  auto* D = dynamic_cast<TDrawFormServices*>(Services);
  if (D && D->Form && Screen()) {
    TRect Area;
    if (DesktopAlign()) {
      Screen()->GetDesktopRect(Area);
    } else if (auto* M = Screen()->GetMonitor(DisplayIndex())) {
      M->GetBoundsRect(Area);
    }
    TPoint NonClient{0, 0};
    if (Request.Mode == wm_Bordered) {
      SetFormFullScreen(Services, false);
      D->Form->SetBorderStyle(1);
      const TRect Outer = Services->GetBounds();
      NonClient = TPoint{Outer.Width() - (Root ? Root->Width : 0), Outer.Height() - (Root ? Root->Height : 0)};
    }
    const TShowWindowPlacement P = PlaceShowWindow(Request, Area, NonClient, Services->GetBounds());
    if (Request.Mode == wm_FullScreen) {
      if (P.MoveFirst) {
        SetFormFullScreen(Services, false);
        Services->SetBounds(P.MovedBounds);
      }
      SetFormFullScreen(Services, true);
      Services->SetBounds(P.Bounds);
    } else {
      SetFormFullScreen(Services, false);
      D->Form->SetBorderStyle(Request.Mode == wm_Bordered ? 1 : 0);
      Services->SetBounds(P.Bounds);
    }
  }
  PlacementPending = false;
  UpdateViewport();
}

}  // namespace app
