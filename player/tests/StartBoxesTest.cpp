// The start-up texts and the show's password: the error caption, the version text, and which
// typed passwords open a show, with the player's default compare value unset and set.
#include <optional>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "player/PlayerStart.h"
#include "player/kvQorDialogUtils.h"
#include "player/tests/PlayerTestSupport.h"
#include "show/kvQorLoader2.h"

namespace app::player_test {
namespace {

RefPtr<TIniFile> ProjectOf(const std::string& MainLines) {
  RefPtr<TIniFile> Project = New<TIniFile>();
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  const std::string Text = "[Main]\n" + MainLines;
  M->WriteData(Text.data(), int32_t(Text.size()));
  M->SetPosition(0);
  EXPECT_TRUE(IniLoadFromStream(Project.Get(), M.Get()));
  return Project;
}

// Sets the player's default password for one test and puts the previous one back.
class DefaultPasswordScope {
public:
  explicit DefaultPasswordScope(std::optional<std::u16string> Value)
      : Saved(std::exchange(DefaultShowPassword, std::move(Value))) {}
  ~DefaultPasswordScope() { DefaultShowPassword = std::move(Saved); }
  DefaultPasswordScope(const DefaultPasswordScope&) = delete;
  DefaultPasswordScope& operator=(const DefaultPasswordScope&) = delete;

private:
  std::optional<std::u16string> Saved;
};

class StartBoxesTest : public PlayerTest {};

TEST_F(StartBoxesTest, TheErrorCaptionIsTheProgramNameWithoutFolderAndExtension) {
  EXPECT_EQ(ErrorCaptionOf(u"c:\\shows\\Holiday.exe"), u"Holiday Error");
  EXPECT_EQ(ErrorCaptionOf(u"c:\\shows\\my.show.scr"), u"my.show Error");
  EXPECT_EQ(ErrorCaptionOf(u"Player"), u"Player Error");
}

TEST_F(StartBoxesTest, TheVersionTextNamesTheBetaButNotTheBuild) {
  EXPECT_EQ(GetVersionText(), u"Lumeno 12.0 Beta 1");
}

struct PasswordCase {
  const char* Name;
  std::string MainLines;
  std::optional<std::u16string> Default;  // the player's setting
  std::optional<std::u16string> Typed;    // none: the query was cancelled
  bool Refused;
};

class ShowPasswordTest : public PlayerTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(ShowPasswordTest, DecidesAccess) {
  const PasswordCase& C = GetParam();
  DefaultPasswordScope Scope(C.Default);
  RefPtr<TIniFile> Project = ProjectOf(C.MainLines);
  EXPECT_EQ(ShowPasswordRefused(Project.Get(), C.Typed ? &*C.Typed : nullptr), C.Refused);
}

const PasswordCase PasswordCases[] = {
    {"NoPasswordAsked", "opt_pass=secret\n", std::nullopt, std::nullopt, false},
    {"PasswordSwitchedOff", "opt_usepass=0\nopt_pass=secret\n", std::nullopt, u"", false},
    {"RightPassword", "opt_usepass=1\nopt_pass=secret\n", std::nullopt, u"secret", false},
    {"WrongCase", "opt_usepass=1\nopt_pass=secret\n", std::nullopt, u"Secret", true},
    {"Cancelled", "opt_usepass=1\nopt_pass=secret\n", std::nullopt, std::nullopt, true},
    {"EmptyAgainstEmpty", "opt_usepass=1\nopt_pass=\n", std::nullopt, u"", false},
    {"SomethingAgainstEmpty", "opt_usepass=1\nopt_pass=\n", std::nullopt, u"x", true},
    // Without "opt_pass" and without a default nothing opens the show, not even an empty word.
    {"UnsetDefaultRefusesEmpty", "opt_usepass=1\n", std::nullopt, u"", true},
    {"UnsetDefaultRefusesAnything", "opt_usepass=1\n", std::nullopt, u"secret", true},
    {"DefaultMatches", "opt_usepass=1\n", u"house", u"house", false},
    {"DefaultDiffers", "opt_usepass=1\n", u"house", u"", true},
    {"ShowPasswordBeatsDefault", "opt_usepass=1\nopt_pass=own\n", u"house", u"house", true},
};

INSTANTIATE_TEST_SUITE_P(Table, ShowPasswordTest, ::testing::ValuesIn(PasswordCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(StartBoxesTest, AShowWithoutPasswordIsOpenWithoutAnyBox) {
  RefPtr<TIniFile> Project = ProjectOf("opt_pass=secret\n");
  // No form services exist here: a box would have nothing to run on.
  EXPECT_FALSE(AskShowPassword(nullptr, Project.Get()));
}

TEST_F(StartBoxesTest, AShowWithoutProjectIsRefused) {
  EXPECT_FALSE(CheckShowAccess(nullptr, nullptr));
}

}  // namespace
}  // namespace app::player_test
