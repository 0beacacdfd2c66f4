// The main window on a windowless drawn form over the engine tests' recording scene: opening
// generated container shows (format versions, passwords, a damaged file, the file dialog), keys,
// clicks and the wheel, show actions, the return stack, and what closing the window does. Boxes
// and the file dialog answer through the replaceable form allocator and dialog factory.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controls/Controls.h"
#include "controls/kvDrawFormServices.h"
#include "controls/kvFrameInputBox.h"
#include "controls/kvFrameMessageBox.h"
#include "foundation/BaseUtils.h"
#include "foundation/kvLocal.h"
#include "foundation/kvUTF8.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kxFileUtils.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/GifVideoSource.h"
#include "show/objects/QorVideoObject2.h"
#include "media/ffmpeg/FFMpegVideoSource2.h"
#include "media/kvMusic.h"
#include "media/tests/FakeWaveOut.h"
#include "media/tests/MediaTestSupport.h"
#include "player/MainUnit.h"
#include "player/PlayerStart.h"
#include "player/kvFormUtils.h"
#include "player/kvQorDialogUtils.h"
#include "player/kvQorEngine2.h"
#include "player/kvQorInputMapping.h"
#include "player/kvQorMusicPlayer2.h"
#include "player/kvQorShowViewer.h"
#include "player/tests/CommandLineScope.h"
#include "player/tests/EngineSceneSupport.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorSource2.h"
#include "testsupport/ProjectBuilder.h"
#include "testsupport/ShowComposer.h"
#include "testsupport/TestShowWriter.h"
#include "winapp/kvAppPostman.h"
#include "winapp/kvFrameDialogs.h"
#include "winapp/kvInputTypes.h"
#include "winapp/kvMenuServices.h"
#include "winapp/kvTimer2.h"
#include "winapp/tests/FormTestSupport.h"
#include "winapp/tests/TestQueue.h"

namespace app::player_test {
namespace {

using testsupport::TProjectBuilder;

// ---------------------------------------------------------------------------------------------
// Shows

struct TSlideSpec {
  int32_t End;          // ms
  int32_t Transition;   // ms of the incoming transition; 0: a cut
  std::u16string Name;  // "slideid"
  std::u16string EndAction = {};  // "Pers_EndAction": "pause" or "loop" holds the show at the slide's end
};

// A show of the given slides; Main adds keys to [Main] ("minorversion" 34 unless given).
std::string ShowText(const std::vector<TSlideSpec>& Slides, const std::vector<std::pair<std::u16string, std::u16string>>& Main = {}) {
  TProjectBuilder B;
  B.Section(u"Main").Key(u"QorVersion", u"9.1").Key(u"opt_scr_full", 0).Key(u"opt_scr_width", 640).Key(u"opt_scr_height", 480);
  bool Format = false;
  for (const auto& [K, V] : Main) {
    B.Key(K, V);
    Format = Format || K == u"minorversion";
  }
  if (!Format) B.Key(u"minorversion", 34);
  B.Object(u"TheEffect", u"AnEffect").Key(u"time", 0).Object(u"dissolve", u"dissolve").Key(u"checked", 1).EndObject().EndObject();
  B.Section(u"Times").Key(u"opt_slidescount", int64_t(Slides.size()));
  for (size_t I = 0; I < Slides.size(); ++I) B.Key(u"opt_synchpos" + IntToStr(int32_t(I + 1)), Slides[I].End);
  for (size_t I = 0; I < Slides.size(); ++I) {
    B.Section(u"Slide" + IntToStr(int32_t(I + 1)));
    if (!Slides[I].Name.empty()) B.Key(u"slideid", Slides[I].Name);
    if (!Slides[I].EndAction.empty()) B.Key(u"Pers_EndAction", Slides[I].EndAction);
    B.Object(u"TheEffect", u"AnEffect");
    if (Slides[I].Transition > 0)
      B.Key(u"ref", u"dissolve").Key(u"time", Slides[I].Transition);
    else
      B.Key(u"ref", u"quick");
    B.EndObject();
    B.Object(u"Container", u"Root").EndObject();
  }
  return B.Text();
}

const std::vector<TSlideSpec> ThreeSlides = {{4000, 0, u"one"}, {8000, 1000, u"two"}, {12000, 0, u"three"}};

// A program file with the show appended.
std::u16string WriteShow(const std::u16string& Path, const std::string& Project) {
  testsupport::TTestShowOptions O;
  O.Prefix = testsupport::ToBytes("MZ\x90 program ");
  EXPECT_TRUE(testsupport::WriteTestShow(Path, {{SProjectFileName, testsupport::ToBytes(Project), 1}}, O));
  return Path;
}

// ---------------------------------------------------------------------------------------------
// Boxes: every form made while a test runs is a windowless drawn form whose modal run asks the
// test's script for its result.

std::function<int32_t(TFormServices*)> ModalScript;

class TScriptedServices : public TDrawFormServices {
public:
  using TDrawFormServices::TDrawFormServices;
  int32_t ShowModal(TFormServices*) override { return ModalScript ? ModalScript(this) : 0; }
};

RefPtr<TFormServices> AllocScripted(uint8_t Kind, uint32_t) {
  return New<TScriptedServices>(Kind, &testsupport::MakeNoWindowController);
}

template <class T>
T* ContentOf(TFormServices* S) {
  for (int32_t I = 0; I < S->Root->ChildCount(); ++I)
    if (auto* C = dynamic_cast<T*>(S->Root->GetChild(I))) return C;
  return nullptr;
}

struct TBoxSeen {
  std::u16string Title;
  std::u16string Text;
  std::vector<std::u16string> Buttons;
};

std::u16string LinesOf(TFrameMessageBox* Box) {
  std::u16string T;
  for (TFrameCaption* L : Box->Lines) T += (T.empty() ? u"" : u" ") + L->Caption;
  return T;
}

// A controller without a window whose close request asks the form, as a window's would.
class TClosingController : public testsupport::TNoWindowController {
public:
  using TNoWindowController::TNoWindowController;
  void Close() override {
    ++Closed;
    int32_t Action = 1;
    Form->CloseQuery(Action);
    if (Action != 0) ++Accepted;
  }
  int32_t Accepted = 0;
};
RefPtr<TFormController> MakeClosingController(TKvForm* Form) { return New<TClosingController>(Form); }

// The file dialog answers with the test's choice.
std::optional<std::u16string> DialogChoice;
int32_t DialogRuns = 0;
std::u16string DialogFilter;
class TScriptedOpenDialog : public TFrameFormOpenDialog {
public:
  using TFrameFormOpenDialog::TFrameFormOpenDialog;
  bool Execute(TFrameControl*) override {
    ++DialogRuns;
    DialogFilter = Filter;
    if (!DialogChoice) return false;
    FileName = *DialogChoice;
    Files->Add(*DialogChoice);
    return true;
  }
};
RefPtr<TFrameFormOpenDialog> CreateScriptedOpenDialog(TFormServices* S) {
  return New<TScriptedOpenDialog>(S, S ? S->Root : nullptr);
}

bool AcceptFFmpegFolder(const std::u16string&) { return true; }

// Timers of shown forms never fire: the tests step everything themselves.
class TIdleTimer : public TCustomTimer {};
RefPtr<TCustomTimer> CreateIdleTimer() { return New<TIdleTimer>(); }

// ---------------------------------------------------------------------------------------------
// The window

class TTestViewer : public TQorShowViewer {
public:
  RefPtr<T3DScreen> Scene;
  using TQorShowViewer::TQorShowViewer;
  RefPtr<T3DScreen> EngineScreen() override { return Scene; }
};

class TTestMainForm : public TMainForm {
public:
  std::vector<std::u16string> Commands, Links;
  int32_t Prints = 0, DownloadPages = 0;
  bool RaiseOnCommand = false;
  using TMainForm::TMainForm;

protected:
  TQorShowViewer* CreateViewer() override {
    return NewFormComponent<TTestViewer>(Root);
  }
  void RunCommands(const std::u16string& Text, const std::u16string&) override {
    if (RaiseOnCommand) AssertionFailed(u"Command failed", __FILE__, __LINE__);
    Commands.push_back(Text);
  }
  void RunLink(const std::u16string& URL) override { Links.push_back(URL); }
  void PrintImageFile(TImage*) override { ++Prints; }
  void OpenDownloadPage() override { ++DownloadPages; }
};

// The main window's form services. The windowless form has no Direct3D surface to turn to, so
// whether it draws through Direct3D is a flag here.
class TMainFormServices : public TDrawFormServices {
public:
  using TDrawFormServices::TDrawFormServices;
  bool GetFlag(int32_t Flag) override { return Flag == sf_Direct3D ? Direct3D : TDrawFormServices::GetFlag(Flag); }
  void SetFlag(int32_t Flag, bool Value) override {
    if (Flag == sf_Direct3D)
      Direct3D = Value;
    else
      TDrawFormServices::SetFlag(Flag, Value);
  }

private:
  bool Direct3D = false;
};

class MainFormTest : public EngineSceneTest {
protected:
  static void SetUpTestSuite() {
    EngineSceneTest::SetUpTestSuite();
    Initialize_controls();
  }
  media_test::TBuiltInAudioChain Chain;
  void SetUp() override {
    EngineSceneTest::SetUp();
    Initialize_kvMusic();
    Initialize_kvAppPostman();
    Folder = TempFolder("main-form");
    AppScope = std::make_unique<testsupport::TTestApplicationScope>();
    Baseline = ActiveMonitorCount();
    Wave = New<media_test::TFakeWaveOut>();
    OldWave = RefPtr<TWaveOut>(GetWaveOut());
    SetWaveOut(RefPtr<TWaveOut>(Wave));
    Hook.emplace(CreateMusicPlayerHook, CreateMusicPlayerHook);
    Alloc.emplace(AllocFormFunc, &AllocScripted);
    Dialogs.emplace(CreateOpenDialog, &CreateScriptedOpenDialog);
    Loader.emplace(FFmpegFolderLoader, &AcceptFFmpegFolder);
    Timers.emplace(AppTimerFactory, &CreateIdleTimer);
    CommandLine = std::make_unique<TCommandLineScope>(u"player.exe");
    ModalScript = [this](TFormServices* S) { return AnswerBox(S); };
    DialogChoice.reset();
    DialogRuns = 0;
    Services = New<TMainFormServices>(uint8_t{0}, &MakeClosingController);
    Services->SetBounds({0, 0, 640, 480});
    Main = New<TTestMainForm>(Services->Root).Detach();
    static_cast<TTestViewer*>(Main->Viewer)->Scene = Screen;
  }
  void TearDown() override {
    if (Main && Main->Viewer) Main->Viewer->SetPaused(true);  // the frame pacer would keep the queue busy
    Main = nullptr;
    Services.Reset();  // frees the form, the main window, the viewer and its engine
    AppScope->App->Pump();
    CloseCurrentShow();
    ModalScript = nullptr;
    CommandLine.reset();
    LooseExeName.clear();
    LooseProjectFile.clear();
    ResetFFmpegFolderForTest();
    Loader.reset();
    Free(std::exchange(MultiTimer, nullptr));
    Timers.reset();
    Dialogs.reset();
    Alloc.reset();
    AppScope.reset();
    Finalize_kvAppPostman();
    EXPECT_TRUE(media_test::DrainWorkers(Wave.Get(), Clock, Baseline));
    Wave->DropRings();
    SetWaveOut(std::move(OldWave));
    Hook.reset();
    EngineSceneTest::TearDown();
  }

