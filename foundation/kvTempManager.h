// Private work folders under one root in the system's temporary folder. Each folder has a
// sibling lock file that its process holds open without sharing for its whole life; the first
// use in any process removes the folders whose lock files nobody holds any more (left behind
// by a crash), never those of running instances.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kxFileStream.h"

namespace app {

// The root, ending in "\"; prepared on first use.
std::u16string GetTempRoot();
// Raises EFileError when no new folder could be made after a bounded number of attempts, and
// the file-open error when its lock file cannot be created.
void CreateTempFolder(std::u16string& Path, bool WithBackslash, bool Brackets);
bool RemoveTempFolder(const std::u16string& Path, RefPtr<TFileStream> Lock);

// How many new names CreateTempFolder tries before it gives up.
inline constexpr int32_t TempFolderAttempts = 100;

void Initialize_kvTempManager();

}  // namespace app
