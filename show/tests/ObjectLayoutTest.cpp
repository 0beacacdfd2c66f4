// Placement of show objects as tables: fit modes (PlaceInto, Cover, None read as the content's
// own units), centre modes (Percent, Absolute read in the object's own units), positions in
// percent of the parent, rotation of the axes, frame zoom and pan of pictures, hiding by side
// with the subtree, change detection, mip levels that never get finer once prepared, and the
// perspective gain of the screen-size estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "show/objects/kvQorObjects4.h"
#include "show/tests/ObjectModelTestSupport.h"

namespace app::object_model_test {
namespace {

std::string Block(std::string_view Guid, std::string_view Type, std::string_view Body = "") {
  return "object " + std::string(Guid) + ":" + std::string(Type) + "\nGUID=" + std::string(Guid) + "\n" +
         std::string(Body) + "end\n";
}
std::string Kp(std::string_view Body) { return "object K:KeyPoint\n" + std::string(Body) + "end\n"; }

// A slide of 1000 x 800 whose plane has its origin in its centre, as its children see it.
class TLayoutSlide : public TQorObject {
  using inherited = TQorObject;

public:
  using TQorObject::TQorObject;
  double GetTimePoint(int32_t Which) override { return Which == 0 ? 0 : 2000; }
  void UpdateLayout(bool Recursive) override {
    Basis.Init({Size.X / 2, Size.Y / 2, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    BasisValid = true;
    if (Recursive)
      for (TQorObject* C : Children) C->UpdateLayout(true);
  }
  bool LocatePoint(const TFloatPoint&, float& X, float& Y) override {  // a slide is never hit
    X = Y = 0;
    return false;
  }
};

// A picture of a given pixel size.
class TPictureObject : public TQorObject {
public:
  TPoint Pixels{400, 300};
  using TQorObject::TQorObject;
  TPoint GetContentPixelSize() override { return Pixels; }
};

TQorObject* PictureFactory(TQorObjectType Type, TQorObject* Parent, TQorObjectProps* Props) {
  return Type == pot_Unknown ? nullptr : MakeShowObject<TPictureObject>(Parent, Props);
}

struct TLayoutTree {
  TCreateShowObject Saved = CreateShowObject;
  TTree Tree;
  TLayoutSlide* Slide = nullptr;
  explicit TLayoutTree(std::string_view Children, TFloatPoint SlideSize = {1000, 800})
      : Tree(Block("root", "Frame", Children), Slide2s) {
    CreateShowObject = PictureFactory;
    Slide = MakeShowObject<TLayoutSlide>(nullptr, Tree.Root.Get());
    Slide->SetSize(SlideSize);
    Slide->Load(Tree.Root.Get(), false);
  }
  ~TLayoutTree() { CreateShowObject = Saved; }
  TQorObject* Child(int32_t I) const { return Slide->GetChild(I); }
  // Places the tree at Time with every child of the given content size.
  void Layout(double Time, TFloatPoint ChildSize = {400, 300}) {
    for (TQorObject* C : Slide->Children) C->SetSize(ChildSize);
    Slide->SetTimeAndUpdate(Time, false, true);
  }
};

// The world extent of an object's local rectangle along its axes.
TFloatPoint WorldSpan(TQorObject* O) {
  auto Len = [](const T3DPoint& P) { return std::sqrt(P.X * P.X + P.Y * P.Y + P.Z * P.Z); };
  return {Len(O->Basis.A) * O->Size.X, Len(O->Basis.B) * O->Size.Y};
}

class ObjectLayoutTest : public ObjectModelTest {};

TEST_F(ObjectLayoutTest, FitModesTable) {
  const struct {
    const char* Keys;
    float W, H;
  } Cases[] = {
      {"FitMode=PlaceInto\n", 800, 600},
      {"FitMode=Cover\n", 1066.67f, 800},
      {"FitMode=None\n", 400, 300},  // the content's own units
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Keys);
    TLayoutTree T(Block("a", "Image", C.Keys), {800, 800});
    T.Layout(500);
    const TFloatPoint S = WorldSpan(T.Child(0));
    EXPECT_NEAR(S.X, C.W, 0.05);
    EXPECT_NEAR(S.Y, C.H, 0.05);
    EXPECT_TRUE(T.Child(0)->BasisValid);
  }
}

TEST_F(ObjectLayoutTest, ZeroSizeGivesAnInvalidPlane) {
  TLayoutTree T(Block("a", "Image"));
  T.Layout(500, {0, 300});
  EXPECT_FALSE(T.Child(0)->BasisValid);
  TFloatPoint Local;
  EXPECT_EQ(T.Slide->HitTest(500, 400, Local), nullptr);
}

TEST_F(ObjectLayoutTest, CentreAndPositionTable) {
  const struct {
    std::string Keys;
    TFloatPoint Position;  // the local rectangle's corner
    T3DPoint Origin;       // the plane's origin in the world
  } Cases[] = {
      {"", {-200, -150}, {500, 400, 0}},
      {Kp("CenterPos=100,100\n"), {-400, -300}, {500, 400, 0}},
      {Kp("CenterPos=-100,-100\n"), {0, 0}, {500, 400, 0}},
      {"CenterMode=Absolute\n" + Kp("CenterPos=10,20\n"), {-10, -20}, {500, 400, 0}},
      {Kp("Position=100,0\n"), {-200, -150}, {1000, 400, 0}},
      {Kp("Position=-100,100\n"), {-200, -150}, {0, 800, 0}},
      {"PosMode=Absolute\n" + Kp("Position=30,40\n"), {-200, -150}, {530, 440, 0}},
      {Kp("ZPos=50\n"), {-200, -150}, {500, 400, 200}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Keys);
    TLayoutTree T(Block("a", "Image", "FitMode=None\n" + C.Keys));
    T.Layout(500);
    TQorObject* A = T.Child(0);
    EXPECT_NEAR(A->Position.X, C.Position.X, 0.01);
    EXPECT_NEAR(A->Position.Y, C.Position.Y, 0.01);
    EXPECT_NEAR(A->Basis.Origin.X, C.Origin.X, 0.01);
    EXPECT_NEAR(A->Basis.Origin.Y, C.Origin.Y, 0.01);
    EXPECT_NEAR(A->Basis.Origin.Z, C.Origin.Z, 0.01);
  }
}

TEST_F(ObjectLayoutTest, RotationTable) {
  const struct {
    std::string Keys;
    T3DPoint A, B;
  } Cases[] = {
      {"", {1, 0, 0}, {0, 1, 0}},
      {Kp("Angle=90\n"), {0, 1, 0}, {-1, 0, 0}},
      {Kp("Angle=180\nScaleX=50\nScaleY=200\n"), {-0.5f, 0, 0}, {0, -2, 0}},
      {Kp("AngleY=90\n"), {0, 0, 1}, {0, 1, 0}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Keys);
    TLayoutTree T(Block("a", "Image", "FitMode=None\n" + C.Keys));
    T.Layout(500);
    const T3DBasis& B = T.Child(0)->Basis;
    EXPECT_NEAR(B.A.X, C.A.X, 1e-5);
    EXPECT_NEAR(B.A.Y, C.A.Y, 1e-5);
    EXPECT_NEAR(B.A.Z, C.A.Z, 1e-5);
    EXPECT_NEAR(B.B.X, C.B.X, 1e-5);
    EXPECT_NEAR(B.B.Y, C.B.Y, 1e-5);
    EXPECT_NEAR(B.B.Z, C.B.Z, 1e-5);
  }
}

TEST_F(ObjectLayoutTest, FrameZoomAndPanOfPictures) {
  const struct {
    std::string Keys;
    bool Aspect;
    TFloatRect Content;
  } Cases[] = {
      {"", false, {0, 0, 400, 300}},
      {Kp("Zoom=200\n"), true, {100, 75, 300, 225}},
      {Kp("Zoom=200\nOffsX=100\n"), true, {200, 75, 400, 225}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Keys);
    TLayoutTree T(Block("a", "Image", C.Keys));
    T.Layout(500);
    TQorObject* A = T.Child(0);
    EXPECT_EQ(A->AppliedBorder.EnableAspect, C.Aspect);
    EXPECT_NEAR(A->ContentRect.Left, C.Content.Left, 0.01);
    EXPECT_NEAR(A->ContentRect.Top, C.Content.Top, 0.01);
    EXPECT_NEAR(A->ContentRect.Right, C.Content.Right, 0.01);
    EXPECT_NEAR(A->ContentRect.Bottom, C.Content.Bottom, 0.01);
    EXPECT_NEAR(A->OuterSize.X, C.Content.Right - C.Content.Left, 0.01);
  }
}

TEST_F(ObjectLayoutTest, BackFacingHideModeHidesTheSubtreeOnlyWithChildInvis) {
  const struct {
    const char* Keys;
    bool Hidden;
  } Cases[] = {{"HideMode=2\nChildInvis=1\n", true}, {"HideMode=2\n", false}, {"ChildInvis=1\n", false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Keys);
    TLayoutTree T(Block("g", "Frame", std::string(C.Keys) + Kp("AngleY=180\n") + Block("in", "Image")));
    T.Layout(500);
    TQorObject* G = T.Child(0);
    EXPECT_EQ(G->IsSideVisible(), std::string(C.Keys).find("HideMode=2") == std::string::npos);
    EXPECT_EQ(G->Hidden, C.Hidden);
    EXPECT_EQ(G->GetChild(0)->Hidden, C.Hidden);
  }
  TLayoutTree Front(Block("g", "Frame", "HideMode=2\nChildInvis=1\n"));
  Front.Layout(500);
  EXPECT_TRUE(Front.Child(0)->IsSideVisible());
  EXPECT_FALSE(Front.Child(0)->Hidden);
}

TEST_F(ObjectLayoutTest, AMoveRaisesContentChangedUntilDrawn) {
  TLayoutTree T(Block("a", "Image", Kp("Time=0\nPosition=0,0\n") + Kp("Time=1000\nPosition=100,0\n")));
  T.Layout(500);
  T.Slide->CommitDrawnState(true);
  T.Slide->SetTimeAndUpdate(500, false, true);
  EXPECT_FALSE(T.Child(0)->ContentChanged);
  T.Slide->SetTimeAndUpdate(600, false, true);
  EXPECT_TRUE(T.Child(0)->ContentChanged);
  T.Slide->CommitDrawnState(true);
  T.Slide->SetTimeAndUpdate(1500, false, true);
  T.Slide->CommitDrawnState(true);
  T.Slide->SetTimeAndUpdate(1600, false, true);  // past the last key frame nothing moves
  EXPECT_FALSE(T.Child(0)->ContentChanged);
}

TEST_F(ObjectLayoutTest, MipLevelTable) {
  const TFloatRect Content{0, 0, 4000, 3000};
  const struct {
    TFloatPoint Screen;
    int32_t Prepared;
    int32_t Level;
  } Cases[] = {
      {{0, 0}, 0, 0},          {{3900, 2900}, 0, 0}, {{700, 500}, 0, 2}, {{1400, 1000}, 0, 1},
      {{1400, 1000}, 2, 2},    {{700, 500}, 1, 2},   {{3e9f, 3e9f}, 0, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Screen.X) + " prepared " + std::to_string(C.Prepared));
    EXPECT_EQ(LayoutMipLevel(C.Screen, Content, {4000, 3000}, C.Prepared), C.Level);
  }
  EXPECT_GT(LayoutMipLevel({0.1f, 0.1f}, Content, {4000, 3000}, 0), 2);
}

TEST_F(ObjectLayoutTest, NoLevelWiderThanADeviceTextureHowerverLargeItIsShown) {
  const struct {
    TFloatRect Content;
    TFloatPoint Screen;
    int32_t Level;
  } Cases[] = {
      {{0, 0, 16384, 2048}, {1e6f, 1e6f}, 1},  {{0, 0, 2048, 16385}, {1e6f, 1e6f}, 2},
      {{0, 0, 16384, 16384}, {0, 0}, 1},       {{0, 0, 8192, 8192}, {1e6f, 1e6f}, 0},
      {{0, 0, 70000, 100}, {3e9f, 3e9f}, 4},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Content.Right) + " x " + std::to_string(C.Content.Bottom));
    const TBitmapSize Picture{Round32(C.Content.Right), Round32(C.Content.Bottom)};
    EXPECT_EQ(LayoutMipLevel(C.Screen, C.Content, Picture, 0), C.Level);
  }
}

