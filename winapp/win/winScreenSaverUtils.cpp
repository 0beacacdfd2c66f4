/*
 * Tracks whether this process has told Windows that a screen saver is running, and uses a named
 * mutex to find out whether another copy of the same program file runs. The service's running test
 * is true for either. The mutex must be set up before that test is first made; the screen-saver
 * flag is withdrawn by the finalizer at the latest.
 */
#include "winapp/win/winScreenSaverUtils.h"

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kvHashUtils.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxStringUtils.h"
#include "foundation/win/WinApi.h"
#include "foundation/winFileAPI.h"

namespace app {

namespace {
constinit bool ScreenSaverSet = false;
constinit HANDLE InstanceMutex = nullptr;
constinit std::string* InstanceName = nullptr;

std::u16string UnsignedText(uint32_t V) { return IntToStr(static_cast<int64_t>(V)); }
}  // namespace

void ClearScreenSaverRunning() {
  if (!ScreenSaverSet) return;
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
  ScreenSaverSet = false;
}

// Begins are not counted: a second one changes nothing, and a single EndScreenSaver undoes them
// all.
bool TWinScreenSaverUtils::BeginScreenSaver() {
  if (!ScreenSaverSet) {
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, nullptr, 0);
    ScreenSaverSet = true;
  }
  return ScreenSaverSet;
}

bool TWinScreenSaverUtils::EndScreenSaver() {
  const bool WasSet = ScreenSaverSet;
  if (WasSet) ClearScreenSaverRunning();
  return WasSet;
}

bool TWinScreenSaverUtils::IsScreenSaverRunning() { return ScreenSaverSet || IsAnotherInstance(); }

void Finalize_winScreenSaverUtils() { ClearScreenSaverRunning(); }

void Initialize_winScreenSaverUtils() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_kvScreenSaverUtils();
  SetScreenSaverUtils(New<TWinScreenSaverUtils>());
  RegisterModuleFinalizer(&Finalize_winScreenSaverUtils);
}

// The folder enters only as a hash, since Windows reserves the backslash in mutex names for
// namespace prefixes.
std::u16string InstanceMutexName(const std::u16string& ProgramFile) {
  const std::u16string D = ExtractFilePath(ProgramFile, false);
  const std::u16string N = ExtractFileName(ProgramFile);
  return u"Instance_ID" + UnsignedText(ElfHashUtf8(ProgramFile)) + UnsignedText(ElfHashUtf8(D)) +
         UnsignedText(ElfHashUtf8(N)) + N;
}

// The zero timeout makes this a test that does not block. The creating thread owns the mutex and
// gets it again at once; a later copy times out until the first ends and the mutex comes back
// abandoned.
bool IsAnotherInstance() {
  const DWORD R = WaitForSingleObject(InstanceMutex, 0);
  return !(R == WAIT_OBJECT_0 || R == WAIT_ABANDONED);
}

void* InstanceMutexHandle() { return InstanceMutex; }

void Finalize_winInstanceMutex() {
  delete InstanceName;
  InstanceName = nullptr;
}

void Initialize_winInstanceMutex() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  InstanceName = new std::string;
  UnicodeToAnsi(*InstanceName, InstanceMutexName(FileAPI->GetModuleFileName(nullptr)));
  // Waiting on it is all this process does with it; the player starts other programs, which
  // must not inherit the handle and keep the mutex alive after this instance ends.
  InstanceMutex = OpenMutexA(SYNCHRONIZE, FALSE, InstanceName->c_str());
  // Should another copy create the mutex between the two calls, CreateMutexA opens that one and
  // grants no ownership, so the later wait still tells the copies apart.
  if (!InstanceMutex) InstanceMutex = CreateMutexA(nullptr, TRUE, InstanceName->c_str());
  RegisterModuleFinalizer(&Finalize_winInstanceMutex);
}

}  // namespace app
