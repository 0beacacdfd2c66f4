// Module resources as resource sources, and shell icons.
#include "imagefiles/win/winResUtils.h"

#include <algorithm>
#include <exception>

#include "foundation/win/WinApi.h"

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kvLibUtils.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kxFileUtils.h"
#include "imaging/FastDIB.h"
#include "imaging/SysBitmapAlphaUtils.h"

namespace app {

namespace {

using TSHDefExtractIconW = HRESULT(WINAPI*)(LPCWSTR, int, UINT, HICON*, HICON*, UINT);

// Opens ".dll" and ".exe" files as resource sources and draws icons obtained from the shell or the
// system. Initialize_winResUtils puts OpenModuleSource in front of the previous resource hook and
// looks up the shell's extraction function; Finalize_winResUtils undoes both, and these variables
// hold the state in between. A TWinResSource keeps a module handle, on which ListNames and
// ReadData work after translating type and name into the forms Windows expects. Both icon routes
// end in DrawnIcon, which paints the handle into a bitmap.
constinit TResourceSourceHook PrevResourceSourceHook = nullptr;
constinit TLib* Shell32 = nullptr;  // holds one reference
constinit TSHDefExtractIconW ShDefExtractIcon = nullptr;
constinit bool Initialized = false;

// The Windows type of a resource type; false when it has none.
bool WinTypeOf(const TResType& Type, LPCWSTR& WinType) {
  switch (Type.Kind) {
    case rk_IconGroup: WinType = MAKEINTRESOURCEW(14); return true;  // RT_GROUP_ICON
    case rk_Icon: WinType = MAKEINTRESOURCEW(3); return true;        // RT_ICON
    default: {
      const int32_t N = StrToIntDef(Type.Name, -1);
      if (N < 1 || N > 0xFFFF) return false;
      WinType = MAKEINTRESOURCEW(N);
      return true;
    }
  }
}

// A resource id for a decimal name from 0 to 65535, else the name itself (which must outlive
// the call it is used in).
LPCWSTR WinNameOf(const std::u16string& Name) {
  // The name "32512" becomes the id 32512, while "70000" is out of range and is passed as text.
  const int32_t N = StrToIntDef(Name, -1);
  if (N >= 0 && N <= 0xFFFF) return MAKEINTRESOURCEW(N);
  return AsWide(Name);
}

struct TEnumState {
  TResList2* List;
  std::exception_ptr Error;
};

// EnumResourceNamesW calls this for each name. A C++ exception must not travel through the
// system's own frames, so it is stored in Error, the enumeration is stopped, and ListNames throws
// it again afterwards.
BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR Name, LONG_PTR Param) {
  auto* State = reinterpret_cast<TEnumState*>(Param);
  try {
    if (IS_INTRESOURCE(Name)) {
      State->List->Add(IntToStr(static_cast<int32_t>(reinterpret_cast<uintptr_t>(Name))));
    } else {
      State->List->Add(FromWide(Name, static_cast<int32_t>(std::wcslen(Name))));
    }
  } catch (...) {
    State->Error = std::current_exception();
    return FALSE;
  }
  // Returning FALSE at the limit also makes EnumResourceNamesW report failure, so ListNames has to
  // accept a full list even when Done is false.
  return State->List->Count < State->List->MaxCount;
}

RefPtr<TResSource> OpenModuleSource(const std::u16string& FileName) {
  const std::u16string Ext = ExtractFileExt(FileName);
  if (SameTextFolded(Ext, u".dll") || SameTextFolded(Ext, u".exe")) {
    if (void* M = LoadModuleAsData(FileName)) {
      RefPtr<TWinResSource> S = New<TWinResSource>();
      S->Attach(FileName, M, true);
      return S;
    }
  }
  // Other extensions, and modules that fail to load, go to the hook that was installed earlier, so
  // its file types keep working.
  return PrevResourceSourceHook ? PrevResourceSourceHook(FileName) : nullptr;
}

}  // namespace

bool TWinResSource::Attach(const std::u16string& AFileName, void* AModule, bool AOwnsModule) {
  if (Module != nullptr && OwnsModule) UnloadLib(Module);
  Module = AModule;
  OwnsModule = AOwnsModule;
  FileName = AFileName;
  return Module != nullptr;
}

void TWinResSource::Dispose() {
  Attach(std::u16string(), nullptr, false);
  inherited::Dispose();
}

RefPtr<TResList> TWinResSource::ListNames(const TResType& Type, int32_t MaxCount) {
  LPCWSTR WinType = nullptr;
  if (Module == nullptr || MaxCount <= 0 || !WinTypeOf(Type, WinType)) return nullptr;
  RefPtr<TResList2> L = New<TResList2>();
  L->ResType = Type;
  L->MaxCount = MaxCount;
  TEnumState State{L.Get(), nullptr};
  const BOOL Done = EnumResourceNamesW(static_cast<HMODULE>(Module), WinType, &CollectName,
                                       reinterpret_cast<LONG_PTR>(&State));
  if (State.Error) std::rethrow_exception(State.Error);
  // With MaxCount 1 the callback stops after the first name: Done is FALSE but Count is 1, so the
  // list is returned. An enumeration that breaks off below the limit gives null even if some names
  // were collected.
  if (L->Count > 0 && (Done || L->Count >= MaxCount)) return L;
  return nullptr;
}

