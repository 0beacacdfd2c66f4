// The Windows colour system ("Mscms.dll", loaded on first use): the standard profile of a colour
// space and the colour folder.
#include "show/kvDisplayProfile.h"

#include <algorithm>
#include <mutex>

#include "foundation/win/WinApi.h"

namespace app {

namespace {

using TGetColorDirectoryW = BOOL(WINAPI*)(PCWSTR, PWSTR, PDWORD);
using TGetStandardColorSpaceProfileW = BOOL(WINAPI*)(PCWSTR, DWORD, PWSTR, PDWORD);

// A null entry point means that the library or the function could not be found, and the queries
// then return an empty string.
struct TColorSystem {
  HMODULE Library = nullptr;
  bool Tried = false;
  TGetColorDirectoryW GetColorDirectory = nullptr;
  TGetStandardColorSpaceProfileW GetStandardColorSpaceProfile = nullptr;
};

std::mutex SystemLock;
TColorSystem System;  // guarded by SystemLock

// Under SystemLock.
TColorSystem& LoadedSystem() {
  if (!System.Tried) {
    // Set before the load, so that a failed load is not tried again by each query.
    System.Tried = true;
    System.Library = LoadLibraryW(L"Mscms.dll");
    if (System.Library != nullptr) {
      System.GetColorDirectory = reinterpret_cast<TGetColorDirectoryW>(
          reinterpret_cast<void*>(GetProcAddress(System.Library, "GetColorDirectoryW")));
      System.GetStandardColorSpaceProfile = reinterpret_cast<TGetStandardColorSpaceProfileW>(
          reinterpret_cast<void*>(GetProcAddress(System.Library, "GetStandardColorSpaceProfileW")));
    }
  }
  return System;
}

}  // namespace

std::u16string QueryStandardColorSpaceProfile(int32_t ColorSpace) {
  // Held until the return, so that FreeColorSystem cannot unload the library while its function is
  // running.
  std::lock_guard<std::mutex> G(SystemLock);
  TColorSystem& S = LoadedSystem();
  if (S.GetStandardColorSpaceProfile == nullptr) return std::u16string();
  DWORD Size = 0;  // bytes, the terminating character included
  // With no buffer this call just asks for the size. Its result is ignored: Size stays 0 if
  // nothing was reported, and the next line rejects that.
  S.GetStandardColorSpaceProfile(nullptr, static_cast<DWORD>(ColorSpace), nullptr, &Size);
  if (Size < 2 || Size > 65536) return std::u16string();
  std::u16string Buffer(static_cast<size_t>(Size / 2 + 1), u'\0');
  if (!S.GetStandardColorSpaceProfile(nullptr, static_cast<DWORD>(ColorSpace), reinterpret_cast<PWSTR>(Buffer.data()),
                                      &Size))
    return std::u16string();
  // For 10 bytes, four characters and the terminator, (10 - 1) / 2 gives 4 units. The minimum
  // keeps the text inside the buffer if the second call reports a larger size.
  Buffer.resize(std::min(Buffer.size(), static_cast<size_t>(Size > 0 ? (Size - 1) / 2 : 0)));
  return Buffer.substr(0, Buffer.find(u'\0'));
}

std::u16string QueryColorDirectory() {
  std::lock_guard<std::mutex> G(SystemLock);
  TColorSystem& S = LoadedSystem();
  if (S.GetColorDirectory == nullptr) return std::u16string();
  std::u16string Buffer(262, u'\0');  // 524 bytes
  DWORD Size = 524;
  if (!S.GetColorDirectory(nullptr, reinterpret_cast<PWSTR>(Buffer.data()), &Size)) return std::u16string();
  // Size now holds the bytes reported by the call; the minimum caps it at the 262 units there are.
  const size_t Units = std::min<size_t>(Size / 2, Buffer.size());
  std::u16string Folder = Buffer.substr(0, Units);
  // The terminating character becomes the trailing backslash; without one, it is appended.
  if (!Folder.empty() && Folder.back() == u'\0') Folder.pop_back();
  Folder = Folder.substr(0, Folder.find(u'\0'));
  return Folder + u'\\';
}

void FreeColorSystem() {
  std::lock_guard<std::mutex> G(SystemLock);
  if (System.Library != nullptr) FreeLibrary(System.Library);
  // The entry points are invalid once the library is unloaded. Clearing them together with Tried
  // lets a later query load it again.
  System = TColorSystem{};
}

}  // namespace app
