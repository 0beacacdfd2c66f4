// The display's ICC profile file, as the screen and the Windows colour system name it, looked
// for as given and in the system's colour folder.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// ColorSpace 0: the screen's profile; any other: the system's standard profile of that colour
// space. FileName is the file found, or empty.
void GetDisplayColorProfile(std::u16string& FileName, int32_t ColorSpace);
// The name itself when that file exists, else the colour folder and the name when that does;
// empty otherwise.
std::u16string ResolveProfilePath(const std::u16string& Name);
// The system's colour folder with a trailing backslash, asked once; empty when unknown.
std::u16string GetColorDirectory();

// The platform halves (the colour system is loaded on first use; without one, nothing is found).
std::u16string QueryStandardColorSpaceProfile(int32_t ColorSpace);
std::u16string QueryColorDirectory();
void FreeColorSystem();

}  // namespace app
