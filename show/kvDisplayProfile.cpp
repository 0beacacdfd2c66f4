/*
 * Turns a profile name, from the screen or the colour system, into the path of a file that exists,
 * or into an empty string. The colour folder is tried second and its answer kept under a lock.
 */
#include "show/kvDisplayProfile.h"

#include <mutex>

#include "foundation/kxFileUtils.h"
#include "imaging/kvColorProfile.h"

namespace app {

namespace {

std::mutex DirectoryLock;
std::u16string CachedDirectory = u"?";  // "?" until asked

}  // namespace

std::u16string GetColorDirectory() {
  std::lock_guard<std::mutex> G(DirectoryLock);
  // An empty answer replaces the "?" too, so an unknown folder is not asked for again.
  if (CachedDirectory == u"?") CachedDirectory = QueryColorDirectory();
  return CachedDirectory;
}

std::u16string ResolveProfilePath(const std::u16string& Name) {
  if (Name.empty()) return std::u16string();
  if (FileExists(Name)) return Name;
  const std::u16string Folder = GetColorDirectory();
  if (!Folder.empty() && FileExists(Folder + Name)) return Folder + Name;
  return std::u16string();
}

void GetDisplayColorProfile(std::u16string& FileName, int32_t ColorSpace) {
  FileName = ResolveProfilePath(ColorSpace == 0 ? GetScreenColorProfileName() : QueryStandardColorSpaceProfile(ColorSpace));
}

}  // namespace app