  // Boxes: a message box records what it showed and takes Button; an input box gets Password.
  int32_t AnswerBox(TFormServices* S) {
    if (auto* Box = ContentOf<TFrameMessageBox>(S)) {
      TBoxSeen Seen;
      S->GetCaption(Seen.Title);
      Seen.Text = LinesOf(Box);
      for (TFrameButton* B : Box->Buttons) Seen.Buttons.push_back(B->GetCaptionControl()->Caption);
      Boxes.push_back(Seen);
      Box->ClickedIndex = Button;
      return 1;
    }
    if (auto* Input = ContentOf<TInputBoxFrame>(S)) {
      ++PasswordQueries;
      if (!Password) return 0;
      Input->SetValue(*Password);
      return 1;
    }
    return 0;
  }

  std::u16string In(const std::u16string& Name) const { return Folder + u"/" + Name; }
  bool Open(const std::u16string& Path) { return Main->OpenShow(Path, true, 0, false, false); }
  void Pump() { AppScope->App->Pump(); }
  // Frames (with a little real time for the loader's thread) until Done; false at the limit.
  template <class F>
  bool FramesUntil(F Done, int32_t Limit = 3000) {
    TQorEngine* Engine = Main->Viewer->Engine.Get();
    for (int32_t I = 0; I < Limit && !Done(); ++I) {
      Pump();
      Engine->RunFrame(false);
      Pump();
      Clock.Advance(10);
      SleepMs(1);
    }
    return Done();
  }
  TQorSource* Source() { return GetCurrentShowLocator() ? GetCurrentShowLocator()->GetSource() : nullptr; }
  TClosingController* MainController() {
    return static_cast<TClosingController*>(Services->Form->Controller.Get());
  }

