// TFrameEditText, the single-line text editor of the drawn controls: one line of text with a
// blinking caret and a selection, scrolled sideways in steps to keep the caret in view, edited
// by keys, the mouse, the clipboard and a context menu, with an unlimited undo history that
// merges runs of typing and of backspacing (TStdUndo), and a text-input client that gives the
// form's input method the text and where the caret is. Positions count characters from 0
// (before the first) to the text's length; the selection runs between Anchor and Caret.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/kvFormServices.h"
#include "controls/kvFrameControls.h"
#include "foundation/SysObj.h"
#include "imaging/kvFColor.h"
#include "winapp/kvTextInputClient.h"

namespace app {

class TFrameEditText;
class TMenuDesc;
class TTextElement;

// How long the caret shows and hides; how far the text scrolls in one step.
inline constexpr int32_t EditBlinkHalfPeriodMs = 500;
inline constexpr int32_t EditScrollStep = 64;

// Commands of the context menu.
inline constexpr int32_t ec_Undo = 1;
inline constexpr int32_t ec_Redo = 2;
inline constexpr int32_t ec_Cut = 3;
inline constexpr int32_t ec_Copy = 4;
inline constexpr int32_t ec_Paste = 5;
inline constexpr int32_t ec_Delete = 6;
inline constexpr int32_t ec_SelectAll = 7;
// The tag under which the editor hears its menu's choice.
inline constexpr int32_t EditMenuTag = 100;

// Alignment of the text while it fits.
inline constexpr uint8_t ea_Left = 0;
inline constexpr uint8_t ea_Right = 1;
inline constexpr uint8_t ea_Center = 2;

// Characters 0-127 other than digits and Latin letters end words; characters from 128 up never do.
bool IsWordDelimiter(char16_t C);
// Where the word before Caret starts (after skipping delimiters before it); 0 at the text start.
int32_t PrevWordStart(const std::u16string& Text, int32_t Caret);
// Where the next word after Caret starts; the text's length when none.
int32_t NextWordStart(const std::u16string& Text, int32_t Caret);

// The text, its font and the measured element of what is shown (the password character
// repeated when there is one). The owner's frame measures; without a frame nothing is measured.
class TTextStore : public TRefObject {
  using inherited = TRefObject;

public:
  TFrameHandler* Owner = nullptr;  // not counted: the owner holds the store
  TFontParams Font;
  std::u16string Text;
  RefPtr<TTextElement> Element;  // made on demand
  TFontMetrics Metrics;
  char16_t PasswordChar = 0;

  TTextStore(TFrameHandler* AOwner, const TFontParams& AFont);

  std::u16string DisplayText() const;
  TTextElement* GetElement();
  // X of the boundary before Position (0 for position 0 and an empty text).
  int32_t CaretOffset(int32_t Position);
  int32_t TextWidth();
  void Draw(TDrawSurfaceEx* Surface, TPoint Origin, const TRect& Clip);
  // Colours only: the measured element stays.
  void SetColors(const TFontParams& ColorPart);
  void SetFont(const TFontParams& AFont);
  void SetPasswordChar(char16_t Ch);
  // Deletes |Len| characters at Pos (before Pos when Len is negative) and inserts NewText
  // there; the position after the inserted text.
  int32_t ReplaceRange(int32_t Pos, int32_t Len, const std::u16string& NewText);

protected:
  void Dispose() override;

private:
  void ReadMetrics();
};

class TEditTextUndo : public TRefObject {
  using inherited = TRefObject;

public:
  TFrameEditText* Owner = nullptr;  // not counted: the owner holds its undo object

  explicit TEditTextUndo(TFrameEditText* AOwner) : Owner(AOwner) {}

  // Asked before the selection is replaced by NewText; false cancels the change.
  virtual bool BeforeChange(const std::u16string& NewText) = 0;
  virtual void SelectionChanging(int32_t NewCaret, int32_t NewAnchor) = 0;
  virtual bool Apply(bool Redo) = 0;
  virtual bool CanApply(bool Redo) = 0;
};

// MergeMode values of TStdUndo.
inline constexpr uint8_t um_None = 0;
inline constexpr uint8_t um_Recorded = 1;   // typing may extend the last record
inline constexpr uint8_t um_Backspace = 2;  // a one-character backward deletion is prepared

class TStdUndo : public TEditTextUndo {
  using inherited = TEditTextUndo;

public:
  // |Pos| is where the change starts; Pos is negative when the replaced selection ran from
  // its anchor forwards. Len: the length inserted; Text: the text removed.
  struct TUndoRecord {
    int32_t Pos = 0;
    int32_t Len = 0;
    std::u16string Text;
  };
  std::vector<TUndoRecord> Items;  // the size is the capacity: 4, then doubled
  int32_t Count = 0;
  int32_t RedoCount = 0;  // the newest records that are undone
  uint8_t MergeMode = um_None;
  int32_t Busy = 0;

