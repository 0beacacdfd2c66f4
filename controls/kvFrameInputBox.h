// The drawn input box: a prompt and one value (an edit field, optionally hiding its text as a
// password, or a drop-down choice) on an options list, with OK and Cancel. The show's password
// prompt is one.
#pragma once

#include <cstdint>
#include <string>

#include "controls/kvFrameControlHelpers.h"
#include "controls/kvFrameDialogForm.h"
#include "controls/kvFrameEdit.h"
#include "controls/kvFrameOptionsList.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"

namespace app {

class TInputBoxFrame;

// Shown for each character of a password value.
inline constexpr char16_t InputBoxPasswordChar = 0x25CF;

using TInputBoxChange = Method<void(TInputBoxFrame* Box)>;

class TInputBoxFrame : public TFrameDialogForm {
  using inherited = TFrameDialogForm;

public:
  TFrameOptionsList* OptionsList = nullptr;
  TOptionsProp* Editor = nullptr;  // the value's property
  TFrameButton* OkButton = nullptr;
  TFrameButton* CancelButton = nullptr;
  TInputBoxChange OnChange;  // the value changed, and once when a run starts
  RefPtr<TFrameAnchor> ListAnchor;

  using TFrameDialogForm::TFrameDialogForm;

  // Builds the prompt, the value's editor and the buttons.
  void BuildContent(const std::u16string& Prompt, const std::u16string* Items, const std::u16string& OkCaption,
                    const std::u16string& CancelCaption, bool Password);
  // The edit field of the value; null for a drop-down choice.
  TFrameEdit* EditField() const;
  std::u16string GetValue();
  void SetValue(const std::u16string& Value);
  // Runs the box modally over Owner; true when the user confirmed, Value then holding the new value.
  bool Execute(TFormServices* Owner, std::u16string& Value, bool Place);

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;

protected:
  void Dispose() override;

private:
  bool Relaying = false;
};

// A new input box on new services of kind 3 (held by Services), sized to its content. Empty
// captions become the translated "Ok" and "Cancel".
TInputBoxFrame* CreateInputBox(RefPtr<TFormServices>& Services, const std::u16string& Title,
                               const std::u16string& Prompt, const std::u16string* Items,
                               const std::u16string& OkCaption, const std::u16string& CancelCaption, bool Password);

// Asks for a value; true when the user confirmed (Value then holds it), false with Value
// unchanged otherwise.
bool FrameInputQuery(TFormServices* Owner, std::u16string& Value, const std::u16string* Items,
                     const std::u16string& Prompt, const std::u16string& Title, const std::u16string& OkCaption,
                     const std::u16string& CancelCaption, bool Password);

}  // namespace app
