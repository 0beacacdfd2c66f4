// Test double for the program's exception report: while a TReportedExceptions lives, reported
// exceptions are recorded instead of shown, and the previous hook comes back however the test
// ends. Reports may come from any thread.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kxExceptions.h"

namespace app {

class TReportedExceptions {
public:
  TReportedExceptions() : FPrev(std::exchange(ExceptionReportHook, &Record)), FOuter(std::exchange(Current, this)) {}
  TReportedExceptions(const TReportedExceptions&) = delete;
  TReportedExceptions& operator=(const TReportedExceptions&) = delete;
  ~TReportedExceptions() {
    ExceptionReportHook = FPrev;
    Current = FOuter;
  }

  // The report text of each exception (ExceptionReportText, UTF-8), oldest first.
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> G(FLock);
    return FTexts;
  }
  size_t Count() { return Texts().size(); }

private:
  static void Record(const std::exception* Obj) {
    TReportedExceptions* R = Current;
    if (!R) return;
    std::lock_guard<std::mutex> G(R->FLock);
    R->FTexts.push_back(Obj ? ExceptionTextToUtf8(ExceptionReportText(*Obj)) : std::string("(unknown)"));
  }

  inline static constinit TReportedExceptions* Current = nullptr;
  TExceptionReportHook FPrev;
  TReportedExceptions* FOuter;
  std::mutex FLock;
  std::vector<std::string> FTexts;
};

}  // namespace app
