// The device record, the result check and the floating-point masks.
#include "render3d/dx11/DX11Classes.h"

#include "foundation/kxLog.h"
#include "render3d/DX11Buffers.h"
#include "render3d/DX11Wrapper.h"

namespace app {

namespace {
// Starting the back end saves the x87 control word, masks floating-point exceptions in both the
// x87 and SSE units and registers the finalizer that puts the saved word back; Initialized makes a
// repeated start or end do nothing.
constinit bool Initialized = false;
constinit uint16_t SavedX87ControlWord = 0;

// Invalid operation, denormal, division by zero, overflow, underflow, precision.
constexpr uint16_t X87ExceptionMasks = 0x3F;
// MXCSR keeps the same six masks in bits 7 to 12: 0x3F << 7 = 0x1F80.
constexpr uint32_t SseExceptionMasks = 0x1F80;

uint16_t ReadX87ControlWord() {
  uint16_t W = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(W));
  return W;
}
void WriteX87ControlWord(uint16_t W) { __asm__ __volatile__("fldcw %0" : : "m"(W)); }
}  // namespace

void TDXDevice::Dispose() {
  Context.Reset();
  Device.Reset();
  inherited::Dispose();
}

bool CheckDXResult(int32_t HR) {
  // Stricter than FAILED: any nonzero code counts as a failure, even a success code such as
  // S_FALSE (1).
  if (HR == 0) return false;
  const std::u16string Text = DXErrorText(HR);
  if (DeviceFailureLogGate().FirstOfKind(Text)) GetGlobalLog()->Add(Text);
  return true;
}

void Initialize_DX11Classes() {
  if (Initialized) return;
  Initialized = true;
  SavedX87ControlWord = ReadX87ControlWord();
  WriteX87ControlWord(SavedX87ControlWord | X87ExceptionMasks);
  __builtin_ia32_ldmxcsr(__builtin_ia32_stmxcsr() | SseExceptionMasks);
  RegisterModuleFinalizer(&Finalize_DX11Classes);
}

void Finalize_DX11Classes() {
  if (!Initialized) return;
  Initialized = false;
  WriteX87ControlWord(SavedX87ControlWord);
}

}  // namespace app
