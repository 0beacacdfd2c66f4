// The Windows screen-saver service, and the instance mutex through which a later copy of the
// same program file learns that an earlier one is running.
#pragma once

#include <string>

#include "winapp/kvScreenSaverUtils.h"

namespace app {

class TWinScreenSaverUtils : public TScreenSaverUtils {
  using inherited = TScreenSaverUtils;

public:
  bool BeginScreenSaver() override;
  bool EndScreenSaver() override;
  bool IsScreenSaverRunning() override;
};

void ClearScreenSaverRunning();

// The instance mutex's name for a program file: "Instance_ID", three hashes, the file name.
std::u16string InstanceMutexName(const std::u16string& ProgramFile);
// True unless this thread owns the instance mutex (or just took it over).
bool IsAnotherInstance();
// The mutex handle (null when it could be neither opened nor made).
void* InstanceMutexHandle();

void Initialize_winScreenSaverUtils();
void Finalize_winScreenSaverUtils();
// Opens or creates the instance mutex; the module start-up after the file utilities.
void Initialize_winInstanceMutex();
void Finalize_winInstanceMutex();

}  // namespace app
