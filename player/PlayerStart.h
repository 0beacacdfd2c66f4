// The player's start: the refusal of low-colour displays, the logging and colour-management
// switches of the command line, the still-image types decoded through FFmpeg, the boxes used
// before and outside the main window (and the one an escaping exception ends in), the version
// text and the About box, and where the FFmpeg libraries are loaded from.
//
// FFmpeg: decided once per process, when the first clip, sound or picture decoded through
// FFmpeg of an open show is prepared (on that worker's thread, never while a show opens): the
// copy the program carries in its resource "LIBAVLITE" (unpacked to a fresh temporary folder),
// else the copy carried by the show appended to the program's own file, else a common folder
// beside the program's. A show without them never waits for the search. Libraries come only
// from these places, each loaded by its full path (media's loader), never through the system's
// search order.
#pragma once

#include <exception>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"

namespace app {

class TQorShowLocator;
class TFormServices;
class TColorProfile;
class TFrameMessageBox;

// The product as the user sees it in captions and the version text.
inline constexpr char16_t ProductName[] = u"Lumeno";
inline constexpr char16_t ProductVersion[] = u"12";
inline constexpr char16_t ProductBeta[] = u"1";  // empty: a release build

// "<program file name without folder and extension> Error", the caption of the player's error
// boxes; ErrorCaptionOf is the same for any program path.
std::u16string ErrorCaptionOf(const std::u16string& ProgramPath);
std::u16string ErrorCaption();
// The product name and version, "Lumeno 12.0 Beta 1" for this build (".0" is added to a version
// without a dot; the build number is never shown).
std::u16string GetVersionText();
// A native warning box with one OK button and no owner, for the time before the application's
// forms exist (the native build writes the text to the error output).
void ShowWarningBox(const std::u16string& Text);
// The drawn error box over Owner (may be null) in the light colour scheme, one "Ok" button.
void ShowErrorBox(TFormServices* Owner, const std::u16string& Text);

// The boxes the start-up shows through; tests put recorders in (and restore the previous ones).
using TWarningBoxProc = void (*)(const std::u16string& Text);
using TErrorBoxProc = void (*)(TFormServices* Owner, const std::u16string& Text);
extern constinit TWarningBoxProc WarningBoxProc;  // ShowWarningBox
extern constinit TErrorBoxProc ErrorBoxProc;      // ShowErrorBox

// Where "Visit Site" of the About box leads, and the maker's line under the About text.
inline constexpr char16_t ProductSite[] = u"https://lumeno.app";
inline constexpr char16_t ProductMakerLine[] = u"Made by the Lumeno team, https://lumeno.app";

// --- The main routine's steps ---

inline constexpr char16_t LowColorDepthText[] =
    u"Currently you have 256 or 16 colors display mode.\rSet True color or High color display mode.";
// True when the screen has more than 15 bits per pixel; otherwise the warning box and false.
bool CheckColorDepth();
// "filelog": a file log on the program's name with ".log", made anew, becomes the global log;
// else "log": the debugger-output log; else the global log stays as it is. The log header is
// written in every case.
void SetupLogging();
// The display's profile file name into DisplayProfileName (kept as it is when the display names
// none), then "noicc" sets NoIccOption, else "icc" chooses CommandLineProfile (see
// CommandLineProfileFor). Without either option nothing more is set.
void SetupColorManagement();
// The profile the "icc" value names: "sRGB", "AdobeRGB", "FunkyRGB" (any case) the built-in one;
// empty or "auto" the display's profile file (DisplayProfileName); any other value a file: its
// profile when it reads whole, the built-in sRGB one when it exists but does not, nil when it
// does not exist.
RefPtr<TColorProfile> CommandLineProfileFor(const std::u16string& Value);
// The display's profile file as the system names it (empty: none); tests put another in.
using TDisplayProfileQuery = std::u16string (*)();
extern constinit TDisplayProfileQuery DisplayProfileQuery;
// The still-image extensions decoded through FFmpeg (FFmpegStillImageWords; the last loader
// tried for them).
void RegisterFFmpegStillImageTypes();

// --- Exceptions that reach the top ---

// The text the error box shows for an exception: the message of the program's own exceptions
// (an assertion's with its module and line), what() of any other, a fixed text for a foreign
// object (Obj null).
std::u16string TopLevelErrorText(const std::exception* Obj);
// Shows the exception Obj (null: a foreign object) in the error box through ErrorBoxProc over
// Owner (may be null). When the error box itself fails (no application, no window yet), the
// warning box through WarningBoxProc takes the text. Never raises.
void ReportTopLevelError(TFormServices* Owner, const std::exception* Obj) noexcept;
// The same for the exception being handled (call it inside a handler), after a line in the
// global log.
void ReportTopLevelException(TFormServices* Owner) noexcept;
// Runs Body; false when an exception escaped it, after ReportTopLevelException(Owner).
template <class TBody>
bool RunReportingExceptions(TFormServices* Owner, TBody&& Body) {
  try {
    Body();
    return true;
  } catch (...) {
    ReportTopLevelException(Owner);
    return false;
  }
}

// --- The About box ---

// The About box, built on first use and kept (placed over Owner when it is given and visible,
// else centred on the work area).
TFrameMessageBox* GetAboutBox(TFormServices* Owner);
// The About box modally over Owner; "Visit Site" opens ProductSite.
void ShowAboutBox(TFormServices* Owner);
// Opens the maker's site as a document (nothing where there is no shell).
void OpenProductSite();

// --- The program (Windows) ---

class TMainForm;
// The one main window, set by RunPlayer; null before it.
extern TMainForm* MainForm;
// The error box's owner: the main window's services while that window is visible, else null.
TFormServices* ErrorBoxOwner();
// Where an exception no caller takes ends (ExceptionReportHook of the program): on the
// user-interface thread the error box, then the end of the process with exit code 1; on any
// other thread it goes to the main window (TMainForm::ReportWorkerFailure), after the log.
void ReportPlayerException(const std::exception* Obj);
// Clears the screen-saver-running flag this process set and ends the process at once: no
// destructor, log footer or module finalisation runs.
[[noreturn]] void EndPlayer(uint32_t ExitCode);
// Creates the main window, posts its deferred open and runs the message loop; then ends the
// process with the main window's exit code.
[[noreturn]] void RunPlayer();
// The main routine; returns (exit code 0) only when the display was refused.
int32_t PlayerMain();

// Releases the About box and forgets the FFmpeg folder.
void Initialize_PlayerStart();
void Finalize_PlayerStart();

// The folder the libraries were loaded from; empty until a search succeeded, after which every
// search returns at once.
std::u16string GetFFmpegFolder();

// Loads the default libraries from Folder (the media loader's folder setting := Folder); tests
// put another in (and restore the previous one).
using TFFmpegFolderLoader = bool (*)(const std::u16string& Folder);
extern TFFmpegFolderLoader FFmpegFolderLoader;

// False for an empty or missing folder; else the loader is asked, and on success the folder
// becomes the FFmpeg folder ("FFMpeg Inited from : " Label goes to the debugger output).
bool TryFFmpegFolder(const std::u16string& Folder, const std::u16string& Label);
// The search, with the show when one is open (nil: the program's own places only): the
// program's resource, the libraries of the show appended to the program itself, and only then
// the common folder beside the program's ("..\Common\<TargetOS>\LibAV").
void LocateFFmpegLibraries(TQorShowLocator* Show);
// The search with Show (may be nil), handed to media's gate to run when the first user of the
// libraries asks for them (DeferFFmpegFolderSearch); it replaces the search an earlier show
// left unrun.
void DeferFFmpegLibraries(RefPtr<TQorShowLocator> Show);
// The program's resource unpacked into a new temporary folder; false (Folder empty) without the
// resource or when it cannot be unpacked.
bool UnpackLibAVLite(std::u16string& Folder);
// Every entry of the ZIP file into Folder: names that would leave it (absolute, drive, "..")
// are skipped, and every file is written anew. Raises what the ZIP reader raises.
void UnzipToFolder(const std::u16string& ZipFile, const std::u16string& Folder);
// True when Name (without case) is the file name of one of the loader's libraries; only such
// names are taken from a show.
bool IsFFmpegLibraryName(const std::u16string& Name);

// Forgets the folder found and withdraws a search not yet run, so that a test can search again
// (the loaded libraries stay).
void ResetFFmpegFolderForTest();

}  // namespace app
