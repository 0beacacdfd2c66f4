// The show objects' base over a property tree, with a test slide as the root: keys read with
// their defaults (damaged values give the defaults), children in description order that survive
// a reload, life spans and the change flags they raise, the drawer's answers, a nested-opacity
// group drawn by the scene drawer on the recording back end, and hit tests topmost first.
#include "show/objects/kvQorObjects4.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render3d/tests/SceneTestSupport.h"
#include "show/tests/ObjectModelTestSupport.h"

namespace app::object_model_test {
namespace {

// The name doubles as the GUID, so a test can find an object again by its short name. Block("a",
// "Image") gives "object a:Image", "GUID=a" and "end" on three lines. Body goes in before the end
// line, so it can hold keys, key frames or further blocks, and each of its lines must bring its
// own line break.
std::string Block(std::string_view Guid, std::string_view Type, std::string_view Body = "") {
  return "object " + std::string(Guid) + ":" + std::string(Type) + "\nGUID=" + std::string(Guid) + "\n" +
         std::string(Body) + "end\n";
}
std::string Kp(std::string_view Body) { return "object K:KeyPoint\n" + std::string(Body) + "end\n"; }

// The root of a test tree: answers for the slide's time line and size.
class TTestSlide : public TQorObject {
  using inherited = TQorObject;

public:
  double Begin = 1000, End = 3000;
  float SlideOpacity = 100;
  using TQorObject::TQorObject;
  // Every value but 0 asks for the end, so with the defaults the slide lives from 1000 to 3000.
  double GetTimePoint(int32_t Which) override { return Which == 0 ? Begin : End; }
  float GetSlideOpacity() override { return SlideOpacity; }
};

// A leaf that counts its content draws.
class TCountingObject : public TQorObject {
public:
  int32_t ContentDraws = 0;
  using TQorObject::TQorObject;
  // Draws nothing itself; a test reads the count to learn whether the drawer reached this object
  // and how often.
  void DrawContent(T3DDrawer*) override { ++ContentDraws; }
};

// A null result leaves the block without an object, so unknown and audio types never become
// children. All other types, groups included, come out as counting objects, which the cast in
// Child relies on.
TQorObject* TestFactory(TQorObjectType Type, TQorObject* Parent, TQorObjectProps* Props) {
  if (Type == pot_Unknown || Type == pot_Audio) return nullptr;
  return MakeShowObject<TCountingObject>(Parent, Props);
}

// A tree and its objects; the factory is restored however the test ends.
struct TObjectTree {
  // Member initialisers run before the constructor's body, so this holds the factory that was set
  // before the test one replaces it.
  TCreateShowObject Saved = CreateShowObject;
  TTree Tree;
  TTestSlide* Slide = nullptr;
  TObjectTree(std::string_view Text, const TObjectTimes& Times = Slide2s) : Tree(Text, Times) {
    // Must come before the root is made and loaded, or the children would be built by the previous
    // factory.
    CreateShowObject = TestFactory;
    Slide = MakeShowObject<TTestSlide>(nullptr, Tree.Root.Get());
    Slide->Load(Tree.Root.Get(), false);
    Slide->SetSize({1000, 500});
  }
  ~TObjectTree() { CreateShowObject = Saved; }
  // Gives null both for an index past the last child and for an object of another class, so tests
  // assert on it before use.
  TCountingObject* Child(int32_t I) const { return dynamic_cast<TCountingObject*>(Slide->GetChild(I)); }
};

class ShowObjectTest : public ObjectModelTest {};

TEST_F(ShowObjectTest, DefaultsWithoutKeyFrames) {
  TObjectTree T(Block("root", "Frame", Block("a", "Image")));
  TQorObject* A = T.Child(0);
  ASSERT_NE(A, nullptr);
  A->SetTime(1500, false, false);
  EXPECT_FLOAT_EQ(A->GetOpacity(), 100);
  EXPECT_FLOAT_EQ(A->GetScaleX(), 100);
  EXPECT_FLOAT_EQ(A->GetScaleY(), 100);
  EXPECT_FLOAT_EQ(A->GetAngle(), 0);
  EXPECT_FLOAT_EQ(A->GetPosition().X, 0);
  EXPECT_FLOAT_EQ(A->GetFrameScale(), 100);
  EXPECT_EQ(A->FitMode, 1);
  EXPECT_EQ(A->PosMode, 1);
  EXPECT_EQ(A->CenterMode, 1);
  EXPECT_TRUE(A->TreeNode);
  EXPECT_FALSE(A->ShadowEnable);
  EXPECT_FLOAT_EQ(A->ShadowParams.Size, 16);
  EXPECT_FLOAT_EQ(A->ShadowOpacity, 59);
  EXPECT_EQ(A->Parent, T.Slide);
  EXPECT_EQ(A->IndexInParent(), 0);
  EXPECT_EQ(T.Slide->IndexInParent(), -1);
  // The opacities are percentages that multiply: 100 of the object times 50 of the slide gives 50.
  // No SetTime call comes between, so the slide is asked at the moment of reading.
  T.Slide->SlideOpacity = 50;
  EXPECT_FLOAT_EQ(A->GetOpacity(), 50);
}

TEST_F(ShowObjectTest, KeysTable) {
  struct TCase {
    const char* Keys;
    const char* Type;
    uint8_t Fit, Pos, Center;
    bool HideBack, HideFront, Shadow;
    int32_t BlurMode;
  };
  // Mode names are read without regard to case, and an unknown name gives mode 1. HideMode works
  // as two bits: 2 hides the back, 1 the front and 3 both. Text has its shadow on unless the key
  // says 0, while the word "true" does not switch on the shadow of a Box.
  const TCase Cases[] = {
      {"FitMode=cover\n", "Image", 2, 1, 1, false, false, false, 0},
      {"FitMode=NONE\nPosMode=absolute\nCenterMode=ABSOLUTE\n", "Image", 0, 0, 0, false, false, false, 0},
      {"FitMode=Stretch\nPosMode=x\n", "Image", 1, 1, 1, false, false, false, 0},
      {"HideMode=3\n", "Image", 1, 1, 1, true, true, false, 0},
      {"HideMode=2\n", "Image", 1, 1, 1, true, false, false, 0},
      {"HideMode=1\n", "Image", 1, 1, 1, false, true, false, 0},
      {"HideMode=abc\nBlurMode=1e99\n", "Image", 1, 1, 1, false, false, false, 0},
      {"", "Text", 1, 1, 1, false, false, true, 0},
      {"ShadowEnable=0\n", "Text", 1, 1, 1, false, false, false, 0},
      {"ShadowEnable=true\nBlurMode=2\n", "Box", 1, 1, 1, false, false, false, 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Type) + " " + C.Keys);
    TObjectTree T(Block("root", "Frame", Block("a", C.Type, C.Keys)));
    TQorObject* A = T.Child(0);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->FitMode, C.Fit);
    EXPECT_EQ(A->PosMode, C.Pos);
    EXPECT_EQ(A->CenterMode, C.Center);
    EXPECT_EQ(A->HideBack, C.HideBack);
    EXPECT_EQ(A->HideFront, C.HideFront);
    EXPECT_EQ(A->ShadowEnable, C.Shadow);
    EXPECT_EQ(A->BlurMode, C.BlurMode);
  }
}

