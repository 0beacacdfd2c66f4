// The playback engine: one show turned into frames. Everything here runs on the user-interface
// thread: the viewer calls RunFrame once per painted frame, which runs one MainLoop iteration
// under the engine lock, and makes its requests (pause, seek, mouse, actions) between frames.
//
// Threads and owners, all reached from this class:
// - the slide loader's thread (Loader, owned; handed to KillThread on close) produces the slides
//   around Loader->Position, which only the engine writes, and calls PrepareSlide;
// - the soundtrack scheduler and its channel loader (MusicPlayer, owned; handed to KillThread),
//   whose clock is the show clock;
// - the destruction thread (KillThread, owned; stopped and waited for in Dispose).
// The engine's own thread (it is a TQorThread) is never started; its event list carries the
// viewer's frame-capture and dialog requests into the next iteration.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kxThreads2.h"
#include "player/kvFrameInterpolation.h"
#include "player/kvQorEngineTypes.h"
#include "player/kvQorEngineUtils2.h"
#include "player/kvQorSlideLoader2.h"
#include "player/QorRootItem.h"
#include "player/QorThirdSlide3.h"
#include "show/kvQorSource2.h"
#include "show/objects/kvQorActions.h"
#include "winapp/kvInputTypes.h"

namespace app {

class TQorMusicPlayer;
class TVideoFrameFactory3D;
class TImage;
class TQorEngine;

// Ids of the engine's own event list (posted by the viewer, run in the main loop).
inline constexpr int32_t qer_Capture = 13;
inline constexpr int32_t qer_CloseDialog = 15;
inline constexpr int32_t qer_Help = 16;

// Window modes of event 17.
inline constexpr int32_t wm_FullScreen = 0;
inline constexpr int32_t wm_Bordered = 1;
inline constexpr int32_t wm_Borderless = 2;

// One seek request.
class TOpenParams : public TRefObject {
  using inherited = TRefObject;

public:
  bool RequestPaused = false;
  int32_t RequestSequence = 0;
  int32_t RequestPosition = 0;  // ms
};

// A mouse event as the viewer hands it in.
struct TEngineMouse {
  uint32_t Shift = 0;
  int32_t X = 0, Y = 0;
  TMouseButton Button = TMouseButton::None;
  TMouseKind Kind = TMouseKind::Move;
};

// An action's text carried by event 12.
class TStrValue : public TRefObject {
public:
  std::u16string Value;
  explicit TStrValue(std::u16string AValue) : Value(std::move(AValue)) {}
};

using TEngineRepaint = Method<void(TQorEngine* Engine)>;

class TQorEngine : public TCustomQorEngine {
  using inherited = TCustomQorEngine;

public:
  // No barrier or program ahead: the last slide index and the largest single-precision value.
  static constexpr int32_t NoSlide = 0x7FFFFFFE;
  static constexpr double FarTime = 3.4e38;
  static constexpr int32_t ForcePostTime = -2147483647;
  static constexpr int32_t WindowSize = 3;
  // The longest the clock waits at one position for what the slides themselves ask to wait for
  // (a clip's first frame); then the show plays on, and a late clip shows its frame when it comes.
  static constexpr int32_t SlideReadyWaitMs = 3000;

  // Who may touch what. The engine runs on the user-interface thread: MainLoop holds Lock while a
  // frame runs, and requests, mouse events and actions come between frames. The threads the
  // engine owns (slide loader, soundtrack, destruction thread) reach it only through their event
  // lists and their own locks; the one exception is marked.

  // Made by the constructor and never replaced. The slide loader's thread reads
  // DrawController's drawer in PrepareSlide.
  RefPtr<TSafeCriticalSection> Lock;
  RefPtr<TQorDrawController> DrawController;
  RefPtr<TFrameInterpolator> Interpolator;
  RefPtr<TRootItem> RootItem;
  RefPtr<TVideoFrameFactory3D> VideoFactory;
  RefPtr<TKillThread> KillThread;  // made by AfterConstruction, ended by Dispose
  bool OverlayOption = false;

