// The program-wide log (a TDumpLog until the start-up installs another), the debugger-output
// log and the debugger-output function.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kvLog.h"

namespace app {

class TStdLog : public TLog {
  using inherited = TLog;

public:
  void WriteText(const std::u16string& Text) override;
};

// Never null after module start.
TLog* GetGlobalLog();
// The same object: nothing; null: a new TDumpLog; otherwise the old log is freed and Log kept.
void SetGlobalLog(RefPtr<TLog> Log);

// Text + decimal Code + Suffix to the debugger output; Code INT32_MIN means no number.
void DebugOut(const std::u16string& Text, int32_t Code = INT32_MIN, const std::u16string& Suffix = std::u16string());
// The platform's debugger output and thread id.
void DebugOutputText(const std::u16string& Text);
uint32_t CurrentThreadId();

void Initialize_kxLog();
void Finalize_kxLog();

}  // namespace app