  explicit TStdUndo(TFrameEditText* AOwner);

  bool BeforeChange(const std::u16string& NewText) override;
  void SelectionChanging(int32_t NewCaret, int32_t NewAnchor) override;
  bool Apply(bool Redo) override;
  bool CanApply(bool Redo) override;

private:
  void DropRedo();
  TUndoRecord* Top() { return Count > 0 ? &Items[static_cast<size_t>(Count - 1)] : nullptr; }
  TUndoRecord& Append();
};

// The editor as the form's text input sees it; positions count from 0.
class TEditInputClient : public TTextInputClient {
  using inherited = TTextInputClient;

public:
  TFrameEditText* Owner = nullptr;  // cleared when the owner goes

  explicit TEditInputClient(TFrameEditText* AOwner) : Owner(AOwner) {}

  void SetSelection(const TTextRange& Range) override;
  bool ReplaceText(const std::u16string& Text, int32_t Start, int32_t ALength) override;
  std::u16string GetText(const TTextRange& Range) override;
  int32_t GetTextLength() override;
};

class TFrameEditText : public TFrameControl {
  using inherited = TFrameControl;

public:
  RefPtr<TTextStore> Store;
  int32_t Anchor = 0;
  int32_t Caret = 0;
  RefPtr<TEditInputClient> InputClient;
  bool CaretVisible = false;
  bool LastFocused = false;
  int64_t BlinkStart = 0;
  int32_t ScrollX = 0;
  int32_t CaretViewX = 0;
  uint32_t Background = 0;  // painted only when its alpha is not 0
  RefPtr<TEditTextUndo> Undo;  // made by the first change
  TRect Margins{0, 0, 0, 0};   // how far the text's clip reaches beyond the control
  bool ReadOnly = false;
  bool FocusClick = false;     // the press that gave the focus: its drag does not select
  char16_t PasswordChar = 0;
  TImeParams ImeParams;
  int32_t BlinkUsers = 0;
  int32_t TickDepth = 0;
  uint8_t Alignment = ea_Left;
  bool UndoDisabled = false;
  bool NotifySelection = false;

  explicit TFrameEditText(TDrawFrame* AFrame);

  std::u16string GetText() const { return Store ? Store->Text : std::u16string(); }
  int32_t TextLength() const;
  // Undoable like any edit; the caret ends after the text.
  void SetText(const std::u16string& Text);
  void SetPasswordChar(char16_t Ch);
  void SetReadOnly(bool Flag) { ReadOnly = Flag; }
  void SelectAll();
  bool SetSelection(int32_t ACaret, int32_t AAnchor);
  void SelectRange(int32_t Start, int32_t ALength);
  void SetSelectionNotify(int32_t ACaret, int32_t AAnchor);
  void MoveCaret(uint8_t Shift, int32_t Target);
  bool SelectionEmpty() const { return Anchor == Caret; }
  // Replaces the selection (an empty Text deletes it).
  void InsertText(const std::u16string& Text);
  void ReplaceRange(int32_t Pos, int32_t Count, const std::u16string& Text, std::u16string& Removed);
  std::u16string GetSelectionText() const;
  // Empty while a password character is set: a password never leaves the field.
  std::u16string GetSelectedText() const;
  int32_t PosFromPoint(int32_t X, int32_t Y);
  bool ShowContextMenu(TPoint ScreenPoint);
  bool CanExecute(int32_t Command);
  void Execute(int32_t Command);
  bool ExecuteUndo(bool Redo);
  void UpdateCaret();
  int32_t TextOriginX();
  TRect TextClipRect();

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void UnionUpdateRect(TRect& R) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  int32_t HitTest(kvDrawFrameUtils::TMouseData* MouseData) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  void FocusChanged() override;
  void DoTick() override;
  void KeyEvent(kvDrawFrameUtils::TKeyboardData* Data) override;
  void ParentFontChanged(bool& Propagate) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;

protected:
  void Dispose() override;

private:
  void KeyDown(kvDrawFrameUtils::TKeyboardData* Data, uint8_t Mods);
  void CharTyped(kvDrawFrameUtils::TKeyboardData* Data, uint8_t Mods);
  bool DeleteKey(kvDrawFrameUtils::TKeyboardData* Data, uint8_t Mods);
  void DeleteRange(int32_t Pos, int32_t Count);
  void ToClipboard();
  std::u16string ClipboardText();
  void StartBlink();
  void StopBlink();
  void PassSelectionToClient();
};

// A new editor on Frame named Name (may be empty); its reference is the caller's.
RefPtr<TFrameEditText> CreateEditText(TDrawFrame* Frame, const std::u16string& Name);

// The context menu every editor copies; made by the module's start-up.
extern constinit TMenuDesc* EditContextMenu;

void Initialize_kvStdFrameEdit();
void Finalize_kvStdFrameEdit();

}  // namespace app
