// Exception messages and the assertion convention.
#include "foundation/kxExceptions.h"

#include <cstring>

#include "foundation/Lang.h"

namespace app {

// Turns exceptions into text and delivers those that no caller takes. Message text is read through
// GetMessage, which first lets a class complete a default message; what() and the report text both
// take that path, so neither sees a pending default. ReportCurrentException finds the object being
// handled, sends the text of its whole chain to the log hook, then passes the object itself to the
// report hook or, when none is set, to the default display. Both hooks are plain globals shared by
// the whole program.
std::string ExceptionTextToUtf8(const std::u16string& S) {
  std::string R;
  R.reserve(S.size());
  for (const char16_t U : S) {
    if (U < 0x80) {
      R.push_back(static_cast<char>(U));
    } else if (U < 0x800) {
      // Two bytes hold up to 11 bits: 0xE9 becomes C3 A9.
      R.push_back(static_cast<char>(0xC0 | (U >> 6)));
      R.push_back(static_cast<char>(0x80 | (U & 0x3F)));
    } else {
      // Three bytes cover the rest: 0x20AC becomes E2 82 AC. Surrogates also land here, each half
      // giving its own three bytes.
      R.push_back(static_cast<char>(0xE0 | (U >> 12)));
      R.push_back(static_cast<char>(0x80 | ((U >> 6) & 0x3F)));
      R.push_back(static_cast<char>(0x80 | (U & 0x3F)));
    }
  }
  return R;
}

const char* Exception::what() const noexcept {
  try {
    // The text is kept in the object because the caller gets a bare pointer; the next what() call
    // rewrites it.
    FWhat = ExceptionTextToUtf8(GetMessage());
  } catch (...) {
    return "Exception";  // out of memory while converting: keep what() non-throwing
  }
  return FWhat.c_str();
}

const std::u16string& Exception::GetMessage() const {
  // Exceptions are created as non-const objects; only the lazily completed message changes.
  const_cast<Exception*>(this)->PrepareMessage();
  return Message;
}

std::u16string Exception::ClassName() const { return ClassNameOf(typeid(*this)); }

void TCommonException::SetDefaultMessage() {
  Message = u"Tarvel Exception: \"" + ClassName() + u"\"";
}

void TCommonException::PrepareMessage() {
  if (FDefaultPending) {
    // Cleared before the call, so a SetDefaultMessage override that itself calls GetMessage does
    // not recurse.
    FDefaultPending = false;
    SetDefaultMessage();
  }
}

std::u16string AssertionMessage(const std::u16string& Text, const char* File, int32_t Line) {
  const char* Base = File ? File : "";
  for (const char* P = Base; *P; ++P)
    if (*P == '/' || *P == '\\') Base = P + 1;
  std::u16string R = Text.empty() ? std::u16string(u"Assertion failed") : Text;
  R += u" (";
  // Going through uint8_t stops sign extension where char is signed; byte 0xE9 would otherwise
  // become 0xFFE9.
  for (const char* P = Base; *P; ++P) R.push_back(static_cast<char16_t>(static_cast<uint8_t>(*P)));
  R += u", line ";
  const std::string Num = std::to_string(Line);
  for (const char C : Num) R.push_back(static_cast<char16_t>(C));
  R += u")";
  return R;
}

void AssertionFailed(const std::u16string& Text, const char* File, int32_t Line) {
  throw EAssertionFailed(AssertionMessage(Text, File, Line));
}

// Constant initialization makes both hooks null before any static constructor runs, so a report
// made that early still finds a defined value.
constinit TExceptionReportHook ExceptionReportHook = nullptr;
constinit TExceptionLogHook ExceptionLogHook = nullptr;

namespace {

std::u16string Utf8Latin(const char* Text) {
  std::u16string R;
  for (const char* P = Text; *P; ++P) R.push_back(static_cast<char16_t>(static_cast<uint8_t>(*P)));
  return R;
}

std::u16string OneExceptionText(const std::exception& E) {
  if (const Exception* Own = dynamic_cast<const Exception*>(&E)) return Own->ClassName() + u": " + Own->GetMessage();
  return ClassNameOf(typeid(E)) + u": " + Utf8Latin(E.what());
}

}  // namespace

std::u16string ExceptionReportText(const std::exception& E) {
  std::u16string Text = OneExceptionText(E);
  const std::exception* Outer = &E;
  // A chain of nested exceptions is finite, but a report must end whatever it meets.
  for (int32_t Depth = 0; Outer && Depth < 16; ++Depth) {
    const std::exception* Inner = nullptr;
    try {
      // Returns quietly when nothing is nested, which leaves Inner null and ends the loop.
      std::rethrow_if_nested(*Outer);
    } catch (const std::exception& Nested) {
      Text += u"\n" + OneExceptionText(Nested);
      Inner = &Nested;
    } catch (...) {
      Text += u"\n(an exception of an unknown type)";
    }
    // Each nested exception lives in its holder, which lives as long as E.
    Outer = Inner;
  }
  return Text;
}

void ReportCurrentException() noexcept {
  const std::exception* Obj = CurrentExceptionObject();
  // Logging and display have separate try blocks, so a log hook that throws does not keep the
  // exception from being shown.
  try {
    if (ExceptionLogHook)
      ExceptionLogHook(u"Unhandled exception: " +
                       (Obj ? ExceptionReportText(*Obj) : std::u16string(u"(an exception of an unknown type)")));
  } catch (...) {
  }
  try {
    if (ExceptionReportHook)
      ExceptionReportHook(Obj);
    else
      ShowExceptionMessage(Obj);
  } catch (...) {
  }
}

const std::exception* CurrentExceptionObject() {
  const std::exception_ptr P = std::current_exception();
  if (!P) return nullptr;
  // Rethrowing an exception_ptr rethrows the very object being handled, which stays alive
  // while its handler runs.
  try {
    std::rethrow_exception(P);
  } catch (const std::exception& E) {
    return &E;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace app
