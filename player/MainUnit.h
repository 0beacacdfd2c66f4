// The player's main window and the opening of shows: the start show from the command line, the
// data file that holds a show named by the user (a show file or program beside the name, or a
// Mac bundle's file), the format-version and password checks, and the window that plays the
// show and turns keys, mouse, wheel and show actions into navigation, links, programs, other
// shows (with a return stack), printing and exit.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "controls/kvFormServices.h"
#include "foundation/SysObj.h"
#include "player/kvActions.h"
#include "player/kvFormUtils.h"
#include "player/kvQorInputMapping.h"
#include "show/objects/kvQorActions.h"

namespace app {

class TImage;
class TIniFile;
class TQorShowLocator;
class TQorShowViewer;
class TQorSource;
class TCallHandle;

// The file extensions of a show, in the order the file dialog and the data-file search know.
inline constexpr const char16_t* ShowExtensions[] = {u"exe", u"qoshow", u"qorav"};

// The "opt_exefn" name of the open loose project (the program file it will become) and that
// project's path; empty while no loose project is open. Set on the thread that opens shows.
extern std::u16string LooseExeName;
extern std::u16string LooseProjectFile;

// The path has an extension that is one of ShowExtensions, in any case.
bool HasShowExtension(const std::u16string& Path);
// Every "/" made "\".
std::u16string BackslashPath(const std::u16string& Path);
// "*.a;*.b;...": the extensions 0 .. LastIndex, from the last to the first when Reversed.
std::u16string BuildDialogFilter(std::span<const char16_t* const> Extensions, int32_t LastIndex, bool Reversed);

// The file that holds the show named Path: the open loose project under its program name, else
// Path with the extension "qorav", "qoshow" or "exe" (the first that exists), else the
// "slideshow.dat" inside the bundle "<Path>.app", else Path itself.
std::u16string FindShowDataFile(const std::u16string& Path);

// The start show of the process's command line when no name is given: the "filename" option's
// value (a loose project), else the "exename" option's value, else the first plain argument when
// it has a show extension (the scan stops at the first argument that is not an option, option
// values included), else DefaultPath. A relative path is taken from ProgramFolder.
std::u16string StartShowPath(const std::u16string& DefaultPath, const std::u16string& ProgramFolder,
                             bool& LooseProject);

// The format versions of a show this player plays (the project's "minorversion").
inline constexpr int32_t OldestShowFormat = 33;
inline constexpr int32_t NewestShowFormat = 34;
// Where a show too new for this player sends the user.
inline constexpr char16_t PlayerDownloadPage[] = u"https://lumeno.app/download";

// The text a link action (kind 8: "http://" in front unless it has "http://" or "https://", in
// any case) or a mail action (kind 9: "mailto:" in front unless it has it) hands to the shell;
// any other kind's text unchanged.
std::u16string CompleteActionText(TQorActionKind Kind, const std::u16string& Text);

// What show actions ask of the system, for the window of Services: program or document lines,
// one link or mail URL, a printed slide (win/MainUnitShell; the native build launches nothing).
void RunFormCommands(TFormServices* Services, const std::u16string& Text, const std::u16string& Folder);
void RunFormLink(TFormServices* Services, const std::u16string& URL);
void PrintSlideImage(TImage* Image);

// A show to return to: "\"<show path>\" -slide <slide number>".
class TRunStackItem : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string URI;
  explicit TRunStackItem(std::u16string AURI) : URI(std::move(AURI)) {}
};

// The root content of the player's one top-level window: owns the show viewer, the mouse
// monitor and the open show's input map. User-interface thread only; made once at start and
// kept until the process ends.
class TMainForm : public TFormComponent {
  using inherited = TFormComponent;

public:
  TQorShowViewer* Viewer = nullptr;  // a child of the form's root; not counted
  RefPtr<TMouseMonitor> MouseMonitor;
  RefPtr<TInputMappingClass> InputMap;
  bool WheelEnabled = true;
  std::u16string LooseProjectPath;
  std::u16string ShowPath;
  std::u16string OpenedPath;
  std::u16string ShowFolder;
  bool LooseProject = false;
  bool ReachedEnd = false;
  bool ExitRequested = false;
  bool ActionBusy = false;
  std::vector<RefPtr<TRunStackItem>> RunStack;
  bool StartupMode = false;
  bool Closing = false;
  uint32_t StartTick = 0;
  bool SavedPaused = false;
  bool ResumeAfterSeek = false;
  RefPtr<TActionsSet> Actions;
  // The process's exit code once the window closed: 1 after Enter in start-up mode, else 0.
  int32_t ExitCode = 0;
  // The "cover" option: the slides cover the window instead of fitting into it.
  bool CoverMode = false;
  // The open show is the one appended to this program: its programs start as the show says.
  // Any other show (a separate show file, a project, one another show opened) is a document
  // from elsewhere, whose programs start only when the user agrees.
  bool OwnShow = false;

  // On the root of the main window's form services (drawn services: the mouse monitor watches
  // their form). The root's child list holds the reference.
  explicit TMainForm(TFrameControl* ARoot);
  void AfterConstruction() override;