  media_test::TVirtualClock Clock;
  std::u16string Folder;
  std::unique_ptr<testsupport::TTestApplicationScope> AppScope;
  int32_t Baseline = 0;
  RefPtr<media_test::TFakeWaveOut> Wave;
  RefPtr<TWaveOut> OldWave;
  std::optional<ScopedValue<TCreateMusicPlayerHook>> Hook;
  std::optional<ScopedValue<TAllocFormFunc>> Alloc;
  std::optional<ScopedValue<TCreateOpenDialogProc>> Dialogs;
  std::optional<ScopedValue<TFFmpegFolderLoader>> Loader;
  std::optional<ScopedValue<TAppTimerFactory>> Timers;
  std::unique_ptr<TCommandLineScope> CommandLine;
  RefPtr<TDrawFormServices> Services;
  TTestMainForm* Main = nullptr;  // the root's child
  std::vector<TBoxSeen> Boxes;
  int32_t Button = 0;
  std::optional<std::u16string> Password;
  int32_t PasswordQueries = 0;
};

TEST_F(MainFormTest, AContainerShowOfFormat34OpensAndPlays) {
  const std::u16string Path = WriteShow(In(u"show.exe"), ShowText(ThreeSlides));
  ASSERT_TRUE(Open(Path));
  EXPECT_TRUE(Boxes.empty());
  ASSERT_NE(Main->Viewer->Engine, nullptr);
  EXPECT_NE(Main->InputMap, nullptr);
  EXPECT_EQ(Main->ShowPath, Path);
  EXPECT_EQ(Main->OpenedPath, Path);
  std::u16string Caption;
  Services->GetCaption(Caption);
  EXPECT_EQ(Caption, u"Lumeno");
  ASSERT_NE(Source(), nullptr);
  EXPECT_EQ(Source()->SlideCount, 3);
}

struct TFormatCase {
  const char* Name;
  int32_t Format;
  int32_t Button;  // chosen in the box
  bool Opens;
  std::vector<std::u16string> Buttons;  // none: no box
  int32_t DownloadPages;
};

class MainFormFormatTest : public MainFormTest, public ::testing::WithParamInterface<TFormatCase> {};

TEST_P(MainFormFormatTest, OnlyFormats33And34Play) {
  const TFormatCase& C = GetParam();
  Button = C.Button;
  const std::u16string Path =
      WriteShow(In(u"format.exe"), ShowText(ThreeSlides, {{u"minorversion", IntToStr(C.Format)}}));
  EXPECT_EQ(Open(Path), C.Opens);
  EXPECT_EQ(Main->DownloadPages, C.DownloadPages);
  if (C.Buttons.empty()) {
    EXPECT_TRUE(Boxes.empty());
    return;
  }
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Title, u"Lumeno");
  std::vector<std::u16string> Expected;
  for (const std::u16string& B : C.Buttons) Expected.push_back(LocalizeRef(B));
  EXPECT_EQ(Boxes[0].Buttons, Expected);
  EXPECT_EQ(GetCurrentShowLocator(), nullptr) << "the show is released";
  EXPECT_TRUE(Main->ShowPath.empty());
}

// The buttons' texts as the player's translation gives them.
const std::u16string CloseText = u"BTN:CLOSE:Close";
const std::u16string DownloadText = u"BTN:DOWNLOAD_PLAYER:Download Lumeno";
const std::vector<std::u16string> CloseOnly = {CloseText};
const std::vector<std::u16string> DownloadFirst = {DownloadText, CloseText};

INSTANTIATE_TEST_SUITE_P(Formats, MainFormFormatTest,
                         ::testing::Values(TFormatCase{"Format32", 32, 0, false, CloseOnly, 0},
                                           TFormatCase{"Format33", 33, 0, true, {}, 0},
                                           TFormatCase{"Format34", 34, 0, true, {}, 0},
                                           TFormatCase{"Format35Close", 35, 1, false, DownloadFirst, 0},
                                           TFormatCase{"Format35Download", 35, 0, false, DownloadFirst, 1},
                                           TFormatCase{"NoFormat", -1, 0, false, CloseOnly, 0}),
                         [](const auto& I) { return std::string(I.param.Name); });

TEST_F(MainFormTest, TheOldFormatBoxSaysTheFileIsOutOfDate) {
  Open(WriteShow(In(u"old.exe"), ShowText(ThreeSlides, {{u"minorversion", u"32"}})));
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, LocalizeRef(u"MSG:INVALID_FILE_VERSION:QOR AV Show File version is out of date."));
  Boxes.clear();
  Open(WriteShow(In(u"new.exe"), ShowText(ThreeSlides, {{u"minorversion", u"35"}})));
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, LocalizeRef(u"MSG:INVALID_PLAYER_VERSION:The \"Lumeno\" version is out of date. "
                                       u"Download new version."));
}

struct TPasswordCase {
  const char* Name;
  std::optional<std::u16string> Typed;  // none: cancelled
  bool Opens;
};

class MainFormPasswordTest : public MainFormTest, public ::testing::WithParamInterface<TPasswordCase> {};

TEST_P(MainFormPasswordTest, TheShowPlaysOnlyWithItsPassword) {
  const TPasswordCase& C = GetParam();
  Password = C.Typed;
  const std::u16string Path =
      WriteShow(In(u"secret.exe"), ShowText(ThreeSlides, {{u"opt_usepass", u"1"}, {u"opt_pass", u"Sesame"}}));
  EXPECT_EQ(Open(Path), C.Opens);
  EXPECT_EQ(PasswordQueries, 1);
  EXPECT_EQ(GetCurrentShowLocator() != nullptr, C.Opens);
  EXPECT_EQ(Main->Viewer->Engine != nullptr, C.Opens);
  EXPECT_TRUE(Boxes.empty()) << "a refused password shows nothing more";
}

INSTANTIATE_TEST_SUITE_P(Passwords, MainFormPasswordTest,
                         ::testing::Values(TPasswordCase{"Right", u"Sesame", true},
                                           TPasswordCase{"Wrong", u"sesame", false},
                                           TPasswordCase{"Cancelled", std::nullopt, false}),
                         [](const auto& I) { return std::string(I.param.Name); });

TEST_F(MainFormTest, AFailedOpenLeavesThePreviousShowPlaying) {
  const std::u16string First = WriteShow(In(u"first.exe"), ShowText(ThreeSlides));
  ASSERT_TRUE(Open(First));
  RefPtr<TQorShowLocator> Playing = GetCurrentShowLocator();
  RefPtr<TInputMappingClass> Map = Main->InputMap;
  Password = u"wrong";
  const std::u16string Second =
      WriteShow(In(u"second.exe"), ShowText(ThreeSlides, {{u"opt_usepass", u"1"}, {u"opt_pass", u"right"}}));
  EXPECT_FALSE(Open(Second));
  EXPECT_FALSE(Open(WriteShow(In(u"third.exe"), ShowText(ThreeSlides, {{u"minorversion", u"35"}}))));
  EXPECT_EQ(GetCurrentShowLocator(), Playing);
  EXPECT_EQ(Main->InputMap, Map);
  EXPECT_EQ(Main->ShowPath, First);
  EXPECT_EQ(Main->OpenedPath, First);
}

