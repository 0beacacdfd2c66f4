// The show's password and the print file; see kvQorDialogUtils.h.
#include "player/kvQorDialogUtils.h"

#include "controls/kvFrameInputBox.h"
#include "foundation/BaseUtils.h"
#include "foundation/kvIni.h"
#include "foundation/kvTempManager.h"
#include "foundation/kxExceptions.h"
#include "imaging/PictureSizing.h"
#include "imaging/kvImage.h"
#include "player/BmpWriter.h"
#include "show/kvQorLoader2.h"

namespace app {

constinit std::optional<std::u16string> DefaultShowPassword;

namespace {

constexpr std::u16string_view MainSection = u"Main";

std::u16string MainText(TIniFile* Project, std::u16string_view Key, const std::u16string& Default) {
  return IniReadString(Project, MainSection, Key, Default);
}

bool UsesPassword(TIniFile* Project) { return IniReadBool(Project, MainSection, u"opt_usepass", false); }

// The show's own password, or the player's default when the show holds none (unset: none).
std::optional<std::u16string> ExpectedPassword(TIniFile* Project) {
  TIniSection* Main = Project->FindSection(MainSection);
  TIniItem* Key = Main ? Main->FindKey(u"opt_pass") : nullptr;
  if (Key && Key->IsKey()) return Key->GetString();
  return DefaultShowPassword;
}

// Set once, on the user-interface thread that prints.
std::u16string PrintFolder;

}  // namespace

bool ShowPasswordRefused(TIniFile* Project, const std::u16string* Typed) {
  APP_ASSERT(Project != nullptr);
  if (!UsesPassword(Project)) return false;
  if (!Typed) return true;
  const std::optional<std::u16string> Expected = ExpectedPassword(Project);
  return !Expected || *Typed != *Expected;
}

bool AskShowPassword(TFormServices* Owner, TIniFile* Project) {
  APP_ASSERT(Project != nullptr);
  if (!UsesPassword(Project)) return false;
  std::u16string Typed;
  const bool Confirmed =
      FrameInputQuery(Owner, Typed, nullptr, MainText(Project, u"opt_lng_password_label", u"Enter password:"),
                      MainText(Project, u"opt_lng_password_caption", u"Password required"),
                      MainText(Project, u"opt_lng_button_ok", u"OK"),
                      MainText(Project, u"opt_lng_button_cancel", u"Cancel"), true);
  return ShowPasswordRefused(Project, Confirmed ? &Typed : nullptr);
}

bool CheckShowAccess(TFormServices* Owner, TQorShowLocator* Show) {
  if (!Show || !Show->Project) return false;
  return !AskShowPassword(Owner, Show->Project.Get());
}

std::u16string WritePrintFile(TImage* Image) {
  // The image is the frame captured for printing, made at the window's size: it is printed whole
  // at its own size (within the texture limit, as every picture).
  if (!Image) return {};
  const TShownPixels Shown = ShownPixels(Image, NaturalSize({Image->Params.Width, Image->Params.Height}));
  TBitmap* Bitmap = Shown.Bitmap.Get();
  if (!Bitmap) return {};
  if (PrintFolder.empty()) {
    try {
      CreateTempFolder(PrintFolder, true, false);
    } catch (const Exception&) {
      PrintFolder.clear();
      return {};
    }
  }
  const std::u16string Path = PrintFolder + GUIDToString(CreateGUID()) + u".bmp";
  return WriteBitmapToBMPFile(Bitmap, Path) ? Path : std::u16string();
}

const std::u16string& GetPrintFolder() { return PrintFolder; }

}  // namespace app
