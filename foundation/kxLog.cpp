// The program-wide log.
#include "foundation/kxLog.h"

#include <climits>

#include "foundation/BaseUtils.h"

namespace app {

namespace {
// Keeps the program's one log in a raw pointer that owns its reference. Initialize_kxLog creates
// the log and routes exception reports to it, and GetGlobalLog runs that set-up itself when no log
// exists. Finalize_kxLog unhooks the reports before it frees the log.
constinit TLog* GlobalLog = nullptr;

void LogExceptionReport(const std::u16string& Line) {
  if (GlobalLog) GlobalLog->Add(Line);
}
}  // namespace

void TStdLog::WriteText(const std::u16string& Text) { DebugOut(Text, INT32_MIN, std::u16string()); }

TLog* GetGlobalLog() {
  if (!GlobalLog) Initialize_kxLog();
  return GlobalLog;
}

void SetGlobalLog(RefPtr<TLog> Log) {
  if (Log.Get() == GlobalLog) return;
  TLog* Old = GlobalLog;
  // Replaced before the old log is freed, so an exception reported during the free goes to the new
  // one.
  GlobalLog = Log ? Log.Detach() : New<TDumpLog>().Detach();
  Free(Old);
}

void DebugOut(const std::u16string& Text, int32_t Code, const std::u16string& Suffix) {
  if (Code == INT32_MIN)
    DebugOutputText(Text + Suffix);
  else
    DebugOutputText(Text + IntToStr(Code) + Suffix);
}

void Initialize_kxLog() {
  if (GlobalLog) return;
  Initialize_kvLog();
  LogThreadIdSource = &CurrentThreadId;
  GlobalLog = New<TDumpLog>().Detach();
  ExceptionLogHook = &LogExceptionReport;
  RegisterModuleFinalizer(&Finalize_kxLog);
}

void Finalize_kxLog() {
  // A hook installed by someone else since then stays.
  if (ExceptionLogHook == &LogExceptionReport) ExceptionLogHook = nullptr;
  TLog* Old = GlobalLog;
  GlobalLog = nullptr;
  Free(Old);
}

}  // namespace app