TEST_F(MainFormTest, ADamagedContainerOpensTheFileDialogAndItsChoiceDecides) {
  const std::u16string Good = WriteShow(In(u"good.exe"), ShowText(ThreeSlides));
  testsupport::TBytes Bytes = testsupport::ReadBytesFile(Good);
  Bytes.resize(Bytes.size() - 7);
  const std::u16string Cut = In(u"cut.exe");
  ASSERT_TRUE(testsupport::WriteBytesFile(Cut, Bytes));

  // Cancelled: nothing opens and no box shows.
  EXPECT_FALSE(Open(Cut));
  EXPECT_EQ(DialogRuns, 1);
  EXPECT_EQ(DialogFilter, u"Qor Slideshow|*.qorav;*.qoshow;*.exe|All Files|*.*");
  EXPECT_TRUE(Boxes.empty());

  // A good choice plays.
  DialogChoice = Good;
  EXPECT_TRUE(Open(Cut));
  EXPECT_EQ(Main->ShowPath, Good);

  // A damaged choice gives the error box naming what was tried, and no second dialog.
  DialogChoice = Cut;
  EXPECT_FALSE(Open(Cut));
  EXPECT_EQ(DialogRuns, 3);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].Text.find(u"\"" + Cut + u"\""), std::u16string::npos) << UnicodeToUtf8(Boxes[0].Text);
  EXPECT_EQ(Main->ShowPath, Good);
}

TEST_F(MainFormTest, TheSeparateShowFileIsOpenedBeforeTheProgram) {
  WriteShow(In(u"pair.exe"), ShowText(ThreeSlides, {{u"opt_scr_caption", u"program"}}));
  WriteShow(In(u"pair.qorav"), ShowText(ThreeSlides, {{u"opt_scr_caption", u"show file"}}));
  ASSERT_TRUE(Open(In(u"pair")));
  std::u16string Caption;
  Services->GetCaption(Caption);
  EXPECT_EQ(Caption, u"show file");
}

TEST_F(MainFormTest, CursorHidingFollowsTheShow) {
  struct TCase {
    const char16_t* Mode;
    const char16_t* Interval;
    uint32_t HideInterval;
    bool Hidden;
  };
  const TCase Cases[] = {{u"2", u"3", 3000, true}, {u"1", u"3", 0, true}, {u"0", u"3", 0, false}, {u"7", u"3", 0, false}};
  int32_t N = 0;
  for (const TCase& C : Cases) {
    const std::u16string Path = WriteShow(In(u"cursor" + IntToStr(N++) + u".exe"),
                                          ShowText(ThreeSlides, {{u"opt_hidecursor", C.Mode}, {u"opt_hc2_hideinterval", C.Interval}}));
    ASSERT_TRUE(Open(Path));
    ASSERT_NE(Main->MouseMonitor, nullptr);
    EXPECT_EQ(Main->MouseMonitor->HideInterval, C.HideInterval) << UnicodeToUtf8(C.Mode);
    EXPECT_EQ(Main->MouseMonitor->Hidden, C.Hidden) << UnicodeToUtf8(C.Mode);
  }
}

TEST_F(MainFormTest, TheExitKeyClosesTheWindowAndEndsTheApplication) {
  ASSERT_TRUE(Open(WriteShow(In(u"exit.exe"), ShowText(ThreeSlides))));
  uint16_t Key = 27;
  Main->HandleKey(0, Key, ke_Down);
  EXPECT_EQ(MainController()->Accepted, 1);
  EXPECT_TRUE(AppScope->App->Terminated());
}

TEST_F(MainFormTest, ClosingWithoutAShowEndsTheApplication) {
  EXPECT_TRUE(Main->CloseQuery(Services.Get()));
  EXPECT_TRUE(AppScope->App->Terminated());
}

TEST_F(MainFormTest, TheDeferredStartOpensTheProgramsOwnShowOrEndsTheApplication) {
  WriteShow(In(u"selfshow.exe"), ShowText(ThreeSlides));
  // The program's own file, named relative to its folder (the native build's absolute paths
  // have no drive).
  ScopedValue<std::u16string> Home(ProgramFolder, Folder + u"/");
  {
    TCommandLineScope Line(u"selfshow.exe");
    ScopedValue<std::u16string> Own(ProgramFile, u"selfshow.exe");
    Main->DeferredOpen();
  }
  EXPECT_EQ(ExtractFileName(Main->ShowPath), u"selfshow.exe") << UnicodeToUtf8(Main->ShowPath);
  EXPECT_NE(GetCurrentShowLocator(), nullptr);
  EXPECT_FALSE(Main->Viewer->Paused);
  EXPECT_TRUE(IsFormVisible(Services.Get()));
  EXPECT_FALSE(AppScope->App->Terminated());
  Main->Viewer->SetPaused(true);  // the frame pacer would keep the queue busy for good

  // Posted, the start runs once the queue does.
  TCommandLineScope Line(u"player.exe");
  ScopedValue<std::u16string> Own(ProgramFile, u"missing.exe");
  Main->PostDeferredOpen();
  Pump();
  EXPECT_TRUE(AppScope->App->Terminated());
}

// Whatever raises out of opening a show or running its action ends in the error box.
TEST_F(MainFormTest, AnExceptionOutOfOpeningOrAnActionShowsTheErrorBox) {
  const std::u16string Path =
      WriteShow(In(u"raises.exe"), ShowText(ThreeSlides, {{u"opt_usepass", u"1"}, {u"opt_pass", u"x"}}));
  bool Raised = false;
  ModalScript = [&](TFormServices* S) -> int32_t {
    if (!Raised && ContentOf<TInputBoxFrame>(S)) {
      Raised = true;
      AssertionFailed(u"Tripped by the show's data", __FILE__, __LINE__);
    }
    return AnswerBox(S);
  };
  EXPECT_FALSE(Open(Path));
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Title, ErrorCaption());
  EXPECT_NE(Boxes[0].Text.find(u"Tripped by the show's data"), std::u16string::npos) << UnicodeToUtf8(Boxes[0].Text);
  EXPECT_EQ(GetCurrentShowLocator(), nullptr);
}

// Slide times over three slides: a cut at 0, a 1000 ms transition into the second at 4000,
// a cut into the third at 8000; the show ends at 12000. Times of a later pass continue the
// first when the show repeats; a show that stops has one slot past its last slide.
enum class TTimeQuery { Start, Next, NextSettled, Prev, PastLast, ByName };
struct TTimeCase {
  const char16_t* Repeat;
  TTimeQuery Query;
  int32_t Arg;
  int32_t Expected;
  const char16_t* Name = u"";
};

