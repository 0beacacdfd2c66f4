// The platform-neutral half of the clipboard: change detection by sequence number.
#include "winapp/kvClipbrd.h"

namespace app {

constinit TClipbrd* Clipbrd = nullptr;

TClipbrd::TClipbrd() : TEvents(this, 16) {
  Timer.Interval = 100;
  Timer.OnTimer = BindMethod<&TClipbrd::TimerTick>(this);
}

void TClipbrd::AfterConstruction() {
  inherited::AfterConstruction();
  // Done here rather than in the constructor because GetSequenceNumber is pure virtual there. The
  // subtraction is unsigned: a platform number of 0 stores 0xFFFFFFFF, which still differs.
  LastSequence = GetSequenceNumber() - 1;
}

bool TClipbrd::GetFormatData(int32_t, TByteString& Data) {
  Data = TByteString();
  return false;
}

bool TClipbrd::CheckChanged() {
  const uint32_t N = GetSequenceNumber();
  if (N == LastSequence) return false;
  // Stored before the event fires, so a handler that calls CheckChanged again does not fire it
  // twice for the same number.
  LastSequence = N;
  Fire(ClipboardChangedEvent, nullptr);
  return true;
}

void TClipbrd::ScheduleCheck() {
  CheckPending = true;
  Timer.SetEnabled(true);
}

void TClipbrd::SetAsText(const std::u16string& S) {
  SetText(S);
  ScheduleCheck();
}

bool TClipbrd::SetBitmap(TImage* Image) {
  if (!Image || Image->Params.Width < 1 || Image->Params.Height < 1) return false;
  const uint32_t Before = LastSequence;
  SetImage(Image);
  ScheduleCheck();
  return LastSequence != Before;
}

void TClipbrd::TimerTick(TRefObject*) {
  if (CheckPending) {
    CheckPending = false;
    CheckChanged();
  }
  Timer.SetEnabled(false);
}

void TClipbrd::Dispose() {
  // The timer's handler is bound to this object, so it stops before the base class tears down.
  Timer.SetEnabled(false);
  inherited::Dispose();
}

void Finalize_kvClipbrd() {
  // The global is cleared first, so code that runs during the release finds null instead of a
  // dying object.
  TClipbrd* C = std::exchange(Clipbrd, nullptr);
  if (C) Release(C);
}

}  // namespace app
