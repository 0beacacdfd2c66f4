// Three native child controls: a static text label, a plain container panel, and a panel that
// shows a picture fitted and centred on the button-face colour (the open dialog's preview).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "imaging/FastDIB.h"
#include "imaging/kvImage.h"
#include "winapp/kvApplication.h"
#include "winapp/win/winControls.h"

namespace app {

class TWinLabel : public TWinControl {
  using inherited = TWinControl;

public:
  // Called when the button is pressed and released over the label.
  TNotifyEvent OnClick;

  using TWinControl::TWinControl;
  void GetCreateParams(TCreateParams& Params) override;
  void GetClassParams(WNDCLASSW& ClassInfo) override;
  void WindowProc(TWndMessage& Message) override;
};

class TWinPanel : public TWinControl {
  using inherited = TWinControl;

public:
  using TWinControl::TWinControl;
  void GetClassParams(WNDCLASSW& ClassInfo) override;
};

class TImagePanel : public TWinPanel {
  using inherited = TWinPanel;

public:
  RefPtr<TImage> Image;
  RefPtr<TFastDIB> Cached;  // 24-bit: the picture fitted to the current client size

  using TWinPanel::TWinPanel;
  // Clears the picture and loads the file; whether a picture was loaded.
  bool LoadFromFile(const std::u16string& Name);
  void Clear();
  void WindowProc(TWndMessage& Message) override;

protected:
  void Dispose() override;

private:
  void Paint(HWND Window);
};

void Initialize_winCommonControls();

}  // namespace app
