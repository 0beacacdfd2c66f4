/*
 * Gives the ZIP reader its archive: the owner's stream when set, Name then being ignored, else a
 * file.
 */
#include "show/kvFileUnzipper.h"

#include "foundation/kxFileStream.h"
#include "foundation/winFileAPI.h"

namespace app {

RefPtr<TStream> TFileUnzipper::OpenArchive(const std::u16string& Name) {
  if (Stream != nullptr) return RefPtr<TStream>(Stream);
  return New<TFileStream>(Name, GenericRead, uint8_t(FileShareRead), uint8_t(OpenExisting));
}

}  // namespace app
