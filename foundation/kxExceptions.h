// Exception classes of the library and the assertion convention: a failed assertion raises
// EAssertionFailed with "text (module, line n)".
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace app {

// The base of every exception the system raises. Message is UTF-16; what() gives its UTF-8 form.
class Exception : public std::exception {
public:
  std::u16string Message;

  Exception() = default;
  explicit Exception(std::u16string Msg) : Message(std::move(Msg)) {}

  const char* what() const noexcept override;
  // The message, completed first where a class supplies a default one.
  const std::u16string& GetMessage() const;
  // The class name of the most derived class, namespaces stripped.
  std::u16string ClassName() const;

protected:
  // Called before the message is read; classes with a lazily supplied message fill it here.
  virtual void PrepareMessage() {}

private:
  mutable std::string FWhat;
};

// Base of the library's own exceptions. Created without a message it carries
// Tarvel Exception: "<class name>", supplied on first use because a constructor cannot see
// the most derived class.
class TCommonException : public Exception {
public:
  TCommonException() : FDefaultPending(true) {}
  explicit TCommonException(std::u16string Msg) : Exception(std::move(Msg)) {}

  virtual void SetDefaultMessage();

protected:
  void PrepareMessage() override;

private:
  bool FDefaultPending = false;
};

class EAssertionFailed : public Exception {
public:
  using Exception::Exception;
};

// An operating-system error with its code.
class EOSError : public Exception {
public:
  uint32_t ErrorCode = 0;
  EOSError() = default;
  EOSError(std::u16string Msg, uint32_t Code) : Exception(std::move(Msg)), ErrorCode(Code) {}
};

// Raises EAssertionFailed with "Text (Module, line Line)"; Module is the base name of File and
// an empty Text reads "Assertion failed".
[[noreturn]] void AssertionFailed(const std::u16string& Text, const char* File, int32_t Line);
// The message AssertionFailed would raise.
std::u16string AssertionMessage(const std::u16string& Text, const char* File, int32_t Line);

// Raises EOSError for the calling thread's last error code, with the system's text for it.
[[noreturn]] void RaiseLastError();
// The system's message text for an error code, without a trailing line break; empty when
// the system does not know the code.
std::u16string SysErrorMessage(uint32_t Code);
// The exception being handled, null outside a handler or for a foreign exception type.
const std::exception* CurrentExceptionObject();
// Shows the text of an exception: on the error output of a console program, otherwise in a
// message box.
void ShowExceptionMessage(const std::exception* Obj);

// Where an exception goes that no caller is left to take: one escaping a thread's work, a
// posted event's handlers or notifiers, or an object's clean-up reached from a destructor.
// Null (the default) shows it with ShowExceptionMessage. Written at start-up, or by a test that
// puts the previous value back however it ends.
using TExceptionReportHook = void (*)(const std::exception* Obj);
extern constinit TExceptionReportHook ExceptionReportHook;
// Writes one line to the program-wide log; the log module installs it when it starts.
using TExceptionLogHook = void (*)(const std::u16string& Line);
extern constinit TExceptionLogHook ExceptionLogHook;
// Reports the exception being handled (call it inside a handler): a line through
// ExceptionLogHook, then ExceptionReportHook. Never raises: a failing report is dropped.
void ReportCurrentException() noexcept;
// The text of an exception for a report: its class and message, then every exception nested
// in it (std::throw_with_nested), innermost last, one per line.
std::u16string ExceptionReportText(const std::exception& E);

// UTF-8 form of a UTF-16 text, each unit encoded by itself (for what() and diagnostics).
std::string ExceptionTextToUtf8(const std::u16string& S);

}  // namespace app

#define APP_ASSERT_1_(Cond)                                                  \
  do {                                                                       \
    if (!(Cond)) ::app::AssertionFailed(std::u16string(), __FILE__, __LINE__); \
  } while (0)
#define APP_ASSERT_2_(Cond, Text)                                   \
  do {                                                              \
    if (!(Cond)) ::app::AssertionFailed((Text), __FILE__, __LINE__); \
  } while (0)
#define APP_ASSERT_PICK_(_1, _2, Name, ...) Name
// APP_ASSERT(Cond) or APP_ASSERT(Cond, u"text"); the text is evaluated only on failure.
#define APP_ASSERT(...) APP_ASSERT_PICK_(__VA_ARGS__, APP_ASSERT_2_, APP_ASSERT_1_, unused)(__VA_ARGS__)
