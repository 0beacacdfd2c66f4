// Where Windows Explorer finds the icon of a drive, a customised folder or a file type, without
// asking the shell: drives map to fixed icons of the system's icon library, folders are read
// from their "desktop.ini", and file types from the registry's DefaultIcon keys (remembered for
// the life of the process).
#pragma once

#include <cstdint>
#include <string>

namespace app {

// The system icon library and the resource ids (negative indices) of its icons used here.
inline constexpr const char16_t* SystemIconLibrary = u"%SystemRoot%\\system32\\imageres.dll";
inline constexpr int32_t IconIdNetwork = -143;
inline constexpr int32_t IconIdNoRootDrive = -75;
inline constexpr int32_t IconIdRemovableDrive = -35;
inline constexpr int32_t IconIdWindowsDrive = -36;
inline constexpr int32_t IconIdFixedDrive = -32;
inline constexpr int32_t IconIdRemoteDrive = -33;
inline constexpr int32_t IconIdCdromDrive = -30;
inline constexpr int32_t IconIdRamDisk = -34;
inline constexpr int32_t IconIdProgram = -15;
inline constexpr int32_t IconIdFile = -2;
inline constexpr int32_t IconIdFolder = -4;

// "%SystemRoot%\system32\imageres.dll," and the index.
std::u16string SystemIconLocation(int32_t Index);

// The icon of the drive or share that Path is on: a root part longer than 4 characters is a
// network share, else the drive's type decides.
std::u16string DriveIconLocation(const std::u16string& Path);

// The icon location and display name that a folder's "desktop.ini" gives; false when the
// folder carries neither the read-only nor the system attribute or has no readable
// "desktop.ini". Location may be empty (the file names no icon).
bool ReadFolderCustomisation(const std::u16string& Folder, std::u16string& Location, std::u16string& DisplayName);

// The icon location the registry gives an extension (with its "."), normalised; empty when it
// names none. Answers found are remembered, empty ones asked again next time.
std::u16string RegistryIconLocation(const std::u16string& Extension);
// A DefaultIcon value as a location: one pair of double quotes around the path dropped, and a
// path without any "\" taken from the system folder.
std::u16string NormaliseIconLocation(const std::u16string& Value);

void Initialize_winFileUtils();
void Finalize_winFileUtils();

}  // namespace app
