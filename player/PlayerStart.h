// Where the FFmpeg libraries are loaded from, decided once per process when the first show
// opens: a common folder beside the program's, else the copy the program carries in its
// resource "LIBAVLITE" (unpacked to a fresh temporary folder), else the copy carried by the show
// appended to the program's own file. Libraries come only from these places, each loaded by
// its full path (media's loader), never through the system's search order.
#pragma once

#include <string>

#include "foundation/Lang.h"

namespace app {

class TQorShowLocator;
class TFormServices;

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

// The folder the libraries were loaded from; empty until a search succeeded, after which every
// search returns at once.
const std::u16string& GetFFmpegFolder();

// Loads the default libraries from Folder (the media loader's folder setting := Folder); tests
// put another in (and restore the previous one).
using TFFmpegFolderLoader = bool (*)(const std::u16string& Folder);
extern TFFmpegFolderLoader FFmpegFolderLoader;

// False for an empty or missing folder; else the loader is asked, and on success the folder
// becomes the FFmpeg folder ("FFMpeg Inited from : " Label goes to the debugger output).
bool TryFFmpegFolder(const std::u16string& Folder, const std::u16string& Label);
// The search, with the show when one is open (nil: the program's own places only).
void LocateFFmpegLibraries(TQorShowLocator* Show);
// The program's resource unpacked into a new temporary folder; false (Folder empty) without the
// resource or when it cannot be unpacked.
bool UnpackLibAVLite(std::u16string& Folder);
// Every entry of the ZIP file into Folder: names that would leave it (absolute, drive, "..")
// are skipped, and every file is written anew. Raises what the ZIP reader raises.
void UnzipToFolder(const std::u16string& ZipFile, const std::u16string& Folder);
// True when Name (without case) is the file name of one of the loader's libraries; only such
// names are taken from a show.
bool IsFFmpegLibraryName(const std::u16string& Name);

// Forgets the folder found, so that a test can search again (the loaded libraries stay).
void ResetFFmpegFolderForTest();

}  // namespace app
