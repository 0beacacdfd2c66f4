// Show actions where there is no shell: nothing is launched or printed.
#include "player/MainUnit.h"

namespace app {

void RunFormCommands(TFormServices*, const std::u16string&, const std::u16string&) {}
void RunFormLink(TFormServices*, const std::u16string&) {}
void PrintSlideImage(TImage*) {}

}  // namespace app