TEST_F(MainFormTest, SlideTimeNavigation) {
  using Q = TTimeQuery;
  const TTimeCase Cases[] = {
      // Starts: a cut is entered 1 ms after it, so that the slide before is gone.
      {u"repeat", Q::Start, -1, 1},
      {u"repeat", Q::Start, 0, 1},
      {u"repeat", Q::Start, 1, 4000},
      {u"repeat", Q::Start, 2, 8001},
      {u"repeat", Q::Start, 3, 12001},
      {u"stop", Q::Start, 3, 12000},
      // Next: the following slide's start, settled past its transition when asked.
      {u"repeat", Q::Next, 0, 4000},
      {u"repeat", Q::NextSettled, 0, 5000},
      {u"repeat", Q::NextSettled, 2000, 5000},
      {u"repeat", Q::Next, 4500, 8001},
      {u"repeat", Q::NextSettled, 4500, 8001},
      {u"repeat", Q::Next, 9000, 12001},
      {u"repeat", Q::Next, 12000, 16000},
      {u"repeat", Q::NextSettled, 12000, 17000},
      {u"stop", Q::Next, 9000, 12000},
      {u"stop", Q::NextSettled, 12000, 12000},
      // Previous: the start of the show from the first two slides, else the slide before.
      {u"repeat", Q::Prev, 2000, 0},
      {u"repeat", Q::Prev, 4000, 0},
      {u"repeat", Q::Prev, 5200, 0},
      {u"repeat", Q::Prev, 8000, 5000},
      {u"repeat", Q::Prev, 9000, 5000},
      {u"repeat", Q::Prev, -50, 0},
      // The slot past the last slide exists only when the show does not repeat.
      {u"stop", Q::PastLast, 3, 1},
      {u"stop", Q::PastLast, 2, 0},
      {u"close", Q::PastLast, 3, 1},
      {u"repeat", Q::PastLast, 3, 0},
      // Names are compared exactly.
      {u"repeat", Q::ByName, 0, 1, u"two"},
      {u"repeat", Q::ByName, 0, -1, u"Two"},
      {u"repeat", Q::ByName, 0, -1, u"missing"},
  };
  std::u16string Open;
  int32_t N = 0;
  for (const TTimeCase& C : Cases) {
    if (Open != C.Repeat) {
      Open = C.Repeat;
      ASSERT_TRUE(this->Open(WriteShow(In(u"times" + IntToStr(N++) + u".exe"),
                                       ShowText(ThreeSlides, {{u"opt_repeat", C.Repeat}}))));
    }
    int32_t Got = 0;
    switch (C.Query) {
      case Q::Start: Got = Main->SlideStartTime(C.Arg); break;
      case Q::Next: Got = Main->NextSlideTime(C.Arg, false); break;
      case Q::NextSettled: Got = Main->NextSlideTime(C.Arg, true); break;
      case Q::Prev: Got = Main->PrevSlideTime(C.Arg); break;
      case Q::PastLast: Got = Main->IsPastLastSlide(C.Arg) ? 1 : 0; break;
      case Q::ByName: Got = Main->FindSlideByName(C.Name); break;
    }
    EXPECT_EQ(Got, C.Expected) << UnicodeToUtf8(C.Repeat) << " query " << int(C.Query) << " at " << C.Arg;
  }
}

TEST_F(MainFormTest, AClickInTheFirstSecondDoesNothing) {
  ASSERT_TRUE(Open(WriteShow(In(u"click.exe"), ShowText(ThreeSlides, {{u"opt_leftmouse", u"Exit"}, {u"opt_hidecursor", u"1"}}))));
  auto Click = [&] {
    Main->HandleMouse(0, 10, 10, TMouseButton::Left, TMouseKind::Down);
    Main->HandleMouse(0, 10, 10, TMouseButton::Left, TMouseKind::Up);
  };
  Clock.Advance(999);
  Click();
  EXPECT_EQ(MainController()->Closed, 0);
  Clock.Advance(2);
  Click();
  EXPECT_EQ(MainController()->Accepted, 1) << "the same click a second later exits";
}

TEST_F(MainFormTest, TheWheelStepsSlidesWithCtrlAndSevenHundredMillisecondsANotchWithout) {
  ASSERT_TRUE(Open(WriteShow(In(u"wheel.exe"), ShowText(ThreeSlides))));
  TQorShowViewer* V = Main->Viewer;
  V->Seek(9000);
  Main->HandleWheel(ss_Ctrl, 0, 0, 1);  // away from the user: back
  EXPECT_EQ(V->Time, 5000);
  Main->HandleWheel(ss_Ctrl, 0, 0, -1);  // towards the user: on, settled while paused
  EXPECT_EQ(V->Time, 8001);
  Main->HandleWheel(0, 0, 0, 2);
  EXPECT_EQ(V->Time, 8001 - 1400);
  Main->HandleWheel(0, 0, 0, -3);
  EXPECT_EQ(V->Time, 8001 - 1400 + 2100);
  EXPECT_TRUE(V->Paused) << "the pause state is kept";

  ASSERT_TRUE(Open(WriteShow(In(u"locked.exe"), ShowText(ThreeSlides, {{u"opt_lockwheel", u"1"}}))));
  V->Seek(3000);
  Main->HandleWheel(ss_Ctrl, 0, 0, -1);
  Main->HandleWheel(0, 0, 0, 1);
  EXPECT_EQ(V->Time, 3000) << "a locked wheel does nothing";
}

TEST_F(MainFormTest, LinkAndMailActionsGetTheirScheme) {
  struct TCase {
    TQorActionKind Kind;
    const char16_t* Text;
    const char16_t* URL;
  };
  const TCase Cases[] = {
      {TQorActionKind::OpenWebSite, u"example.com/a", u"http://example.com/a"},
      {TQorActionKind::OpenWebSite, u"HTTPS://Example.com", u"HTTPS://Example.com"},
      {TQorActionKind::OpenWebSite, u"Http://x.org", u"Http://x.org"},
      {TQorActionKind::OpenWebSite, u"ftp.example.com", u"http://ftp.example.com"},
      {TQorActionKind::WriteEmail, u"me@example.com", u"mailto:me@example.com"},
      {TQorActionKind::WriteEmail, u"mailto:me@example.com", u"mailto:me@example.com"},
  };
  ASSERT_TRUE(Open(WriteShow(In(u"links.exe"), ShowText(ThreeSlides))));
  for (const TCase& C : Cases) {
    EXPECT_EQ(CompleteActionText(C.Kind, C.Text), C.URL);
    Main->Links.clear();
    Main->ViewerAction(Main->Viewer, {C.Kind, 0, C.Text});
    EXPECT_EQ(Main->Links, std::vector<std::u16string>{C.URL});
  }
}

