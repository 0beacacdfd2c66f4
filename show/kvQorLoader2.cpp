/*
 * Opens a show, from a container or a loose project file, and sets up its files and colours. Both
 * open functions build an accessor, let a locator read the project through it and fill the
 * source's name and rotation maps, check the slide data, and then choose the colour output;
 * opening alone does not make the show current, which is the task of SetCurrentShowLocator. The
 * colour-transform factory reads the current locator to find tables stored in a container show.
 * The colour settings are process-wide, set for each show and adjusted when the display's profile
 * changes.
 */
#include "show/kvQorLoader2.h"

#include <mutex>
#include <unordered_set>

#include "foundation/BaseUtils.h"
#include "foundation/kvByteStringLists.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvVirtFileResSys.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxStringUtils.h"
#include "imagefiles/kvICCColorProfile.h"
#include "imaging/PictureSizing.h"
#include "imaging/kvPixelFormat.h"
#include "show/kvDisplayProfile.h"
#include "show/kvQorSlideRandom.h"
#include "show/kvQorUtils.h"

namespace app {

// When Key is the container asked for, OpenContainerShow opens the project at Value in its place.
TReplacePair RememberedShow;
std::u16string DisplayProfileName = u"sRGB";
bool NoIccOption = false;
RefPtr<TColorProfile> CommandLineProfile;
bool CommandLineProfileFollowsDisplay = false;
// Set when a show opens and read by the transform factory on picture threads; while it is true,
// stored colour tables are passed over.
std::atomic<bool> OutputProfileActive{false};
bool OutputFollowsDisplay = false;

namespace {

// The locator is replaced on the UI thread and read by the colour-transform factory on the
// threads that load pictures, each of which takes a reference of its own under this lock.
std::mutex LocatorLock;
RefPtr<TQorShowLocator> CurrentShowLocator;

constinit TColorTransformFactory PreviousFactory = nullptr;

// The text of an item as its line reads: a comment or text line whole, a key line as name,
// "=" and value.
std::u16string LineText(TIniItem* Item) {
  if (Item->Name.IsEmpty()) return Utf8ToUnicodeTolerant(Item->Value);
  return Utf8ToUnicodeTolerant(Item->Name) + u"=" + Utf8ToUnicodeTolerant(Item->Value);
}

template <class F>
void ForEachLine(TIniSection* Section, F&& Fn) {
  if (Section == nullptr) return;
  for (int32_t I = 0; I < Section->Count; ++I) {
    TIniItem* Item = Section->GetItem(I);
    if (dynamic_cast<TIniList*>(Item) == nullptr) Fn(LineText(Item));
  }
}

std::u16string TrimBlanks(const std::u16string& S) {
  size_t A = 0, B = S.size();
  while (A < B && S[A] == u' ') ++A;
  while (B > A && S[B - 1] == u' ') --B;
  return S.substr(A, B - A);
}

// A lone quote is both front and back, hence the length check; it is returned as it is.
std::u16string Unquote(const std::u16string& S) {
  if (S.size() >= 2 && S.front() == u'"' && S.back() == u'"') return S.substr(1, S.size() - 2);
  return S;
}

// The folder of a path with its trailing separator; both separators count.
std::u16string FolderOf(const std::u16string& Path) {
  const size_t P = Path.find_last_of(u"\\/");
  return P == std::u16string::npos ? std::u16string() : Path.substr(0, P + 1);
}

// Hook is the address of the hook variable, read at each call, so a rotation installed later is
// still used. With none installed the level stays unturned.
template <TRotateImageHook* Hook>
void RotateLevel(TBitmapStore* Store, TMipLevel& Rec) {
  if (!Rec.Bitmap || *Hook == nullptr) return;
  // The bitmap and its Owned flag travel together, because the hook may put another bitmap in the
  // holder and the flag must describe the one that comes back.
  TOwnedBitmap Holder{std::move(Rec.Bitmap), Rec.Owned};
  (*Hook)(Store, Holder);
  Rec.Bitmap = std::move(Holder.Bitmap);
  Rec.Owned = Holder.Owned;
}

// The slide count and end times must make a time line; "" when they do.
std::u16string ShowDataError(TIniFile* Project) {
  if (!ObjectTreesWithinBounds(Project)) return SQorFileDamaged;
  switch (CheckSlideTimes(Project)) {
    case TSlideTimesCheck::Valid: return std::u16string();
    case TSlideTimesCheck::DecreasingTimes: return SIncorrectTime;
    case TSlideTimesCheck::TooManySlides: return SQorFileDamaged;
    default: return SQorOpenError;
  }
}

void ApplyPathSettings(TIniFile* Project) {
  TIniSection* Section = Project->FindSection(u"PathModifiers");
  if (Section != nullptr) {
    const int32_t Count = IniGetInteger(Section->FindKey(u"Count"), 0);
    // Only modifiers that name a token can ever apply, so the section's "Env" keys are walked
    // in number order instead of trusting the count to be a small number.
    std::vector<int32_t> Numbers;
    for (int32_t I = 0; I < Section->Count; ++I) {
      TIniItem* Item = Section->GetItem(I);
      if (!Item->IsKey() || Item->Name.Length() < 4 || Item->Name.CompareTextAt(0, 3, u"Env", 1, 3) != 0) continue;
      const std::u16string Digits = Utf8ToUnicodeTolerant(Item->Name, 3);
      const int32_t N = TByteString::FromUnicode(Digits).ToIntDef(-1);
      // The number must read back as written: "Env07" gives 7, which prints as "7", so the key is
      // dropped. With a Count of 3, Env0 to Env2 can pass.
      if (N >= 0 && N < Count && IntToStr(N) == Digits) Numbers.push_back(N);
    }
    // Order matters because path resolution takes the first modifier whose file exists; a key that
    // occurs twice would add its modifier twice.
    std::sort(Numbers.begin(), Numbers.end());
    Numbers.erase(std::unique(Numbers.begin(), Numbers.end()), Numbers.end());
    TPathModifierList List;
    ClearPathModifiers(List);
    for (const int32_t N : Numbers)
      AddPathModifier(List, IniGetString(Section->FindKeyIndexed(u"Env", N)),
                      IniGetString(Section->FindKeyIndexed(u"Path", N)),
                      IniGetBool(Section->FindKeyIndexed(u"Def", N), false));
    ApplyPathModifiers(List);
  }
  TCommaList Roots;
  Roots.AssignUnicode(Section != nullptr ? Section->ReadString(u"storepaths", u"") : std::u16string(), '|');
  std::vector<std::u16string> Folders;
  for (int32_t I = 0; I < Roots.Count(); ++I) Folders.push_back(Roots.GetUnicode(I));
  SetVirtualRootList(Folders, -1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lines of the project's maps

bool ParseFileMapLine(const std::u16string& Line, std::u16string& Requested, std::u16string& Stored) {
  // Takes lines such as ;"a=b.jpg" = c.jpg, which gives a=b.jpg and c.jpg: the leading semicolon
  // is optional, and an equals sign inside quotes does not split. A quote left open hides the
  // equals signs after it, and without a split the line is refused. For "a=" Requested is filled
  // although the result is false, so callers must go by the result.
  Requested.clear();
  Stored.clear();
  const size_t From = !Line.empty() && Line[0] == u';' ? 1 : 0;
  bool Quoted = false;
  size_t Eq = std::u16string::npos;
  for (size_t I = From; I < Line.size(); ++I) {
    if (Line[I] == u'"') Quoted = !Quoted;
    else if (Line[I] == u'=' && !Quoted) {
      Eq = I;
      break;
    }
  }
  if (Eq == std::u16string::npos) return false;
  Requested = Unquote(TrimBlanks(Line.substr(From, Eq - From)));
  Stored = Unquote(TrimBlanks(Line.substr(Eq + 1)));
  return !Requested.empty() && !Stored.empty();
}

// For ;"a.jpg"=6 the closing quote is at 7, so the name is the 5 characters from 2 and the number
// starts at 9. Quote and equals sign must be adjacent. Name is left empty when the line is
// refused.
bool ParseRotationStateLine(const std::u16string& Line, std::u16string& Name, int32_t& Orientation) {
  Name.clear();
  Orientation = 0;
  if (Line.size() < 2 || Line[0] != u';' || Line[1] != u'"') return false;
  for (size_t I = 2; I + 1 < Line.size(); ++I)
    if (Line[I] == u'"' && Line[I + 1] == u'=') {
      const TByteString Number = TByteString::FromUnicode(Line.substr(I + 2));
      // Not a number unless both defaults agree.
      Orientation = Number.ToIntDef(0);
      if (Orientation != Number.ToIntDef(1)) return false;
      Name = Line.substr(2, I - 2);
      return true;
    }
  return false;
}

// ---------------------------------------------------------------------------------------------
// File sources

void TMappedFileSource::Dispose() {
  if (FileMap) FileMap->Clear(true);
  FileMap.Reset();
  if (RotationMap) RotationMap->Clear(true);
  RotationMap.Reset();
  inherited::Dispose();
}

// Keys are upper case so that lookups ignore case. Lines for one name are added to the same item,
// and FollowFileMap reads its first, so the earliest line wins.
void TMappedFileSource::LoadFileMap(TIniSection* Section) {
  std::lock_guard<std::recursive_mutex> G(*Lock);
  ForEachLine(Section, [this](const std::u16string& Line) {
    std::u16string Requested, Stored;
    if (!ParseFileMapLine(Line, Requested, Stored)) return;
    if (!FileMap) FileMap = New<THashList>(251);
    FileMap->ForceItem(UpperCase(Requested))->Add(New<TMappingStr>(Stored).Detach());  // the list owns it
  });
}

void TMappedFileSource::LoadRotationStates(TIniSection* Section) {
  std::lock_guard<std::recursive_mutex> G(*Lock);
  bool Accepted = false;
  ForEachLine(Section, [&](const std::u16string& Line) {
    std::u16string Name;
    int32_t Orientation = 0;
    if (!ParseRotationStateLine(Line, Name, Orientation)) return;
    if (Orientation != 1 && Orientation != 3 && Orientation != 6 && Orientation != 8) return;
    if (!RotationMap) RotationMap = New<THashList>(251);
    TKeyItem* Item = RotationMap->ForceItem(UpperCase(Name));
    // Unlike in the file map, a later line for the same picture replaces the earlier value.
    // Orientation 1 is stored too, so it can cancel a turn given before.
    if (Item->Count > 0)
      static_cast<TRotationState*>(Item->First())->Orientation = static_cast<uint8_t>(Orientation);
    else
      Item->Add(New<TRotationState>(static_cast<uint8_t>(Orientation)).Detach());  // the list owns it
    Accepted = true;
  });
  // The hook carries a bare pointer to this source, so the source must outlive the loads that use
  // it. It is installed only once there is an orientation to look up.
  if (Accepted) ImageLoadHook = TStoreHook{&OrientImageHook, this};
}

// The whole name is looked up first and followed from entry to entry; when nothing matches and
// StripOptions is set, the part from the bar on is cut and the lookup repeats. With b.jpg mapped
// to c.jpg, "b.jpg|x" is not found, becomes "b.jpg" and ends as "c.jpg". Target is empty when
// false is returned.
bool TMappedFileSource::FollowFileMap(const std::u16string& Name, bool StripOptions, std::u16string& Target) {
  std::lock_guard<std::recursive_mutex> G(*Lock);
  Target.clear();
  std::unordered_set<std::u16string> Followed;
  std::u16string N = Name;
  for (;;) {
    TKeyItem* Item = nullptr;
    const std::u16string Key = UpperCase(N);
    if (FileMap && FileMap->TryGetItem(Key, Item) && Item->Count > 0) {
      // With a mapped to b and b to a, the second visit to A fails to insert and ends the walk,
      // which would otherwise run for ever.
      if (!Followed.insert(Key).second) return false;  // back to a name already followed
      N = static_cast<TMappingStr*>(Item->First())->Name;
      continue;
    }
    const size_t Bar = StripOptions ? N.find(u'|') : std::u16string::npos;
    if (Bar != std::u16string::npos) {
      N.resize(Bar);
      continue;
    }
    Target = N;
    return true;
  }
}

uint8_t TMappedFileSource::GetOrientation(const std::u16string& Name) {
  std::lock_guard<std::recursive_mutex> G(*Lock);
  TKeyItem* Item = nullptr;
  if (!RotationMap || !RotationMap->TryGetItem(UpperCase(Name), Item) || Item->Count == 0) return 0;
  return static_cast<TRotationState*>(Item->First())->Orientation;
}

RefPtr<TStream> TMappedFileSource::OpenFile(const std::u16string& Name) {
  std::u16string Target;
  if (!FollowFileMap(Name, true, Target)) return nullptr;
  std::u16string Path;
  ResolveShowPath(Path, Target);
  return OpenShowDiskFile(Path);
}

TLevelHook OrientImageHook(void* Data, TImageParams* Params) {
  auto* Source = static_cast<TMappedFileSource*>(Data);
  // The store is told how its levels are turned, so that it can turn a part of one by itself.
  const uint8_t Orientation = Source->GetOrientation(Params->Name);
  switch (Orientation) {
    case 3:
      Params->Orientation = Orientation;
      return &RotateLevel<&RotateImageBitmap180>;
    case 6:
      // A quarter turn swaps the sides: a stored 400 x 300 picture is announced as 300 x 400, the
      // size its levels have once turned.
      std::swap(Params->Width, Params->Height);
      Params->Orientation = Orientation;
      return &RotateLevel<&RotateImageBitmap90CW>;
    case 8:
      std::swap(Params->Width, Params->Height);
      Params->Orientation = Orientation;
      return &RotateLevel<&RotateImageBitmap90CCW>;
    default:
      return nullptr;
  }
}

TPackedFileSource::TPackedFileSource(RefPtr<TQorUnpack> AUnpack) : Unpack(std::move(AUnpack)) {
  APP_ASSERT(Unpack != nullptr);
}

void TPackedFileSource::Dispose() {
  Unpack.Reset();
  inherited::Dispose();
}

RefPtr<TStream> TPackedFileSource::OpenFile(const std::u16string& Name) {
  std::u16string Target;
  if (!FollowFileMap(Name, false, Target)) return nullptr;
  int64_t Position = 0, Size = 0;
  int32_t Method = 0;
  if (!Unpack->FindEntry(Target, Position, Size, Method)) return nullptr;
  RefPtr<TStream> File = Unpack->ReopenFile();
  if (!File) return nullptr;
  return OpenContainerEntry(File.Detach(), Position, Size, Method, true, Unpack->Key);
}

// ---------------------------------------------------------------------------------------------
// Stored colour tables

TEmbededColorTransform::TEmbededColorTransform(TColorProfile* ASource, TColorProfile* ADest, TImage* Image)
    : TColorTransform(ASource, ADest) {
  // A table of 32 x 1024 entries (its reader checks the size), used entry for entry.
  const TShownPixels Table = ShownPixels(Image, NaturalSize({Image->Params.Width, Image->Params.Height}));
  TBitmap* Stored = Table.Bitmap.Get();
  APP_ASSERT(Stored != nullptr);
  // The table gets a copy of its own, because the identity is added in place and would otherwise
  // change the image's pixels.
  Lut = CreateSysBitmap(Stored->Width, Stored->Height, PixelFormatR8G8B8);
  Lut->CopyFrom(Stored);
  // The show stores the table as differences from the identity.
  AddIdentityToLut24(Lut.Get());
}

void TEmbededColorTransform::Dispose() {
  Lut.Reset();
  inherited::Dispose();
}

// The target's pixels are overwritten, not converted one by one: the stored table already is the
// finished result. Bitmaps of other kinds are left unchanged.
void TEmbededColorTransform::TransformBitmap(TBitmap* Target) {
  if (auto* Sys = dynamic_cast<TSysBitmap*>(Target))
    Sys->CopyFrom(Lut.Get());
  else if (auto* Direct = dynamic_cast<TDirectBitmap*>(Target))
    Direct->CopyFrom(Lut.Get());
}

void TEmbededColorTransform::TransformBitmapTo(TBitmap*, TBitmap*) { APP_ASSERT(false); }

// Stored tables are asked only while no output profile is active and a container show is current;
// other requests go to the earlier factory. A missing table gives the empty transform and a
// damaged one null, and neither is passed on.
RefPtr<TColorTransform> EmbeddedTransformFactory(TColorProfile* Source, TColorProfile* Dest) {
  if (!OutputProfileActive.load()) {
    RefPtr<TQorShowLocator> Locator = GetCurrentShowLocator();
    if (Locator != nullptr && Locator->IsContainerShow) {
      // For a source named sRGB the entry is ColorSpaceExe_sRGB].KVGFX; the bracket belongs to the
      // name. A null source leaves the middle part empty.
      const std::u16string Name = u"ColorSpaceExe_" + (Source != nullptr ? Source->Name : u"") + u"].KVGFX";
      // A damaged table converts nothing rather than failing the picture that asked.
      try {
        RefPtr<TStream> Stream = Locator->Accessor->OpenFile(Name);
        if (!Stream) return GetEmptyColorTransform();
        RefPtr<TImage> Table = LoadImageEx(std::move(Stream), u".KVGFX");
        if (!Table || Table->Params.Width != 32 || Table->Params.Height != 1024) return nullptr;
        return New<TEmbededColorTransform>(Source, Dest, Table.Get());
      } catch (const Exception&) {
        return nullptr;
      }
    }
  }
  return PreviousFactory != nullptr ? PreviousFactory(Source, Dest) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Locator

RefPtr<TIniFile> LoadProjectIni(TFileAccessor* Accessor, const std::u16string& Name, bool* Damaged) {
  // Damaged separates two kinds of null: false means that no stream was found under the name, true
  // that reading failed or went over the limits.
  if (Damaged) *Damaged = false;
  try {
    RefPtr<TStream> Stream = Accessor->OpenFile(Name);
    if (!Stream) return nullptr;
    RefPtr<TIniFile> Project = New<TIniFile>();
    if (IniLoadFromStreamBounded(Project.Get(), Stream.Get(), MaxProjectSize, MaxProjectLines, MaxProjectBlockHeads))
      return Project;
  } catch (const Exception&) {
  }
  if (Damaged) *Damaged = true;
  return nullptr;
}

// Construction succeeds even without a project, so callers test Project first. The project is
// opened before the maps are loaded, since the maps come out of it; its own name is therefore not
// mapped.
TQorShowLocator::TQorShowLocator(RefPtr<TFileAccessor> AAccessor, const std::u16string& AProjectName) {
  APP_ASSERT(AAccessor != nullptr);
  Accessor = std::move(AAccessor);
  ProjectName = AProjectName;
  Project = LoadProjectIni(Accessor.Get(), ProjectName, &ProjectDamaged);
  if (!Project) return;
  TIniSection* Main = Project->FindSection(u"Main");
  Version = Main != nullptr ? Main->ReadString(u"QorVersion", u"") : std::u16string();
  MinorVersion = IniGetInteger(Main != nullptr ? Main->FindKey(u"minorversion") : nullptr, -1);
  if (auto* Mapped = dynamic_cast<TMappedFileSource*>(Accessor->Source.Get())) {
    Mapped->LoadFileMap(Project->FindSection(u"FileMap"));
    Mapped->LoadRotationStates(Project->FindSection(u"RotationState"));
  }
}

void TQorShowLocator::Dispose() {
  Source.Reset();
  Project.Reset();
  Accessor.Reset();
  inherited::Dispose();
}

TQorSource* TQorShowLocator::GetSource() {
  if (!Source) Source = New<TQorSource>(Accessor, Project);
  return Source.Get();
}

// The copy is made under the lock, so the caller's reference keeps the show alive even if another
// one becomes current meanwhile.
RefPtr<TQorShowLocator> GetCurrentShowLocator() {
  std::lock_guard<std::mutex> G(LocatorLock);
  return CurrentShowLocator;
}

void SetCurrentShowLocator(RefPtr<TQorShowLocator> Locator) {
  RefPtr<TQorShowLocator> Old;
  {
    std::lock_guard<std::mutex> G(LocatorLock);
    Old = std::exchange(CurrentShowLocator, std::move(Locator));
  }
  Old.Reset();  // outside the lock: freeing a show may convert nothing, but takes its time
}

void CloseCurrentShow() { SetCurrentShowLocator(nullptr); }

RefPtr<TQorShowLocator> OpenContainerShow(const std::u16string& FileName, std::u16string& ErrorText) {
  ErrorText.clear();
  if (!RememberedShow.Value.empty() && LowerCase(FileName) == LowerCase(RememberedShow.Key))
    return OpenProjectFile(RememberedShow.Value, ErrorText);
  RefPtr<TQorUnpack> Unpack = OpenQorUnpack(FileName, ErrorText);
  if (!Unpack || !Unpack->IsValid()) return nullptr;
  RefPtr<TFileAccessor> Accessor = New<TFileAccessor>(New<TPackedFileSource>(std::move(Unpack)));
  Accessor->BaseFolder = FolderOf(FileName);
  // With a folder set here, TFileAccessor::MayReach checks names from the container against it; a
  // loose project leaves it empty.
  Accessor->DocumentFolder = Accessor->BaseFolder;
  RefPtr<TQorShowLocator> Locator = New<TQorShowLocator>(std::move(Accessor), SProjectFileName);
  if (!Locator->Project) {
    ErrorText = Locator->ProjectDamaged ? SQorFileDamaged : SQorOpenError;
    return nullptr;
  }
  Locator->IsContainerShow = true;
  // Checked before SetupColorManagement, so a refused show leaves the colour settings of the one
  // already open alone.
  ErrorText = ShowDataError(Locator->Project.Get());
  if (!ErrorText.empty()) return nullptr;
  SetupColorManagement(Locator.Get());
  return Locator;
}

// A project file that is not found gives null with ErrorText empty, so callers must test the
// result and not the text.
RefPtr<TQorShowLocator> OpenProjectFile(const std::u16string& ProjectPath, std::u16string& ErrorText) {
  ErrorText.clear();
  RefPtr<TQorShowLocator> Locator = New<TQorShowLocator>(New<TFileAccessor>(New<TMappedFileSource>()), ProjectPath);
  if (!Locator->Project) {
    if (Locator->ProjectDamaged) ErrorText = SQorFileDamaged;
    return nullptr;
  }
  ErrorText = ShowDataError(Locator->Project.Get());
  if (!ErrorText.empty()) return nullptr;
  Locator->Accessor->BaseFolder = FolderOf(Locator->GetSource()->MainSection->ReadString(u"opt_exefn", u""));
  // These settings are process-wide, so they are applied only once the project has passed its
  // checks.
  ApplyPathSettings(Locator->Project.Get());
  SetupColorManagement(Locator.Get());
  return Locator;
}

RefPtr<TQorShowLocator> OpenProjectFile(const std::u16string& ProjectPath) {
  std::u16string Ignored;
  return OpenProjectFile(ProjectPath, Ignored);
}

RefPtr<TColorProfile> LoadColorProfileFile(const std::u16string& FileName) {
  if (FileName.empty() || !FileExists(FileName)) return nullptr;
  try {
    RefPtr<TStream> S = kvStream::ReadFile(FileName);
    if (!S) return nullptr;
    const int64_t Size = S->GetSize();
    if (Size <= 0 || Size > MaxColorProfileSize) return nullptr;
    std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
    if (S->ReadData(Bytes.data(), static_cast<int32_t>(Size)) != Size) return nullptr;
    return CreateColorProfile(Bytes, FileName);
  } catch (const Exception&) {
    return nullptr;
  }
}

// The three built-in names are matched without case; anything else is taken as a file path, and
// null means it could not be loaded.
RefPtr<TColorProfile> NamedColorProfile(const std::u16string& Name) {
  if (SameTextFolded(Name, u"sRGB")) return RefPtr<TColorProfile>(SRGBProfile);
  if (SameTextFolded(Name, u"AdobeRGB")) return RefPtr<TColorProfile>(AdobeRGBProfile());
  if (SameTextFolded(Name, u"FunkyRGB")) return RefPtr<TColorProfile>(FunkyRGBProfile());
  return LoadColorProfileFile(Name);
}

namespace {

RefPtr<TColorProfile> NamedOrSRGB(const std::u16string& Name) {
  RefPtr<TColorProfile> Profile = NamedColorProfile(Name);
  return Profile ? Profile : RefPtr<TColorProfile>(SRGBProfile);
}

}  // namespace

// The rules in order: no choice, or NoIccOption, turns colour management off; "*" without a
// command-line profile takes FunkyRGB; a command-line profile beats the remaining choices; "?"
// means the display's profile; the rest is a profile name or file, with sRGB when it cannot be
// loaded.
void SetupColorManagement(TQorShowLocator* Locator) {
  OutputProfileActive = false;
  OutputFollowsDisplay = false;
  // Each show decides for itself: a show that asks for none must not switch it off for the
  // next one opened in the same session.
  ColorManagementOff = false;
  TIniSection* Main = Locator != nullptr && Locator->Project ? Locator->Project->FindSection(u"Main") : nullptr;
  std::u16string Choice = Main != nullptr ? Main->ReadString(u"ColorManagement", u"") : std::u16string();
  if (NoIccOption || Choice.empty()) {
    ColorManagementOff = true;
    return;
  }
  if (Choice == u"*" && !CommandLineProfile) {
    // OutputProfileActive stays false here, so the tables stored in a container show are still
    // used.
    SetOutputColorProfile(FunkyRGBProfile(), false);
    return;
  }
  if (CommandLineProfile) {
    // The flag false goes with a borrowed pointer, true further down with a reference given up by
    // Detach.
    SetOutputColorProfile(CommandLineProfile.Get(), false);
    OutputProfileActive = true;
    OutputFollowsDisplay = CommandLineProfileFollowsDisplay;
    return;
  }
  if (Choice == u"?") {
    Choice = DisplayProfileName;
    OutputFollowsDisplay = true;
  }
  RefPtr<TColorProfile> Profile = NamedOrSRGB(Choice);
  OutputProfileActive = Profile.Get() != SRGBProfile;
  SetOutputColorProfile(Profile.Detach(), true);
}

void FollowDisplayProfile(const std::u16string& MonitorProfile) {
  // Named as the start-up names the display's profile; a monitor without one shows sRGB.
  std::u16string Name = ResolveProfilePath(MonitorProfile);
  if (Name.empty()) Name = u"sRGB";
  if (Name == DisplayProfileName) return;
  DisplayProfileName = Name;
  // Renewed even when the present show does not follow the display, because the next show opened
  // may use it.
  if (CommandLineProfileFollowsDisplay) CommandLineProfile = NamedOrSRGB(Name);
  if (!OutputFollowsDisplay) return;
  // This is a second reference to the command-line profile: Detach gives this one away and
  // CommandLineProfile keeps its own.
  RefPtr<TColorProfile> Profile = CommandLineProfileFollowsDisplay ? CommandLineProfile : NamedOrSRGB(Name);
  // With a command-line profile the flag stays true, as SetupColorManagement set it, even if the
  // display falls back to sRGB.
  if (!CommandLineProfileFollowsDisplay) OutputProfileActive = Profile.Get() != SRGBProfile;
  SetOutputColorProfile(Profile.Detach(), true);
}

void Initialize_kvQorLoader2() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_kvQorFileAccessor2();
  Initialize_kvQorSlideRandom();
  Initialize_kvICCColorProfile();  // so that the stored tables are asked first
  PreviousFactory = std::exchange(ColorTransformFactory, &EmbeddedTransformFactory);
  RegisterModuleFinalizer([] {
    // The current show goes first, while the colour system and the factory it may use still exist.
    CloseCurrentShow();
    CommandLineProfile.Reset();
    CommandLineProfileFollowsDisplay = false;
    OutputFollowsDisplay = false;
    FreeColorSystem();
    ColorTransformFactory = PreviousFactory;
    PreviousFactory = nullptr;
    Done = false;
  });
}

}  // namespace app