TEST_F(ShowObjectTest, DamagedShadowValuesGiveDefaults) {
  // Each value fails in its own way: not a number, beyond the range of a double, not numeric,
  // empty, beyond 32 bits, no colour. Action comes last to show that the damaged keys before it do
  // not stop the reading.
  TObjectTree T(Block("root", "Frame",
                      Block("a", "Image",
                            "ShadowSize=nan\nShadowOpacity=1e400\nShadowDistance=x\nShadowAngle=\n"
                            "ShadowSpreadIndex=99999999999\nShadowColor=zz\nAction=NextSlide\n")));
  TQorObject* A = T.Child(0);
  EXPECT_FLOAT_EQ(A->ShadowParams.Size, 16);
  EXPECT_FLOAT_EQ(A->ShadowOpacity, 59);
  EXPECT_FLOAT_EQ(A->ShadowDistance, 1.5f);
  EXPECT_DOUBLE_EQ(A->ShadowAngle, 45);
  EXPECT_EQ(A->ShadowParams.SpreadIndex, 0);
  EXPECT_EQ(A->ShadowColor, TFColor{});
  EXPECT_EQ(A->Action, u"NextSlide");
}

TEST_F(ShowObjectTest, ChildrenFollowTheDescriptionAndSurviveAReload) {
  const std::string First = Block("root", "Frame", Block("a", "Image") + Block("u", "Whatever") + Block("b", "Box"));
  TObjectTree T(First);
  ASSERT_EQ(T.Slide->ChildCount(), 2);  // no factory makes the unknown type
  TQorObject* A = T.Child(0);
  TQorObject* B = T.Child(1);
  EXPECT_EQ(A->GetGUID().ToString(), "a");
  EXPECT_EQ(B->GetGUID().ToString(), "b");
  // The new text swaps a and b, puts c between them and drops u. The checks below compare
  // pointers, so the reload has to match objects by identity and move them, not build them anew.
  T.Tree.Reread(Block("root", "Frame", Block("b", "Box") + Block("c", "Image") + Block("a", "Image")), Slide2s);
  T.Slide->Load(T.Tree.Root.Get(), true);
  ASSERT_EQ(T.Slide->ChildCount(), 3);
  EXPECT_EQ(T.Slide->GetChild(0), B);
  EXPECT_EQ(T.Slide->GetChild(2), A);
  EXPECT_EQ(T.Slide->GetChild(1)->GetGUID().ToString(), "c");
  EXPECT_EQ(T.Slide->GetChild(3), nullptr);
}

