// The player's start; see PlayerStart.h.
#include "player/PlayerStart.h"

#include <mutex>

#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kvIni.h"
#include "foundation/kvTempManager.h"
#include "foundation/kvUTF8.h"
#include "foundation/FileTypes.h"
#include "foundation/kvLocal.h"
#include "foundation/kvZipper.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxFileStream.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxLog.h"
#include "imaging/kvColorProfile.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegStillLoader.h"
#include "media/ffmpeg/kxFFLoad.h"
#include "show/kvFileUnzipper.h"
#include "show/kvQorFileAccessor2.h"
#include "show/kvQorLoader2.h"
#include "show/kvDisplayProfile.h"
#include "show/kvQorUnpack.h"
#include "controls/kvControlStyles.h"
#include "controls/kvFormServices.h"
#include "controls/kvFrameMessageBox.h"
#include "controls/kvStdFrameControls.h"
#include "player/kxCommandLine.h"
#include "winapp/kxScreen.h"

namespace app {

namespace {

// Set by the search, on the thread of the libraries' first user; read by the next search and
// by tests.
std::mutex FolderLock;
std::u16string FFmpegFolder;

void SetFolderFound(const std::u16string& Folder) {
  std::lock_guard Guard(FolderLock);
  FFmpegFolder = Folder;
}

bool LoadFromFolder(const std::u16string& Folder) {
  SetFFMpegFolder(Folder);
  return LoadFFMpegLibraries(0);
}

constexpr char16_t LibrarySection[] = u"ffmpegdlls64";

// Only the show appended to the program's own file may bring libraries: code from a show file
// the user merely opens must never run.
bool ShowBringsLibraries(TQorShowLocator* Show) {
  if (!Show || !Show->IsContainerShow || !Show->Project || !Show->Accessor) return false;
  auto* Packed = dynamic_cast<TPackedFileSource*>(Show->Accessor->Source.Get());
  if (!Packed || !Packed->Unpack || !SameFileName(Packed->Unpack->FileName, ProgramFileName)) return false;
  return Show->Project->FindSection(LibrarySection) != nullptr;
}

bool CopyShowLibraries(TQorShowLocator* Show, const std::u16string& Folder) {
  TIniSection* List = Show->Project->FindSection(LibrarySection);
  bool Any = false;
  for (int32_t I = 0; I < List->Count; ++I) {
    TIniItem* Item = List->GetItem(I);
    if (!Item || !Item->IsKey()) continue;
    const std::u16string Name = Item->GetString();
    if (!IsFFmpegLibraryName(Name)) continue;  // a value never becomes a path
    RefPtr<TStream> S;
    try {
      S = Show->Accessor->OpenFile(std::u16string(LibrarySection) + u"\\" + Name);
      if (!S) S = Show->Accessor->OpenFile(std::u16string(LibrarySection) + u"/" + Name);
    } catch (const Exception&) {
      S.Reset();  // a damaged entry is as good as a missing one
    }
    if (S && SaveStreamToFile(S.Get(), JoinPath(Folder, Name))) Any = true;
  }
  return Any;
}

bool TryShowLibraries(TQorShowLocator* Show) {
  std::u16string Folder;
  try {
    CreateTempFolder(Folder, false, false);
  } catch (const Exception&) {
    return false;
  }
  SetFolderFound(Folder);
  if (CopyShowLibraries(Show, Folder) && TryFFmpegFolder(Folder, u"ExePack")) return true;
  SetFolderFound(u"");
  return false;
}

}  // namespace

TFFmpegFolderLoader FFmpegFolderLoader = &LoadFromFolder;

std::u16string GetFFmpegFolder() {
  std::lock_guard Guard(FolderLock);
  return FFmpegFolder;
}

void ResetFFmpegFolderForTest() {
  SetFolderFound(u"");
  DeferFFmpegFolderSearch(nullptr);
}

bool TryFFmpegFolder(const std::u16string& Folder, const std::u16string& Label) {
  if (Folder.empty() || !DirectoryExists(Folder)) return false;
  if (!FFmpegFolderLoader(Folder)) return false;
  DebugOut(u"FFMpeg Inited from : " + Label);
  // In the file log too: a start-up is timed from it.
  GetGlobalLog()->Add(u"FFmpeg libraries loaded from " + Label);
  SetFolderFound(Folder);
  return true;
}

void LocateFFmpegLibraries(TQorShowLocator* Show) {
  if (!GetFFmpegFolder().empty()) return;
  const int64_t T0 = GetClockMs();
  ScopeExit Report([&] {
    const std::u16string Ms = IntToStr(GetClockMs() - T0);
    DebugOut(u"Full load dll time " + Ms);
    GetGlobalLog()->Add(u"FFmpeg library search: " + Ms + u" ms");
  });
  // The program's own libraries first: a folder beside the program's is anybody's to fill, and
  // what lies there is only a stand-in when the program carries none.
  std::u16string Unpacked;
  if (UnpackLibAVLite(Unpacked) && TryFFmpegFolder(Unpacked, u"WinResources")) return;
  if (ShowBringsLibraries(Show) && TryShowLibraries(Show)) return;
  TryFFmpegFolder(ExpandFilePath(u"..\\Common\\%TargetOS%\\LibAV"), u"Common");
}

void DeferFFmpegLibraries(RefPtr<TQorShowLocator> Show) {
  if (!GetFFmpegFolder().empty()) return;
  DeferFFmpegFolderSearch([Show = std::move(Show)] { LocateFFmpegLibraries(Show.Get()); });
}

bool UnpackLibAVLite(std::u16string& Folder) {
  Folder.clear();
  RefPtr<TStream> Resource = LoadResourceStream(u"LIBAVLITE", 10);
  if (!Resource || Resource->GetSize() == 0) return false;
  try {
    std::u16string Temp;
    CreateTempFolder(Temp, false, false);
    const int64_t T = GetClockMs();
    const std::u16string Zip = JoinPath(Temp, u"LibAVLite.zip");
    Resource->SetPosition(0);
    if (!SaveStreamToFile(Resource.Get(), Zip)) return false;
    UnzipToFolder(Zip, Temp);
    DebugOut(u"Unpack dll time " + IntToStr(GetClockMs() - T));
    Folder = Temp;
    return true;
  } catch (const Exception& E) {
    GetGlobalLog()->Add(u"LibAVLite: " + E.Message);
    return false;
  }
}

namespace {
class TFolderUnzip {
public:
  RefPtr<TFileUnzipper> Archive = New<TFileUnzipper>();
  std::u16string ZipFile;
  RefPtr<TStream> Open(void*) { return Archive->OpenArchive(ZipFile); }
};
}  // namespace

void UnzipToFolder(const std::u16string& ZipFile, const std::u16string& Folder) {
  TFolderUnzip Input;
  Input.ZipFile = ZipFile;
  TUnZipper Unzipper;
  Unzipper.OnOpenInputStream = BindMethod<&TFolderUnzip::Open>(&Input);
  Unzipper.SetOutputPath(UnicodeToUtf8(IncludeTrailingBackslash(Folder)));
  Unzipper.UnZipAllFiles();
}

bool IsFFmpegLibraryName(const std::u16string& Name) {
  TFFLoader* Loader = GetFFLoader();
  if (!Loader || Name.empty()) return false;
  for (const TFFLibraryEntry& E : Loader->Libraries) {
    const std::u16string F = TFFLoader::FileNameOf(E.BaseName, E.Major);
    if (!F.empty() && SameTextFolded(F, Name)) return true;
  }
  return false;
}

std::u16string ErrorCaptionOf(const std::u16string& ProgramPath) {
  return ChangeFileExt(ExtractFileName(ProgramPath), u"") + u" Error";
}

std::u16string ErrorCaption() { return ErrorCaptionOf(ProgramFileName); }

std::u16string GetVersionText() {
  std::u16string Version = ProductVersion;
  if (Version.find(u'.') == std::u16string::npos) Version += u".0";
  std::u16string Text = std::u16string(ProductName) + u" " + Version;
  if (ProductBeta[0] != 0) Text += std::u16string(u" Beta ") + ProductBeta;
  return Text;
}

void ShowErrorBox(TFormServices* Owner, const std::u16string& Text) {
  ControlScheme = 0;  // errors always come in the light scheme
  TIconImage Icon;
  LoadMessageBoxIcon(Icon, dit_Error);
  const std::u16string Captions[] = {u"Ok"};
  FrameMessageBox(Owner, Text, ErrorCaption(), Captions, Icon, 0, 1);
}

constinit TWarningBoxProc WarningBoxProc = &ShowWarningBox;
constinit TErrorBoxProc ErrorBoxProc = &ShowErrorBox;

// ---------------------------------------------------------------------------------------------
// The main routine's steps

bool CheckColorDepth() {
  if (Screen()->GetBitsPerPixel() > 15) return true;
  WarningBoxProc(LowColorDepthText);
  return false;
}

void SetupLogging() {
  if (HasOption(u"filelog")) {
    RefPtr<TFileLog> Log = New<TFileLog>(ChangeFileExt(ProgramFileName, u".log"), false);
    // The file is read after the run: each line tells when it happened (milliseconds since the
    // program started), so a start-up or a stall can be timed from it.
    Log->Times = true;
    SetGlobalLog(Log);
  } else if (HasOption(u"log"))
    SetGlobalLog(New<TStdLog>());
  GetGlobalLog()->WriteHeader();
}

namespace {
std::u16string QuerySystemDisplayProfile() {
  std::u16string Name;
  GetDisplayColorProfile(Name, 0);
  return Name;
}
}  // namespace

constinit TDisplayProfileQuery DisplayProfileQuery = &QuerySystemDisplayProfile;

RefPtr<TColorProfile> CommandLineProfileFor(const std::u16string& Value) {
  std::u16string V = Value;
  if (V.empty() || SameTextFolded(V, u"auto")) V = DisplayProfileName;
  if (RefPtr<TColorProfile> Profile = NamedColorProfile(V)) return Profile;
  if (V.empty() || !FileExists(V)) return nullptr;
  return RefPtr<TColorProfile>(SRGBProfile);  // there, but it cannot be read whole
}

void SetupColorManagement() {
  // Without a profile of the display's own, the display is taken for what the system assumes:
  // sRGB (an empty name would be no file at all for "icc auto" and for shows asking for it).
  const std::u16string Display = DisplayProfileQuery();
  if (!Display.empty()) DisplayProfileName = Display;
  if (HasOption(u"noicc")) {
    NoIccOption = true;
    return;
  }
  if (!HasOption(u"icc")) return;
  std::u16string Value;
  GetOptionValue(Options, u"icc", 0, Value);
  CommandLineProfile = CommandLineProfileFor(Value);
  // The display's profile follows the monitor the window is on.
  CommandLineProfileFollowsDisplay = CommandLineProfile && (Value.empty() || SameTextFolded(Value, u"auto"));
}

void RegisterFFmpegStillImageTypes() {
  const std::vector<std::u16string> Extensions = SplitWords(FFmpegStillImageWords, u".");
  RegisterFFmpegImageTypes(Extensions);
}

// ---------------------------------------------------------------------------------------------
// Exceptions that reach the top

std::u16string TopLevelErrorText(const std::exception* Obj) {
  if (const Exception* E = dynamic_cast<const Exception*>(Obj)) return E->GetMessage();
  if (Obj) return Utf8ToUnicodeStr(Obj->what());
  return u"An unknown error ended the program.";
}

void ReportTopLevelError(TFormServices* Owner, const std::exception* Obj) noexcept {
  std::u16string Text;
  try {
    Text = TopLevelErrorText(Obj);
  } catch (...) {
    Text = u"An unknown error ended the program.";
  }
  try {
    ErrorBoxProc(Owner, Text);
    return;
  } catch (...) {
    // The drawn box needs the application and a window; before them the native box says it.
  }
  try {
    WarningBoxProc(Text);
  } catch (...) {
  }
}

void ReportTopLevelException(TFormServices* Owner) noexcept {
  const std::exception* Obj = CurrentExceptionObject();
  try {
    GetGlobalLog()->Add(u"Unhandled exception: " + TopLevelErrorText(Obj));
  } catch (...) {
  }
  ReportTopLevelError(Owner, Obj);
}

// ---------------------------------------------------------------------------------------------
// The About box

namespace {
// Built on first use, released by the module's finalisation.
RefPtr<TFormServices> AboutServices;
TFrameMessageBox* AboutBox = nullptr;  // held by AboutServices' root

TFrameMessageBox* BuildAboutBox(TFormServices* Owner) {
  RefPtr<TFormServices> Services;
  TFrameMessageBox* Box = CreateFrameMessageBox(Services);
  if (!Box) return nullptr;
  Services->CloseAction = 0;
  Services->SetCaption(GetVersionText());
  TIconImage Icon;
  LoadMessageBoxIcon(Icon, dit_Information);
  Box->SetIcon(Box->Image, Icon);
  TFrameButton* Visit = Box->AddButton(LocalizeRef(u"BTN:VISIT_SITE:Visit Site"));
  Visit->SetDefault(true);
  Box->AddButton(LocalizeRef(u"BTN:OK:Ok"))->SetCancel(true);
  Visit->SetFocus();
  Box->ClickedIndex = -1;
  TControlStyles* Styles = Box->GetControlStyles();
  const int32_t Limit = Round32(MessageBoxTextWidth * (Styles ? Styles->ScaleFactorX : 1.0));
  Box->AddTextLines(LocalizeRef(u"MSG:About:Lumeno") + u"\r\r" + ProductMakerLine, u"\r", Limit);
  if (Owner && IsFormVisible(Owner))
    Services->PlaceInRect(Owner->GetBounds());
  else
    Services->CenterOnWorkArea();
  AboutServices = std::move(Services);
  return Box;
}
}  // namespace

TFrameMessageBox* GetAboutBox(TFormServices* Owner) {
  if (!AboutBox) AboutBox = BuildAboutBox(Owner);
  return AboutBox;
}

void ShowAboutBox(TFormServices* Owner) {
  TFrameMessageBox* Box = GetAboutBox(Owner);
  if (!Box) return;
  RefPtr<TFrameMessageBox> Keep(Box);
  Box->ClickedIndex = -1;  // a choice of an earlier showing must not count again
  if (ShowFormModal(AboutServices.Get(), Owner) != 0 && Box->ClickedIndex == 0) OpenProductSite();
}

void Initialize_PlayerStart() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  RegisterModuleFinalizer([] {
    Finalize_PlayerStart();
    Done = false;
  });
}

void Finalize_PlayerStart() {
  AboutBox = nullptr;
  AboutServices.Reset();
  SetFolderFound(u"");
}

}  // namespace app
