// The start-up's warning box where there is no native one: the text goes to the error output.
// No shell opens the maker's site.
#include <cstdio>

#include "foundation/kvUTF8.h"
#include "player/PlayerStart.h"

namespace app {

void ShowWarningBox(const std::u16string& Text) {
  const std::string Line = UnicodeToUtf8(ErrorCaption() + u": " + Text);
  std::fprintf(stderr, "%s\n", Line.c_str());
}

// No shell to hand the site to.
void OpenProductSite() {}

}  // namespace app