TResBytes TWinResSource::ReadData(const TResType& Type, const std::u16string& Name) {
  LPCWSTR WinType = nullptr;
  if (Module == nullptr || Name.empty() || !WinTypeOf(Type, WinType)) return {};
  const HMODULE M = static_cast<HMODULE>(Module);
  HRSRC Info = FindResourceW(M, WinNameOf(Name), WinType);
  if (Info == nullptr) return {};
  const DWORD Size = SizeofResource(M, Info);
  if (Size == 0) return {};
  HGLOBAL Handle = LoadResource(M, Info);
  const void* P = Handle ? LockResource(Handle) : nullptr;
  if (P == nullptr) return {};
  const auto* B = static_cast<const uint8_t*>(P);
  // The bytes are copied because the locked pointer refers to the module's own mapping, which ends
  // when the module is unloaded; the result can outlive the source.
  return TResBytes(B, B + Size);
}

void* LoadModuleAsData(const std::u16string& FileName) {
  const std::u16string Path = ExpandFilePath(FileName);
  // Loaded with these flags the module only supplies resources and none of its code runs. The path
  // is expanded first because names such as SystemIconLibrary contain "%SystemRoot%".
  return LoadLibraryExW(AsWide(Path), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
}

namespace {

// The icon drawn at Width x Height into a 32-bit picture with straight alpha.
RefPtr<TImage> DrawnIcon(HICON Icon, int32_t Width, int32_t Height, const std::u16string& Name) {
  RefPtr<TDibBitmap> Bmp = CreateDibBitmap(Width, Height, 32);
  if (Bmp == nullptr || Bmp->DIB == nullptr || Bmp->DIB->DC == nullptr) return nullptr;
  DrawIconEx(static_cast<HDC>(Bmp->DIB->DC), 0, 0, Icon, Width, Height, 0, nullptr, DI_NORMAL);
  // GDI may queue drawing calls; the flush completes them before the bitmap's pixels are worked on
  // directly.
  GdiFlush();
  UnpremultiplyAlpha(Bmp.Get(), 0);
  return ImageFromBitmap(Bmp, Name);
}

bool IconSizeValid(int32_t Width, int32_t Height) { return std::max(Width, Height) < 65536 && Width > 0 && Height > 0; }

}  // namespace

RefPtr<TImage> ExtractShellIcon(const std::u16string& FileName, int32_t Index, int32_t Width, int32_t Height) {
  if (!IconSizeValid(Width, Height)) return nullptr;
  // The shell takes one square size, here the longer side, in the high 16 bits where the small
  // icon's size belongs: 48 x 32 asks for 48 << 16. A side of 65536 would not fit there, hence the
  // check above. DrawnIcon then scales to the exact width and height.
  const int32_t S = std::max(Width, Height);
  HICON Small = nullptr;
  const HRESULT R = ShDefExtractIcon
                        ? ShDefExtractIcon(AsWide(FileName), Index, 0, nullptr, &Small, UINT(S) << 16)
                        : E_NOTIMPL;
  if (FAILED(R) || Small == nullptr) return nullptr;
  ScopeExit Destroy([Small] { DestroyIcon(Small); });
  return DrawnIcon(Small, Width, Height, FileName);
}

RefPtr<TImage> StandardIcon(int32_t Id, int32_t Width, int32_t Height) {
  if (!IconSizeValid(Width, Height)) return nullptr;
  // Shared: the system keeps it, nobody destroys it.
  auto Icon = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(Id), IMAGE_ICON, Width, Height, LR_SHARED));
  return Icon ? DrawnIcon(Icon, Width, Height, u"standard icon " + IntToStr(Id)) : nullptr;
}

RefPtr<TImage> ExtractShellIconAt(const std::u16string& Location, int32_t Width, int32_t Height) {
  std::u16string Path;
  int32_t Index = 0;
  ParseIconLocation(Location, Path, Index);
  return ExtractShellIcon(Path, Index, Width, Height);
}

void Initialize_winResUtils() {
  if (Initialized) return;
  Initialized = true;
  PrevResourceSourceHook = std::exchange(ResourceSourceHook, &OpenModuleSource);
  Shell32 = New<TLib>(u"shell32.dll", false).Detach();
  ShDefExtractIcon = reinterpret_cast<TSHDefExtractIconW>(TLib::GetProc(Shell32, u"SHDefExtractIconW"));
  RegisterModuleFinalizer(&Finalize_winResUtils);
}

void Finalize_winResUtils() {
  Initialized = false;
  // The previous hook is put back only while this unit's function is still the current one; a hook
  // installed later stays in place. ShDefExtractIcon is cleared before Shell32 is released, so
  // ExtractShellIcon answers null instead of calling into a library that may be gone.
  if (ResourceSourceHook == &OpenModuleSource) ResourceSourceHook = PrevResourceSourceHook;
  PrevResourceSourceHook = nullptr;
  ShDefExtractIcon = nullptr;
  Release(std::exchange(Shell32, nullptr));
}

}  // namespace app
