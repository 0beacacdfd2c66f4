// Finding the show to play, opening it and the main window; see MainUnit.h.
#include "player/MainUnit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>

#include "controls/kvDrawFormServices.h"
#include "controls/kvFrameMessageBox.h"
#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "foundation/kvIni.h"
#include "foundation/kvLocal.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxLog.h"
#include "player/PlayerStart.h"
#include "player/kvActions.h"
#include "player/kvFormUtils.h"
#include "player/kvQorDialogUtils.h"
#include "player/kvQorEngine2.h"
#include "player/kvQorInputMapping.h"
#include "player/kvQorShowViewer.h"
#include "player/kvShellCommands.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorSource2.h"
#include "show/kvQorUnpack.h"
#include "show/kvQorUtils.h"
#include "winapp/kvApplication.h"
#include "winapp/kvFrameDialogs.h"
#include "winapp/kvInputTypes.h"
#include "winapp/kvScreenSaverUtils.h"
#include "winapp/kxScreen.h"

#include "foundation/kvCaseFolding.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kxFileUtils.h"
#include "player/kxCommandLine.h"

namespace app {

// Finds the show to play from the command line or the program's own file, opens it in a viewer,
// and steers that viewer from keys, mouse, wheel, show actions and the closing of the window. The
// start is posted to the application's queue; openings pass through OpenShow, which pauses
// playback and catches exceptions around the real work, and actions have a similar guarded
// wrapper. Slide times are worked out by a small helper over the current show's source. The flags
// ExitRequested and ReachedEnd and the stack of shows to return to decide what closing the window
// does.
std::u16string LooseExeName;
// Set together with LooseExeName when an opened project names its program in opt_exefn. While it
// is not empty, FindShowDataFile answers that program's path unchanged, even when no such file
// exists.
std::u16string LooseProjectFile;

namespace {

// The data-file search tries the separate show file first, the program last.
constexpr const char16_t* DataFileExtensions[] = {u"qorav", u"qoshow", u"exe"};

// Path itself when it already ends in "." + Extension (any case), else Path with it.
std::u16string WithExtension(const std::u16string& Path, const std::u16string& Extension) {
  const std::u16string Dotted = u"." + Extension;
  // A path that already has the extension keeps its own spelling: "Show.EXE" asked for "exe" comes
  // back as it is.
  return SameTextFolded(ExtractFileExt(Path), Dotted) ? Path : ChangeFileExt(Path, Dotted);
}

std::u16string OptionValue(const std::u16string& Name) {
  std::u16string Value;
  // No options at all, an option not given and an option with an empty value all give an empty
  // string, so callers test only for emptiness.
  return Options && GetOptionValue(Options, Name, 0, Value) ? Value : std::u16string();
}

// The first argument after the program's own that is not an option, when it names a show.
std::u16string ShowArgument() {
  if (!Arguments) return {};
  for (int32_t I = 1; I < Arguments->Count(); ++I) {
    const std::u16string A = Arguments->Get(I);
    if (!A.empty() && A[0] == u'-') continue;
    // The first argument without a leading dash decides alone: when it does not name a show, later
    // arguments are not tried and the caller goes on to its default.
    return HasShowExtension(A) ? A : std::u16string();
  }
  return {};
}

}  // namespace

bool HasShowExtension(const std::u16string& Path) {
  const std::u16string Ext = ExtractFileExt(Path);
  // The extension comes with its dot, so fewer than two characters means none or a lone dot. The
  // test also keeps substr(1) below within the string.
  if (Ext.size() < 2) return false;
  for (const char16_t* E : ShowExtensions)
    if (SameTextFolded(Ext.substr(1), E)) return true;
  return false;
}

std::u16string BackslashPath(const std::u16string& Path) {
  std::u16string R = Path;
  for (char16_t& C : R)
    if (C == u'/') C = u'\\';
  return R;
}

std::u16string BuildDialogFilter(std::span<const char16_t* const> Extensions, int32_t LastIndex, bool Reversed) {
  // LastIndex is inclusive and is cut to the last entry. An empty list makes Last -1, so the loop
  // does not run and the filter is empty. For the extensions a, b, c with LastIndex 1, Reversed
  // gives "*.b;*.a".
  const int32_t Last = std::min<int32_t>(LastIndex, int32_t(Extensions.size()) - 1);
  std::u16string R;
  for (int32_t I = 0; I <= Last; ++I) {
    if (I > 0) R += u";";
    R += u"*.";
    R += Extensions[size_t(Reversed ? Last - I : I)];
  }
  return R;
}

std::u16string FindShowDataFile(const std::u16string& Path) {
  // The program named by a loose project need not exist on this computer, so its path is answered
  // before any look at the disk.
  if (!LooseProjectFile.empty() && SameFileName(Path, LooseExeName)) return Path;
  for (const char16_t* E : DataFileExtensions) {
    // For "show.exe" this tries show.qorav, then show.qoshow, then show.exe, so a data file beside
    // a program wins over the program.
    const std::u16string Candidate = WithExtension(Path, E);
    if (FileExists(Candidate)) return Candidate;
  }
  // Last resort, the layout of a macOS application bundle:
  // show.app/Contents/Resources/slideshow.dat.
  const std::u16string Bundle = WithExtension(Path, u"app");
  const std::u16string Data = JoinPath(JoinPath(JoinPath(Bundle, u"Contents"), u"Resources"), u"slideshow.dat");
  if (DirectoryExists(Bundle) && FileExists(Data)) return Data;
  // Nothing was found, so the path goes back unchanged. A result is therefore no proof that the
  // file exists; ShowExists tests it once more.
  return Path;
}

std::u16string StartShowPath(const std::u16string& DefaultPath, const std::u16string& ProgramFolder,
                             bool& LooseProject) {
  std::u16string Path = OptionValue(u"filename");
  // Only the "filename" option marks a loose project, which is opened as a project file and not as
  // a container. It wins over "exename", then come the show argument and DefaultPath.
  LooseProject = !Path.empty();
  if (Path.empty()) Path = OptionValue(u"exename");
  if (Path.empty()) {
    Path = ShowArgument();
    if (Path.empty()) Path = DefaultPath;
  }
  // A relative path is resolved against the program's folder, not the current directory.
  return ExpandRelativePath(ProgramFolder, Path, u'\\');
}

}  // namespace app

// ---------------------------------------------------------------------------------------------
// The main window