  // The viewer's settings: user-interface thread, between frames.
  TEngineRepaint OnNeedRepaint;
  bool SlideActions = false;
  // The loader's cover mode for every open (the "cover" command-line option by default).
  bool CoverMode = false;

  // The open show and the owners of its threads: user-interface thread, under Lock while a
  // frame runs.
  RefPtr<TQorSource> Source;
  RefPtr<TQorMusicPlayer> MusicPlayer;
  RefPtr<TQorSlideLoader> Loader;
  RefPtr<TSlidesCache> Window;
  RefPtr<TThirdSlide> Overlay;

  // The clock and the viewer's requests: user-interface thread, under Lock while a frame runs.
  bool Paused = true;
  int32_t AppliedSequence = 0;
  RefPtr<TOpenParams> PendingRequest;
  bool Active = false;
  double FrozenTime = 0;
  float Volume = 1.0f;
  double LastCoveredTime = 0;
  double LastSeekTarget = -1;

  // Barriers, the run-program schedule and the show's end: user-interface thread, under Lock
  // while a frame runs.
  bool BarrierSet = false;
  int32_t BarrierSlide = NoSlide;
  double BarrierTime = FarTime;
  double LoopTime = 0;
  int32_t RunSlide = NoSlide;
  double RunTime = FarTime;
  std::u16string RunProgram;
  bool EndPosted = false;

  // The frame and the events posted for it: user-interface thread, under Lock while a frame runs.
  bool StatePosted = false;
  int32_t LastPostedTime = ForcePostTime;
  bool FrameDrawn = false;
  int32_t MissedFrames = 0;
  // What the last StepFrame left for DrawPendingFrame: a frame differing from the one on screen,
  // whether the view changed (forced), and the time shift of an uncovered position.
  bool PendingDraw = false, PendingForce = false;
  double PendingShift = 0;
  int32_t SkippedFrames = 0;  // paced frames that did not differ and were not drawn

  // The pointer: user-interface thread.
  TEngineMouse LastMouse;
  bool OverLink = false;
  std::u16string HoverName;

  // Screen may be null (no Direct3D drawing); AEventList receives the engine's events.
  TQorEngine(TPostEventListEx* AEventList, RefPtr<T3DScreen> Screen, bool APaused, bool AOverlayOption);
  void AfterConstruction() override;

  // Takes Project and Files over (a reference each); Position is clamped to the show's end.
  void OpenShow(RefPtr<TIniFile> Project, RefPtr<TFileAccessor> Files, double Position);
  void Open(RefPtr<TQorSource> ASource, double Position, bool Reopen);
  void Close(bool DiscardMusic);
  void Stop() override;
  // Before the process ends: stops the show and waits, at most TimeoutMs, for the threads the
  // engine owns to end (the slide loader and the soundtrack through the destruction thread,
  // then the clips' decoders). True when they all ended in time.
  [[nodiscard]] bool Shutdown(uint32_t TimeoutMs);
  void Process() override;

  void RunFrame(bool Resized);
  // One iteration of the main loop without drawing: whether its frame differs from the one on
  // screen (DrawPendingFrame then draws it). A frame that does not differ is not drawn, nor
  // presented: the last one stays on screen and a still slide costs no GPU work.
  bool StepFrame();
  // The paint of a frame StepFrame found differing: the frame as the step left it (every paint
  // within that frame draws it).
  void DrawPendingFrame();
  void MainLoop(bool SkipDraw);
  double GetShowTime();
  void SetActive(bool NewActive);
  bool IsMusicReady();
  bool IsWindowReady();
  bool CoversTime();
  bool DrawFrame(TDrawContainer* const* Slides, int32_t Count, TDrawItem* Overlay, bool Force);
  // The window's slides drawn with the root item's time shifted by Shift.
  void DrawWindowFrame(bool Force, double Shift);
  // Whether the window's slides at the root item's time shifted by Shift differ from the frame
  // drawn last (Force: always).
  bool WindowFrameDiffers(bool Force, double Shift);
  void OnWindow(TSlidesCache* Slides);
  void PrepareSlide(TSlideCache* Cache, TDrawContainer* Container);
  // The slide host's owner callback: the video frame factory (a TVideoFrameFactory), or null.
  void* VideoFactoryOf(TQorSlideHost* Host);
  double Position() const;
  void SetLoaderPosition(double T);