  // Opens the start show once the message loop runs; the application ends when it fails.
  void PostDeferredOpen();
  void DeferredOpen();
  bool OpenStartShow(const std::u16string& Name);
  bool OpenShow(const std::u16string& Path, bool AsContainer, int32_t Position, bool IsTime, bool FromDialog);
  bool ChooseShowFile(bool& Shown);

  bool ExecuteAction(const TQorActionInfo& Action);
  bool CloseQuery(TFormServices* Sender);
  // Before the process ends: the show stops and its threads (slides, sound, clip decoders) are
  // waited for, at most TimeoutMs. True when they all ended.
  bool StopShowThreads(uint32_t TimeoutMs);

  // A failure of a worker thread (any thread): never shown there. It is queued to the
  // user-interface thread, which shows it in the error box unless a failure of the same kind
  // (exception class and message) was shown before; the show goes on.
  void ReportWorkerFailure(const std::exception* Obj) noexcept;
  // The window was told that Direct3D could draw while its device was still being made, and no
  // driver gave one (Direct3DWithdrawnHook): it turns to GDI, and a show it plays ends as one
  // opened without a device does: the error box says why, and the program ends.
  void Direct3DWithdrawn();
  // The failures shown so far, by kind.
  std::set<std::u16string> ShownFailures;

  // Slide times of the open show, in whole ms.
  int32_t SlideStartTime(int32_t Index);
  int32_t NextSlideTime(int32_t Time, bool Settled);
  int32_t PrevSlideTime(int32_t Time);
  int32_t CurrentSlide();
  int32_t FindSlideByName(const std::u16string& Name);
  bool IsPastLastSlide(int32_t Index);

  void ToggleFullScreen();
  void SetCursorKind(int32_t Kind);

  // The viewer's and the mouse monitor's handlers.
  void HandleKey(uint32_t Shift, uint16_t& Key, int32_t Kind);
  void HandleMouse(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Kind);
  void HandleWheel(uint32_t Shift, int32_t X, int32_t Y, int32_t Steps);
  void ShowEnded(TQorShowViewer* Sender, int32_t Time, bool EndFlag);
  void ViewerAction(TQorShowViewer* Sender, const TQorActionInfo& Action);
  void PrintSlide(TQorShowViewer* Sender, TImage* Image);
  void MouseAreaChanged(TMouseMonitor* Sender);
  void CursorHiddenChanged(TMouseMonitor* Sender);
  void UpdateCursor(TMouseMonitor* Sender);
  void ActivationChanged(TMouseMonitor* Sender, bool Active);
  void DoMainAction(TActionsSet* Set, TAction* Action);

  void DoTick() override;
  void UnhandledKey(kvDrawFrameUtils::TKeyboardData* Data) override;

protected:
  void Dispose() override;

  // What reaches the system; tests record them instead. Commands: kinds 10 and 11 (program or
  // document lines of Text), link: kinds 8 and 9 (one URL).
  virtual void RunCommands(const std::u16string& Text, const std::u16string& Folder);
  virtual void RunLink(const std::u16string& URL);
  virtual void PrintImageFile(TImage* Image);
  virtual void OpenDownloadPage();
  // The viewer on the form's root (tests give it a scene of their own).
  virtual TQorShowViewer* CreateViewer();

private:
  TCallHandle* DeferredCall = nullptr;  // the holder's reference of the queued start, until it runs
  void RunDeferredOpen(TRefObject* Sender, int32_t Value, TRefObject* Data);
  void ShowWorkerFailure(TRefObject* Sender, int32_t Value, TRefObject* Data);
  // The error box of a show that could not be opened or played, saying why (E's message).
  void ShowCannotLoadShow(const std::exception& E);
  bool OpenShowUnguarded(const std::u16string& Path, bool AsContainer, int32_t Position, bool IsTime,
                         bool FromDialog);
  RefPtr<TQorShowLocator> OpenContainer(const std::u16string& Path, bool FromDialog, bool& DialogResult);
  bool CheckFormatVersion(TQorShowLocator* Show);
  void ApplyShowSettings(TQorShowLocator* Show);
  bool StartScreenSaver(TQorSource* Source);
  bool OpenFurtherShow(const TQorActionInfo& Action);
  // Whether the program lines of Text may start: always for the program's own show; for any
  // other, when the user agrees in a box that names each program with its parameters. A text
  // the launcher refuses is not asked about (the launcher says why).
  bool AgreeToPrograms(const std::u16string& Text);
  bool ExecuteActionUnguarded(const TQorActionInfo& Action);
  void SeekSlide(int32_t Time);
  void ResumeLater();
  void CloseWindow();
  TQorSource* ShowSource();
  TIniFile* ShowProject();
  static bool ShowExists(const std::u16string& Path);
  static std::u16string UriFileName(const std::u16string& URI);
};

// New main-window content on Services (drawn form services of kind 0); the form's root holds it.
TMainForm* CreateMainForm(TFormServices* Services);

}  // namespace app