namespace app {

namespace {

const std::u16string CannotLoadShow = u"Can`t Load Show";
const std::u16string CannotLoadProject = u"Can`t Load .qor File";

// Keys that take a show past a barrier it holds at when the show lets the user steer: Pause,
// Space, Page Down, Right, Browser Forward, Media Next Track and Media Play/Pause.
constexpr uint16_t BarrierReleaseKeys[] = {19, 32, 34, 39, 167, 176, 179};

constexpr uint16_t KeyEnter = 13;
constexpr uint16_t KeyEscape = 27;
constexpr uint16_t KeyF1 = 112;
constexpr int32_t WheelNotchMs = 700;
// Clicks in the first second after start are the ones that started the program.
constexpr uint32_t ClickGraceMs = 1000;
// A slide's start counts as reached only this long after it: going back from further in
// restarts the slide, going back from closer goes to the slide before.
constexpr double RestartSlideMs = 500;

bool StartsWithFolded(const std::u16string& Text, const std::u16string& Prefix) {
  return Text.size() >= Prefix.size() && SameTextFolded(Text.substr(0, Prefix.size()), Prefix);
}

std::u16string Quoted(const std::u16string& S) { return u"\"" + S + u"\""; }

// The message of an exception for the user.
std::u16string ExceptionMessageOf(const std::exception& E) {
  // The framework's exceptions carry their text as UTF-16; the text of the others is read as
  // UTF-8.
  if (const auto* X = dynamic_cast<const Exception*>(&E)) return X->GetMessage();
  return Utf8ToUnicodeStr(E.what());
}

std::u16string ProgramDir() { return ExcludeTrailingBackslash(ProgramFolder); }

TLog* MainLog() { return GetGlobalLog(); }

// Slide times of one show source.
class TSlideTimes {
public:
  explicit TSlideTimes(TQorSource* ASource) : Source(ASource) {}

  // Guards PastLast, Read and At, which use Source without a test. The time queries answer 0 when
  // it fails.
  bool Usable() const { return Source != nullptr && Source->SlideCount > 0; }
  // In a show that does not repeat, the index SlideCount stands for the end position after the
  // last slide. In a repeating show it is just one more slide.
  bool PastLast(int32_t I) const { return Source->RepeatMode != rm_Repeat && I == Source->SlideCount; }
  TSlideTime Read(int32_t I) const {
    TSlideTime R;
    Source->GetSlideTime(I, R);
    return R;
  }
  int32_t At(double Time) const { return Source->FindSlideAt(Time); }

  int32_t StartTime(int32_t I) const {
    if (!Usable()) return 0;
    I = std::max(I, 0);
    const TSlideTime R = Read(I);
    // A slide without an in-duration is entered one millisecond after its start: a start of 5000
    // gives 5001, while a slide with an in-duration of 800 gives 5000. The end position gets no
    // extra millisecond.
    return WholeMs(R.Start + (R.InDuration == 0 && !PastLast(I) ? 1 : 0), TMsRounding::Nearest);
  }

  int32_t NextTime(int32_t Time, bool Settled) const {
    if (!Usable()) return 0;
    const int64_t Last = Source->RepeatMode != rm_Repeat ? Source->SlideCount - 1 : INT32_MAX - 1;
    int64_t I = std::min<int64_t>(At(Time), Last);
    TSlideTime R;
    // One loop of the show at most: a show whose slides take no time never gets past Time.
    for (int32_t Steps = 0;; ++Steps) {
      ++I;
      R = Read(int32_t(I));
      // Goes on while the slide found has already started. With starts at 0, 5000 and 9000, Time
      // 5000 and a first index of 0, slide 1 is passed over because it starts at Time itself, and
      // slide 2 is taken.
      if (!(R.Start <= Time && I < Last) || Steps > Source->SlideCount) break;
    }
    double Result = R.Start;
    if (R.InDuration > 0 || PastLast(int32_t(I))) {
      // Settled asks for the moment the slide has fully come in: a start of 9000 with an
      // in-duration of 1000 gives 10000, or 9000 when not settled. A slide without an in-duration
      // gives 9001 either way.
      if (Settled) Result += R.InDuration;
    } else {
      Result += 1;
    }
    return WholeMs(Result, TMsRounding::Nearest);
  }

  int32_t PrevTime(int32_t Time) const {
    if (!Usable()) return 0;
    int32_t C = At(Time);
    if (C < 0) return 0;
    if (Time < Read(C).End) {
      // From the first two slides there is nowhere to step back to but the beginning of the show.
      if (C < 2) return 0;
      --C;
    }
    const TSlideTime R = Read(C);
    const double Settled = R.Start + R.InDuration;
    // For a start of 9000 and an in-duration of 1000 the slide is settled at 10000. From 10500 the
    // result is 10000, the same slide again; from 10400 it is the settled time of the slide
    // before.
    if (Time - Settled >= RestartSlideMs) return WholeMs(Settled, TMsRounding::Nearest);
    if (C <= 1) return 0;
    const TSlideTime B = Read(C - 1);
    return WholeMs(B.Start + B.InDuration, TMsRounding::Nearest);
  }