// A show that is not the program's own is a document from elsewhere: each program it names
// starts only after the user agreed in a box that names the program and its parameters.
TEST_F(MainFormTest, ProgramsOfASeparateShowStartOnlyWhenTheUserAgrees) {
  ASSERT_TRUE(Open(WriteShow(In(u"separate.exe"), ShowText(ThreeSlides))));
  EXPECT_FALSE(Main->OwnShow);
  const std::u16string Text = u"\"tool.exe\" -x \"a b\",notes.txt";
  Button = 1;  // Cancel
  Main->ViewerAction(Main->Viewer, {TQorActionKind::RunApp, 0, Text});
  EXPECT_TRUE(Main->Commands.empty());
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text.rfind(u"This show wants to start a program on your computer:", 0), 0u)
      << UnicodeToUtf8(Boxes[0].Text);
  EXPECT_NE(Boxes[0].Text.find(u"\"tool.exe\" \"-x a b\""), std::u16string::npos) << UnicodeToUtf8(Boxes[0].Text);
  EXPECT_NE(Boxes[0].Text.find(u"notes.txt"), std::u16string::npos);
  EXPECT_EQ(Boxes[0].Buttons, (std::vector<std::u16string>{u"Start", u"Cancel"}));
  Main->ViewerAction(Main->Viewer, {TQorActionKind::RunAppAndExit, 0, Text});
  EXPECT_TRUE(Main->Commands.empty());
  EXPECT_EQ(MainController()->Closed, 1) << "the window closes all the same";
  Button = 0;  // Start
  Main->ViewerAction(Main->Viewer, {TQorActionKind::RunApp, 0, Text});
  EXPECT_EQ(Main->Commands, std::vector<std::u16string>{Text});
  EXPECT_EQ(Boxes.size(), 3u);
}

// The box names every program by its path as the show wrote it: each backslash stays, quoted
// or not, in the program and in its parameters.
TEST_F(MainFormTest, TheAgreementBoxShowsPathsWithTheirBackslashes) {
  struct TCase {
    const char16_t* Command;
    const char16_t* Line;
  };
  const TCase Cases[] = {
      {u"Z:\\work\\wt\\echo.exe", u"Z:\\work\\wt\\echo.exe"},
      {u"\"Z:\\work\\wt\\echo.exe\"", u"\"Z:\\work\\wt\\echo.exe\""},
      {u"Z:\\work\\wt\\echo.exe C:\\a\\b.txt", u"Z:\\work\\wt\\echo.exe C:\\a\\b.txt"},
      {u"\"Z:\\work\\wt\\echo.exe\" \"C:\\a b\\c.txt\"", u"\"Z:\\work\\wt\\echo.exe\" \"C:\\a b\\c.txt\""},
      {u"\\\\server\\share\\tool.exe", u"\\\\server\\share\\tool.exe"},
  };
  ASSERT_TRUE(Open(WriteShow(In(u"paths.exe"), ShowText(ThreeSlides))));
  Button = 1;  // Cancel
  for (const TCase& C : Cases) {
    SCOPED_TRACE(UnicodeToUtf8(C.Command));
    Boxes.clear();
    Main->ViewerAction(Main->Viewer, {TQorActionKind::RunApp, 0, C.Command});
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].Text.find(u": " + std::u16string(C.Line) + u" "), std::u16string::npos)
        << UnicodeToUtf8(Boxes[0].Text);
  }
  EXPECT_TRUE(Main->Commands.empty());
}

// A text the launcher refuses is not put to the user: the launcher's refusal says it.
TEST_F(MainFormTest, AProhibitedCommandOfASeparateShowIsNotAskedAbout) {
  ASSERT_TRUE(Open(WriteShow(In(u"refused.exe"), ShowText(ThreeSlides))));
  Main->ViewerAction(Main->Viewer, {TQorActionKind::RunApp, 0, u"notes.txt,\"cmd\"/c calc"});
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(Main->Commands, std::vector<std::u16string>{u"notes.txt,\"cmd\"/c calc"});
}

// The show appended to the program itself runs its programs as it says; a show it opens
// does not.
TEST_F(MainFormTest, TheProgramsOwnShowRunsItsProgramsWithoutAsking) {
  const std::u16string Own = WriteShow(In(u"own.exe"), ShowText(ThreeSlides));
  const std::u16string Other = WriteShow(In(u"other.exe"), ShowText(ThreeSlides));
  ScopedValue<std::u16string> Program(ProgramFile, Own);
  ASSERT_TRUE(Open(Own));
  EXPECT_TRUE(Main->OwnShow);
  Main->ViewerAction(Main->Viewer, {TQorActionKind::RunApp, 0, u"notes.txt"});
  EXPECT_EQ(Main->Commands, std::vector<std::u16string>{u"notes.txt"});
  EXPECT_TRUE(Boxes.empty());
  Main->ViewerAction(Main->Viewer, {TQorActionKind::RunPresentation, 0, u"\"" + Other + u"\""});
  EXPECT_FALSE(Main->OwnShow);
  Button = 1;
  Main->ViewerAction(Main->Viewer, {TQorActionKind::RunApp, 0, u"notes.txt"});
  EXPECT_EQ(Main->Commands.size(), 1u);
  EXPECT_EQ(Boxes.size(), 1u);
}

TEST_F(MainFormTest, SpaceReleasesABarrierHoldWhenTheShowDoesNotLetTheUserSteer) {
  const std::vector<TSlideSpec> Slides = {{4000, 0, u"one", u"pause"}, {8000, 0, u"two"}};
  ASSERT_TRUE(Open(WriteShow(In(u"barrier.exe"), ShowText(Slides, {{u"opt_synchpermitcontrol", u"0"}}))));
  TQorEngine* Engine = Main->Viewer->Engine.Get();
  ASSERT_NE(Engine, nullptr);
  Engine->SetPosition(3800);
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Engine->IsHeldAtBarrier(); })) << "the show never reached its barrier";
  uint16_t Key = 'A';
  Main->HandleKey(0, Key, ke_Down);
  EXPECT_TRUE(Engine->IsHeldAtBarrier()) << "a key outside the set";
  Key = 32;
  Main->HandleKey(0, Key, ke_Up);
  EXPECT_TRUE(Engine->IsHeldAtBarrier()) << "only a key going down";
  Key = 32;
  Main->HandleKey(0, Key, ke_Down);
  EXPECT_FALSE(Engine->IsHeldAtBarrier());
}

enum class TCloseBy { TitleBar, ExitAction, ShowEnd };
struct TCloseCase {
  const char* Name;
  std::vector<std::pair<std::u16string, std::u16string>> Main;
  TCloseBy By;
  std::vector<std::u16string> Commands;  // run on the way out
};

class MainFormCloseTest : public MainFormTest, public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(MainFormCloseTest, WhatClosingRuns) {
  const TCloseCase& C = GetParam();
  auto Keys = C.Main;
  Keys.push_back({u"opt_runapponexitfn", u"goodbye.exe"});
  Keys.push_back({u"opt_repeat", u"close"});
  ASSERT_TRUE(Open(WriteShow(In(u"closing.exe"), ShowText(ThreeSlides, Keys))));
  switch (C.By) {
    case TCloseBy::TitleBar: Services->Close(0); break;
    case TCloseBy::ExitAction: Main->ViewerAction(Main->Viewer, {TQorActionKind::Exit, 0, u""}); break;
    case TCloseBy::ShowEnd: Main->ShowEnded(Main->Viewer, 12000, true); break;
  }
  EXPECT_EQ(Main->Commands, C.Commands);
  EXPECT_EQ(MainController()->Accepted, 1);
  EXPECT_TRUE(AppScope->App->Terminated());
  EXPECT_FALSE(Main->ExitRequested);
  EXPECT_FALSE(Main->ReachedEnd);
}