// The level is of the whole picture, sized by what its content takes on screen: a part cut from
// a picture beyond the texture limit, shown at the part's size, is drawn from the first level
// within the limit (sized by the part alone it was level 0, which the store raised to level 1
// while the drawer scaled by level 0), and the same part shown at 400 pixels from level 2. An
// atlas's cell shown at 180 pixels shows its whole grid that many times larger, and keeps a pixel
// a cell.
TEST_F(ObjectLayoutTest, TheLevelIsChosenForTheWholePictureAsItsContentIsShown) {
  const struct {
    const char* What;
    TFloatRect Content;
    TBitmapSize Picture;
    TFloatPoint Screen;
    TBitmapSize AtLeast;
    int32_t Level;
  } Cases[] = {
      {"a part of 3000 shown whole", {1000, 1000, 4000, 4000}, {16384, 16384}, {3000, 3000}, {}, 1},
      {"a part of 3000 shown at 400", {1000, 1000, 4000, 4000}, {16384, 16384}, {400, 400}, {}, 2},
      {"two by two cells of 3620 shown at 180", {0, 0, 3620, 3620}, {7240, 7240}, {180, 180}, {2, 2}, 3},
      {"4096 by 4096 cells of two pixels", {0, 0, 2, 2}, {8190, 8190}, {0.5f, 0.5f}, {4096, 4096}, 0},
      {"256 by 256 cells shown tiny", {0, 0, 32, 32}, {8192, 8192}, {0.1f, 0.1f}, {256, 256}, 5},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(LayoutMipLevel(C.Screen, C.Content, C.Picture, 0, C.AtLeast), C.Level);
  }
}

TEST_F(ObjectLayoutTest, ScreenSizeGainTowardsTheEye) {
  const struct {
    const char* Keys;
    float Gain;
  } Cases[] = {{"", 1}, {"ZPos=-100\n", 1.4058f}, {"ZPos=-400\n", 10}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Keys);
    TLayoutTree T(Block("a", "Image", "FitMode=None\n" + Kp(C.Keys)));
    T.Layout(500);
    std::vector<double> Times;
    T.Slide->CollectKeyTimes(Times);
    EXPECT_EQ(Times.size(), 1u);
    T.Slide->ResetExtents();
    T.Slide->AccumulateExtents();
    bool Moved = false;
    T.Slide->UpdateScreenSize(true, Moved);
    EXPECT_TRUE(Moved);
    EXPECT_NEAR(T.Child(0)->ScreenSize.X, 400 * C.Gain, 0.5);
    EXPECT_NEAR(T.Child(0)->ScreenSize.Y, 300 * C.Gain, 0.5);
    Moved = false;
    T.Slide->ResetExtents();
    T.Slide->AccumulateExtents();
    T.Slide->UpdateScreenSize(true, Moved);
    EXPECT_FALSE(Moved);
  }
}

}  // namespace
}  // namespace app::object_model_test
