// The player's own questions around a show: whether it may be played (its password), and the
// file a printed slide goes to.
#pragma once

#include <optional>
#include <string>

namespace app {

class TFormServices;
class TIniFile;
class TImage;
class TQorShowLocator;

// What a password is compared with when a show asks for one ("opt_usepass") but holds none
// ("opt_pass"). A setting of the player, unset to begin with: while unset, such a show refuses
// every password, the empty one too. Tests that set it restore it.
extern constinit std::optional<std::u16string> DefaultShowPassword;

// True when Typed does not open Project: no password is asked (false) when the show does not
// use one; a null Typed (the query was cancelled) refuses. The comparison is exact, with case.
bool ShowPasswordRefused(TIniFile* Project, const std::u16string* Typed);
// Asks for the show's password in the drawn input box over Owner (texts from the show's
// [Main] section) when the show uses one; true when access is refused. There is no retry.
bool AskShowPassword(TFormServices* Owner, TIniFile* Project);
// True when the show may be played: it has a project description and its password, if any,
// was given.
bool CheckShowAccess(TFormServices* Owner, TQorShowLocator* Show);

// Writes the image's bitmap as a new BMP file (a GUID name) into the print folder, made on the
// first call and kept for the process; the file's path, or empty when nothing was written.
std::u16string WritePrintFile(TImage* Image);
// The print folder, empty until the first print made it.
const std::u16string& GetPrintFolder();

}  // namespace app
