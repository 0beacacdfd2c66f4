// The overlay and its navigation panel: what is drawn in which order (a recording drawer), the
// dialog and panel fades (a virtual clock), where the logo and the bar go, and which pointer
// events the overlay takes. The bar is a made-up one that reports what reaches it; the damaged
// and the good skin go through the real skinned bar.
#include "player/QorNavigationPanel3.h"
#include "player/QorThirdSlide3.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Lang.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxStringUtils.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "player/AnchorPlacement.h"
#include "player/kvQorEngineTypes.h"
#include "player/tests/NavSkinWriter.h"
#include "player/tests/PlayerTestSupport.h"
#include "render3d/Render3D.h"
#include "show/kvQorFileAccessor2.h"
#include "show/kvQorImageCache.h"
#include "show/objects/kvQorSlideHost.h"
#include "show/tests/ShowTestSupport.h"
#include "testsupport/AllocationProbe.h"
#include "testsupport/RecordingBackEnd.h"
#include "text/tests/FakeVectorizer.h"
#include "text/Text.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"
#include "winapp/tests/ScreenTestSupport.h"

namespace app::player_test {
namespace {

using testing::SolidBitmap;

// The time in milliseconds that the clock source reports. It moves only when a test adds to it, so
// fades can be checked at exact fractions. SetUp puts it back to 100000, which keeps tests
// independent of each other.
std::atomic<uint32_t> FakeNow{100000};
uint32_t FakeClock() { return FakeNow.load(); }

// A bar of a fixed bitmap that reports what reaches it. Its skin names three buttons.
class TFakeNavBar : public TCustomNavBar {
public:
  // Static because the bars are made inside the overlay through the creator hook, where a test
  // cannot hand them a list. SetUp points it at the fixture's BarEvents and TearDown clears it;
  // Note drops its text while it is null.
  static inline std::vector<std::string>* Events = nullptr;
  bool Video = false;
  TPoint Size{400, 50};
  TPoint ExitSize{40, 30};

  // The order of these names gives the indices that the opt_newnavbutton options resolve to: Home
  // 0, forward 1, pause 2.
  explicit TFakeNavBar(bool AVideo) : Video(AVideo) {
    Names = New<TStringList>();
    for (const char16_t* N : {u"Home", u"forward", u"pause"}) Names->Add(N);
  }
  void LoadLayout(RefPtr<TIniFile>, const std::u16string& ASkinDir) override { SkinDir = ASkinDir; }
  void SetButtons(std::span<const int32_t> Indices) override { inherited::SetButtons(Indices); }
  // Records zone, kind, button and bar-local position as text, for example "exit 1 b1 at 20,10"
  // for a left press on the exit image. The kinds seen in the tests are 0 for a move, 1 for a
  // press and 2 for a release; b1 is the left button.
  void MouseEvent(TMouseButton Button, uint32_t, int32_t X, int32_t Y, TMouseKind Kind) override {
    const bool Exit = IsExitZone && IsExitZone(this);
    Note(std::string(Exit ? "exit " : "bar ") + std::to_string(static_cast<int32_t>(Kind)) + " b" +
         std::to_string(static_cast<int32_t>(Button)) + " at " +
         std::to_string(X) + "," + std::to_string(Y));
    // Any release reports button 0, wherever the pointer is. Tests that release far from the bar
    // rely on this to get an action.
    if (Kind == TMouseKind::Up && OnButton) OnButton(this, 0);
  }
  // Draws once: a bitmap that already exists ends the call. Each bitmap is stored before its
  // change callback runs, so a handler that reads it from the bar finds the new one.
  void Update(double) override {
    if (Bitmap) return;
    Bitmap = SolidBitmap(Size.X, Size.Y, 0xFF102030);
    if (OnChanged) OnChanged(this, TRect{0, 0, Size.X, Size.Y});
    if (Video) {
      ExitBitmap = SolidBitmap(ExitSize.X, ExitSize.Y, 0xFFFF0000);
      if (OnExitChanged) OnExitChanged(this, TRect{0, 0, ExitSize.X, ExitSize.Y});
    }
  }
  void SetVolume(double) override {}
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}
  void SetScale(float) override {}
  static void Note(const std::string& S) {
    if (Events) Events->push_back(S);
  }
  using inherited = TCustomNavBar;
};

RefPtr<TCustomNavBar> CreateFakeBar(const std::u16string& Kind) { return New<TFakeNavBar>(Kind == u"video"); }

// What reached the drawer, in order.
struct TDrawNotes {
  std::vector<std::string> Seen;
  // Bound to the overlay's RootBars callback, so "bars" in the list marks the point in the frame
  // where the overlay hands over to the show's own bars.
  void Bars(T3DDrawer*) { Seen.push_back("bars"); }
};

class TNotingDialog : public TQorDialog {
public:
  TDrawNotes* Notes = nullptr;
  using TQorDialog::TQorDialog;
  // Replaces the drawing of the dialog altogether, so an entry means that the overlay decided to
  // draw it, not that anything was rendered.
  void Draw(T3DDrawer*) override {
    if (Notes) Notes->Seen.push_back("dialog " + ExceptionTextToUtf8(DialogName));
  }
};

class TNotingOverlay : public TThirdSlide {
public:
  TDrawNotes* Notes = nullptr;

protected:
  // Notes the layer first and then draws it for real, so layer images are still made as in a show.
  // An absent logo has index -1 and cannot match a drawn layer. Notes must be set before the first
  // frame, as it is used here without a null check.
  void DrawLayer(T3DDrawer* Drawer, int32_t Index) override {
    std::string What = Index == LogoLayer ? "logo" : Index == NavBarLayer ? "panel bar" : Index == NavExitLayer ? "panel exit" : "layer";
    Notes->Seen.push_back(What);
    TThirdSlide::DrawLayer(Drawer, Index);
  }
};

// Pictures served to the show's accessor by name, with the colour profile they carry.
struct TPictures {
  std::map<std::u16string, RefPtr<TSysBitmap>> Files;  // lower-case names
  TColorProfile* Profile = nullptr;
  // A plain function with a data pointer, the form AddImageProvider takes; Data is the fixture's
  // TPictures. Names are lowered before the lookup, so keys in Files must be lower-case. A null
  // answer leaves the name to the files of the source, which is how the logo.bmp tests get their
  // picture.
  static RefPtr<TImage> Provide(void* Data, TFileSource*, const std::u16string& Name) {
    auto* P = static_cast<TPictures*>(Data);
    const auto It = P->Files.find(LowerCase(Name));
    if (It == P->Files.end()) return nullptr;
    RefPtr<TImage> I = ImageFromBitmap(It->second, Name);
    // The profile is put on the picture when it is served, so a test has to set Profile before the
    // overlay asks for its logo.
    if (P->Profile) I->Store->ColorProfile = RefPtr<TRefObject>(P->Profile);
    return I;
  }
};

class OverlayTest : public PlayerTest {
protected:
  static void SetUpTestSuite() {
    PlayerTest::SetUpTestSuite();
    Initialize_winapp();
    Initialize_render3d();
    Initialize_text();
    Initialize_transitions();
    Initialize_kvQorEngineTypes();
    // Runs before any fixture object exists, so the hook still holds the program's creator. Once a
    // fixture is constructed, its BarCreator member has put the fake in that place.
    RealBarCreator = CreateNavBarHook;
  }
  // The scoped clock source and bar creator are members, so both are already in force when this
  // runs. The order below follows dependence: source before accessor, engine scope before device,
  // device before screen and drawer.
  void SetUp() override {
    FakeNow = 100000;
    StartClock();
    TFakeNavBar::Events = &BarEvents;
    Source = New<show_test::TMemoryFileSource>();
    Provider = AddImageProvider(Source.Get(), &TPictures::Provide, &Pictures);
    Accessor = New<TFileAccessor>(RefPtr<TFileSource>(Source.Get()));
    // The two descriptions differ in VideoStyle alone, which selects the kind of bar and its
    // placement. The fake bar ignores the layout itself, so nothing more is needed in them.
    Source->Files[u"skin\\bar.ini"] = "[Common]\nVideoStyle=0\n";
    Source->Files[u"skin\\video.ini"] = "[Common]\nVideoStyle=1\n";
    Scope = std::make_unique<testsupport::TRecordingEngineScope>();
    // A screen of the windows Make puts the overlays in.
    Device = New<testsupport::TRecordingDevice>(reinterpret_cast<void*>(uintptr_t(1)), 1920, 1080);
    Screen = New<T3DScreen>();
    Screen->FrameInterval = 0;
    Screen->SetDrawDevice(Device);
    Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
    Host = New<TQorSlideHost>(nullptr, false, std::u16string(), BindMethod<&OverlayTest::SlideSize>(this),
                              TQorSlideHost::TOwnerCallback(), BindMethod<&OverlayTest::Section>(this),
                              TQorSlideHost::TGetEffectResource());
  }
  // Releases users before what they use: overlay and dialog host first, then drawer, screen and
  // device, and the engine scope after those. Events is cleared last, so a bar that dies with the
  // overlay still finds a valid list.
  void TearDown() override {
    Overlay.Reset();
    Host.Reset();
    Drawer.Reset();
    Screen.Reset();
    Device.Reset();
    Scope.reset();
    Accessor.Reset();
    Provider.Reset();
    Source.Reset();
    TFakeNavBar::Events = nullptr;
  }
  TPoint SlideSize() { return {1920, 1080}; }
  TIniSection* Section(const std::u16string&) { return nullptr; }

