// Default messages of the library's exceptions and the assertion convention.
#include "foundation/kxExceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/tests/ExceptionReports.h"

namespace app {
namespace exceptions_test {

// The two classes add nothing but inherited constructors, so a default message with the right name
// must come from the object's real type.
class EStreamError : public TCommonException {
  using TCommonException::TCommonException;
};
class EStreamWriteError : public EStreamError {
  using EStreamError::EStreamError;
};

// Turns wide text into UTF-8 so that it can be compared with plain literals.
std::string U8(const std::u16string& S) { return ExceptionTextToUtf8(S); }

TEST(ExceptionsTest, DefaultMessageNamesTheMostDerivedClass) {
  struct Case {
    const char* Expected;
    // A string and not a pointer, because the text of what() belongs to a temporary exception that
    // is gone before the loop runs.
    std::string Got;
  };
  const Case Cases[] = {
      {"Tarvel Exception: \"EStreamWriteError\"", EStreamWriteError().what()},
      {"Tarvel Exception: \"EStreamError\"", EStreamError().what()},
      {"Tarvel Exception: \"TCommonException\"", TCommonException().what()},
  };
  for (const Case& C : Cases) EXPECT_EQ(C.Got, C.Expected);
}

TEST(ExceptionsTest, ExplicitMessageIsKept) {
  try {
    throw EStreamError(u"Invalid Operation");
  } catch (const TCommonException& E) {
    EXPECT_EQ(E.GetMessage(), u"Invalid Operation");
    EXPECT_STREQ(E.what(), "Invalid Operation");
  }
  // A message given explicitly as empty is not replaced.
  EXPECT_STREQ(EStreamError(u"").what(), "");
}

// Catching by reference keeps the thrown object whole, so the base class still reports the derived
// name.
TEST(ExceptionsTest, DefaultMessageThroughTheBaseReference) {
  try {
    throw EStreamWriteError();
  } catch (const Exception& E) {
    EXPECT_EQ(E.GetMessage(), u"Tarvel Exception: \"EStreamWriteError\"");
    EXPECT_EQ(E.ClassName(), u"EStreamWriteError");
  }
}

TEST(ExceptionsTest, WhatIsUtf8) {
  // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
  // and "e" is one.
  EXPECT_STREQ(Exception(u"gr\u00FC\u00DFe \u20AC").what(), "gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
}

// Counts the calls of CountedText, which shows whether APP_ASSERT evaluated its message argument.
int TextEvaluations = 0;
std::u16string CountedText() {
  ++TextEvaluations;
  return u"TIniItem.Index mismatch";
}

TEST(ExceptionsTest, AssertionTextModuleAndLine) {
  struct Case {
    int Line;
    std::string Expected;
    std::string Got;
  };
  std::vector<Case> Cases;
  int L = 0;
  try {
    // __LINE__ is stored on the same source line as the assertion, so the expected number matches;
    // keep both statements on one line.
    L = __LINE__; APP_ASSERT(1 + 1 == 3, CountedText());
  } catch (const EAssertionFailed& E) {
    Cases.push_back({L, "TIniItem.Index mismatch (ExceptionsTest.cpp, line " + std::to_string(L) + ")", E.what()});
  }
  try {
    L = __LINE__; APP_ASSERT(false);
  } catch (const EAssertionFailed& E) {
    Cases.push_back({L, "Assertion failed (ExceptionsTest.cpp, line " + std::to_string(L) + ")", E.what()});
  }
  try {
    // An empty text counts as none and gives the default wording, unlike an exception built
    // directly with an empty message.
    L = __LINE__; APP_ASSERT(false, u"");
  } catch (const EAssertionFailed& E) {
    Cases.push_back({L, "Assertion failed (ExceptionsTest.cpp, line " + std::to_string(L) + ")", E.what()});
  }
  // Three entries prove that each of the three assertions threw; one that passed silently would
  // add none.
  ASSERT_EQ(Cases.size(), 3u);
  for (const Case& C : Cases) EXPECT_EQ(C.Got, C.Expected) << "line " << C.Line;
  // Only the first assertion names CountedText, and its failure must evaluate it exactly once.
  EXPECT_EQ(TextEvaluations, 1);
}

TEST(ExceptionsTest, AssertionTextIsNotEvaluatedOnSuccess) {
  // Other tests also raise the counter, so it is reset here.
  TextEvaluations = 0;
  APP_ASSERT(true, CountedText());
  APP_ASSERT(2 > 1, CountedText());
  EXPECT_EQ(TextEvaluations, 0);
}

// The folder part is cut at either kind of slash, whichever system compiled the source.
TEST(ExceptionsTest, AssertionModuleFromWindowsPath) {
  EXPECT_EQ(AssertionMessage(u"x", "C:\\src\\foundation\\kvIni.cpp", 12), u"x (kvIni.cpp, line 12)");
  EXPECT_EQ(AssertionMessage(u"", "/src/foundation/kvIni.cpp", 7), u"Assertion failed (kvIni.cpp, line 7)");
}

TEST(ExceptionsTest, CurrentExceptionObject) {
  // Outside a handler there is no current exception, so the result is null. Inside one it is the
  // very object caught, not a copy.
  EXPECT_EQ(CurrentExceptionObject(), nullptr);
  try {
    throw EStreamError(u"x");
  } catch (const EStreamError& E) {
    EXPECT_EQ(CurrentExceptionObject(), &E);
  }
}

TEST(ExceptionsTest, OSErrorCarriesItsCode) {
  const EOSError E(u"Access is denied.", 5);
  EXPECT_EQ(E.ErrorCode, 5u);
  EXPECT_STREQ(E.what(), "Access is denied.");
}

// Builds three levels from the inside out; the report then lists them from the outermost inwards,
// one per line. The standard exception appears without its namespace.
TEST(ExceptionsTest, ReportTextNamesEveryNestedException) {
  try {
    try {
      try {
        throw std::runtime_error("innermost");
      } catch (...) {
        std::throw_with_nested(EStreamWriteError(u"middle"));
      }
    } catch (...) {
      std::throw_with_nested(EAssertionFailed(u"outer"));
    }
  } catch (const Exception& E) {
    // std::throw_with_nested throws a library type derived from the given class, so the name has
    // to be taken from that class instead.
    EXPECT_EQ(E.ClassName(), u"EAssertionFailed");  // not the library's wrapper class
    EXPECT_EQ(U8(ExceptionReportText(E)), "EAssertionFailed: outer\nEStreamWriteError: middle\nruntime_error: innermost");
  }
}

// The hook is a plain function and cannot capture the test's vector, so it reaches it through this
// pointer. LogLine does not check it: set it before installing the hook.
std::vector<std::u16string>* LoggedLines = nullptr;
void LogLine(const std::u16string& Line) { LoggedLines->push_back(Line); }

// A report goes to the log first, then to the report hook; neither may let an exception out.
TEST(ExceptionsTest, ReportGoesToTheLogAndTheHook) {
  std::vector<std::u16string> Lines;
  // Scoped values are undone in reverse order, so the log hook is removed before its target
  // pointer and the vector go away.
  ScopedValue<std::vector<std::u16string>*> Target(LoggedLines, &Lines);
  ScopedValue<TExceptionLogHook> Log(ExceptionLogHook, &LogLine);
  TReportedExceptions Reports;
  try {
    throw EStreamWriteError();
  } catch (...) {
    ReportCurrentException();
  }
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(U8(Lines[0]), "Unhandled exception: EStreamWriteError: Tarvel Exception: \"EStreamWriteError\"");
  EXPECT_EQ(Reports.Texts(), std::vector<std::string>{"EStreamWriteError: Tarvel Exception: \"EStreamWriteError\""});
  // A failing hook is dropped.
  ScopedValue<TExceptionReportHook> Failing(ExceptionReportHook, [](const std::exception*) { throw 1; });
  try {
    // An int is no std::exception, so the report has neither class name nor message to show.
    throw 42;
  } catch (...) {
    ReportCurrentException();
  }
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(U8(Lines[1]), "Unhandled exception: (an exception of an unknown type)");
}

}  // namespace exceptions_test
}  // namespace app