TEST_F(ShowObjectTest, LifeSpanRaisesContentChangedOnce) {
  // The object starts 500 after the slide does, at 1000 + 500 = 1500, and still ends with the
  // slide at 3000.
  TObjectTree T(Block("root", "Frame", Block("a", "Image", "DeltaTime1=500\n")));
  TQorObject* A = T.Child(0);
  // The times near the borders test a small tolerance: 1499.999995 already counts as alive and
  // 3000.000005 still does, while 3000.1 is over.
  const struct {
    double Time;
    bool Alive;
  } Steps[] = {{500, false}, {999.99, false}, {1499.999995, true}, {2000, true}, {3000.000005, true}, {3000.1, false}};
  for (const auto& S : Steps) {
    SCOPED_TRACE(S.Time);
    // Has to be read before the update, which may change it.
    const bool WasAlive = A->Alive;
    T.Slide->SetTimeAndUpdate(S.Time, false, true);
    EXPECT_EQ(A->Alive, S.Alive);
    if (S.Time == 500) {  // the first layout places every object
      T.Slide->CommitDrawnState(true);
      continue;
    }
    // The flag follows a change of state, not the state itself: of the steps after the first, only
    // 1499.999995 and 3000.1 raise it.
    EXPECT_EQ(A->ContentChanged, WasAlive != S.Alive);
    EXPECT_EQ(T.Slide->NeedsRedraw(), WasAlive != S.Alive);
    // Clears the flags, so that the next step sees only what it raised itself.
    T.Slide->CommitDrawnState(true);
    EXPECT_FALSE(A->ContentChanged);
  }
}

TEST_F(ShowObjectTest, NestedOpacityNeedsChildrenOrAShadow) {
  TObjectTree T(Block("root", "Frame",
                      Block("leaf", "Image", "NestedOpacity=1\n") +
                          Block("shadowed", "Image", "NestedOpacity=1\nShadowEnable=1\n") +
                          Block("group", "Frame", "NestedOpacity=1\n" + Block("inner", "Image"))));
  // A lone leaf has nothing to blend as a group, so the key alone has no effect on it. A shadow is
  // a second layer, and so is a child, as the next two objects show.
  EXPECT_FALSE(T.Child(0)->IsNestedOpacity());
  EXPECT_TRUE(T.Child(1)->IsNestedOpacity());
  EXPECT_TRUE(T.Child(2)->IsNestedOpacity());
  EXPECT_FALSE(T.Child(2)->IsNestedColorisation());
}

TEST_F(ShowObjectTest, SettersRaiseChangedOnlyOnAChange) {
  TObjectTree T(Block("root", "Frame", Block("a", "Image")));
  TQorObject* A = T.Child(0);
  // Starts from a clean state; 45 and 1.5 are the values the object already has, so setting them
  // again must not count as a change.
  A->CommitDrawnState(false);
  A->SetShadowAngle(45);
  A->SetShadowDistance(1.5f);
  EXPECT_FALSE(A->Changed);
  A->SetShadowDistance(3);
  EXPECT_TRUE(A->Changed);
}