  // An overlay over the project text (its [Main] lines), in a 1920 x 1080 window.
  TNotingOverlay* Make(const std::string& MainLines, TPoint Window = {1920, 1080}) {
    RefPtr<TIniFile> Project = New<TIniFile>();
    RefPtr<TMemoryStream> M = New<TMemoryStream>();
    const std::string Text = "[Main]\n" + MainLines;
    M->WriteData(Text.data(), int32_t(Text.size()));
    // The stream stands at its end after writing; without the rewind the INI reader would start
    // behind the text.
    M->SetPosition(0);
    EXPECT_TRUE(IniLoadFromStream(Project.Get(), M.Get()));
    TThirdSlideSetup S;
    S.FileAccessor = Accessor;
    S.Project = Project;
    S.Duration = 60000;
    S.WindowSize = Window;
    // Taken from the process-wide setting at this moment, so a test that wants another output
    // profile must set it before calling Make.
    S.OutputProfile = GetOutputColorProfile().Get();  // as the engine hands it over
    S.RootBars = BindMethod<&TDrawNotes::Bars>(&Notes);
    RefPtr<TNotingOverlay> O = New<TNotingOverlay>();
    O->Notes = &Notes;
    O->Setup(S);
    // The fixture owns the overlay and the result is a plain pointer to it. The next Make replaces
    // the overlay, so a pointer from an earlier call must not be used after that. The old overlay
    // stays alive until the new one has finished its Setup.
    Overlay = RefPtr<TThirdSlide>(O.Get());
    return O.Get();
  }
  RefPtr<TNotingDialog> Dialog(const std::u16string& Name, bool Pause = true) {
    // The dialog belongs to the caller's RefPtr until ShowDialog takes it. Its name matters:
    // asking for a name that is already open closes that dialog instead of adding another.
    RefPtr<TNotingDialog> D = New<TNotingDialog>(Host.Get(), 0, nullptr);
    D->DialogName = Name;
    D->DialogPause = Pause;
    D->Notes = &Notes;
    D->Size = {800, 600};
    return D;
  }
  void DrawFrame() {
    // Cleared first, so Seen describes the last frame alone and can be compared as a whole list.
    Notes.Seen.clear();
    Drawer->DrawItemDirect(Overlay.Get());
  }
  // A frame with the view of the show placed at View in the screen, as the engine places it.
  void DrawFrameIn(const TFloatRect& View) {
    // The camera stays on the screen after this call, so a later DrawFrame in the same test uses
    // it too. Size equals the size of the view, which makes the scene one unit to one device pixel
    // before the overlay applies its design scale.
    TScreenCamera C;
    C.Viewport = {0, 0, 1920, 1080};
    C.View = View;
    C.Size = {FloatRectWidth(View), FloatRectHeight(View)};
    Screen->SetCamera(C);
    DrawFrame();
  }
  // The index is used unchecked: a layer constant that stands for "none" would become a huge
  // offset, so tests check first that the panel exists.
  TImageDrawParams& LayerParams(int32_t I) { return Overlay->Layers[size_t(I)].Params; }
  // A pointer event in window pixels; answers whether the overlay took it.
  bool Mouse(TMouseKind Kind, int32_t X, int32_t Y, TMouseButton Button = TMouseButton::Left,
             TQorActionInfo* ActionOut = nullptr) {
    TQorActionInfo A;
    TQorObject* Hit = nullptr;
    bool Handled = false;
    Overlay->MouseEvent(Kind == TMouseKind::Move ? 0u : 16u, X, Y, Button, Kind, A, Hit, Handled);
    if (ActionOut) *ActionOut = A;
    return Handled;
  }
  // The bar's screen rectangle as the panel placed it.
  TRect BarRect() const { return Overlay->NavPanel->BarRect; }
  // Works out where a layer lands from its position and the two axes, which scale image pixels to
  // design units. It reads just the x of one axis and the y of the other, so it fits unrotated
  // layers. An image 250 wide with an x axis of 0.576 comes out 144 wide.
  static TRect LayerRect(const TOverlayLayer& L) {
    const int32_t W = Round32(L.AxisX.X * L.Image->Params.Width), H = Round32(L.AxisY.Y * L.Image->Params.Height);
    return {Round32(L.Position.X), Round32(L.Position.Y), Round32(L.Position.X) + W, Round32(L.Position.Y) + H};
  }

