#include "player/kvQorEngine2.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "foundation/kvLog.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxLoadCallBack.h"
#include "imaging/kvColorProfile.h"
#include "media/kvVideoFrameUtils.h"
#include "player/kvQorMusicPlayer2.h"
#include "player/kvQorShowViewer.h"
#include "show/kvQorUtils.h"
#include "show/objects/kvQorSlide.h"
#include "winapp/kxScreen.h"

namespace app {

namespace {

// How long the destruction thread gives a stopping loader or music player.
constexpr int32_t KillWaitMs = 1000;

void Log(const std::u16string& Text) {
  if (TLog* L = GetEngineLog()) L->Add(Text);
}

std::u16string BoolText(bool B) { return B ? u"True" : u"False"; }

}  // namespace

TQorEngine::TQorEngine(TPostEventListEx* AEventList, RefPtr<T3DScreen> Screen, bool APaused, bool AOverlayOption)
    : TCustomQorEngine(AEventList), Paused(APaused), OverlayOption(AOverlayOption) {
  Window = New<TSlidesCache>(nullptr);
  Lock = New<TSafeCriticalSection>();
  Interpolator = New<TFrameInterpolator>();
  DrawController = New<TQorDrawController>(Screen);
  RootItem = New<TRootItem>(true);
  if (Screen) VideoFactory = New<TVideoFrameFactory3D>(Screen.Get(), true);
}

void TQorEngine::AfterConstruction() {
  inherited::AfterConstruction();
  KillThread = New<TKillThread>(KillWaitMs);
}

void TQorEngine::Dispose() {
  Stop();
  if (Window) Window->ReleaseAll();
  if (KillThread) {
    KillThread->Terminate();
    KillThread->WaitFor();
    KillThread.Reset();
  }
  inherited::Dispose();
  VideoFactory.Reset();
  RootItem.Reset();
  DrawController.Reset();
  Interpolator.Reset();
  Window.Reset();
}

void TQorEngine::Process() { SleepMs(1); }

bool TQorEngine::Shutdown(uint32_t TimeoutMs) {
  Stop();
  if (Window) Window->ReleaseAll();
  if (!KillThread) return true;
  KillThread->Terminate();
  if (!KillThread->WaitForTimeout(TimeoutMs)) return false;
  // Every slide is gone with its loader: the decoders of its clips are told to end and waited for.
  if (VideoFactory) VideoFactory->ReapExtractors(true);
  return true;
}

void TQorEngine::Stop() {
  inherited::Stop();
  Close(true);
}

// ---- Opening and closing ----------------------------------------------------------------------

void TQorEngine::OpenShow(RefPtr<TIniFile> Project, RefPtr<TFileAccessor> Files, double Position) {
  APP_ASSERT(Files != nullptr);
  RefPtr<TQorSource> S = New<TQorSource>(std::move(Files), std::move(Project));
  Open(S, std::min(Position, S->TotalTime), false);
}

void TQorEngine::Open(RefPtr<TQorSource> ASource, double Position, bool Reopen) {
  EndPosted = false;
  const bool WasPaused = Paused;
  if (WasPaused) SetActive(false);
  Close(WasPaused);
  Source = std::move(ASource);
  if (!Source) return;
  if (!Reopen) {
    ReadWindowMode();
    DrawController->InitDrawer();
  }
  Loader = New<TQorSlideLoader>(Source, DrawController, TQorSlideHost::TGetEffectResource(),
                                BindMethod<&TQorEngine::VideoFactoryOf>(this), BindMethod<&TQorEngine::PrepareSlide>(this),
                                BindMethod<&TQorEngine::OnWindow>(this), Position, WindowSize);
  if (WasPaused) NewMusicPlayer();
  Loader->CoverMode = CoverMode;
  MakeOverlay();
  if (WasPaused) {
    FrozenTime = Position;
    SetLoaderPosition(Position);
    ResetSchedules(Position);
  }
}

// What the slide host's owner callback answers clip objects: the frame factory on this engine's
// screen (none without a screen, and the clips then show their placeholders).
void* TQorEngine::VideoFactoryOf(TQorSlideHost*) { return static_cast<TVideoFrameFactory*>(VideoFactory.Get()); }

// The window the show asks for, posted at every open: the one request the viewer places the
// window by.
void TQorEngine::ReadWindowMode() {
  const TShowWindowRequest R =
      ReadShowWindowRequest(Source->Project.Get(), Screen() ? Screen()->GetScreenSize() : TPoint{1920, 1080});
  const int32_t Ints[3] = {R.Width, R.Height, R.Mode};
  PostEvent(qev_ShowOpened, Ints, 2);
}

void TQorEngine::MakeOverlay() {
  TThirdSlideSetup S;
  S.FileAccessor = Source->Accessor;
  S.Project = Source->Project;
  S.Duration = std::round(Source->TotalTime);
  S.Volume = MusicPlayer ? MusicPlayer->GetVolume() : 0.0;
  const TRect V = DrawController->GetViewRect();
  S.WindowSize = {V.Width(), V.Height()};
  S.IsPlaying = BindMethod<&TQorEngine::OverlayIsPlaying>(this);
  S.OnSeek = BindMethod<&TQorEngine::OverlaySeek>(this);
  S.OnVolume = BindMethod<&TQorEngine::OverlayVolume>(this);
  S.OnPlayPause = BindMethod<&TQorEngine::OverlayPlayPause>(this);
  S.OverlayOption = OverlayOption;
  // The logo is graded into the profile the show's pictures are converted to (held while the
  // overlay is made: the display's profile can be replaced meanwhile).
  const RefPtr<TColorProfile> Output = GetOutputColorProfile();
  S.OutputProfile = Output.Get();
  S.RootBars = BindMethod<&TRootItem::DrawBars>(RootItem.Get());
  std::lock_guard Guard(Source->ProjectLock);
  Overlay = TThirdSlide::Init(S);
}

bool TQorEngine::OverlayIsPlaying(TCustomNavBar*) { return !Paused; }
void TQorEngine::OverlayPlayPause(TCustomNavBar*) { SetPauseEvent(!Paused); }
void TQorEngine::OverlayVolume(TCustomNavBar*, double Value) {
  Volume = static_cast<float>(Value);
  if (MusicPlayer) MusicPlayer->SetVolume(Volume);
}
void TQorEngine::OverlaySeek(TCustomNavBar*, double Value) {
  if (Value == LastSeekTarget) return;
  LastSeekTarget = Value;
  SetPosition(static_cast<int32_t>(std::lround(std::clamp(Value, -1.0, 2147483647.0))));
}

bool TQorEngine::UpdateOverlay() {
  if (!Overlay) return false;
  Overlay->Update(GetShowTime());
  return Overlay->NeedsRedraw();
}

void TQorEngine::NewMusicPlayer() {
  MusicPlayer = New<TQorMusicPlayer>(Source);
  MusicPlayer->Start();
  MusicPlayer->SetPlaying(false);
}

void TQorEngine::ResetSchedules(double Position) {
  LastPostedTime = ForcePostTime;
  RunTime = -1.0;
  FindRunProgram(Position - 0.5);
  FindBarrier(Position);
  HeldAtBarrier = false;
}

void TQorEngine::Close(bool DiscardMusic) {
  if (!Loader) return;
  if (Window) Window->ReleaseAll();
  Loader->Terminate();  // closes the post box: no window arrives any more
  if (DiscardMusic && MusicPlayer) {
    MusicPlayer->SetPlaying(false);
    KillThread->AddObject(std::move(MusicPlayer));
  }
  KillThread->AddThread(std::move(Loader));
  Overlay.Reset();
}

// ---- The main loop ----------------------------------------------------------------------------

void TQorEngine::RunFrame(bool Resized) {
  if (Resized) DrawController->MarkViewChanged();
  ScopedEnter Guard(*Lock);
  PendingDraw = false;
  MainLoop(false);
}

bool TQorEngine::StepFrame() {
  ScopedEnter Guard(*Lock);
  // A forced frame that was not painted (the window did not repaint) stays forced.
  const bool WasForced = std::exchange(PendingDraw, false) && PendingForce;
  MainLoop(true);
  if (WasForced) PendingDraw = PendingForce = true;
  if (!PendingDraw) ++SkippedFrames;
  return PendingDraw;
}

void TQorEngine::DrawPendingFrame() {
  ScopedEnter Guard(*Lock);
  // The step found the frame changed; setting the slides again for the draw finds the root's
  // items as the step left them, so that change would no longer show: the draw is forced. A
  // second paint of the same frame draws it again: the form filled its background under it and
  // presents what the target holds.
  PendingDraw = false;
  if (TSlidesCache::Count(Window.Get()) > 0) DrawWindowFrame(true, PendingShift);
}

void TQorEngine::DrawWindowFrame(bool Force, double Shift) {
  RootItem->TimeShift = Shift;
  ScopeExit Unshift([this] { RootItem->TimeShift = 0; });
  DrawFrame(Window->Slides, TSlidesCache::Count(Window.Get()), Overlay.Get(), Force);
}

bool TQorEngine::WindowFrameDiffers(bool Force, double Shift) {
  RootItem->TimeShift = Shift;
  ScopeExit Unshift([this] { RootItem->TimeShift = 0; });
  RootItem->Camera = MakeCamera(false);
  if (!RootItem->SetSlides(Window->Slides, TSlidesCache::Count(Window.Get()), Overlay.Get(), !Paused)) return false;
  return Force || RootItem->NeedsRedraw();
}

double TQorEngine::Position() const { return Loader ? Loader->Position->GetTime() : FrozenTime; }

void TQorEngine::SetLoaderPosition(double T) {
  if (Loader) Loader->Position->SetTime(T);
}

void TQorEngine::MainLoop(bool SkipDraw) {
  ApplyVolume();
  if (!ProcessViewerRequests()) return;
  uint32_t State = ReadDrawState();
  const bool NewActive = DecideActive(State);
  ApplyActive(NewActive, State);
  if (Terminated.load()) return;
  ApplyBarrier(AdvanceShowTime());
  CheckEnd();  // for its side effects: the loader held at the show's end, the end posted once
  RunSlideProgram();
  DrawWindow(State, SkipDraw);
  PostTimeEvent();
}

// The volume asked for through the overlay reaches the music player.
void TQorEngine::ApplyVolume() {
  if (MusicPlayer && MusicPlayer->GetVolume() != Volume) MusicPlayer->SetVolume(Volume);
}

// The viewer's requests queued for this iteration; false once the engine's event list is closed.
bool TQorEngine::ProcessViewerRequests() {
  if (!Events || Events->IsClosed()) return false;
  Events->ProcessEvents();
  return true;
}

// The draw controller's state bits, counting the frame missed since the last iteration.
uint32_t TQorEngine::ReadDrawState() {
  const uint32_t State = DrawController->GetState();
  if (!FrameDrawn) ++MissedFrames;
  return State;
}

// Whether the clock should run: the music player is only re-synchronised when everything before
// it allows playing.
bool TQorEngine::DecideActive(uint32_t State) {
  const bool MayRun = !Paused && !HeldAtBarrier && !(Overlay && Overlay->HasPausingDialog());
  if (!MayRun) ForgetReadyWait();
  bool NewActive = MayRun && IsWindowReady() && IsMusicReady();
  // Without a scene there is no device to wait for.
  const bool DeviceMissing = DrawController->Screen && !(State & dcs_DeviceReady);
  if (!Source || (Source->PauseWhenInactive && DeviceMissing)) NewActive = false;
  if (Active && CheckEnd()) NewActive = false;
  return NewActive;
}

// Stops or starts the clock as decided, stopping it after a device came back from a loss; a stop
// forces the next draw.
void TQorEngine::ApplyActive(bool NewActive, uint32_t& State) {
  if (!NewActive) {
    if (Active) {
      Log(u"TQorEngine.MainLoop: SetActive(False) - Stop by not NewActive");
      State |= dcs_ViewChanged;
    }
    SetActive(false);
  }
  if ((State & dcs_WasLost) && (State & dcs_DrawerReady)) {
    StatePosted = false;
    NewActive = false;
    if (Active) Log(u"TQorEngine.MainLoop: SetActive(False) - Stop by Reinited");
    SetActive(false);
  }
  if (NewActive && !Active) {
    Log(u"TQorEngine.MainLoop: SetActive(True) - Start by NewActive");
    SetActive(true);
  }
}

// The show time of this frame, handed to the overlay.
double TQorEngine::AdvanceShowTime() {
  const double T = GetShowTime();
  if (Overlay) Overlay->Update(T);
  return T;
}

// Moves the loader to T, unless T reached the barrier: then the clock stops and holds there
// ("pause") or goes back by the loop's length ("loop").
void TQorEngine::ApplyBarrier(double T) {
  if (!(Active && BarrierSet && T >= BarrierTime)) {
    if (Loader) SetLoaderPosition(T);
    return;
  }
  Log(u"TQorEngine.MainLoop: SetActive(False) - Stop by Barrier");
  SetActive(false);
  if (LoopTime == 0.0) {
    HeldAtBarrier = true;
    SetLoaderPosition(BarrierTime);
    FindBarrier(BarrierTime);
  } else {
    // A non-positive loop length would never bring the time back: hold at the barrier.
    if (LoopTime > 0) {
      while (T >= BarrierTime) T -= LoopTime;
    } else {
      T = BarrierTime;
      HeldAtBarrier = true;
    }
    SetLoaderPosition(T);
  }
  FrozenTime = Position();
  if (MusicPlayer) MusicPlayer->SetTime(FrozenTime, BarrierTime);
}

// Runs the slide's program once the show reaches its time, and schedules the next one.
void TQorEngine::RunSlideProgram() {
  if (!(Active && Loader && Position() >= RunTime)) return;
  TQorActionInfo A;
  A.Kind = qa_RunApp;
  A.Text = RunProgram;
  FindRunProgram(RunTime);
  if (!A.Text.empty()) HandleAction(A);
}

// Draws the window's slides; a position no slide covers is drawn as the last covered one.
// Without drawing, what is to be drawn is kept for DrawPendingFrame.
void TQorEngine::DrawWindow(uint32_t State, bool SkipDraw) {
  if (TSlidesCache::Count(Window.Get()) <= 0) return;
  const bool Force = (State & (dcs_ViewChanged | dcs_WasLost)) != 0;
  const bool Covered = CoversTime();
  const double Shift = Covered ? 0.0 : LastCoveredTime - Position();
  if (SkipDraw) {
    PendingForce = Force;
    PendingShift = Shift;
    PendingDraw = WindowFrameDiffers(Force, Shift);
  } else {
    DrawWindowFrame(Force, Shift);
  }
  if (Covered) LastCoveredTime = Position();
}

// Tells the window the show's time once it moved more than 20 ms from the time last told.
void TQorEngine::PostTimeEvent() {
  if (!Loader || std::fabs(Position() - LastPostedTime) <= 20.0) return;
  LastPostedTime = WholeMs(Position());
  const int32_t Ints[4] = {AppliedSequence, LastPostedTime, Source ? WholeMs(Source->TotalTime) : 0, 0};
  PostEvent(qev_Time, Ints, 3);
}

double TQorEngine::GetShowTime() {
  if (Active && MusicPlayer) return Interpolator->Update(MusicPlayer->GetTime() - FrozenTime);
  return FrozenTime;
}

void TQorEngine::PrepareWindowSlides() {
  T3DDrawer* Drawer = DrawController->Drawer.Get();
  if (!Drawer) return;
  const double P = Position();
  for (int32_t I = 0; I < TSlidesCache::Count(Window.Get()); ++I) {
    TDrawContainer* C = Window->Slides[I];
    if (!C->Slide) continue;
    const double Local = P - C->Start;
    Log(u"PreloadEx Time: " + IntToStr(WholeMs(Local)));
    C->Slide->PrepareDraw(Drawer);
    C->Slide->PrepareFrame(Drawer, static_cast<float>(std::clamp(Local, 0.0, std::max(0.0, C->End + C->TransOut - C->Start))),
                           Local);
  }
}

void TQorEngine::SetActive(bool NewActive) {
  if (Active == NewActive) return;
  if (!NewActive) {
    Interpolator->SetHold(true);
    Active = false;
    if (MusicPlayer) MusicPlayer->SetPlaying(false);
    FrozenTime = Position();
    SetLoadYieldMode(0);
    // A player of an earlier show (opened while playing) is replaced now that the clock stands.
    if (Source && (!MusicPlayer || MusicPlayer->Source != Source)) {
      if (MusicPlayer) KillThread->AddObject(std::move(MusicPlayer));
      NewMusicPlayer();
    }
    return;
  }
  PrepareWindowSlides();
  if (MusicPlayer) {
    if (MusicPlayer->EndTime.load() != BarrierTime) MusicPlayer->SetEndTime(BarrierTime);
    MusicPlayer->SetPlaying(true);
  }
  Active = true;
  // Active now: the music clock less the held show time continues from the held position.
  const double Held = FrozenTime;
  FrozenTime = MusicPlayer ? MusicPlayer->GetTime() - Held : -Held;
  SetLoadYieldMode(2);
  Interpolator->SetHold(false);
}

bool TQorEngine::IsMusicReady() {
  if (!MusicPlayer) return false;
  if (!Active && (MusicPlayer->GetTime() != Position() || MusicPlayer->EndTime.load() != BarrierTime))
    MusicPlayer->SetTime(Position(), BarrierTime);
  const bool Ready = MusicPlayer->IsReady();
  if (Active && !Ready) Log(u"TQorEngine.IsMusicReady: False");
  return Ready;
}

bool TQorEngine::IsWindowReady() {
  if (Active) return true;
  const int32_t Count = TSlidesCache::Count(Window.Get());
  if (!Loader || Count < Loader->WindowSize) return false;
  const double P = Position();
  TDrawContainer* First = Window->Slides[0];
  TDrawContainer* Last = Window->Slides[Count - 1];
  if (P < First->Start + First->TransIn || Last->End + Last->TransOut < P) return false;
  for (int32_t I = 0; I < Count; ++I) {
    TDrawContainer* C = Window->Slides[I];
    if (C->Slide && !C->Slide->IsReadyAt(P - C->Start)) return SlidesWaitedTooLong(P);
  }
  ForgetReadyWait();
  return true;
}

bool TQorEngine::SlidesWaitedTooLong(double P) {
  const int64_t Now = GetClockMs();
  if (ReadyWaitSince < 0 || P != ReadyWaitPosition) {
    ReadyWaitPosition = P;
    ReadyWaitSince = Now;
    ReadyWaitOver = false;
    return false;
  }
  if (Now - ReadyWaitSince < SlideReadyWaitMs) return false;
  if (!ReadyWaitOver) Log(u"TQorEngine.IsWindowReady: slides not ready after " + IntToStr(SlideReadyWaitMs) + u" ms, playing on");
  ReadyWaitOver = true;
  return true;
}

bool TQorEngine::WindowPrepared() { return IsWindowReady(); }

bool TQorEngine::CoversTime() {
  if (!Loader) return false;
  if (Active) return true;
  return Window->Covers(Position());
}

TScreenCamera TQorEngine::MakeCamera(bool Centred) {
  const TRect V = DrawController->GetViewRect();
  TScreenCamera C;
  C.Viewport = V;
  if (Loader && Loader->Producer) {
    const TRect P = Loader->Producer->CalcViewPlacement({V.Width(), V.Height()});
    C.View = {float(P.Left), float(P.Top), float(P.Right), float(P.Bottom)};
    if (Centred) {
      C.Size = {float(P.Width()), float(P.Height())};
      C.Origin = {float(V.Width() - P.Width()) * 0.5f, float(V.Height() - P.Height()) * 0.5f};
    }
  }
  return C;
}

bool TQorEngine::DrawFrame(TDrawContainer* const* Slides, int32_t Count, TDrawItem* Overlay, bool Force) {
  RootItem->Camera = MakeCamera(false);
  const bool Ok = RootItem->SetSlides(Slides, Count, Overlay, !Paused);
  if (!Ok) return false;
  if (!Force && !RootItem->NeedsRedraw()) return Ok;
  MouseEvent(LastMouse);
  if (Source) {
    RootItem->BarColor = Source->HiderColor;
    RootItem->UnsharpAmount = Source->UnsharpAmount;
  }
  if (DrawController->Draw(RootItem.Get(), RootItem->Camera)) FrameDrawn = true;
  if (!StatePosted) {
    PostEvent(qev_FirstFrame, {}, -1);
    StatePosted = true;
  }
  return Ok;
}

void TQorEngine::OnWindow(TSlidesCache* Slides) {
  APP_ASSERT(Slides->Owner == Loader.Get(), u"Incorrect loader");
  if (Paused && !Slides->Covers(Position())) return;
  Log(u"-----------------");
  Window->ReleaseAll();
  Window->AssignFrom(Slides, false);
  Slides->Clear();
  std::u16string Names = u"Slides ";
  for (int32_t I = 0; I < Window->SlideCount; ++I) Names += IntToStr(Window->Slides[I]->Index) + u" ";
  Log(Names);
  if (Paused && Window->Covers(Position())) RequestRepaint();
}

void TQorEngine::PrepareSlide(TSlideCache* Cache, TDrawContainer* Container) {
  T3DDrawer* Drawer = DrawController->Drawer.Get();
  if (!Drawer || !Container->Slide) return;
  // On the loader thread: the position is read from the loader's own timing, never through the
  // engine's fields, which the user-interface thread changes.
  ITiming* Timing = Cache && Cache->Producer ? Cache->Producer->CurrentTiming : nullptr;
  const double Local = (Timing ? Timing->GetTime() : 0) - Container->Start;
  Container->Slide->PrepareDraw(Drawer);
  Container->Slide->PrepareFrame(Drawer, static_cast<float>(std::max(0.0, Local)), Local);
}

// ---- Barriers, programs and the end -----------------------------------------------------------

bool TQorEngine::CheckEnd() {
  if (!Loader || !Source || Source->RepeatMode == rm_Repeat || !(Position() > Source->TotalTime)) return false;
  SetLoaderPosition(Source->TotalTime);
  if (!EndPosted) {
    EndPosted = true;
    const int32_t End = WholeMs(Source->TotalTime);
    const int32_t Ints[4] = {AppliedSequence, End, End, 1};
    PostEvent(qev_Time, Ints, 3);
  }
  return true;
}

void TQorEngine::FindBarrier(double T) {
  int32_t LastIndex = NoSlide;
  double End = FarTime;
  if (Source && Source->RepeatMode != rm_Repeat) {
    End = Source->TotalTime;
    LastIndex = Source->SlideCount - 1;
  }
  if (SlideActions && Source && Source->SlideCount > 0) {
    const int32_t Slides = Source->SlideCount;
    int32_t I = T == BarrierTime ? BarrierSlide : std::max(Source->FindSlideAt(T), 0);
    // Each slide is looked at once: a show without barriers ends the search after one pass.
    for (int32_t N = Slides; N > 0 && I >= 0 && I <= LastIndex; ++I) {
      TSlideTime R;
      Source->GetSlideTime(I, R);
      if (T < R.End) {
        double Loop = 0;
        if (Source->GetSlideEndAction(I % Slides, Loop)) {
          BarrierSet = true;
          BarrierSlide = I;
          BarrierTime = R.End;
          LoopTime = Loop;
          return;
        }
        --N;
      }
    }
  }
  BarrierSet = false;
  BarrierSlide = LastIndex;
  BarrierTime = End;
  LoopTime = 0.0;
}

void TQorEngine::FindRunProgram(double T) {
  if (SlideActions && Source && Source->SlideCount > 0) {
    const int32_t Slides = Source->SlideCount;
    int32_t I = T == RunTime ? RunSlide + 1 : std::max(Source->FindSlideAt(T), 0);
    for (int32_t K = 0; K < Slides && I >= 0; ++K, ++I) {
      std::u16string Program;
      if (!Source->GetSlideRunApp(I % Slides, Program) || Program.empty()) continue;
      TSlideTime R;
      Source->GetSlideTime(I, R);
      if (T < R.Start + 1.0) {
        RunSlide = I;
        RunTime = R.Start + 1.0;
        RunProgram = Program;
        return;
      }
    }
  }
  RunSlide = NoSlide;
  RunTime = FarTime;
  RunProgram.clear();
}

// ---- Requests ---------------------------------------------------------------------------------

void TQorEngine::SetPauseEvent(bool APaused) {
  Log(u"TQorEngine: Before Pause Status: " + BoolText(Paused));
  Paused = APaused;
  Log(u"TQorEngine: SetPauseEvent Direct: " + BoolText(Paused));
}

void TQorEngine::SetPosition(int32_t PositionMs) {
  if (PositionMs < 0) return;
  RefPtr<TOpenParams> R = New<TOpenParams>();
  R->RequestSequence = NextSequence();
  R->RequestPosition = PositionMs;
  SubmitRequest(std::move(R));
}

void TQorEngine::SubmitRequest(RefPtr<TOpenParams> Request) {
  Request->RequestPaused = Paused;
  Log(u"TQorEngine: SetPosition Async");
  Log(u"TQorEngine: Current Pause Status: " + BoolText(Paused));
  Log(u"TQorEngine: Async Pause Status: " + BoolText(Request->RequestPaused));
  PendingRequest = std::move(Request);
  ProcessAsyncOpen();
  RequestRepaint();
}

void TQorEngine::ProcessAsyncOpen() {
  RefPtr<TOpenParams> R = std::move(PendingRequest);
  if (!R) return;
  Log(u"TQorEngine: Begin ProcessAsyncOpen");
  Log(u"TQorEngine: Process AsyncEvent SetPosition");
  SetActive(false);
  FrozenTime = R->RequestPosition;
  SetLoaderPosition(R->RequestPosition);
  ResetSchedules(R->RequestPosition);
  AppliedSequence = R->RequestSequence;
  Log(u"TQorEngine: Process AsyncEvent Curren Pause Status: " + BoolText(Paused));
  Paused = R->RequestPaused;
  Log(u"TQorEngine: Process AsyncEvent New Pause Status: " + BoolText(Paused));
}

void TQorEngine::RequestRepaint() {
  if (Paused && OnNeedRepaint) OnNeedRepaint(this);
}

void TQorEngine::HandleEvent(TThreadEventList* Sender, int32_t Id, TRefObject* Data, bool& Handled) {
  if (Sender == Events.Get()) {
    HandleEngineEvent(Id);
    Handled = true;
    return;
  }
  inherited::HandleEvent(Sender, Id, Data, Handled);
}

void TQorEngine::HandleEngineEvent(int32_t Id) {
  switch (Id) {
    case qer_Capture: {
      RefPtr<TImage> Image = CaptureFrame(Window->Slides, TSlidesCache::Count(Window.Get()));
      if (Image) {
        Log(u"********************* Image ");
        PostEvent(qev_Capture, {}, -1, RefPtr<TRefObject>(Image.Get()));
      } else {
        Log(u"********************* Image not Assigned");
      }
      return;
    }
    case qer_CloseDialog:
      if (Overlay) Overlay->CloseDialog(-1);
      return;
    case qer_Help:
      ShowNamedDialog(u"help");
      return;
    default:
      APP_ASSERT(false, u"Unknown engine event");
  }
}

void TQorEngine::ShowNamedDialog(const std::u16string& Name) {
  if (!Overlay || !Loader || !Loader->Producer) return;
  RefPtr<TQorDialog> D = Loader->Producer->CreateDialog(Name);
  if (D) Overlay->ShowDialog(std::move(D));
}

RefPtr<TImage> TQorEngine::CaptureFrame(TDrawContainer* const* Slides, int32_t Count) {
  T3DDrawer* Drawer = DrawController->Drawer.Get();
  if (!Drawer || Count <= 0) return nullptr;
  // The navigation panel is left out of the picture.
  std::optional<ScopedValue<bool>> NavigationHidden;
  if (Overlay) NavigationHidden.emplace(Overlay->HideNavigation, true);
  RootItem->Camera = MakeCamera(true);
  if (!RootItem->SetSlides(Slides, Count, Overlay.Get(), false)) return nullptr;
  if (Source) {
    RootItem->BarColor = Source->HiderColor;
    RootItem->UnsharpAmount = Source->UnsharpAmount;
  }
  const ScopedValue Capturing(Drawer->CaptureMode, true);
  if (!Drawer->DrawItem(RootItem.Get(), RootItem->Camera)) return nullptr;
  return Drawer->CaptureScreen();
}

void TQorEngine::ViewerMouseEvent(const TEngineMouse& Mouse, const TQorActionInfo& DefaultAction) {
  LastMouse = Mouse;
  if (Mouse.Kind == 1) LastSeekTarget = -1.0;
  if (!MouseEvent(LastMouse) && DefaultAction.Kind != qa_None) HandleAction(DefaultAction);
  LastMouse.Button = 0;
  LastMouse.Kind = 0;
  if (Mouse.Kind == 1) MouseEvent(LastMouse);
}

bool TQorEngine::MouseEvent(const TEngineMouse& Mouse) {
  OverLink = false;
  HoverName.clear();
  TQorActionInfo Action;
  bool Handled = false;
  if (Overlay) {
    TQorObject* Hit = nullptr;
    Overlay->MouseEvent(Mouse.Shift, Mouse.X, Mouse.Y, Mouse.Button, Mouse.Kind, Action, Hit, Handled);
    if (Handled && Hit && !Hit->Action.empty()) {
      OverLink = true;
      HoverName = Hit->ClassName();
    } else if (Overlay->GetNavState() == 2) {
      HoverName = u"NavPanel";
    }
  }
  const double P = Position();
  const double T = P == 0 ? 0.1 : P;
  const TRect V = DrawController->GetViewRect();
  for (int32_t I = TSlidesCache::Count(Window.Get()) - 1; I >= 0 && !Handled; --I) {
    TDrawContainer* C = Window->Slides[I];
    if (!(C->Start < T && T <= C->End + C->TransOut) || !C->Slide) continue;
    TQorSlide* Slide = C->Slide.Get();
    const TFloatPoint Size = Slide->GetSize();
    const TPoint Design{int32_t(std::lround(Size.X)), int32_t(std::lround(Size.Y))};
    if (Design.X <= 0 || Design.Y <= 0) continue;
    const TPoint Fit = ScaleToFit(Design, {V.Width(), V.Height()});
    if (Fit.X <= 0 || Fit.Y <= 0) continue;
    const int32_t X = int32_t(std::lround((Mouse.X - (V.Width() - Fit.X) * 0.5) / Fit.X * Design.X));
    const int32_t Y = int32_t(std::lround((Mouse.Y - (V.Height() - Fit.Y) * 0.5) / Fit.Y * Design.Y));
    TQorObject* Hit = ProcessObjectMouseEvent(Slide, uint8_t(Mouse.Shift), X, Y, Mouse.Button, uint8_t(Mouse.Kind),
                                              Action, true);
    if (Action.Kind != qa_None) Handled = true;
    if (Hit && !Hit->Action.empty()) {
      OverLink = true;
      HoverName = Hit->ClassName();
    }
  }
  return HandleAction(Action);
}

bool TQorEngine::HandleAction(const TQorActionInfo& Action) {
  if (Action.Kind == qa_None) return false;
  if (Overlay && (Action.Kind == qa_PrevSlide || Action.Kind == qa_NextSlide || Action.Kind == qa_GotoSlide ||
                  Action.Kind == qa_RunPresentation))
    Overlay->ClosePausingDialogs();
  switch (Action.Kind) {
    case qa_Help:
      ShowNamedDialog(u"help");
      return true;
    case qa_OpenDialog:
      ShowNamedDialog(Action.Text);
      return true;
    case qa_CloseDialog:
      // "closedialog" with no dialog open does nothing: it must not reach the main window,
      // which would take it for an exit.
      if (IsDialogOpen()) Overlay->CloseDialog(-1);
      return true;
    default:
      PostAction(Action);
      return true;
  }
}

void TQorEngine::PostAction(const TQorActionInfo& Action) {
  RefPtr<TRefObject> Text;
  if (!Action.Text.empty()) Text = RefPtr<TRefObject>(New<TStrValue>(Action.Text).Get());
  const int32_t Ints[2] = {Action.Kind, Action.Param};
  PostEvent(qev_Action, Ints, 1, std::move(Text));
}

}  // namespace app
