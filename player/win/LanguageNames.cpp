// The user's locale on Windows; see LanguageNames.h.
#include "player/LanguageNames.h"

#include "foundation/win/WinApi.h"

namespace app {

void GetUserLanguageIds(int32_t& Primary, int32_t& Sub) {
  const LANGID Id = LANGIDFROMLCID(GetUserDefaultLCID());
  Primary = PRIMARYLANGID(Id);
  Sub = SUBLANGID(Id);
}

}  // namespace app