  static inline TNavBarCreator RealBarCreator = nullptr;  // the program's, installed at start
  ScopedClockSource ClockSource{&FakeClock};
  // Installed when the fixture is constructed and undone after TearDown, so code in SetUp may
  // change the hook again without having to restore it.
  ScopedValue<TNavBarCreator> BarCreator{CreateNavBarHook, &CreateFakeBar};
  testsupport::TScreenScope Display;
  std::vector<std::string> BarEvents;
  TDrawNotes Notes;
  TPictures Pictures;
  RefPtr<show_test::TMemoryFileSource> Source;
  RefPtr<TCallbackHandle> Provider;
  RefPtr<TFileAccessor> Accessor;
  std::unique_ptr<testsupport::TRecordingEngineScope> Scope;
  RefPtr<testsupport::TRecordingDevice> Device;
  RefPtr<T3DScreen> Screen;
  RefPtr<T3DDrawer> Drawer;
  RefPtr<TQorSlideHost> Host;
  RefPtr<TThirdSlide> Overlay;
};

const std::string PanelLines = "opt_fcp=1\nopt_nav_inifile=skin\\bar.ini\n";
const std::string LogoLines = "opt_logo=1\nopt_logo_fn=logo.png\nopt_logo_pos=4\n";

// ---------------------------------------------------------------------------------------------
// Draw order

TEST_F(OverlayTest, BarsLieOverDialogsAndLogoButUnderThePanel) {
  Pictures.Files[u"logo.png"] = SolidBitmap(200, 100, 0xFFFFFFFF);
  TThirdSlide* O = Make(LogoLines + PanelLines);
  ASSERT_TRUE(O->NavPanel);
  O->ShowDialog(Dialog(u"a"));
  O->ShowDialog(Dialog(u"b"));
  for (auto& D : O->Dialogs) D->DialogOpacity = 100;  // a dialog of no opacity is not drawn
  // The panel's bar makes its bitmap in Update, so the update comes before the frame whose order
  // is checked.
  O->Update(0);
  DrawFrame();
  EXPECT_EQ(Notes.Seen, (std::vector<std::string>{"dialog a", "dialog b", "logo", "bars", "panel bar"}));
  EXPECT_TRUE(O->Dialogs[0]->Shown && O->Dialogs[1]->Shown);
  EXPECT_FALSE(O->NeedsRedraw()) << "drawing clears both change flags";
}

TEST_F(OverlayTest, WithoutPanelTheBarsComeAfterTheLayers) {
  Pictures.Files[u"logo.png"] = SolidBitmap(200, 100, 0xFFFFFFFF);
  // Three ways to end up without a panel: the panel option off, the cursor hidden although the
  // panel is asked for, and no panel options at all. In each case the navigation state reads 0.
  for (const std::string& Lines : {std::string("opt_fcp=0\nopt_nav_inifile=skin\\bar.ini\n"),
                                   PanelLines + "opt_hidecursor=1\n", std::string()}) {
    TThirdSlide* O = Make(LogoLines + Lines);
    EXPECT_FALSE(O->NavPanel) << Lines;
    EXPECT_EQ(O->GetNavState(), 0) << Lines;
    DrawFrame();
    EXPECT_EQ(Notes.Seen, (std::vector<std::string>{"logo", "bars"})) << Lines;
  }
  TThirdSlide* O = Make(LogoLines + PanelLines);
  // Here the panel exists but is left out of the frame, so the drawing order is the same as
  // without one.
  O->HideNavigation = true;  // a frame captured without the panel
  DrawFrame();
  EXPECT_EQ(Notes.Seen, (std::vector<std::string>{"logo", "bars"}));
}

// ---------------------------------------------------------------------------------------------
// Fades

TEST_F(OverlayTest, DialogsFadeInAndOutOver200Ms) {
  TThirdSlide* O = Make("");
  O->ShowDialog(Dialog(u"help"));
  TQorDialog* D = O->GetTopDialog();
  O->Update(0);
  EXPECT_EQ(D->DialogOpacity, 0) << "no fade before the dialog was drawn once";
  DrawFrame();
  // This update only sets the start time of the fade; progress is counted from here. After 100 of
  // 200 ms the opacity is 100 * 100 / 200 = 50.
  O->Update(0);
  FakeNow += 100;
  O->Update(0);
  EXPECT_FLOAT_EQ(D->DialogOpacity, 50);
  EXPECT_TRUE(O->NeedsRedraw());
  FakeNow += 100;
  O->Update(0);
  EXPECT_FLOAT_EQ(D->DialogOpacity, 100);
  EXPECT_TRUE(O->HasPausingDialog());

  O->ShowDialog(Dialog(u"help"));  // asked again: the open one closes, no copy is added
  ASSERT_EQ(O->Dialogs.size(), 1u);
  EXPECT_TRUE(O->DialogClosing);
  O->Update(0);
  // Closing runs the same 200 ms backwards: 150 ms leave 25 %, and the 50 ms added below complete
  // it.
  FakeNow += 150;
  O->Update(0);
  EXPECT_FLOAT_EQ(D->DialogOpacity, 25);
  O->ShowDialog(Dialog(u"other"));
  EXPECT_EQ(O->Dialogs.size(), 1u) << "nothing opens while a dialog fades out";
  // The dialog leaves the list in the next update, so D may no longer point to a live object after
  // that and is not read again.
  FakeNow += 50;
  O->Update(0);
  EXPECT_TRUE(O->Dialogs.empty()) << "removed once faded out";
  EXPECT_FALSE(O->DialogClosing);
  EXPECT_FALSE(O->HasPausingDialog());
}

TEST_F(OverlayTest, NavigationActionsDropTheLowerPausingDialogAndFadeTheUpper) {
  TThirdSlide* O = Make("");
  O->ShowDialog(Dialog(u"lower"));
  O->ShowDialog(Dialog(u"info", false));
  O->ShowDialog(Dialog(u"upper"));
  // The fade-in waits until the dialogs have been drawn, so the frame has to come before the
  // updates that complete it.
  DrawFrame();
  O->Update(0);
  FakeNow += 200;
  O->Update(0);
  // Of several pausing dialogs only the topmost fades; the lower one is removed within this call.
  // The dialog that does not pause keeps its place and its opacity, and becomes the top one when
  // the fade ends.
  O->ClosePausingDialogs();
  ASSERT_EQ(O->Dialogs.size(), 2u) << "the lower pausing dialog vanished at once";
  EXPECT_EQ(O->Dialogs[0]->DialogName, u"info");
  EXPECT_EQ(O->Dialogs[1]->DialogName, u"upper");
  EXPECT_FLOAT_EQ(O->Dialogs[0]->DialogOpacity, 100) << "a dialog overtaken by another fade is shown fully";
  O->Update(0);
  FakeNow += 100;
  O->Update(0);
  EXPECT_FLOAT_EQ(O->Dialogs[1]->DialogOpacity, 50);
  FakeNow += 100;
  O->Update(0);
  ASSERT_EQ(O->Dialogs.size(), 1u);
  EXPECT_EQ(O->GetTopDialog()->DialogName, u"info");
  int32_t Index = 0;
  EXPECT_EQ(O->FindDialog(u"INFO", Index), nullptr) << "names compare exactly";
  EXPECT_EQ(Index, -1);
  EXPECT_THROW(O->RemoveDialog(3), EAssertionFailed);
}

TEST_F(OverlayTest, PanelFadeReversalContinuesFromTheOpacityReached) {
  TThirdSlide* O = Make(PanelLines + "opt_hidenavbar=1\nopt_nav_hideinterval=2\n");
  ASSERT_TRUE(O->NavPanel);
  const int32_t Bar = O->NavBarLayer;
  O->Update(0);
  EXPECT_FLOAT_EQ(LayerParams(Bar).Opacity, 0) << "the panel starts hidden";
  Mouse(TMouseKind::Move, 100, 100);
  Mouse(TMouseKind::Move, 110, 100);
  O->Update(0);  // the fade-in starts
  FakeNow += 500;
  O->Update(0);
  EXPECT_FLOAT_EQ(LayerParams(Bar).Opacity, 100);
  EXPECT_EQ(O->GetNavState(), 1);
  // The hide interval is given in seconds and 2001 ms is just over 2 s. The last pointer move was
  // even earlier, before the fade-in, so the panel counts as idle.
  FakeNow += 2001;
  O->Update(0);  // idle: the 1000 ms fade-out starts
  EXPECT_TRUE(O->NavHidden);
  FakeNow += 300;
  O->Update(0);
  EXPECT_FLOAT_EQ(LayerParams(Bar).Opacity, 70);
  Mouse(TMouseKind::Move, 130, 100);
  O->Update(0);  // the 500 ms fade-in starts where the fade-out was
  O->Update(0);
  EXPECT_FLOAT_EQ(LayerParams(Bar).Opacity, 70);
  // The fade-in runs at its full rate of 100 % in 500 ms, but starts from 70. The missing 30 %
  // therefore takes 150 ms: 75 ms add 15 and give 85, and another 75 ms reach 100. Starting again
  // from 0 would make the panel flicker.
  FakeNow += 75;
  O->Update(0);
  EXPECT_FLOAT_EQ(LayerParams(Bar).Opacity, 85);
  FakeNow += 75;
  O->Update(0);
  EXPECT_FLOAT_EQ(LayerParams(Bar).Opacity, 100);
}

TEST_F(OverlayTest, PointerRestingOverThePanelKeepsItShown) {
  TThirdSlide* O = Make(PanelLines + "opt_hidenavbar=1\nopt_nav_hideinterval=0\nopt_nav_fadein=0\n");
  ASSERT_TRUE(O->NavPanel);
  // The default window has the size of the 1920 x 1080 design, so the design rectangle of the bar
  // can be used directly as pointer positions in the window.
  const TRect R = BarRect();
  Mouse(TMouseKind::Move, R.Left + 10, R.Top + 5);
  Mouse(TMouseKind::Move, R.Left + 30, R.Top + 5);
  // State 2 means the panel is shown with the pointer over it, 1 that it is shown with the pointer
  // elsewhere, and 0 that it is hidden or absent.
  EXPECT_EQ(O->GetNavState(), 2);
  for (int32_t I = 0; I < 5; ++I) {
    // No pointer event arrives in these five seconds, and the interval is 0. The position
    // remembered from the last move is what keeps the panel open.
    FakeNow += 1000;
    O->Update(0);
    O->Update(0);
    EXPECT_FALSE(O->NavHidden);
    EXPECT_FLOAT_EQ(LayerParams(O->NavBarLayer).Opacity, 100);
  }
  Mouse(TMouseKind::Move, 10, 10);  // away from the panel: with no interval it hides a millisecond later
  FakeNow += 1;
  O->Update(0);
  EXPECT_TRUE(O->NavHidden);
  EXPECT_EQ(O->GetNavState(), 0);
}

TEST_F(OverlayTest, WithoutHideOptionThePanelStaysFullyOpaque) {
  TThirdSlide* O = Make(PanelLines + "opt_nav_hideinterval=1\n");
  FakeNow += 10000;
  O->Update(0);
  EXPECT_FLOAT_EQ(LayerParams(O->NavBarLayer).Opacity, 100);
}

// ---------------------------------------------------------------------------------------------
// Geometry

TEST_F(OverlayTest, LargeLogoIsHalvedTowardsItsScreenSize) {
  Pictures.Files[u"logo.png"] = SolidBitmap(4000, 3000, 0xFF808080);
  TThirdSlide* O = Make(LogoLines + "opt_logo_size=10\nopt_logo_opacity=40\n");
  ASSERT_EQ(O->LogoLayer, 0);
  DrawFrame();
  const TOverlayLayer& L = O->Layers[0];
  ASSERT_TRUE(L.Image);
  // The logo is to be 10 % of the 1080 high design, so 108. Halving 3000 gives 1500, 750, 375 and
  // 188; one more step would give 94, below 108, so it stops at 250 x 188.
  EXPECT_EQ(L.Image->Params.Width, 250);
  EXPECT_EQ(L.Image->Params.Height, 188);
  // Width follows the picture's proportion: 108 * 4000 / 3000 = 144. Centred, that leaves (1920 -
  // 144) / 2 = 888 on the left and (1080 - 108) / 2 = 486 at the top.
  EXPECT_EQ(LayerRect(L), (TRect{888, 486, 1032, 594})) << "108 high, centred on the design";
  EXPECT_FLOAT_EQ(L.Params.Opacity, 40);
}

// A logo whose file announces a large picture is decoded only at the level it is shown at: no
// finer level of the file is made on the way (a level covering 108 pixels of 4096 is level 5).
TEST_F(OverlayTest, ALargeLogoIsDecodedOnlyAtTheLevelItIsShownAt) {
  const auto Bmp = imagefiles_test::RunLengthBmp(8192, 4096, 8);
  Source->Files[u"logo.bmp"] = std::string(Bmp.begin(), Bmp.end());
  // Held here, so that the overlay finds the same picture and its levels can be looked at.
  RefPtr<TImage> File = AccessorGetImage(Accessor.Get(), u"logo.bmp");
  ASSERT_TRUE(File && File->Store);
  TThirdSlide* O = Make("opt_logo=1\nopt_logo_fn=logo.bmp\nopt_logo_pos=4\nopt_logo_size=10\n");
  ASSERT_EQ(O->LogoLayer, 0);
  DrawFrame();
  ASSERT_TRUE(O->Layers[0].Image);
  EXPECT_EQ(O->Layers[0].Image->Params.Width, 256);
  EXPECT_EQ(O->Layers[0].Image->Params.Height, 128);
  // Level 5 of this file is 256 x 128, the last one still at least 108 high. Levels 0 to 4 are
  // finer and must have no decoded parts, which would otherwise show that the picture was halved
  // down from a larger one.
  for (size_t L = 0; L < 5 && L < File->Store->Levels.size(); ++L)
    EXPECT_EQ(File->Store->Levels[L].Count, 0) << "level " << L << " of the file was decoded";
}

// A logo costs the device pixels it takes on the screen, whatever size its file announces and
// whatever the design says: a design a million pixels high (its view 2 pixels wide in the window)
// shows a logo of 10 % of it about 108 pixels high, and a logo ten times the screen's height, or
// a thousand times its design's, is made only where it is seen.
TEST_F(OverlayTest, ALogoCostsThePixelsItTakesOnTheScreen) {
  const auto Bmp = imagefiles_test::RunLengthBmp(8192, 8192, 8);
  Source->Files[u"logo.bmp"] = std::string(Bmp.begin(), Bmp.end());
  const struct {
    const char* Lines;
    TFloatRect View;  // the show's view in the 1920 x 1080 window
    bool Covers;      // the logo covers the whole view
  } Cases[] = {
      {"opt_logo_size=10\nopt_scr_height=1000000\n", {959, 0, 961, 1080}, false},
      {"opt_logo_size=1000\n", {0, 0, 1920, 1080}, true},
      {"opt_logo_size=100000\nopt_scr_width=1\nopt_scr_height=1\n", {420, 0, 1500, 1080}, true},
  };
  for (const auto& C : Cases) {
    // Made anew for each case and before Make, so the peak includes reading the file and setting
    // up the overlay as well as the frame.
    testsupport::TAllocationProbe Probe;
    TThirdSlide* O = Make(std::string("opt_logo=1\nopt_logo_fn=logo.bmp\nopt_logo_pos=4\n") + C.Lines);
    ASSERT_EQ(O->LogoLayer, 0) << C.Lines;
    // The view decides the cost, not the design: in the first case a logo 100000 design units high
    // ends up 1080 / 10 = 108 device pixels high.
    DrawFrameIn(C.View);
    ASSERT_FALSE(Notes.Seen.empty());
    EXPECT_EQ(Notes.Seen.front(), "logo") << C.Lines;
    const TOverlayLayer& L = O->Layers[0];
    ASSERT_TRUE(L.Image) << C.Lines;
    // A logo 10800 high shows the 8192 picture enlarged about 1.32 times, so a screen of 1920 x
    // 1080 needs roughly 1456 x 819 of its pixels. That stays within 2048, while the whole picture
    // would not.
    EXPECT_LE(L.Image->Params.Width, 2048) << C.Lines;
    EXPECT_LE(L.Image->Params.Height, 2048) << C.Lines;
    if (C.Covers) {
      // The part made covers what the screen shows of the design.
      const float Right = L.Position.X + L.AxisX.X * float(L.Image->Params.Width);
      const float Bottom = L.Position.Y + L.AxisY.Y * float(L.Image->Params.Height);
      EXPECT_LE(L.Position.X, 0.0f) << C.Lines;
      EXPECT_LE(L.Position.Y, 0.0f) << C.Lines;
      EXPECT_GE(Right, float(O->DesignRect.Width())) << C.Lines;
      EXPECT_GE(Bottom, float(O->DesignRect.Height())) << C.Lines;
    }
    // The full picture at 4 bytes a pixel would be 8192 x 8192 x 4, or 256 MB, far above this
    // limit of 16 MB.
    if (Probe.Available()) EXPECT_LT(Probe.PeakBytes(), int64_t(16) << 20) << C.Lines;
  }
}

// The logo is made again only when the screen shows it at another size.
TEST_F(OverlayTest, TheLogoIsMadeAgainOnlyForAnotherSize) {
  Pictures.Files[u"logo.png"] = SolidBitmap(4000, 3000, 0xFF808080);
  TThirdSlide* O = Make(LogoLines + "opt_logo_size=10\n");
  DrawFrame();
  const TImage* First = O->Layers[0].Image.Get();
  ASSERT_NE(First, nullptr);
  DrawFrame();
  EXPECT_EQ(O->Layers[0].Image.Get(), First) << "the same screen";
  // The view is 960 x 540, half of the screen both ways, so the logo's 144 x 108 design units take
  // 72 x 54 device pixels. Level 5 is 125 x 94, while level 6 would be only 47 high, too small for
  // 54.
  DrawFrameIn({480, 270, 1440, 810});
  ASSERT_TRUE(O->Layers[0].Image);
  EXPECT_NE(O->Layers[0].Image.Get(), First) << "half the size on the screen";
  EXPECT_EQ(O->Layers[0].Image->Params.Width, 125) << "72 x 54 pixels of 4000 x 3000: level 5";
  // The new image has half the pixels, and its axes grow to match, so the layer covers the same
  // design rectangle as before.
  EXPECT_EQ(LayerRect(O->Layers[0]), (TRect{888, 486, 1032, 594})) << "the same place in the design";
}

// How a rectangle of the view shows on the screen: its device size and the part in the viewport.
TEST(OverlayGeometry, ShownOnCameraGivesTheDevicePixelsAndThePartSeen) {
  TScreenCamera C;
  C.Viewport = {0, 0, 1000, 500};
  C.View = {250, 0, 750, 500};
  C.Size = {1000, 1000};  // a scene of 1000 x 1000 at half its size in the view
  // The view is 500 wide for a scene of 1000, so the scale is 0.5 and a rectangle of 200 x 200
  // takes 100 x 100 device pixels.
  const TShownSize Whole = ShownOnCamera({400, 400, 600, 600}, C);
  EXPECT_DOUBLE_EQ(Whole.Width, 100);
  EXPECT_DOUBLE_EQ(Whole.Height, 100);
  EXPECT_LE(Whole.Visible.Left, 0);
  EXPECT_GE(Whole.Visible.Right, 100) << "all of it seen";
  // Visible is measured in the rectangle's own device pixels. Its left edge lies at 250 - 2000 / 2
  // = -750, so the first 750 pixels are outside the viewport and the seen part starts at 749 with
  // the margin. The right edge is inside, at 750, so the part ends at 1500 + 1.
  const TShownSize Part = ShownOnCamera({-2000, 0, 1000, 1000}, C);  // from 750 left of the viewport
  EXPECT_DOUBLE_EQ(Part.Width, 1500);
  EXPECT_EQ(Part.Visible.Left, 749) << "a pixel of margin";
  EXPECT_EQ(Part.Visible.Right, 1501);
  EXPECT_EQ(Part.Visible.Top, -1);
  EXPECT_EQ(Part.Visible.Bottom, 501);
  // A camera that was never set must give an empty Visible rather than divide by its size. The
  // empty result then passes through ChoosePictureLevel as an empty window, so no pixels are
  // requested.
  TScreenCamera Empty;
  const TShownSize None = ShownOnCamera({0, 0, 10, 10}, Empty);
  EXPECT_TRUE(None.Visible.Right <= None.Visible.Left) << "nothing seen without a camera";
  const TPictureLevel Level = ChoosePictureLevel({100, 100}, None);
  EXPECT_TRUE(Level.Window.Right <= Level.Window.Left) << "and nothing made";
}

TEST_F(OverlayTest, LogoPositionCodes) {
  Pictures.Files[u"logo.png"] = SolidBitmap(200, 100, 0xFF808080);
  const struct {
    int32_t Code;
    TRect Rect;
  } Cases[] = {{4, {852, 486, 1068, 594}},  {9, {852, 486, 1068, 594}}, {-1, {852, 486, 1068, 594}},
               {5, {0, 0, 216, 108}},      {7, {1704, 972, 1920, 1080}}, {3, {852, 972, 1068, 1080}}};
  for (const auto& C : Cases) {
    TThirdSlide* O = Make("opt_logo=1\nopt_logo_fn=logo.png\nopt_logo_pos=" + std::to_string(C.Code) + "\n");
    ASSERT_EQ(O->LogoLayer, 0);
    DrawFrame();
    ASSERT_TRUE(O->Layers[0].Image);
    EXPECT_EQ(LayerRect(O->Layers[0]), C.Rect) << C.Code;
  }
}

TEST_F(OverlayTest, LogoInAnotherColourSpaceIsGradedByItsTable) {
  Pictures.Files[u"logo.png"] = SolidBitmap(200, 100, 0xFF808080);
  Pictures.Profile = AdobeRGBProfile();
  // Opening a show sets the switch for the whole process; the previous value comes back.
  struct TManagement {
    bool Saved = ColorManagementOff;
    ~TManagement() { ColorManagementOff = Saved; }
  } Restore;
  ColorManagementOff = false;
  TThirdSlideSetup S;
  // Used in place of Make because Make takes the output profile from the process-wide setting,
  // while here it has to be chosen for each overlay and may be null. As with Make, the returned
  // pointer is valid until the next call.
  auto MakeWith = [&](TColorProfile* Output) {
    RefPtr<TNotingOverlay> O = New<TNotingOverlay>();
    O->Notes = &Notes;
    RefPtr<TIniFile> Project = New<TIniFile>();
    Project->ForceSection(u"Main");
    IniWriteInteger(Project.Get(), u"Main", u"opt_logo", 1);
    Project->FindSection(u"Main")->WriteString(u"opt_logo_fn", u"logo.png");
    S.FileAccessor = Accessor;
    S.Project = Project;
    S.WindowSize = {1920, 1080};
    S.OutputProfile = Output;
    S.RootBars = BindMethod<&TDrawNotes::Bars>(&Notes);
    O->Setup(S);
    Overlay = RefPtr<TThirdSlide>(O.Get());
    return O.Get();
  };
  TThirdSlide* O = MakeWith(SRGBProfile);
  ASSERT_EQ(O->LogoLayer, 0);
  // The table exists right after Setup, before any frame; the grade texture on the device has to
  // wait for the first draw. Its 32 x 1024 pixels make 32 * 32 * 32 entries.
  ASSERT_TRUE(O->LogoLut);
  EXPECT_EQ(O->LogoLut->Width, 32);
  EXPECT_EQ(O->LogoLut->Height, 1024);
  EXPECT_EQ(O->LogoLut->PixelFormat, PixelFormatR8G8B8);
  DrawFrame();
  EXPECT_TRUE(O->LogoGrade) << "the grade texture is made on the first draw";
  EXPECT_EQ(Notes.Seen, (std::vector<std::string>{"logo", "bars"}));

  EXPECT_FALSE(MakeWith(nullptr)->LogoLut) << "no destination profile: no grading";
  ColorManagementOff = true;
  EXPECT_FALSE(MakeWith(SRGBProfile)->LogoLut) << "colour management switched off";
}

TEST_F(OverlayTest, TheLogosGradeFollowsTheOutputProfile) {
  // The window goes to monitors of other profiles while the show plays.
  Pictures.Files[u"logo.png"] = SolidBitmap(200, 100, 0xFF808080);
  Pictures.Profile = AdobeRGBProfile();
  const bool SavedOff = ColorManagementOff;
  // Both settings belong to the whole process, so they are put back however the test ends,
  // including through a failed ASSERT.
  ScopeExit Restore([SavedOff] {
    ColorManagementOff = SavedOff;
    SetOutputColorProfile(nullptr, false);
  });
  ColorManagementOff = false;
  SetOutputColorProfile(SRGBProfile, false);
  TThirdSlide* O = Make("opt_logo=1\nopt_logo_fn=logo.png\n");
  ASSERT_EQ(O->LogoLayer, 0);
  DrawFrame();
  ASSERT_TRUE(O->LogoLut) << "an AdobeRGB logo on an sRGB display";
  const TColorGradeWrapper* FirstGrade = O->LogoGrade.Get();
  ASSERT_NE(FirstGrade, nullptr);

  // Only the process-wide profile changes here, with no new Setup. The overlay compares profiles
  // while drawing, so a frame has to follow before the table and grade can be checked.
  SetOutputColorProfile(AdobeRGBProfile(), false);
  DrawFrame();
  EXPECT_FALSE(O->LogoLut) << "the logo is already in the display's profile";
  EXPECT_FALSE(O->LogoGrade);

  SetOutputColorProfile(FunkyRGBProfile(), false);
  DrawFrame();
  ASSERT_TRUE(O->LogoLut);
  EXPECT_TRUE(O->LogoGrade) << "a grade for the new table";
  EXPECT_EQ(Notes.Seen, (std::vector<std::string>{"logo", "bars"}));
}

TEST_F(OverlayTest, LogoTheShowCannotGiveLeavesNoLogo) {
  for (const std::string& Lines : {LogoLines, LogoLines + "opt_logo_size=0\n", LogoLines + "opt_logo_size=-5\n"}) {
    Pictures.Files.clear();
    // For the plain lines the picture is missing; for the other two it is present, so the size of
    // 0 or -5 alone is what leaves the show without a logo.
    if (Lines != LogoLines) Pictures.Files[u"logo.png"] = SolidBitmap(200, 100, 0xFF808080);
    TThirdSlide* O = Make(Lines + PanelLines);
    EXPECT_EQ(O->LogoLayer, -1) << Lines;
    EXPECT_FALSE(O->LogoImage) << Lines;
    DrawFrame();
    EXPECT_EQ(Notes.Seen, (std::vector<std::string>{"bars", "panel bar"})) << Lines;
  }
}

TEST_F(OverlayTest, PanelAnchorNamesIgnoreCase) {
  // Copies the rectangle out of the panel, because the overlay it comes from is replaced by the
  // next Make. At 108 high the 400 x 50 bar is scaled by 108 / 50 = 2.16 to a width of 864, and
  // 1920 - 864 = 1056.
  const TRect Expected = Make(PanelLines + "opt_cp=Right-Bottom\n")->NavPanel->BarRect;
  EXPECT_EQ(Expected, (TRect{1056, 972, 1920, 1080}));
  EXPECT_EQ(Make(PanelLines + "opt_cp=right-bottom\n")->NavPanel->BarRect, Expected);
  EXPECT_EQ(Make(PanelLines + "opt_cp=RIGHT-BOTTOM\n")->NavPanel->BarRect, Expected);
  const TRect Centre{528, 486, 1392, 594};
  EXPECT_EQ(Make(PanelLines + "opt_cp=Middle\n")->NavPanel->BarRect, Centre) << "unknown names centre";
  EXPECT_EQ(Make(PanelLines)->NavPanel->BarRect, Centre);
}

TEST_F(OverlayTest, BarScaledToItsShareOfTheAreaHeight) {
  TThirdSlide* O = Make(PanelLines + "opt_cp=Bottom\nopt_nav_viewscale=10\n");
  EXPECT_EQ(BarRect(), (TRect{528, 972, 1392, 1080})) << "400 x 50 becomes 864 x 108";
  EXPECT_EQ(LayerRect(O->Layers[size_t(O->NavBarLayer)]), BarRect());
  // In a window of another shape the rectangle is unchanged, as this bar is placed in design
  // units; the video bar, by contrast, is placed in window pixels.
  O = Make(PanelLines + "opt_cp=Bottom\nopt_nav_wndbottom=0\n", {1000, 500});
  EXPECT_EQ(BarRect(), (TRect{528, 972, 1392, 1080})) << "placed in the design, not the window";
}

TEST_F(OverlayTest, VideoBarAtTheBottomCentreAndExitTopRight) {
  TThirdSlide* O = Make("opt_fcp=1\nopt_nav_inifile=skin\\video.ini\n");
  ASSERT_TRUE(O->NavPanel);
  EXPECT_TRUE(O->NavPanel->VideoStyle);
  // Unlike the grid bar this one is not scaled: 400 x 50 centred at the bottom gives (1920 - 400)
  // / 2 = 760 and 1080 - 50 = 1030. The 40 x 30 exit image sits at 1920 - 40 = 1880.
  EXPECT_EQ(BarRect(), (TRect{760, 1030, 1160, 1080})) << "the bar keeps its pixel size";
  EXPECT_EQ(O->NavPanel->ExitRect, (TRect{1880, 0, 1920, 30}));
  ASSERT_NE(O->NavExitLayer, NoNavLayer);
  DrawFrame();
  EXPECT_EQ(Notes.Seen, (std::vector<std::string>{"bars", "panel bar", "panel exit"}));

  TQorActionInfo A;
  EXPECT_TRUE(Mouse(TMouseKind::Down, 1900, 10, TMouseButton::Left, &A));
  EXPECT_TRUE(Mouse(TMouseKind::Up, 1900, 10, TMouseButton::Left, &A));
  EXPECT_EQ(BarEvents, (std::vector<std::string>{"exit 1 b1 at 20,10", "exit 2 b1 at 20,10"}))
      << "a press in the upper half goes to the exit image";
  BarEvents.clear();
  // A press in the lower half goes to the bar, with positions relative to its corner: 960 - 760 =
  // 200 and 1055 - 1030 = 25.
  Mouse(TMouseKind::Down, 960, 1055);
  EXPECT_EQ(BarEvents, (std::vector<std::string>{"bar 1 b1 at 200,25"}));
}

TEST_F(OverlayTest, ExitButtonOnlyInFullScreenOrBorderlessWindows) {
  TThirdSlide* O = Make("opt_fcp=1\nopt_nav_inifile=skin\\video.ini\nopt_nav_videoexit=0\n");
  EXPECT_EQ(O->NavExitLayer, NoNavLayer);
  O = Make("opt_fcp=1\nopt_nav_inifile=skin\\video.ini\n");
  O->SetWindowSize({1280, 720}, false, false);  // a window: no exit button
  // The exit layer keeps its index in a plain window and merely has no image, so it can be filled
  // again when the window becomes borderless.
  EXPECT_EQ(O->Layers[size_t(O->NavExitLayer)].Image, nullptr);
  EXPECT_EQ(BarRect(), (TRect{440, 670, 840, 720})) << "the bar follows the window";
  O->SetWindowSize({1920, 1080}, false, true);
  EXPECT_NE(O->Layers[size_t(O->NavExitLayer)].Image, nullptr);
  EXPECT_EQ(O->Layers.size(), 2u) << "a reload replaces the panel's layers";
}

// ---------------------------------------------------------------------------------------------
// Pointer

TEST_F(OverlayTest, WhichPointerEventsTheOverlayTakes) {
  TThirdSlide* O = Make(PanelLines + "opt_cp=Bottom\nopt_newnavbuttons_count=4\nopt_newnavbutton1=pause\n"
                        "opt_newnavbutton2=Unknown\nopt_newnavbutton3=home\nopt_newnavbutton4=Home\n");
  ASSERT_TRUE(O->NavPanel);
  // The options are matched to the skin's names with their case: "pause" is index 2 and "Home"
  // index 0, while "home" finds nothing. A skipped option leaves no gap, so button 0 on the bar is
  // pause.
  EXPECT_EQ(O->NavPanel->Bar->Buttons, (std::vector<int32_t>{2, 0})) << "unknown names, and names in another case, skipped";
  const TRect R = BarRect();
  EXPECT_FALSE(Mouse(TMouseKind::Move, 10, 10)) << "a move elsewhere is the slides'";
  EXPECT_TRUE(BarEvents.empty());
  TQorActionInfo A;
  // Window positions are turned into bar pixels by dividing by the scale of 2.16: 432 and 54
  // become 200 and 25.
  EXPECT_TRUE(Mouse(TMouseKind::Move, R.Left + 432, R.Top + 54, TMouseButton::Left, &A));
  EXPECT_EQ(A.Kind, TQorActionKind::PanelTookMouse);
  EXPECT_EQ(BarEvents, (std::vector<std::string>{"bar 0 b1 at 200,25"}));
  BarEvents.clear();

  A.Kind = static_cast<TQorActionKind>(99);
  EXPECT_TRUE(Mouse(TMouseKind::Down, R.Left + 10, R.Top + 10, TMouseButton::Right, &A));
  EXPECT_TRUE(BarEvents.empty()) << "a right press is not forwarded";
  EXPECT_EQ(O->NavPanel->Action.Kind, TQorActionKind::None);

  // A left press on the panel captures the pointer: until the release, moves are passed to the bar
  // even from outside, though the overlay does not claim those moves. The slides can thus still
  // follow the pointer during the drag.
  Mouse(TMouseKind::Down, R.Left + 10, R.Top + 10);
  EXPECT_TRUE(O->NavPanel->Pressed);
  EXPECT_FALSE(Mouse(TMouseKind::Move, 10, 10)) << "dragged off the panel";
  EXPECT_TRUE(Mouse(TMouseKind::Up, 10, 10, TMouseButton::Left, &A)) << "the release of a press on the panel is the panel's";
  EXPECT_EQ(A.Kind, TQorActionKind::Pause) << "the bar's first visible button is \"pause\"";
  // The positions off the panel are negative: (10 - 528) / 2.16 rounds to -240 and (10 - 972) /
  // 2.16 to -445. The bar needs them to notice that the pointer has left its button.
  EXPECT_EQ(BarEvents, (std::vector<std::string>{"bar 1 b1 at 5,5", "bar 0 b1 at -240,-445", "bar 2 b1 at -240,-445"}));
  EXPECT_FALSE(O->NavPanel->Pressed);
  BarEvents.clear();
  EXPECT_FALSE(Mouse(TMouseKind::Up, 10, 10)) << "a release with nothing pressed is not the panel's";
  Mouse(TMouseKind::Move, R.Left + 10, R.Top + 10);
  BarEvents.clear();
  EXPECT_TRUE(Mouse(TMouseKind::DoubleClick, R.Left + 10, R.Top + 10)) << "a double click over the panel is taken, not forwarded";
  EXPECT_TRUE(BarEvents.empty());
  EXPECT_THROW(Mouse(TMouseKind::Wheel, 10, 10), EAssertionFailed) << "the overlay hears no wheel";
}

TEST_F(OverlayTest, ButtonNamesToActions) {
  TThirdSlide* O = Make(PanelLines);
  TNavPanel* P = O->NavPanel.Get();
  P->Bar->Names->Clear();
  const std::vector<std::pair<std::u16string, TQorActionKind>> Names{
      {u"HOME", TQorActionKind::GotoSlide}, {u"Forward", TQorActionKind::NextSlide}, {u"backward", TQorActionKind::PrevSlide}, {u"print", TQorActionKind::Print},
      {u"pause", TQorActionKind::Pause},    {u"help", TQorActionKind::Help},         {u"Exit", TQorActionKind::Exit},         {u"play", TQorActionKind::None}};
  std::vector<int32_t> All;
  for (const auto& [Name, Kind] : Names) {
    All.push_back(P->Bar->Names->Count());
    P->Bar->Names->Add(Name);
  }
  // Makes every name a visible button in list order, so the button index passed to OnButton equals
  // the index in Names. OnButton goes from button to name and from name to action, here without
  // regard to case.
  P->Bar->SetButtons(All);
  for (size_t I = 0; I < Names.size(); ++I) {
    P->Action = {};
    P->OnButton(P->Bar.Get(), int32_t(I));
    EXPECT_EQ(P->Action.Kind, Names[I].second) << ExceptionTextToUtf8(Names[I].first);
  }
  // Negative indices are not in the button list but stand for the video bar's fixed buttons: -1
  // for play and pause, -2 for exit. The action is reset first so that a leftover value cannot
  // pass for a result.
  P->Action = {};
  P->OnButton(P->Bar.Get(), -1);
  EXPECT_EQ(P->Action.Kind, TQorActionKind::None) << "the play button is the video bar's";
  P->VideoStyle = true;
  P->OnButton(P->Bar.Get(), -1);
  EXPECT_EQ(P->Action.Kind, TQorActionKind::Pause);
  P->OnButton(P->Bar.Get(), -2);
  EXPECT_EQ(P->Action.Kind, TQorActionKind::Exit);
}

TEST_F(OverlayTest, DialogTakesClicksOnItsObjectsOnly) {
  TThirdSlide* O = Make("");
  O->ShowDialog(Dialog(u"a"));
  EXPECT_FALSE(Mouse(TMouseKind::Down, 960, 540)) << "an empty dialog hits nothing";
}

// ---------------------------------------------------------------------------------------------
// Skins

TEST_F(OverlayTest, SkinDirectoryOfTheDescription) {
  EXPECT_EQ(ExtractSkinDir(u"skins\\blue\\bar.ini"), u"skins\\blue\\");
  EXPECT_EQ(ExtractSkinDir(u"/skins/blue/bar.ini"), u"/skins/blue/");
  EXPECT_EQ(ExtractSkinDir(u"skins/blue/bar.ini"), u"") << "a forward slash counts only in names that start with one";
  EXPECT_EQ(ExtractSkinDir(u"bar.ini"), u"");
}

class OverlaySkinTest : public OverlayTest {
protected:
  void SetUp() override {
    OverlayTest::SetUp();
    // The base SetUp leaves the fake creator installed, so this has to come after it. From here on
    // Make builds the real skinned bar.
    CreateNavBarHook = RealBarCreator;  // put back by the fixture's scoped value
    // Used here just to produce the grid textures; its callbacks are not wired to any bar. Its
    // keys are already lower-case, as Pictures requires.
    testing::TNavHost Files;
    testing::TGridSkin::AddFiles(Files, u"grid\\");
    for (auto& [Name, Bitmap] : Files.Files) Pictures.Files[Name] = Bitmap;
  }
};

TEST_F(OverlaySkinTest, GoodSkinGivesABar) {
  Source->Files[u"grid\\bar.ini"] = testing::TGridSkin().Text();
  TThirdSlide* O = Make("opt_fcp=1\nopt_nav_inifile=grid\\bar.ini\nopt_newnavbuttons_count=1\nopt_newnavbutton1=backward\n");
  ASSERT_TRUE(O->NavPanel);
  ASSERT_TRUE(O->NavPanel->Bar);
  EXPECT_NE(O->NavBarLayer, NoNavLayer);
  EXPECT_EQ(O->NavPanel->Bar->SkinDir, u"grid\\");
}

TEST_F(OverlaySkinTest, DamagedOrMissingSkinLeavesTheShowWithoutItsBar) {
  std::string Damaged = testing::TGridSkin().Text();
  Damaged.replace(Damaged.find("Cell=2,2\n"), 9, "Cell=1\n");
  Source->Files[u"grid\\bar.ini"] = Damaged;
  for (const char* Ini : {"grid\\bar.ini", "grid\\missing.ini"}) {
    TThirdSlide* O = nullptr;
    // The bar answers this skin with an assertion, and the overlay has to absorb it: a show with a
    // broken or absent skin still opens, without a panel, and pointer events pass through to the
    // slides.
    ASSERT_NO_THROW(O = Make(std::string("opt_fcp=1\nopt_nav_inifile=") + Ini + "\n")) << Ini;
    EXPECT_FALSE(O->NavPanel) << Ini;
    EXPECT_EQ(O->GetNavState(), 0);
    EXPECT_FALSE(Mouse(TMouseKind::Down, 960, 1060)) << Ini;
    DrawFrame();
    EXPECT_EQ(Notes.Seen, (std::vector<std::string>{"bars"})) << Ini;
  }
}

// Skins whose textures are files of the show announcing 16384 x 16384 pixels (run-length BMPs of
// nothing but their end code): both kinds of bar cost what they draw of them.
TEST_F(OverlaySkinTest, SkinTexturesOfLargePicturesCostWhatTheBarDraws) {
  testing::FakeVectorizerScope Fonts;  // the video bar's read-out
  const auto Bmp = imagefiles_test::RunLengthBmp(16384, 16384);
  // The same bytes serve under every texture name, for the grid bar and the video bar alike. The
  // file is tiny, so what the probe measures comes from decoding and not from reading.
  const std::string Large(Bmp.begin(), Bmp.end());
  Source->Files[u"large\\bar.ini"] = testing::TGridSkin().Text();
  Source->Files[u"large\\video.ini"] = testing::TVideoSkin().Text();
  for (const char16_t* Name : {u"Cells.bmp", u"buttons.bmp", u"play.bmp", u"bg.bmp", u"back.bmp", u"line.bmp",
                               u"knob.bmp", u"normal.bmp", u"hover.bmp", u"click.bmp"})
    Source->Files[std::u16string(u"large\\") + Name] = Large;
  for (const char* Ini : {"large\\bar.ini", "large\\video.ini"}) {
    testsupport::TAllocationProbe Probe;
    TThirdSlide* O = Make(std::string("opt_fcp=1\nopt_nav_showbg=1\nopt_nav_inifile=") + Ini +
                          "\nopt_newnavbuttons_count=3\nopt_newnavbutton1=backward\nopt_newnavbutton2=pause\n"
                          "opt_newnavbutton3=forward\n");
    ASSERT_TRUE(O->NavPanel && O->NavPanel->Bar) << Ini;
    // The new size lays the bar out a second time, so the peak covers a reload as well as the
    // first load. A single texture decoded in full at 4 bytes a pixel would take 1 GB against the
    // limit of 32 MB.
    O->SetWindowSize({1280, 720}, false, true);
    O->Update(1000);
    DrawFrame();
    if (Probe.Available()) EXPECT_LT(Probe.PeakBytes(), int64_t(32) << 20) << Ini;
  }
}

// The viewer tells the overlay its size at every change of the view: the same size again does
// not read the skin and its textures again.
TEST_F(OverlaySkinTest, TheSameWindowSizeDoesNotLoadThePanelAgain) {
  Source->Files[u"grid\\bar.ini"] = testing::TGridSkin().Text();
  TThirdSlide* O = Make("opt_fcp=1\nopt_nav_inifile=grid\\bar.ini\nopt_newnavbuttons_count=1\nopt_newnavbutton1=backward\n");
  O->SetWindowSize({1280, 720}, false, true);
  ASSERT_TRUE(O->NavPanel && O->NavPanel->Bar);
  const TCustomNavBar* Bar = O->NavPanel->Bar.Get();
  // Counted after the first change to 1280 x 720, because that one differs from the size given to
  // Make and may read the skin again. Later calls with an equal size must leave both this count
  // and the bar object as they are.
  const size_t Opened = Source->Opened.size();
  for (int32_t I = 0; I < 3; ++I) O->SetWindowSize({1280, 720}, false, true);
  EXPECT_EQ(Source->Opened.size(), Opened) << "nothing of the skin read again";
  EXPECT_EQ(O->NavPanel->Bar.Get(), Bar);
  EXPECT_NE(O->Layers[size_t(O->NavBarLayer)].Image, nullptr) << "the bar stays on the screen";
  O->SetWindowSize({1024, 600}, false, true);
  EXPECT_GT(Source->Opened.size(), Opened) << "another size lays the bar out again";
}

TEST_F(OverlaySkinTest, SkinDamagedOnReloadClearsWhatTheBarPublished) {
  Source->Files[u"grid\\bar.ini"] = testing::TGridSkin().Text();
  TThirdSlide* O = Make("opt_fcp=1\nopt_nav_inifile=grid\\bar.ini\nopt_newnavbuttons_count=1\nopt_newnavbutton1=backward\n");
  ASSERT_TRUE(O->NavPanel && O->NavPanel->Bar);
  std::string Damaged = testing::TGridSkin().Text();
  // Damages the bounds of "backward", the first action section and the one button this bar shows.
  // The description is changed in the source, so it takes effect when the next window size makes
  // the panel read it again.
  Damaged.replace(Damaged.find("BgTextureNormalBounds=0,0,40,24\n"), 32, "BgTextureNormalBounds=1,2\n");
  Source->Files[u"grid\\bar.ini"] = Damaged;
  ASSERT_NO_THROW(O->SetWindowSize({1280, 720}, false, true));
  // After a failed reload the panel object remains and only its bar is gone, whereas a skin that
  // fails at the start leaves no panel at all. Code that uses NavPanel therefore has to check Bar
  // separately.
  EXPECT_FALSE(O->NavPanel->Bar);
  EXPECT_EQ(O->GetNavState(), 0);
  EXPECT_TRUE(O->NavPanel->BarRect.Width() == 0);
  DrawFrame();
  EXPECT_EQ(Notes.Seen, (std::vector<std::string>{"bars"})) << "no bar image left on the screen";
}

}  // namespace
}  // namespace app::player_test