// Each object a flat rectangle on the slide's plane at its own place.
void PlaceFlat(TQorObject* O, float X, float Y, float W, float H) {
  // With the origin at zero and unit axes, points on the object's plane have the same numbers as
  // points on the slide, so the tests can state their coordinates directly.
  O->Basis.Init({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  O->BasisValid = true;
  O->Position = {X, Y};
  O->SetSize({W, H});
}

TEST_F(ShowObjectTest, HitTestFindsTheTopmostChildFirst) {
  TObjectTree T(Block("root", "Frame", Block("under", "Image") + Block("over", "Image")));
  PlaceFlat(T.Slide, 0, 0, 1000, 500);
  PlaceFlat(T.Child(0), 100, 100, 300, 200);
  PlaceFlat(T.Child(1), 200, 150, 300, 200);
  // The lower image covers 100 to 400 by 100 to 300, the upper one 200 to 500 by 150 to 350. The
  // first point lies in both, the next two in one each, the fourth on the slide alone and the last
  // outside everything.
  const struct {
    float X, Y;
    TQorObject* Hit;
  } Cases[] = {{250, 200, T.Child(1)}, {150, 120, T.Child(0)}, {450, 320, T.Child(1)}, {900, 450, T.Slide},
               {1200, 450, nullptr}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.X) + "," + std::to_string(C.Y));
    TFloatPoint Local;
    EXPECT_EQ(T.Slide->HitTest(C.X, C.Y, Local), C.Hit);
    if (C.Hit) {
      // The local point is given on the object's plane and not from its corner: a hit at 250, 200
      // on the upper image stays 250, 200 and does not become 50, 50.
      EXPECT_NEAR(Local.X, C.X, 0.01);
      EXPECT_NEAR(Local.Y, C.Y, 0.01);
    }
  }
  TFloatPoint Local;
  // The last argument decides whether children are searched; without them the slide itself
  // answers, although an image lies above it.
  EXPECT_EQ(T.Slide->HitTestAt(250, 200, Local, false), T.Slide);
  EXPECT_EQ(T.Slide->HitTestAt(250, 200, Local, true), T.Child(1));
  T.Child(1)->BasisValid = false;  // without a plane and without flat hit tests nothing is found
  EXPECT_EQ(T.Slide->HitTest(250, 200, Local), T.Child(0));
}

TEST_F(ShowObjectTest, CornersWithOutset) {
  TObjectTree T(Block("root", "Frame", Block("a", "Image")));
  TQorObject* A = T.Child(0);
  PlaceFlat(A, 10, 20, 100, 50);
  T3DPoint C[4];
  // The outset of 2 moves each edge outwards: left 10 - 2 = 8, top 20 - 2 = 18, right 10 + 100 + 2
  // = 112, bottom 20 + 50 + 2 = 72. Corner 0 is top left, 2 bottom right and 3 bottom left.
  A->GetCorners(C, 3, 2);
  EXPECT_FLOAT_EQ(C[0].X, 8);
  EXPECT_FLOAT_EQ(C[0].Y, 18);
  EXPECT_FLOAT_EQ(C[2].X, 112);
  EXPECT_FLOAT_EQ(C[2].Y, 72);
  EXPECT_FLOAT_EQ(C[3].X, 8);
  EXPECT_FLOAT_EQ(C[3].Y, 72);
  EXPECT_THROW(A->GetCorners(C, 2, 0), EAssertionFailed);
}

class ShowObjectDrawTest : public scene_test::SceneTest {
protected:
  // Hides the static method of the base fixture, so that one must be called here by name.
  static void SetUpTestSuite() {
    SceneTest::SetUpTestSuite();
    StartObjectModel();
  }
  void SetUp() override {
    SceneTest::SetUp();
    Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
  }
  void TearDown() override {
    // The drawer was made on the screen, so it is let go before the base fixture takes its own
    // things down.
    Drawer.Reset();
    SceneTest::TearDown();
  }
  RefPtr<T3DDrawer> Drawer;
};

TEST_F(ShowObjectDrawTest, ANestedOpacityGroupAtZeroDrawsNothingAndClearsItsFlags) {
  TObjectTree T(Block("root", "Frame",
                      Block("group", "Frame", "NestedOpacity=1\n" + Kp("Opacity=0\n") + Block("inner", "Image")) +
                          Block("plain", "Image")));
  T.Slide->SetTimeAndUpdate(1500, false, true);
  TCountingObject* Group = T.Child(0);
  TCountingObject* Inner = dynamic_cast<TCountingObject*>(Group->GetChild(0));
  TCountingObject* Plain = T.Child(1);
  for (TQorObject* O : {static_cast<TQorObject*>(Group), static_cast<TQorObject*>(Inner),
                        static_cast<TQorObject*>(Plain)})
    PlaceFlat(O, 0, 0, 10, 10);
  // Makes sure the flag is up before drawing; otherwise finding it down afterwards would prove
  // nothing.
  ASSERT_TRUE(Inner->ContentChanged);
  EXPECT_TRUE(Drawer->DrawItemDirect(T.Slide));
  EXPECT_EQ(Group->ContentDraws, 0);
  EXPECT_EQ(Inner->ContentDraws, 0);
  // The inner object was skipped along with its group, yet its flag must go down as if it had been
  // drawn. Left up, it would keep the slide asking for a redraw that changes nothing.
  EXPECT_FALSE(Inner->ContentChanged);
  EXPECT_EQ(Plain->ContentDraws, 1);
  EXPECT_FALSE(T.Slide->NeedsRedraw());
}

}  // namespace
}  // namespace app::object_model_test
