// The loader of FFmpeg's shared libraries: the program does not link FFmpeg; it loads the
// libraries from a folder at run time, each by its full path, and fills the function table of
// _MyUtils from them. A library once loaded stays loaded for the life of the process, and one
// loaded from an earlier folder is never replaced. A file name carries only the major version:
// the library's own version is asked too, and a library of another major version, or older
// than the release the program is built for, is let go again and counts as missing.
//
// Module start masks the processor's floating-point exceptions (FFmpeg expects them masked)
// and module end restores the mask it found.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/SysObj.h"

namespace app {

enum TLibrary : uint8_t {
  avUtil = 0,
  swScale,
  swResample,
  avCodec,
  avFormat,
  avFilter,
  avDevice,
  myUtil,
  SDL2,
  libSoundTouch,
  libMFX,
};
inline constexpr int32_t LibraryCount = 11;

// A set of libraries: bit n for the library of value n.
using TLibraries = uint16_t;
constexpr TLibraries LibrarySet(TLibrary L) { return static_cast<TLibraries>(1u << L); }

using TFFTableFiller = void (*)(const std::u16string& Path, void* Handle);
using TFFTableClearer = void (*)();

struct TFFLibraryEntry {
  void* Handle = nullptr;  // null while not loaded
  std::u16string BaseName;
  uint8_t Flags = 0;  // not consulted
  int32_t Major = 0;
  int32_t MinMinor = 0;  // the oldest minor version of Major the program works with
  std::string VersionFunction;  // the library's export that answers its version; empty: none asked
  TFFTableFiller Fill = nullptr;
  TFFTableClearer Clear = nullptr;
  // A library loaded (when it can be) before this one; its handle is not kept.
  std::u16string FirstBaseName;
  int32_t FirstMajor = 0;
};

class TFFLoader : public TRefObject {
  using inherited = TRefObject;

public:
  std::array<TFFLibraryEntry, LibraryCount> Libraries;
  std::u16string Folder;  // absolute, macros expanded

  TFFLoader();

  // Loads the libraries of the set that are not loaded yet from Folder and fills their part
  // of the table. A library that cannot be loaded, or whose own version is not the one wanted,
  // ends the call with false; those loaded so far stay loaded.
  bool Load(TLibraries Set);
  // Loaded libraries stay loaded: this does nothing.
  void Unload(TLibraries Set);

  // "avcodec-59.dll" on Windows ("libavcodec.so.59" natively); empty for an empty base name.
  static std::u16string FileNameOf(const std::u16string& BaseName, int32_t Major);
};

// The process's loader, made by module start; null before it.
TFFLoader* GetFFLoader();

void Initialize_kxFFLoad();
void Finalize_kxFFLoad();

}  // namespace app