const std::vector<std::u16string> Goodbye = {u"goodbye.exe"};

INSTANTIATE_TEST_SUITE_P(
    Closing, MainFormCloseTest,
    ::testing::Values(
        // The title-bar button never runs the exit program.
        TCloseCase{"TitleBar", {{u"opt_runapponexit", u"1"}}, TCloseBy::TitleBar, {}},
        TCloseCase{"TitleBarAnySlide", {{u"opt_runapponexit", u"1"}, {u"opt_runapponexitiflastslide", u"0"}}, TCloseBy::TitleBar, {}},
        // By default the exit program waits for the show to end by itself.
        TCloseCase{"ExitBeforeTheEnd", {{u"opt_runapponexit", u"1"}}, TCloseBy::ExitAction, {}},
        TCloseCase{"TheShowEnded", {{u"opt_runapponexit", u"1"}}, TCloseBy::ShowEnd, Goodbye},
        TCloseCase{"ExitOnAnySlide", {{u"opt_runapponexit", u"1"}, {u"opt_runapponexitiflastslide", u"0"}}, TCloseBy::ExitAction, Goodbye},
        TCloseCase{"NoExitProgram", {}, TCloseBy::ShowEnd, {}}),
    [](const auto& I) { return std::string(I.param.Name); });

TEST_F(MainFormTest, AJumpWithReturnComesBackToTheSlideItLeftOnExit) {
  const std::u16string First = WriteShow(In(u"first.exe"), ShowText(ThreeSlides));
  const std::u16string Second = WriteShow(In(u"second.exe"), ShowText({{3000, 0, u"x"}}));
  ASSERT_TRUE(Open(First));
  Main->Viewer->Seek(9000);  // the third slide
  Main->ViewerAction(Main->Viewer, {TQorActionKind::RunPresentationAndReturn, 0, u"\"" + Second + u"\""});
  ASSERT_EQ(Main->ShowPath, BackslashPath(Second));
  ASSERT_EQ(Main->RunStack.size(), 1u);
  EXPECT_EQ(Main->RunStack[0]->URI, u"\"" + First + u"\" -slide 3");

  Main->ViewerAction(Main->Viewer, {TQorActionKind::Exit, 0, u""});
  EXPECT_FALSE(AppScope->App->Terminated()) << "the exit returned to the first show";
  EXPECT_EQ(Main->ShowPath, BackslashPath(First));
  EXPECT_EQ(Main->Viewer->Time, 8001) << "at the slide it left";
  EXPECT_TRUE(Main->RunStack.empty());

  Main->ViewerAction(Main->Viewer, {TQorActionKind::Exit, 0, u""});
  EXPECT_TRUE(AppScope->App->Terminated());
}

TEST_F(MainFormTest, AJumpToAMissingShowSaysSoAndKeepsPlaying) {
  const std::u16string First = WriteShow(In(u"stay.exe"), ShowText(ThreeSlides));
  ASSERT_TRUE(Open(First));
  Main->ViewerAction(Main->Viewer, {TQorActionKind::RunPresentationAndReturn, 0, u"\"" + In(u"nowhere.exe") + u"\""});
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text.rfind(u"Corvasta show file not found:", 0), 0u) << UnicodeToUtf8(Boxes[0].Text);
  EXPECT_EQ(Main->ShowPath, First);
  EXPECT_TRUE(Main->RunStack.empty());
}

TEST_F(MainFormTest, CloseDialogIsNoExitAndEnterEndsAStartUpShowWithCodeOne) {
  ASSERT_TRUE(Open(WriteShow(In(u"startup.exe"), ShowText(ThreeSlides))));
  EXPECT_FALSE(Main->ExecuteAction({TQorActionKind::CloseDialog, 0, u""}));
  EXPECT_EQ(MainController()->Closed, 0);
  Main->StartupMode = true;
  uint16_t Key = 13;
  Main->HandleKey(0, Key, ke_Down);
  EXPECT_EQ(Main->ExitCode, 1);
  EXPECT_TRUE(AppScope->App->Terminated());
}

// Before the process ends, the show's threads are stopped and waited for.
TEST_F(MainFormTest, TheShowsThreadsAreStoppedBeforeTheProcessEnds) {
  ASSERT_TRUE(Open(WriteShow(In(u"ending.exe"), ShowText(ThreeSlides))));
  TQorEngine* Engine = Main->Viewer->Engine.Get();
  ASSERT_NE(Engine, nullptr);
  ASSERT_NE(Engine->MusicPlayer, nullptr);
  ASSERT_GT(ActiveMonitorCount(), Baseline);
  std::atomic<bool> Done{false};
  std::thread Time([&] {
    while (!Done) {  // the sound's fades are played on the virtual clock
      Clock.Advance(5);
      SleepMs(1);
    }
  });
  EXPECT_TRUE(Main->StopShowThreads(5000));
  Done = true;
  Time.join();
  EXPECT_EQ(Engine->MusicPlayer, nullptr);
  EXPECT_EQ(Engine->Loader, nullptr);
  EXPECT_EQ(Engine->KillThread->State.load(), ams_Done);
  // Only the destruction thread's object is left (ended; the engine frees it with itself). The
  // other ended workers' objects go with their own last reference, a moment after their end.
  EXPECT_TRUE(media_test::WaitUntil([&] { return ActiveMonitorCount() == Baseline + 1; }))
      << "a thread of the show still runs";
}

// The device made ahead came to nothing after the form was told Direct3D could draw: the form
// turns to GDI, and a playing show ends as one that cannot open does, with the box and the end.
TEST_F(MainFormTest, Direct3DWithdrawnWhileAShowPlaysEndsItWithTheBoxAndTheEnd) {
  ASSERT_TRUE(Open(WriteShow(In(u"withdrawn.exe"), ShowText(ThreeSlides))));
  Services->SetFlag(sf_Direct3D, true);
  ASSERT_TRUE(Services->GetFlag(sf_Direct3D));
  Main->Direct3DWithdrawn();
  EXPECT_FALSE(Services->GetFlag(sf_Direct3D)) << "the form draws through GDI";
  EXPECT_EQ(Main->Viewer->Engine, nullptr);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Title, ErrorCaption());
  EXPECT_NE(Boxes[0].Text.find(u"no Direct3D 11 graphics device"), std::u16string::npos) << UnicodeToUtf8(Boxes[0].Text);
  EXPECT_TRUE(AppScope->App->Terminated());
}

TEST_F(MainFormTest, Direct3DWithdrawnWithoutAShowTurnsTheFormToGdiQuietly) {
  Services->SetFlag(sf_Direct3D, true);
  ASSERT_TRUE(Services->GetFlag(sf_Direct3D));
  Main->Direct3DWithdrawn();
  EXPECT_FALSE(Services->GetFlag(sf_Direct3D));
  EXPECT_TRUE(Boxes.empty());
  EXPECT_FALSE(AppScope->App->Terminated());
}

