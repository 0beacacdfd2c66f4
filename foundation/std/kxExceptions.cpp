// Standard-library twin of the exception module's platform half (errno codes, error output).
#include "foundation/kxExceptions.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace app {

// Turns errno codes into text and exceptions, and prints exceptions to stderr. RaiseLastError
// builds its EOSError text through SysErrorMessage, which widens bytes one by one and strips
// trailing line breaks.
std::u16string SysErrorMessage(uint32_t Code) {
  const std::string Text = std::generic_category().message(static_cast<int>(Code));
  std::u16string R;
  for (const char C : Text) R.push_back(static_cast<char16_t>(static_cast<uint8_t>(C)));
  while (!R.empty() && (R.back() == u'\n' || R.back() == u'\r')) R.pop_back();
  return R;
}

void RaiseLastError() {
  // Copied first, because building the message may itself change errno.
  const uint32_t Code = static_cast<uint32_t>(errno);
  throw EOSError(SysErrorMessage(Code), Code);
}

void ShowExceptionMessage(const std::exception* Obj) {
  std::string Text;
  // A null Obj passes both tests and prints an empty line.
  if (const Exception* E = dynamic_cast<const Exception*>(Obj))
    Text = ExceptionTextToUtf8(E->ClassName() + u": " + E->GetMessage());
  else if (Obj)
    Text = Obj->what();
  std::fprintf(stderr, "%s\n", Text.c_str());
}

}  // namespace app