  // Barriers, programs and the end.
  bool IsHeldAtBarrier() const { return HeldAtBarrier; }
  // The user lets the show go on past the barrier it holds at.
  void ReleaseBarrier() { HeldAtBarrier = false; }
  void FindBarrier(double T);
  void FindRunProgram(double T);
  bool CheckEnd();

  // Requests.
  void SetPauseEvent(bool APaused);
  void SetPosition(int32_t PositionMs);
  void SubmitRequest(RefPtr<TOpenParams> Request);
  void ProcessAsyncOpen();
  void RequestRepaint();
  void HandleEngineEvent(int32_t Id);
  void HandleEvent(TThreadEventList* Sender, int32_t Id, TRefObject* Data, bool& Handled) override;
  void ViewerMouseEvent(const TEngineMouse& Mouse, const TQorActionInfo& DefaultAction);
  bool MouseEvent(const TEngineMouse& Mouse);
  bool HandleAction(const TQorActionInfo& Action);
  void PostAction(const TQorActionInfo& Action);
  RefPtr<TImage> CaptureFrame(TDrawContainer* const* Slides, int32_t Count);

  // Queries for the viewer; without an overlay the overlay's answer false.
  bool IsDialogOpen() const { return Overlay && Overlay->GetTopDialog() != nullptr; }
  bool HasLink() const { return !HoverName.empty(); }
  bool IsOverlayBusy() const { return Overlay && (Overlay->GetNavState() != 0 || Overlay->NavOpacity > 0); }
  bool UpdateOverlay();
  bool WindowPrepared();

protected:
  void Dispose() override;

private:
  // The steps of one MainLoop iteration, in their order.
  void ApplyVolume();
  bool ProcessViewerRequests();
  uint32_t ReadDrawState();
  bool DecideActive(uint32_t State);
  void ApplyActive(bool NewActive, uint32_t& State);
  double AdvanceShowTime();
  void ApplyBarrier(double T);
  void RunSlideProgram();
  void DrawWindow(uint32_t State, bool SkipDraw);
  void PostTimeEvent();

  void ReadWindowMode();
  TScreenCamera MakeCamera(bool Centred);
  void NewMusicPlayer();
  void PrepareWindowSlides();
  // True once the slides have kept the clock waiting at P for SlideReadyWaitMs; the wait starts
  // anew at another position or after ForgetReadyWait.
  bool SlidesWaitedTooLong(double P);
  void ForgetReadyWait() { ReadyWaitSince = -1; }
  void ResetSchedules(double Position);
  void MakeOverlay();
  void ShowNamedDialog(const std::u16string& Name);
  // The overlay's callbacks.
  bool OverlayIsPlaying(TCustomNavBar* Bar);
  void OverlayPlayPause(TCustomNavBar* Bar);
  void OverlaySeek(TCustomNavBar* Bar, double Value);
  void OverlayVolume(TCustomNavBar* Bar, double Value);

  // User-interface thread, under Lock while a frame runs: whether a barrier holds the show, and
  // the clock's wait for the slides.
  bool HeldAtBarrier = false;
  double ReadyWaitPosition = 0;
  int64_t ReadyWaitSince = -1;  // the program clock when the wait at ReadyWaitPosition began; -1 none
  bool ReadyWaitOver = false;   // that wait has lasted its longest
};


}  // namespace app
