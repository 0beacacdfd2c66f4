// Exception messages and the assertion convention.
#include "foundation/kxExceptions.h"

#include <cstring>

#include "foundation/Lang.h"

namespace app {

std::string ExceptionTextToUtf8(const std::u16string& S) {
  std::string R;
  R.reserve(S.size());
  for (const char16_t U : S) {
    if (U < 0x80) {
      R.push_back(static_cast<char>(U));
    } else if (U < 0x800) {
      R.push_back(static_cast<char>(0xC0 | (U >> 6)));
      R.push_back(static_cast<char>(0x80 | (U & 0x3F)));
    } else {
      R.push_back(static_cast<char>(0xE0 | (U >> 12)));
      R.push_back(static_cast<char>(0x80 | ((U >> 6) & 0x3F)));
      R.push_back(static_cast<char>(0x80 | (U & 0x3F)));
    }
  }
  return R;
}

const char* Exception::what() const noexcept {
  try {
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
