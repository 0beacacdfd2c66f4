// The native build knows no Windows locale: the language name stays as it is.
#include "player/LanguageNames.h"

namespace app {

void GetUserLanguageIds(int32_t& Primary, int32_t& Sub) {
  Primary = 0;
  Sub = 0;
}

}  // namespace app
