// Turning a file name into an open show: the file sources of a container and of a loose
// project (with the project's file map and stored picture orientations), the show locator that
// holds the accessor, the project description and, on request, the show source, and the colour
// management a show asks for, with the colour tables a container may carry.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvHashLists.h"
#include "foundation/kvIni.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvColorProfile.h"
#include "imaging/kvImage.h"
#include "show/kvQorFileAccessor2.h"
#include "show/kvQorSource2.h"
#include "show/kvQorUnpack.h"

namespace app {

inline constexpr char16_t SQorOpenError[] = u"Executable SlideShow Open Error";
inline constexpr char16_t SProjectFileName[] = u"Project.qor";

// Bounds of the project description, beyond which the show is "Slide-show File Damaged". Like
// the container's directory it is parsed whole when a show opens, at about 140 bytes of memory
// per line and 240 per section or object head, and a deflated entry may inflate to the entry
// bound; the object heads of the slide on screen cost their objects besides (a key frame about
// 400 bytes more, a box 2 KB). A show of 1,000 slides of twelve animated pictures has 6.6 MB of
// text in 320,000 lines (50,000 of them heads) and opens in about 0.1 s with about 60 MB; the
// bounds leave room for shows two and a half times that, and keep the costliest text within
// them, and the costliest slide it may describe, under a second and 200 MB to open.
inline constexpr int64_t MaxProjectSize = int64_t(24) << 20;
inline constexpr int32_t MaxProjectLines = 800000;
inline constexpr int32_t MaxProjectBlockHeads = 150000;

// Colour profile files named by a show are read whole; no ICC profile is anywhere near this.
inline constexpr int64_t MaxColorProfileSize = int64_t(16) << 20;

// The stored name of a [FileMap] line.
class TMappingStr : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string Name;
  explicit TMappingStr(const std::u16string& AName) : Name(AName) {}
};

// The stored orientation of a [RotationState] line (1, 3, 6 or 8).
class TRotationState : public TRefObject {
  using inherited = TRefObject;

public:
  uint8_t Orientation = 1;
  explicit TRotationState(uint8_t AOrientation) : Orientation(AOrientation) {}
};

// Files of a loose project on disk, through the project's file map.
class TMappedFileSource : public TFileSource {
  using inherited = TFileSource;

public:
  RefPtr<THashList> FileMap;      // upper-case requested name to TMappingStr; made on the first line
  RefPtr<THashList> RotationMap;  // upper-case picture name to TRotationState; made on the first line

  RefPtr<TStream> OpenFile(const std::u16string& Name) override;
  void LoadFileMap(TIniSection* Section);
  void LoadRotationStates(TIniSection* Section);

  // Follows the file map from Name (and, with StripOptions, drops a "|" suffix) to the name to
  // open. Mappings chain; a chain that leads back to a name already followed is false.
  bool FollowFileMap(const std::u16string& Name, bool StripOptions, std::u16string& Target);
  // The stored orientation of a picture, 0 when none.
  uint8_t GetOrientation(const std::u16string& Name);

protected:
  void Dispose() override;
};

// Files of a container: the file map first, then the container's entries (never the disk).
class TPackedFileSource : public TMappedFileSource {
  using inherited = TMappedFileSource;

public:
  RefPtr<TQorUnpack> Unpack;

  explicit TPackedFileSource(RefPtr<TQorUnpack> AUnpack);
  // Every entry opened reads through a file handle of its own. A damaged entry raises.
  RefPtr<TStream> OpenFile(const std::u16string& Name) override;

protected:
  void Dispose() override;
};

// One [FileMap] line: a leading ";" skipped, split at the first "=" outside double quotes, both
// sides trimmed of spaces and of one pair of enclosing quotes. False without such "=" or with
// an empty side.
bool ParseFileMapLine(const std::u16string& Line, std::u16string& Requested, std::u16string& Stored);
// One [RotationState] line: ";", a quoted name, "=" and a decimal orientation. False for other
// lines; the orientation is not checked here.
bool ParseRotationStateLine(const std::u16string& Line, std::u16string& Name, int32_t& Orientation);
// The image-load hook of a source with stored orientations (Data is the source): the rotation
// the picture needs; quarter turns swap the picture's reported width and height.
TLevelHook OrientImageHook(void* Data, TImageParams* Params);

