// The program's clipboard: one global TClipbrd that the drawn text controls copy to and paste
// from. It fires its change event (id 1) whenever the clipboard's contents change: changes by
// other programs arrive through the platform's clipboard listener, changes made here are
// confirmed by a one-shot check 100 ms after the write.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "imaging/kvImage.h"
#include "winapp/kvEvents.h"
#include "winapp/kvTimer2.h"

namespace app {

inline constexpr int32_t ClipboardChangedEvent = 1;
// Kinds of GetFormatData.
inline constexpr int32_t cf_RichText = 0;
inline constexpr int32_t cf_Html = 1;

class TClipbrd : public TEvents {
  using inherited = TEvents;

public:
  TTimerRec Timer;            // 100 ms, enabled only while a check is pending
  bool CheckPending = false;
  uint32_t LastSequence = 0;  // the sequence number last seen
  bool Busy = false;          // the last open failed because another program held the clipboard

  TClipbrd();
  // The stored sequence number starts one below the real one, so the first check reports a change.
  void AfterConstruction() override;

  virtual void GetText(std::u16string& S) = 0;
  virtual void SetText(const std::u16string& S) = 0;
  virtual void SetImage(TImage* Image) = 0;
  virtual uint32_t GetSequenceNumber() = 0;
  virtual bool TextStartsWith(const std::u16string& S, bool IgnoreCase) = 0;
  virtual RefPtr<TImage> GetImage() = 0;
  // The bytes of the rich-text (0) or HTML (1) format as stored; false here.
  virtual bool GetFormatData(int32_t Kind, TByteString& Data);

  // Fires the change event when the sequence number moved since the last check.
  bool CheckChanged();
  void SetAsText(const std::u16string& S);
  // False for a null image or one without pixels; otherwise whether the clipboard changed.
  bool SetBitmap(TImage* Image);
  void TimerTick(TRefObject* Sender);

protected:
  void Dispose() override;

private:
  void ScheduleCheck();
};

// The clipboard everyone uses; set by the platform's start-up.
extern constinit TClipbrd* Clipbrd;

// Releases Clipbrd if still set (tests and early ends).
void Finalize_kvClipbrd();

}  // namespace app