  int32_t ByName(const std::u16string& Name) const {
    if (Source == nullptr) return -1;
    // The match is exact, case included, and the first of several equal names wins. The -1 for an
    // unknown name is raised to 0 by StartTime, so a jump to it lands on the first slide.
    for (size_t I = 0; I < Source->Timings.size(); ++I)
      if (Source->Timings[I].Name == Name) return int32_t(I);
    return -1;
  }

private:
  // Not owned, and may be null. Instances live for a single call, during which the show's locator
  // has to keep the source alive.
  TQorSource* Source;
};

}  // namespace

std::u16string CompleteActionText(TQorActionKind Kind, const std::u16string& Text) {
  if (Kind == TQorActionKind::OpenWebSite && !StartsWithFolded(Text, u"http://") && !StartsWithFolded(Text, u"https://"))
    return u"http://" + Text;
  if (Kind == TQorActionKind::WriteEmail && !StartsWithFolded(Text, u"mailto:")) return u"mailto:" + Text;
  return Text;
}

TMainForm* CreateMainForm(TFormServices* Services) {
  APP_ASSERT(Services != nullptr && Services->Root != nullptr);
  return NewFormComponent<TMainForm>(Services->Root);
}

TMainForm::TMainForm(TFrameControl* ARoot) : TFormComponent(ARoot, false, false, false) {}

void TMainForm::AfterConstruction() {
  inherited::AfterConstruction();
  APP_ASSERT(Services != nullptr);
  Services->CloseAction = 0;
  // From here on a request to close the window is decided by CloseQuery, which can refuse it
  // because another show has taken over.
  Services->OnCloseQuery = BindMethod<&TMainForm::CloseQuery>(this);
  Services->SetMinSize({ScaleX(320), ScaleY(180)});

  Actions = CreatePlayerActions();
  Actions->SetHandlers(BindMethod<&TMainForm::DoMainAction>(this), TActionsSet::TActionEvent());

  Viewer = CreateViewer();
  Viewer->SetSlideActions(true);
  // These six callbacks point back at this form. Dispose empties the same six, so a callback added
  // here has to be added there too.
  Viewer->OnMouse = BindMethod<&TMainForm::HandleMouse>(this);
  Viewer->OnWheel = BindMethod<&TMainForm::HandleWheel>(this);
  Viewer->OnKey = BindMethod<&TMainForm::HandleKey>(this);
  Viewer->OnTime = BindMethod<&TMainForm::ShowEnded>(this);
  Viewer->OnAction = BindMethod<&TMainForm::ViewerAction>(this);
  Viewer->OnObject = BindMethod<&TMainForm::PrintSlide>(this);

  // Only a form drawn by the framework gets a mouse monitor. Elsewhere MouseMonitor stays null and
  // has to be tested before use; UpdateCursor ignores its argument and so accepts null.
  if (auto* Drawn = dynamic_cast<TDrawFormServices*>(Services); Drawn && Drawn->Form) {
    MouseMonitor = New<TMouseMonitor>(Drawn->Form.Get(), true);
    MouseMonitor->SetEnterHandler(BindMethod<&TMainForm::MouseAreaChanged>(this));
    MouseMonitor->SetLeaveHandler(BindMethod<&TMainForm::MouseAreaChanged>(this));
    MouseMonitor->OnHiddenChanged = BindMethod<&TMainForm::CursorHiddenChanged>(this);
    MouseMonitor->OnCheck = BindMethod<&TMainForm::UpdateCursor>(this);
    MouseMonitor->OnActivation = BindMethod<&TMainForm::ActivationChanged>(this);
    MouseMonitor->NoMouse = HasArgument(u"-nomouse");
  }

  // HandleMouse measures its grace period from this tick.
  StartTick = SysTimeMs();
  // Frame pacing and the soundtrack's scheduler sleep in steps of a few milliseconds.
  BeginTimerPeriod(1);
}

TQorShowViewer* TMainForm::CreateViewer() { return NewFormComponent<TQorShowViewer>(Root); }

void TMainForm::Dispose() {
  if (DeferredCall) Release(std::exchange(DeferredCall, nullptr));  // cancels a start not yet run
  if (MouseMonitor) {
    // The callbacks are emptied before the reference is dropped, so that a monitor kept alive by
    // another holder cannot call into a disposed form.
    MouseMonitor->OnHiddenChanged = {};
    MouseMonitor->OnCheck = {};
    MouseMonitor->OnActivation = {};
    MouseMonitor->SetEnterHandler({});
    MouseMonitor->SetLeaveHandler({});
    MouseMonitor.Reset();
  }
  if (Viewer) {
    Viewer->OnMouse = {};
    Viewer->OnWheel = {};
    Viewer->OnKey = {};
    Viewer->OnTime = {};
    Viewer->OnAction = {};
    Viewer->OnObject = {};
    // A null Viewer also marks the form as disposed: the input handlers, the openings and the
    // actions test it and return.
    Viewer = nullptr;
  }
  if (Services && Services->OnCloseQuery) Services->OnCloseQuery = {};
  InputMap.Reset();
  RunStack.clear();
  Actions.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Start

void TMainForm::PostDeferredOpen() {
  // One start may be pending at a time; further requests are dropped until it has run.
  if (DeferredCall) return;
  DeferredCall = TApplication::QueueCall(BindMethod<&TMainForm::RunDeferredOpen>(this), this, 0, nullptr);
}

void TMainForm::RunDeferredOpen(TRefObject*, int32_t, TRefObject*) {
  DeferredCall = nullptr;  // running the call used the holder's reference up
  DeferredOpen();
}

void TMainForm::DeferredOpen() {
  // Keeps the form alive until the last line, whatever the opening and its message boxes set off.
  RefPtr<TMainForm> Hold(this);
  MainLog()->Add(u"DragDrop FN: ");
  // An empty name means that the command line chooses the show. The window is shown only after a
  // successful opening, so a failed start ends the application without it.
  if (OpenStartShow(u"")) {
    MainLog()->Add(u"Init Ok");
    ShowForm(Services);
  } else if (Application) {
    Application->Terminate();
  }
  MainLog()->Add(u"Init Finish");
}

bool TMainForm::OpenStartShow(const std::u16string& Name) {
  StartupMode = HasArgument(u"-startup");
  CoverMode = HasOption(u"cover");
  std::u16string Path;
  if (!Name.empty()) {
    LooseProject = false;
    Path = Name;
  } else {
    Path = StartShowPath(ProgramFile, ProgramDir(), LooseProject);
  }
  // Remembered so that OpenFurtherShow can recognise this file when an action or a return leads
  // back to it, and open it as a project again.
  LooseProjectPath = LooseProject ? Path : std::u16string();
  const TStartPosition Start = Options ? GetStartPosition(Options) : TStartPosition();
  const bool Opened = OpenShow(Path, !LooseProject, Start.Position, Start.IsTime, false);
  // OpenShow only restores the playing state it found, so a start from a paused viewer has to be
  // set going here.
  if (Opened && Viewer) Viewer->SetPaused(false);
  return Opened;
}

// ---------------------------------------------------------------------------------------------
// Opening a show

bool TMainForm::OpenShow(const std::u16string& Path, bool AsContainer, int32_t Position, bool IsTime,
                         bool FromDialog) {
  if (!Viewer) return false;
  RefPtr<TMainForm> Hold(this);
  // Playback stands still while the show is exchanged. It is resumed below only after success;
  // after a failure the viewer stays paused and the caller decides what follows.
  const bool WasPlaying = !Viewer->Paused;
  if (WasPlaying) Viewer->SetPaused(true);
  bool Opened = false;
  try {
    Opened = OpenShowUnguarded(Path, AsContainer, Position, IsTime, FromDialog);
  } catch (const std::exception& E) {
    // A damaged show that trips a check deep inside must still end in a box the user sees.
    ShowCannotLoadShow(E);
    Opened = false;
  }
  if (Opened && WasPlaying && Viewer) Viewer->SetPaused(false);
  return Opened;
}

void TMainForm::ShowCannotLoadShow(const std::exception& E) {
  MainLog()->Add(ExceptionReportText(E));
  ShowErrorBox(Services, CannotLoadShow + u"\r" + ExceptionMessageOf(E));
}

void TMainForm::Direct3DWithdrawn() {
  if (!Viewer) return;
  RefPtr<TMainForm> Hold(this);
  try {
    Viewer->WithdrawDirect3D();
  } catch (const std::exception& E) {
    // As when the start show could not be opened: the box, then the end.
    ShowCannotLoadShow(E);
    if (Application) Application->Terminate();
  }
}

// A null result has two meanings. With DialogResult true the user picked another show in the
// dialog and it is already open; with false nothing was opened.
RefPtr<TQorShowLocator> TMainForm::OpenContainer(const std::u16string& Path, bool FromDialog, bool& DialogResult) {
  DialogResult = false;
  const std::u16string Data = FindShowDataFile(Path);
  std::u16string Error;
  RefPtr<TQorShowLocator> Show = OpenContainerShow(Data, Error);
  if (Show) return Show;
  if (!FromDialog) {
    bool Shown = false;
    // The file chosen goes through the whole of OpenShow with FromDialog set, so a bad choice ends
    // in the error box below and not in a second dialog.
    DialogResult = ChooseShowFile(Shown);
    return nullptr;
  }
  // Both the path asked for and the data file it resolved to are named, since they can differ.
  ShowErrorBox(Services, (Error.empty() ? CannotLoadShow : Error) + u"\r" + Quoted(Path) + u" or " + Quoted(Data));
  return nullptr;
}

bool TMainForm::CheckFormatVersion(TQorShowLocator* Show) {
  const int32_t Format = Show->MinorVersion;
  // Both limits are inclusive.
  if (Format >= OldestShowFormat && Format <= NewestShowFormat) return true;
  TIconImage Icon;
  LoadMessageBoxIcon(Icon, dit_Warning);
  std::vector<std::u16string> Captions;
  std::u16string Text;
  if (Format < OldestShowFormat) {
    Captions = {LocalizeRef(u"BTN:CLOSE:Close")};
    Text = LocalizeRef(u"MSG:INVALID_FILE_VERSION:QOR AV Show File version is out of date.");
  } else {
    Captions = {LocalizeRef(u"BTN:DOWNLOAD_PLAYER:Download Lumeno"), LocalizeRef(u"BTN:CLOSE:Close")};
    Text = LocalizeRef(u"MSG:INVALID_PLAYER_VERSION:The \"" + std::u16string(ProductName) +
                       u"\" version is out of date. Download new version.");
  }
  const int32_t Chosen = FrameMessageBox(Services, Text, ProductName, Captions, Icon, 0, 1);
  // Button 0 means the download only when the show is too new. For a show that is too old, button
  // 0 is Close.
  if (Format > NewestShowFormat && Chosen == 0) OpenDownloadPage();
  return false;
}

bool TMainForm::StartScreenSaver(TQorSource* Source) {
  // True means that the opening may go on, which includes shows that are no screen saver and
  // starts without the /s switch. False stops it, because a screen saver already runs or could not
  // be begun.
  if (!Source->ScreenSaver || !(HasArgument(u"/s") || HasArgument(u"/S"))) return true;
  if (ScreenSaverUtils()->IsScreenSaverRunning()) return false;
  if (!ScreenSaverUtils()->BeginScreenSaver()) return false;
  Screen()->SetKeepDisplayOn(true);
  return true;
}

void TMainForm::ApplyShowSettings(TQorShowLocator* Show) {
  TIniFile* Project = Show->Project.Get();
  InputMap = New<TInputMappingClass>(Project);
  // The option locks the wheel, hence the negation; without it the wheel works.
  WheelEnabled = !IniReadBool(Project, u"Main", u"opt_lockwheel", false);
  Services->SetCaption(IniReadString(Project, u"Main", u"opt_scr_caption", ProductName));
  // The rest concerns only the cursor. A setting placed below this line would be skipped on a form
  // without a monitor.
  if (!MouseMonitor) return;
  switch (IniReadInteger(Project, u"Main", u"opt_hidecursor", 0)) {
    case 1:
      MouseMonitor->SetHideInterval(0);
      MouseMonitor->SetHidden(true);
      break;
    case 2:
      // The option is in seconds: 3 becomes an interval of 3000.
      MouseMonitor->SetHideInterval(IniReadInteger(Project, u"Main", u"opt_hc2_hideinterval", 0) * 1000);
      MouseMonitor->SetHidden(true);
      break;
    default:
      MouseMonitor->SetHideInterval(0);
      MouseMonitor->SetHidden(false);
  }
}

bool TMainForm::OpenShowUnguarded(const std::u16string& Path, bool AsContainer, int32_t Position, bool IsTime,
                                  bool FromDialog) {
  RefPtr<TQorShowLocator> Show;
  if (AsContainer) {
    bool DialogResult = false;
    Show = OpenContainer(Path, FromDialog, DialogResult);
    // No show here can still be a success: the dialog inside OpenContainer may have opened one
    // through a nested call, which has already done all the steps below.
    if (!Show) return DialogResult;
    if (!CheckFormatVersion(Show.Get())) return false;
  } else {
    std::u16string Error;
    Show = OpenProjectFile(BackslashPath(Path), Error);
    if (!Show) {
      ShowErrorBox(Services, CannotLoadProject + u"\r" + Quoted(Path));
      return false;
    }
  }
  APP_ASSERT(Show != nullptr, u"Slideshow not Assigned");
  TQorSource* Source = Show->GetSource();
  if (!CheckShowAccess(Services, Show.Get())) return false;
  // Every refusal comes before anything of the open show is replaced.
  if (!StartScreenSaver(Source)) return false;

  // Position is a time or a slide index, depending on IsTime. 5000 with IsTime starts at 5000 ms;
  // 3 without it starts where slide index 3 begins; 0 without it is simply the beginning. The
  // source passed here belongs to the new show, which is not the current one yet.
  const int32_t StartMs =
      Position > 0 || IsTime ? (IsTime ? Position : TSlideTimes(Source).StartTime(Position)) : 0;
  // ShowProject and ShowSource read the current locator, so from this line on they answer for the
  // new show.
  SetCurrentShowLocator(Show);
  // Found when the show's first clip, sound or FFmpeg picture is prepared, off this thread: a
  // show of pictures starts without them.
  DeferFFmpegLibraries(Show);
  ApplyShowSettings(Show.Get());
  Viewer->EnsureEngine(Show->Project.Get());
  // The engine may be made only by the call above, so the mode is passed on after it and before
  // the show is opened.
  if (Viewer->Engine) Viewer->Engine->CoverMode = CoverMode;
  Viewer->OpenShow(Show->Accessor.Get(), Show->Project.Get(), StartMs);

  ShowPath = Path;
  // Keeps the path really opened, even when ShowPath is replaced below. OpenFurtherShow builds the
  // way back from it.
  OpenedPath = Path;
  const std::u16string ExeName = IniReadString(Show->Project.Get(), u"Main", u"opt_exefn", u"");
  // A loose project acts as the program it names: ShowPath and with it ShowFolder follow that
  // program, and the two globals make FindShowDataFile accept its path.
  if (!AsContainer && !ExeName.empty()) {
    ShowPath = ExeName;
    LooseExeName = ExeName;
    LooseProjectFile = Path;
  }
  ShowFolder = ExtractFilePath(ShowPath, false);
  // True only for a container whose data file is the running program itself. AgreeToPrograms asks
  // no question for such a show.
  OwnShow = AsContainer && !ProgramFile.empty() && SameFileName(FindShowDataFile(Path), ProgramFile);
  return true;
}

bool TMainForm::ChooseShowFile(bool& Shown) {
  Shown = true;
  if (!CreateOpenDialog) return false;
  RefPtr<TFrameFormOpenDialog> Dialog = CreateOpenDialog(Services);
  if (!Dialog) return false;
  // The first three show extensions, in reverse order.
  Dialog->Filter = u"Qor Slideshow|" + BuildDialogFilter(ShowExtensions, 2, true) + u"|All Files|*.*";
  if (!Dialog->Run()) return false;
  // Copied out because the dialog is released on the next line, before an opening that may show
  // boxes of its own.
  const std::u16string Chosen = Dialog->FileName;
  Dialog.Reset();
  return OpenShow(Chosen, true, 0, false, true);
}

// ---------------------------------------------------------------------------------------------
// Slide times

TQorSource* TMainForm::ShowSource() {
  RefPtr<TQorShowLocator> Show = GetCurrentShowLocator();
  // The pointer is borrowed: the local reference ends here, and only the current locator keeps the
  // source alive. Do not keep it across anything that may open another show.
  return Show && Show->Project ? Show->GetSource() : nullptr;
}

bool TMainForm::IsPastLastSlide(int32_t Index) {
  TSlideTimes T(ShowSource());
  return T.Usable() && T.PastLast(Index);
}
int32_t TMainForm::SlideStartTime(int32_t Index) { return TSlideTimes(ShowSource()).StartTime(Index); }
int32_t TMainForm::NextSlideTime(int32_t Time, bool Settled) {
  return TSlideTimes(ShowSource()).NextTime(Time, Settled);
}
int32_t TMainForm::PrevSlideTime(int32_t Time) { return TSlideTimes(ShowSource()).PrevTime(Time); }
int32_t TMainForm::FindSlideByName(const std::u16string& Name) { return TSlideTimes(ShowSource()).ByName(Name); }

int32_t TMainForm::CurrentSlide() {
  TQorSource* Source = ShowSource();
  if (!Viewer || !Source) return 0;
  // A negative answer, for a time that belongs to no slide, counts as the first slide.
  return std::max(Source->FindSlideAt(Viewer->Time), 0);
}

// ---------------------------------------------------------------------------------------------
// Window

void TMainForm::ToggleFullScreen() { SetFormFullScreen(Services, !IsFormFullScreen(Services)); }

void TMainForm::SetCursorKind(int32_t Kind) {
  // UpdateCursor comes here on each mouse event it lets through, so an unchanged kind must not
  // refresh the hover state again.
  if (!Viewer || Viewer->CursorKind == Kind) return;
  Viewer->CursorKind = Kind;
  Viewer->RefreshHover();
}

void TMainForm::CloseWindow() {
  if (Services) Services->Close(0);
}

TIniFile* TMainForm::ShowProject() {
  RefPtr<TQorShowLocator> Show = GetCurrentShowLocator();
  // Borrowed like the result of ShowSource: valid only while this show is the current one.
  // CloseQuery holds the locator itself for that reason.
  return Show ? Show->Project.Get() : nullptr;
}

bool TMainForm::CloseQuery(TFormServices*) {
  // Turns down a nested request. An action run below can ask for closing again, as a further show
  // that cannot be opened does, while the outer call is still deciding.
  if (Closing) return false;
  RefPtr<TMainForm> Hold(this);
  const ScopedValue ClosingNow(Closing, true);

  // The project stays alive while it is read, even when an action below opens another show.
  RefPtr<TQorShowLocator> Show = GetCurrentShowLocator();
  if (Show && Show->Project) {
    TIniFile* Project = Show->Project.Get();
    int32_t Run = IniReadInteger(Project, u"Main", u"opt_runapponexit", 0);
    // Unless the show switches this option off, its exit action runs only after the show has
    // played to its end, not after leaving it earlier.
    if (IniReadBool(Project, u"Main", u"opt_runapponexitiflastslide", true) && !ReachedEnd) Run = 0;
    // Both flags are used up here, so a closing that is refused because another show opens does
    // not influence the next one.
    ReachedEnd = false;
    const bool FromExit = std::exchange(ExitRequested, false);
    if (!FromExit) Run = 0;  // closing the window by hand runs nothing
    if (Run > 0) {
      const std::u16string Text = IniReadString(Project, u"Main", u"opt_runapponexitfn", u"");
      if (!Text.empty()) {
        const bool Opened = ExecuteAction({Run == 2 ? TQorActionKind::RunPresentation : TQorActionKind::RunApp, 0, Text});
        // A further show opened in this window, so the window has to stay. If it could not be
        // opened, or a program was started instead, closing goes on.
        if (Run == 2 && Opened) return false;
      }
    } else if (FromExit && !RunStack.empty()) {
      // The entry leaves the stack before the show is opened, so a return that fails is not tried
      // again and the next exit finds the show below it.
      RefPtr<TRunStackItem> Item = std::move(RunStack.back());
      RunStack.pop_back();
      MainLog()->Add(u"RunItem.URI " + UriFileName(Item->URI));
      // The earlier show is open again at its saved slide; closing is refused.
      if (ExecuteAction({TQorActionKind::RunPresentation, 0, Item->URI})) return false;
    }
  }

  if (Viewer) {
    // The end of the show, its actions and its captured pictures must not reach the form while the
    // application ends.
    Viewer->OnTime = {};
    Viewer->OnAction = {};
    Viewer->OnObject = {};
    Viewer->SetPaused(true);
  }
  if (Application) Application->Terminate();
  return true;
}

void TMainForm::DoMainAction(TActionsSet*, TAction* Action) {
  if (Action && Action->ActionIndex == constMainMenuQuit) CloseWindow();
}

// ---------------------------------------------------------------------------------------------
// Input

void TMainForm::HandleKey(uint32_t Shift, uint16_t& Key, int32_t Kind) {
  if (!Viewer) return;
  // In startup mode Enter does not reach the show: it closes the window and leaves 1 as the exit
  // code.
  if (StartupMode && Key == KeyEnter && Kind == ke_Down) {
    ExitCode = 1;
    ExitRequested = true;
    CloseWindow();
    return;
  }
  TQorEngine* Engine = Viewer->Engine.Get();
  // An open dialog keeps the keys from the show: Escape closes it, F1 goes on to the key mapping,
  // and the others stop here.
  if (Engine && Engine->IsDialogOpen()) {
    if (Key == KeyEscape && Kind == ke_Down) Viewer->CloseDialog();
    if (Key != KeyF1) return;
  }
  if (InputMap) {
    TKeyMap* Entry = InputMap->FindKey(Shift, Key, uint8_t(Kind));
    // An entry whose action is None still counts as found, so a show can disable Alt+Enter by
    // mapping it to nothing.
    if (Entry && Entry->Action.Kind != TQorActionKind::None) {
      if (Entry->Action.Kind == TQorActionKind::Help && Engine) {
        Viewer->ShowHelp();
        return;
      }
      ExecuteAction(Entry->Action);
    } else if (!Entry && Key == KeyEnter && Kind == ke_Down && (Shift & KeyMaskNoWin) == ss_Alt) {
      ToggleFullScreen();
    }
    Engine = Viewer ? Viewer->Engine.Get() : nullptr;  // an action may have opened another show
    if (!InputMap->PermitControl && Kind == ke_Down && Engine && Engine->IsHeldAtBarrier() &&
        std::find(std::begin(BarrierReleaseKeys), std::end(BarrierReleaseKeys), Key) != std::end(BarrierReleaseKeys))
      Engine->ReleaseBarrier();
  }
}

void TMainForm::UnhandledKey(kvDrawFrameUtils::TKeyboardData* Data) {
  // The base class has the first turn; the show's keys are tried only for what it leaves
  // unhandled.
  inherited::UnhandledKey(Data);
  if (Data->Handled) return;
  uint16_t Key = Data->Key;
  HandleKey(Data->Shift, Key, Data->Kind);
  Data->Key = Key;
  if (Key == 0) Data->Handled = true;
}

void TMainForm::HandleMouse(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Kind) {
  if (!Viewer || (MouseMonitor && MouseMonitor->NoMouse)) return;
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 it
  // is 512. Moves are dropped during the grace period as well as clicks.
  if (uint32_t(SysTimeMs() - StartTick) < ClickGraceMs) return;
  UpdateCursor(MouseMonitor.Get());
  TQorActionInfo Action;
  if (InputMap) InputMap->MapMouse(Action, Shift, X, Y, Button, Kind);
  // With the cursor hidden the objects of the show receive nothing, neither hover nor clicks; a
  // mapped action still runs by itself. Help is the exception and takes the normal way through the
  // viewer.
  if (MouseMonitor && MouseMonitor->Hidden && Action.Kind != TQorActionKind::Help) {
    if (Action.Kind != TQorActionKind::None) ExecuteAction(Action);
    return;
  }
  const bool Taken = Action.Kind != TQorActionKind::None ? Viewer->MouseEventWithAction(Shift, X, Y, Button, Kind, Action)
                                            : Viewer->ViewerMouse(Shift, X, Y, Button, Kind);
  // Only a double click that no object took and that has no mapped action may switch full screen,
  // and only if the show allows it below.
  if (Taken || Kind != TMouseKind::DoubleClick || Action.Kind != TQorActionKind::None) return;
  TIniFile* Project = ShowProject();
  if (Project && IniReadInteger(Project, u"Main", u"opt_hidecursor", 2) != 1 &&
      IniReadBool(Project, u"Main", u"opt_fcp", false))
    ToggleFullScreen();
}

void TMainForm::HandleWheel(uint32_t Shift, int32_t, int32_t, int32_t Steps) {
  if (!WheelEnabled || !Viewer) return;
  if ((Shift & KeyMaskNoWin) == ss_Ctrl) {
    // With Ctrl the wheel goes by slides: negative steps lead to the next slide, others to the
    // previous one. While paused, the next slide is shown fully in; while playing, its entrance is
    // played.
    SeekSlide(Steps < 0 ? NextSlideTime(Viewer->Time, Viewer->Paused) : PrevSlideTime(Viewer->Time));
    return;
  }
  // Positive steps go back in time: at 5000 ms two steps lead to 3600, and one negative step leads
  // to 5700. The time never falls below 0.
  Viewer->SeekPaused(std::max(Viewer->Time - Steps * WheelNotchMs, 0), Viewer->Paused);
}

// Expects a Viewer, which the callers have tested, and keeps the paused state as it is.
void TMainForm::SeekSlide(int32_t Time) { Viewer->SeekPaused(Time, Viewer->Paused); }

void TMainForm::UpdateCursor(TMouseMonitor*) {
  // Kind -1 stands for a hidden cursor, which only CursorHiddenChanged brings back. Without this
  // test the next mouse event would show it again.
  if (!Viewer || Viewer->CursorKind == -1 || !Viewer->Engine) return;
  const TQorEngine* Engine = Viewer->Engine.Get();
  // 4 is used over a link, except on a TQorButton object; 0 is the normal cursor.
  SetCursorKind(Engine->OverLink && Engine->HoverName != u"TQorButton" ? 4 : 0);
}

void TMainForm::CursorHiddenChanged(TMouseMonitor* Sender) {
  if (!Sender->Hidden) {
    SetCursorKind(0);
    return;
  }
  if (Viewer && Viewer->Engine && Viewer->Engine->HoverName == u"NavPanel") {
    Sender->SetHidden(false);  // the cursor stays over the navigation panel
    return;
  }
  SetCursorKind(-1);
}

void TMainForm::MouseAreaChanged(TMouseMonitor* Sender) {
  if (!Viewer || Sender->Inside) return;
  // A point no object holds: whatever the pointer hovered is left.
  Viewer->ViewerMouse(0, INT32_MAX, INT32_MAX, TMouseButton::None, TMouseKind::Move);
}

void TMainForm::ActivationChanged(TMouseMonitor*, bool Active) {
  TIniFile* Project = ShowProject();
  if (!Viewer || !Project || !IniReadBool(Project, u"Main", u"opt_pausewheninactive", true)) return;
  if (!Active) {
    // Remembers whether the show was already paused, so that coming back to the window does not
    // start a show the user had stopped.
    SavedPaused = Viewer->Paused;
    Viewer->SetPaused(true);
  } else {
    Viewer->SetPaused(SavedPaused);
  }
}

void TMainForm::ShowEnded(TQorShowViewer*, int32_t, bool EndFlag) {
  TQorSource* Source = ShowSource();
  // Only a show set to close at its end gets past this line, and an end reported while the window
  // is already closing is ignored.
  if (Closing || !EndFlag || !Source || Source->RepeatMode != rm_Close) return;
  // Both flags must be set before CloseWindow, since CloseQuery reads them: this one permits the
  // show's exit action, the next marks the closing as not done by hand.
  ReachedEnd = true;
  ExitRequested = true;
  CloseWindow();
}

void TMainForm::ViewerAction(TQorShowViewer*, const TQorActionInfo& Action) {
  // An action raised while another is still running, for instance during its message box, is
  // dropped and not queued.
  if (!Viewer || ActionBusy) return;
  const ScopedValue Busy(ActionBusy, true);
  ExecuteAction(Action);
}

void TMainForm::PrintSlide(TQorShowViewer*, TImage* Image) {
  if (!Viewer) return;
  const bool Was = Viewer->Paused;
  Viewer->SetPaused(true);
  // Whether printing succeeds or throws, the show goes back to the state it had before; the
  // exception is passed on.
  try {
    PrintImageFile(Image);
  } catch (...) {
    Viewer->SetPaused(Was);
    throw;
  }
  Viewer->SetPaused(Was);
}

void TMainForm::DoTick() {
  inherited::DoTick();
  // Second half of a jump to a slide made while playing: the action pauses, seeks and sets this
  // flag, and playback resumes only when the engine covers the new time. Until then each tick asks
  // for another.
  if (!ResumeAfterSeek || !Viewer) return;
  if (Viewer->Engine && Viewer->Engine->CoversTime()) {
    ResumeAfterSeek = false;
    Viewer->SetPaused(false);
  } else {
    StartTicks();
  }
}

bool TMainForm::StopShowThreads(uint32_t TimeoutMs) {
  // Without an engine there is nothing to stop, which counts as success. Otherwise the result is
  // the engine's answer for the given timeout.
  if (!Viewer || !Viewer->Engine) return true;
  return Viewer->Engine->Shutdown(TimeoutMs);
}

// ---------------------------------------------------------------------------------------------
// Failures of worker threads

namespace {
// A failure on its way to the user-interface thread.
class TWorkerFailure : public TRefObject {
public:
  std::u16string Kind, Text;
  TWorkerFailure(std::u16string AKind, std::u16string AText) : Kind(std::move(AKind)), Text(std::move(AText)) {}
};
}  // namespace

void TMainForm::ReportWorkerFailure(const std::exception* Obj) noexcept {
  try {
    const std::u16string Text = TopLevelErrorText(Obj);
    // The class name and the text together form the key by which repeated failures are recognised;
    // a null exception gets "?" for its class.
    const std::u16string Kind = (Obj ? ClassNameOf(typeid(*Obj)) : std::u16string(u"?")) + u": " + Text;
    // Not cancelled: the queue runs it and consumes the holder's reference.
    TApplication::QueueCall(BindMethod<&TMainForm::ShowWorkerFailure>(this), this, 0,
                            New<TWorkerFailure>(Kind, Text));
  } catch (...) {
    // The log has it (the exception module wrote it there first).
  }
}

void TMainForm::ShowWorkerFailure(TRefObject*, int32_t, TRefObject* Data) {
  auto* F = dynamic_cast<TWorkerFailure*>(Data);
  // The insertion fails for a kind that was shown before, so a failure repeated in every frame
  // brings up a single box.
  if (!F || !ShownFailures.insert(F->Kind).second) return;
  ShowErrorBox(Services, F->Text);
}

// ---------------------------------------------------------------------------------------------
// Actions

bool TMainForm::ExecuteAction(const TQorActionInfo& Action) {
  if (!Viewer) return false;
  // An action can close the window or exchange the show, so the form is held until the handlers
  // below are done with it.
  RefPtr<TMainForm> Hold(this);
  try {
    return ExecuteActionUnguarded(Action);
  } catch (const std::exception& E) {
    // A show's action that fails (a damaged target, a check tripped by its data) is reported,
    // never lost.
    MainLog()->Add(ExceptionReportText(E));
    ShowErrorBox(Services, ExceptionMessageOf(E));
    return false;
  }
}

void TMainForm::ResumeLater() {
  // DoTick ends the jump. When the show was paused before, the flag is false and nothing is
  // started.
  if (ResumeAfterSeek) StartTicks();
}

// True means that the action was carried out or at least attempted; false comes from an unknown
// kind or a further show that did not open. CloseQuery depends on this to decide whether the
// window stays.
bool TMainForm::ExecuteActionUnguarded(const TQorActionInfo& Action) {
  TQorEngine* Engine = Viewer->Engine.Get();
  switch (Action.Kind) {
    case TQorActionKind::Exit:
      ExitRequested = true;
      CloseWindow();
      return true;
    case TQorActionKind::PrevSlide:
      SeekSlide(PrevSlideTime(Viewer->Time));
      return true;
    case TQorActionKind::NextSlide:
      // A show held at a barrier is only let go on; seeking as well would skip what follows the
      // barrier.
      if (Engine && Engine->IsHeldAtBarrier()) {
        Engine->ReleaseBarrier();
        return true;
      }
      // Must be read before the next line, which makes Paused true.
      ResumeAfterSeek = !Viewer->Paused;
      Viewer->SetPaused(true);
      // A show that was playing goes to the start of the next slide, so its entrance is seen; a
      // paused one goes to where the slide is settled.
      Viewer->SeekPaused(NextSlideTime(Viewer->Time, !ResumeAfterSeek), true);
      ResumeLater();
      return true;
    case TQorActionKind::Pause:
      if (Engine && Engine->IsHeldAtBarrier())
        Engine->ReleaseBarrier();
      else
        Viewer->SetPaused(!Viewer->Paused);
      return true;
    case TQorActionKind::Print:
      Viewer->CaptureFrame();
      return true;
    case TQorActionKind::GotoSlide: {
      ResumeAfterSeek = !Viewer->Paused;
      Viewer->SetPaused(true);
      // -1 means that the slide is given by name; otherwise the number counts from 1, so 3 becomes
      // index 2. An unknown name stays -1, which SlideStartTime treats as the first slide.
      const int32_t Index = Action.Param == -1 ? FindSlideByName(Action.Text) : Action.Param - 1;
      Viewer->SeekPaused(SlideStartTime(Index), true);
      ResumeLater();
      return true;
    }
    case TQorActionKind::OpenWebSite:
    case TQorActionKind::WriteEmail:
      RunLink(CompleteActionText(Action.Kind, Action.Text));
      return true;
    case TQorActionKind::RunApp:
      if (AgreeToPrograms(Action.Text)) RunCommands(Action.Text, ProgramDir());
      return true;
    case TQorActionKind::RunAppAndExit: {
      // The question needs the window, so it is asked before closing, and the commands run after
      // it. The window closes even when the user declines.
      const bool Agreed = AgreeToPrograms(Action.Text);
      CloseWindow();
      if (Agreed) RunCommands(Action.Text, ProgramDir());
      return true;
    }
    case TQorActionKind::RunPresentation:
    case TQorActionKind::RunPresentationAndReturn:
      return OpenFurtherShow(Action);
    case TQorActionKind::Stop:
      Viewer->SeekPaused(0, true);
      return true;
    case TQorActionKind::GoToTime:
      // A negative time means the beginning; the show keeps playing or stays paused.
      Viewer->SeekPaused(std::max(Action.Param, 0), Viewer->Paused);
      return true;
    default:
      // Kind 16 closes an open dialog of the show, which the engine does; with none open it
      // means nothing here.
      return false;
  }
}

bool TMainForm::AgreeToPrograms(const std::u16string& Text) {
  // The program's own show and an empty text raise no question.
  if (OwnShow || Text.empty()) return true;
  std::u16string Lines;
  for (const std::u16string& C : SplitCommandText(Text)) {
    if (!IsAllowedCommand(C)) return true;
    const TShellCommand P = SplitProgramAndParameters(C);
    if (P.Program.empty()) continue;
    // Each program starts with its own line break, so the list can follow the colon of the
    // question directly.
    Lines += u"\r" + P.Program + (P.Parameters.empty() ? u"" : u" " + P.Parameters);
  }
  // No program was found to name, so there is nothing to ask about.
  if (Lines.empty()) return true;
  TIconImage Icon;
  LoadMessageBoxIcon(Icon, dit_Warning);
  const std::vector<std::u16string> Captions = {LocalizeRef(u"BTN:START_PROGRAM:Start"),
                                                LocalizeRef(u"BTN:CANCEL:Cancel")};
  const std::u16string Question =
      LocalizeRef(u"MSG:SHOW_STARTS_PROGRAM:This show wants to start a program on your computer") + u":" + Lines + u"\r" +
      LocalizeRef(u"MSG:START_ONLY_TRUSTED:Start it only when you trust the show and the program.");
  // No default (Enter starts nothing); Esc and closing the box mean Cancel.
  return FrameMessageBox(Services, Question, ProductName, Captions, Icon, -1, 1) == 0;
}

// Looks the file up the way an opening does: "b.exe" counts as existing when only b.qorav lies
// there.
bool TMainForm::ShowExists(const std::u16string& Path) { return FileExists(FindShowDataFile(Path)); }

std::u16string TMainForm::UriFileName(const std::u16string& URI) {
  RefPtr<TStringList> List = New<TStringList>();
  RefPtr<TCommandsStorage> Storage = New<TCommandsStorage>();
  ParseCommandLine(URI, List.Get(), Storage.Get());
  std::u16string File;
  // The nameless option holds the file; the stored text may go on with options such as -slide,
  // which are left out here.
  GetOptionValue(Storage.Get(), u"", 0, File);
  return File;
}

bool TMainForm::OpenFurtherShow(const TQorActionInfo& Action) {
  RefPtr<TStringList> List = New<TStringList>();
  RefPtr<TCommandsStorage> Storage = New<TCommandsStorage>();
  ParseCommandLine(Action.Text, List.Get(), Storage.Get());
  std::u16string File;
  GetOptionValue(Storage.Get(), u"", 0, File);
  MainLog()->Add(u"Info.URI " + File);
  // The action's text is a small command line, so a link can also name the slide or time to start
  // at.
  const TStartPosition Start = GetStartPosition(Storage.Get());

  File = BackslashPath(File);
  // A show on another computer named by a show file is not even looked for (unless this show
  // came from that same share): looking connects to it with the user's credentials.
  if (RefPtr<TQorShowLocator> Current = GetCurrentShowLocator();
      Current && Current->Accessor && !Current->Accessor->MayReach(File)) {
    ShowErrorBox(Services, u"Corvasta show file not found:\r" + File);
    return false;
  }
  // The path as given comes first; then the same file name is looked for in the folder of the
  // present show.
  if (!ShowExists(File) && !ShowFolder.empty()) {
    const std::u16string Beside = JoinPath(ShowFolder, ExtractFileName(File));
    if (ShowExists(Beside)) File = Beside;
  }
  TIniFile* Project = ShowProject();
  const std::u16string ExeName = Project ? IniReadString(Project, u"Main", u"opt_exefn", u"") : std::u16string();
  if (!ShowExists(File) && !ExeName.empty()) {
    // A show linked by its place beside the built program is looked for beside this one.
    const std::u16string Relative =
        ExtractRelativePath(ExtractFilePath(ExeName, true), ExtractFilePath(File, true));
    // Carries the place relative to the built program over to this show's folder. With the program
    // in C:\Build and a link to C:\Build\sub\b.exe, sub\b.exe is looked for under ShowFolder, and
    // after that b.exe directly in it.
    std::u16string Candidate = JoinPath(JoinPath(ShowFolder, Relative), ExtractFileName(File));
    if (!ShowExists(Candidate)) Candidate = JoinPath(ShowFolder, ExtractFileName(File));
    if (ShowExists(Candidate)) File = Candidate;
  }

  // Returning to the project the player was started with: it is no container, so the probe below
  // is skipped and it is opened as a project.
  const bool IsLooseStart = !LooseProjectPath.empty() && SameFileName(File, LooseProjectPath);
  std::u16string Version;
  // Probed before the present show is touched, so a bad link costs only a message and the show
  // goes on.
  if (!IsLooseStart && !ProbeContainerFile(FindShowDataFile(File), Version)) {
    ShowErrorBox(Services, (ShowExists(File) ? u"Not a Corvasta show or file corrupted:\r"
                                             : u"Corvasta show file not found:\r") +
                               File);
    return false;
  }

  MainLog()->Add(u"Open show: " + File);
  // Built before the opening, which replaces OpenedPath and the current slide. Slides are written
  // counting from 1: at index 2 the entry ends in "-slide 3".
  RefPtr<TRunStackItem> Item;
  if (Action.Kind == TQorActionKind::RunPresentationAndReturn)
    Item = New<TRunStackItem>(Quoted(OpenedPath) + u" -slide " + IntToStr(CurrentSlide() + 1));
  // OpenShow leaves the viewer paused after a failure, so the earlier state is needed to go on
  // with the present show.
  const bool WasPaused = Viewer->Paused;
  if (OpenShow(File, !IsLooseStart, Start.Position, Start.IsTime, false)) {
    // Pushed only after success; a failed opening must leave no way back to a show that was never
    // left.
    if (Item) RunStack.push_back(std::move(Item));
    Viewer->SetPaused(false);
    return true;
  }
  // An action that was to return later falls back to the present show. A final change to another
  // show ends this one instead, by the same way as an exit action.
  if (Item) {
    Viewer->SetPaused(WasPaused);
  } else {
    ExitRequested = true;
    CloseWindow();
  }
  return false;
}

}  // namespace app

namespace app {

void TMainForm::RunCommands(const std::u16string& Text, const std::u16string& Folder) {
  RunFormCommands(Services, Text, Folder);
}
void TMainForm::RunLink(const std::u16string& URL) { RunFormLink(Services, URL); }
void TMainForm::PrintImageFile(TImage* Image) { PrintSlideImage(Image); }
void TMainForm::OpenDownloadPage() { RunFormLink(Services, PlayerDownloadPage); }

}  // namespace app
