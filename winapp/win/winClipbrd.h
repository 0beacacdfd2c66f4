// The Win32 clipboard behind TClipbrd: Unicode text, images as CF_DIB, the registered formats
// "Rich Text Format" and "HTML Format" as raw bytes, and the clipboard sequence number. Opens
// nest, so an operation made of others opens the clipboard once.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/win/WinApi.h"
#include "imaging/FastDIB.h"
#include "winapp/kvClipbrd.h"
#include "winapp/win/winApplication.h"

namespace app {

class TClipboard : public TClipbrd {
  using inherited = TClipbrd;

public:
  int32_t OpenCount = 0;
  HWND OwnerWindow = nullptr;  // the window the clipboard was opened with; null when closed
  bool Emptied = false;        // emptied since the outermost Open
  std::u16string LastImageName;
  RefPtr<TClipbrdNotifier> Notifier;  // changes made by other programs
  uint32_t RtfFormat = 0;
  uint32_t HtmlFormat = 0;

  TClipboard();

  void GetText(std::u16string& S) override;
  void SetText(const std::u16string& S) override;
  void SetImage(TImage* Image) override;
  uint32_t GetSequenceNumber() override;
  bool TextStartsWith(const std::u16string& S, bool IgnoreCase) override;
  RefPtr<TImage> GetImage() override;
  bool GetFormatData(int32_t Kind, TByteString& Data) override;

  virtual void Clear();
  virtual void Close();
  // False (Busy set when another program holds it) when the clipboard cannot be opened.
  virtual bool Open();

protected:
  void Dispose() override;

private:
  void NotifierChanged(TRefObject* Sender);
  void PutDib(const TFastDIB* DIB);
};

// The same object as Clipbrd.
extern constinit TClipboard* Clipboard;

void Initialize_winClipbrd();
void Finalize_winClipbrd();

}  // namespace app