// A worker thread's failure is shown by the window, never by the worker: one box per kind of
// failure, however often it comes.
TEST_F(MainFormTest, WorkerFailuresAreShownByTheWindowOncePerKind) {
  ASSERT_TRUE(Open(WriteShow(In(u"workers.exe"), ShowText(ThreeSlides))));
  std::thread Worker([&] {
    for (int I = 0; I < 3; ++I) {
      const Exception Damaged(u"damaged sound entry");
      Main->ReportWorkerFailure(&Damaged);
    }
    const std::runtime_error Other("device lost");
    Main->ReportWorkerFailure(&Other);
  });
  Worker.join();
  EXPECT_TRUE(Boxes.empty()) << "a box shown from the worker";
  Pump();
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_NE(Boxes[0].Text.find(u"damaged sound entry"), std::u16string::npos) << UnicodeToUtf8(Boxes[0].Text);
  EXPECT_NE(Boxes[1].Text.find(u"device lost"), std::u16string::npos);
  EXPECT_FALSE(AppScope->App->Terminated()) << "the show goes on";
}

TEST_F(MainFormTest, AnExceptionOutOfAShowActionShowsTheErrorBox) {
  ASSERT_TRUE(Open(WriteShow(In(u"action.exe"), ShowText(ThreeSlides))));
  Main->RaiseOnCommand = true;
  Main->ViewerAction(Main->Viewer, {TQorActionKind::RunApp, 0, u"anything"});
  ASSERT_EQ(Boxes.size(), 2u);  // the user agreed to start it
  EXPECT_NE(Boxes[1].Text.find(u"Command failed"), std::u16string::npos);
  EXPECT_FALSE(Main->ActionBusy);
}

// ---------------------------------------------------------------------------------------------
// FFmpeg is looked for when the first clip is prepared, not when a show opens

// The threads the libraries' loader was asked on.
std::mutex FFmpegAsksLock;
std::vector<std::thread::id> FFmpegAsks;
bool RecordFFmpegFolder(const std::u16string&) {
  std::lock_guard G(FFmpegAsksLock);
  FFmpegAsks.push_back(std::this_thread::get_id());
  return true;
}
std::vector<std::thread::id> FFmpegAsksSoFar() {
  std::lock_guard G(FFmpegAsksLock);
  return FFmpegAsks;
}

class MainFormFFmpegTest : public MainFormTest {
protected:
  void SetUp() override {
    MainFormTest::SetUp();
    // The clip kinds, as the program starts them.
    Initialize_FFMpegVideoSource2();
    Initialize_GifVideoSource();
    Initialize_QorVideoObject2();
    Loader.reset();
    Loader.emplace(FFmpegFolderLoader, &RecordFFmpegFolder);
    FFmpegAsks.clear();
    // Every platform's search then has a folder to ask about (a native program carries no
    // libraries of its own).
    Common = std::filesystem::path(UnicodeToUtf8(ExpandFilePath(u"..\\Common\\%TargetOS%\\LibAV")));
#ifndef _WIN32
    std::string P = Common.string();
    for (char& C : P)
      if (C == '\\') C = '/';
    Common = P;
#endif
    std::filesystem::create_directories(Common);
    std::ofstream(Common / "library") << "a library";
  }
  void TearDown() override {
    MainFormTest::TearDown();
    std::error_code E;
    std::filesystem::remove_all(Common.parent_path().parent_path(), E);
  }

  // A show of a JPEG and a PNG slide, and a clip slide after them when WithClip.
  std::u16string WritePictureShow(const std::u16string& Name, bool WithClip) {
    testsupport::TShowComposer C(640, 480);
    C.Project().Key(u"opt_scr_full", 0).Key(u"opt_scr_width", 640).Key(u"opt_scr_height", 480);
    C.AddFile(u"C:\\show\\a.jpg", testsupport::SolidJpeg(640, 480, {200, 40, 30}));
    C.AddFile(u"C:\\show\\b.png", testsupport::SolidPng(640, 480, {30, 90, 200}));
    const std::u16string Pictures[] = {u"C:\\show\\a.jpg", u"C:\\show\\b.png"};
    for (const std::u16string& Picture : Pictures) {
      testsupport::TProjectBuilder& B = C.AddSlide(4000);
      C.OpenRoot();
      testsupport::PutImage(B, u"Picture", Picture, {});
    }
    if (WithClip) {
      C.AddFile(u"C:\\show\\c.mp4", testsupport::ToBytes(std::string(4096, '\x5A')));
      testsupport::TProjectBuilder& B = C.AddSlide(4000);
      C.OpenRoot();
      testsupport::PutVideo(B, u"Clip", u"C:\\show\\c.mp4", 4000, {});
    }
    testsupport::TTestShowOptions O;
    O.Prefix = testsupport::ToBytes("MZ\x90 program ");
    const std::u16string Path = In(Name);
    EXPECT_TRUE(testsupport::WriteTestShow(Path, C.Entries(), O));
    return Path;
  }

  std::filesystem::path Common;
};

TEST_F(MainFormFFmpegTest, AShowOfPicturesPlaysWithoutLookingForFFmpeg) {
  ASSERT_TRUE(Open(WritePictureShow(u"pictures.exe", false)));
  ASSERT_NE(Main->Viewer->Engine, nullptr);
  Main->Viewer->Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Main->Viewer->Engine->FrameDrawn; })) << "the show never started";
  // Both slides made and drawn on: the loader has prepared every slide there is.
  ASSERT_TRUE(FramesUntil([&] { return Main->Viewer->Engine->Position() > 5000; }));
  EXPECT_TRUE(FFmpegAsksSoFar().empty()) << "the libraries were looked for";
  EXPECT_TRUE(FFmpegFolderSearchPending());
  EXPECT_TRUE(GetFFmpegFolder().empty());
}

TEST_F(MainFormFFmpegTest, TheFirstClipLooksForFFmpegOffTheUserInterfaceThread) {
  ASSERT_TRUE(Open(WritePictureShow(u"clip.exe", true)));
  EXPECT_TRUE(FFmpegAsksSoFar().empty()) << "looked for while the show opened";
  Main->Viewer->Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return !FFmpegAsksSoFar().empty(); })) << "the clip never asked for the libraries";
  const std::vector<std::thread::id> Asks = FFmpegAsksSoFar();
  EXPECT_NE(Asks[0], std::this_thread::get_id());
  EXPECT_FALSE(FFmpegFolderSearchPending());
  // Found once: a second show does not look again.
  ASSERT_TRUE(Open(WritePictureShow(u"again.exe", true)));
  Main->Viewer->Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Main->Viewer->Engine->Position() > 9000; }));
  EXPECT_EQ(FFmpegAsksSoFar().size(), Asks.size());
}

}  // namespace
}  // namespace app::player_test
