// The player's main routine on Windows: every module started, the process settings, the
// refusal of low-colour displays, logging and colour management from the command line, the
// application object, the main window and the message loop; the process ends at once after it.
#include "player/PlayerStart.h"

#include "controls/Controls.h"
#include "controls/kvDrawFormServices.h"
#include "controls/kvFormServices.h"
#include "foundation/Foundation.h"
#include "foundation/SysObj.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxThreads2.h"
#include "foundation/kxLog.h"
#include "foundation/win/WinApi.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "media/Media.h"
#include "player/MainUnit.h"
#include "player/Player.h"
#include "render3d/Render3D.h"
#include "show/Show.h"
#include "text/Text.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"
#include "winapp/kvApplication.h"
#include "winapp/win/winScreenSaverUtils.h"

namespace app {

TMainForm* MainForm = nullptr;

namespace {

// How long the end of the program waits for the show's threads.
constexpr uint32_t EndWaitMs = 2000;

// The slide show's own background while the window waits for its first frame.
constexpr uint32_t MainWindowBackground = 0xFF000000u;

// The main window, told that Direct3D could draw while its device was being made, learns that
// none came.
void WithdrawDirect3DFromMainWindow() {
  if (MainForm) MainForm->Direct3DWithdrawn();
}

// Every library, each after those whose hooks it builds on.
void InitializeModules() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_winapp();
  Initialize_render3d();
  Initialize_imagefiles();
  Initialize_media();
  Initialize_show();
  Initialize_controls();
  Initialize_text();
  Initialize_transitions();
  Initialize_player();
}

// Steps 2 to 10 of the main routine after the modules started; returns only when the display
// is refused.
void RunMainRoutine() {
  InitializeModules();
  // An exception no caller takes ends in the error box, and the process with it.
  ExceptionReportHook = &ReportPlayerException;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ReportOff = true;  // the process ends without finalisation: live objects are no leak
  if (!CheckColorDepth()) {
    FinalizeModules();
    return;
  }
  // The first window's graphics device is made while the program starts and opens its show
  // (should none come after the window was made, the window turns to GDI).
  Direct3DWithdrawnHook = &WithdrawDirect3DFromMainWindow;
  if (DrawFormsUseDirect3D == 1) PrepareGraphicsDevice();
  SetupLogging();
  SetupColorManagement();
  RegisterFFmpegStillImageTypes();
  CreateApplicationProc();
  GetGlobalLog()->Add(u"Start: application made");
  RunPlayer();
}

}  // namespace

TFormServices* ErrorBoxOwner() {
  if (!MainForm || !MainForm->Services || !IsFormVisible(MainForm->Services)) return nullptr;
  return MainForm->Services;
}

void ReportPlayerException(const std::exception* Obj) {
  if (!IsMainThread()) {
    // A worker never shows a box of its own: the window shows it, and the show goes on.
    if (MainForm) MainForm->ReportWorkerFailure(Obj);
    return;
  }
  ReportTopLevelError(ErrorBoxOwner(), Obj);
  EndPlayer(1);
}

void EndPlayer(uint32_t ExitCode) {
  ClearScreenSaverRunning();
  ExitProcess(ExitCode);
}

void RunPlayer() {
  RefPtr<TFormServices> Services = AllocDrawFormServices(0, MainWindowBackground);
  // Held to the end: closing the window lets the form go, and its exit code is read after.
  const RefPtr<TMainForm> Form(CreateMainForm(Services.Get()));
  MainForm = Form.Get();
  GetGlobalLog()->Add(u"Start: main window made");
  MainForm->PostDeferredOpen();
  Application->Run();
  // The process ends at once: the show's threads are stopped first (a sound must not stop in
  // the middle of a ring, a decoder in the middle of a file), but never waited for long.
  MainForm->StopShowThreads(EndWaitMs);
  EndPlayer(static_cast<uint32_t>(MainForm->ExitCode));
}

int32_t PlayerMain() {
  if (!RunReportingExceptions(nullptr, [] { RunMainRoutine(); })) EndPlayer(1);
  return 0;
}

}  // namespace app