// A colour transform whose result is a lookup table stored in the show, in place of a computed
// one.
class TEmbededColorTransform : public TColorTransform {
  using inherited = TColorTransform;

public:
  RefPtr<TSysBitmap> Lut;  // "R8G8B8", the stored differences with the identity added

  // Image holds a stored table of the identity grid's size.
  TEmbededColorTransform(TColorProfile* ASource, TColorProfile* ADest, TImage* Image);
  // Target is the identity table that a colour conversion asks to be converted.
  void TransformBitmap(TBitmap* Target) override;
  // Not supported.
  void TransformBitmapTo(TBitmap* DestBitmap, TBitmap* SourceBitmap) override;

protected:
  void Dispose() override;
};

class TQorShowLocator : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TFileAccessor> Accessor;
  RefPtr<TIniFile> Project;  // nil when not found or not readable
  std::u16string ProjectName;
  RefPtr<TQorSource> Source;  // made on first request
  bool ProjectDamaged = false;  // the project was found but is beyond the bounds or unreadable
  std::u16string Version;
  int32_t MinorVersion = -1;
  bool IsContainerShow = false;

  TQorShowLocator(RefPtr<TFileAccessor> AAccessor, const std::u16string& AProjectName);
  // Needs a project; raises as the source's constructor does.
  TQorSource* GetSource();

protected:
  void Dispose() override;
};

// The project description Name read through Accessor, within the bounds above; nil when not
// found, damaged or unreadable (Damaged, when given, tells the last two from the first).
RefPtr<TIniFile> LoadProjectIni(TFileAccessor* Accessor, const std::u16string& Name, bool* Damaged = nullptr);
// A profile file read whole; nil when the file is missing, too large or unreadable.
RefPtr<TColorProfile> LoadColorProfileFile(const std::u16string& FileName);

struct TReplacePair {
  std::u16string Key;    // program file name
  std::u16string Value;  // loose project path
};

// Module state. Set on the UI thread; the colour-transform factory reads the locator and the
// active flag from whichever thread converts a picture.
extern TReplacePair RememberedShow;
extern std::u16string DisplayProfileName;  // "sRGB" until start-up names the display's profile
extern bool NoIccOption;                   // command line "noicc"
extern RefPtr<TColorProfile> CommandLineProfile;  // command line "icc", or nil
// "icc auto": CommandLineProfile is the display's and follows it.
extern bool CommandLineProfileFollowsDisplay;
extern std::atomic<bool> OutputProfileActive;
// The open show's output profile is the display's (set by SetupColorManagement).
extern bool OutputFollowsDisplay;

// The locator of the open show (a reference for the caller), or nil.
RefPtr<TQorShowLocator> GetCurrentShowLocator();
void SetCurrentShowLocator(RefPtr<TQorShowLocator> Locator);
void CloseCurrentShow();

// A locator, or nil with the error text (empty when the file simply holds no show).
RefPtr<TQorShowLocator> OpenContainerShow(const std::u16string& FileName, std::u16string& ErrorText);
// A locator, or nil; ErrorText says why when the project was read but is no playable show, or is
// damaged.
RefPtr<TQorShowLocator> OpenProjectFile(const std::u16string& ProjectPath, std::u16string& ErrorText);
RefPtr<TQorShowLocator> OpenProjectFile(const std::u16string& ProjectPath);
void SetupColorManagement(TQorShowLocator* Locator);
// A built-in profile by its name ("sRGB", "AdobeRGB", "FunkyRGB", any case), else the profile
// file of that name read whole; nil when there is none.
RefPtr<TColorProfile> NamedColorProfile(const std::u16string& Name);
// The window is now on a monitor whose profile file the system names MonitorProfile (empty:
// none, taken as sRGB): DisplayProfileName follows it, and so does the output profile when the
// show or the command line asked for the display's. User-interface thread.
void FollowDisplayProfile(const std::u16string& MonitorProfile);
// Installed in front of the colour-transform factory.
RefPtr<TColorTransform> EmbeddedTransformFactory(TColorProfile* Source, TColorProfile* Dest);

void Initialize_kvQorLoader2();

}  // namespace app
