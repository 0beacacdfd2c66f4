// The property tree: object types, key-point times, the evaluation of the 17 parameters
// (linear, smoothed, anchored frame offsets, segments that skip key frames of other groups),
// modifiers on values and on group times, re-reading over an existing tree by GUID and
// position, rescaling of times, and a child without GUID.
#include "show/objects/kvQorObjectProps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kvIni.h"
#include "foundation/kxExceptions.h"
#include "show/tests/ObjectModelTestSupport.h"

namespace app::object_model_test {
namespace {

// The fixture adds no state of its own. Each test assembles project text with the helpers below,
// reads it into its own TTree and then looks at the nodes, or evaluates them at chosen times.
class ObjectPropsTest : public ObjectModelTest {};

// Project text of a block, its keys and nested blocks.
std::string Block(std::string_view Name, std::string_view Type, std::string_view Body) {
  // Body is pasted in unchanged, so a body that isn't empty must end with its own line break.
  // Without it the closing "end" would join the last key, as in "Time=0end".
  return "object " + std::string(Name) + ":" + std::string(Type) + "\n" + std::string(Body) + "end\n";
}
std::string Obj(std::string_view Guid, std::string_view Type, std::string_view Body = "") {
  // The GUID doubles as the block name, which is why a root built here also has the Name "root".
  return Block(Guid, Type, "GUID=" + std::string(Guid) + "\n" + std::string(Body));
}
std::string Kp(std::string_view Body) { return Block("K", "KeyPoint", Body); }
std::string Mod(std::string_view Dst, std::string_view Fn, std::string_view More = "") {
  // Every modifier block is named Speed, so blocks are told apart by dst, fn and their order
  // alone. More follows the two keys and must end in a line break if it isn't empty.
  return Block("Speed", "Mod", "dst=" + std::string(Dst) + "\nfn=" + std::string(Fn) + "\n" + std::string(More));
}
// "value" followed by " +0" and "+0" up to Bytes bytes (values lose trailing blanks).
std::string Padded(size_t Bytes) {
  // Adding zero leaves the result of the expression unchanged, so only the length decides the
  // outcome. 257 bytes are 5 + 84 x 3; 256 are 5 + 83 x 3 with 2 left over, which the short "+0"
  // fills.
  std::string S = "value";
  while (S.size() + 3 <= Bytes) S += " +0";
  if (S.size() + 2 == Bytes) S += "+0";
  // A remainder of one byte cannot be filled: 255 would stop at 254 and fail here. Pick lengths
  // for which Bytes - 5 leaves 0 or 2 when divided by 3.
  EXPECT_EQ(S.size(), Bytes);
  return S;
}
// A root of the given type holding Body.
std::string Root(std::string_view Type, std::string_view Body) { return Obj("root", Type, Body); }

// Type names match in full and without regard to case: neither "Ima" nor "Imagex" counts as Image.
// An Image becomes animated only through AnimEnable=1; the word "true" leaves it static.
TEST_F(ObjectPropsTest, ObjectTypes) {
  const struct {
    const char* Type;
    const char* Keys;
    TQorObjectType Expected;
  } Cases[] = {
      {"Frame", "", pot_Frame},           {"box", "", pot_Box},
      {"Splitter", "", pot_Splitter},     {"Image", "", pot_StaticImage},
      {"Image", "AnimEnable=1\n", pot_AniImage}, {"Image", "AnimEnable=true\n", pot_StaticImage},
      {"AniImage", "", pot_AniImage},     {"TEXT", "", pot_Text},
      {"Button", "", pot_Button},         {"Video", "", pot_Video},
      {"Viewport", "", pot_MaskRoot},     {"VIEWPORT", "", pot_MaskRoot},
      {"viewPort", "", pot_MaskRoot},     {"MaskStencil", "", pot_MaskStencil},
      {"maskcontent", "", pot_MaskContent}, {"Audio", "", pot_Audio},
      {"Imagex", "", pot_Unknown},        {"Ima", "", pot_Unknown},
      {"", "", pot_Unknown},              {"Sound", "", pot_Unknown},
  };
  for (const auto& C : Cases) {
    TTree T(Root(C.Type, C.Keys), Slide2s);
    EXPECT_EQ(T.Root->ObjectType, C.Expected) << C.Type << " " << C.Keys;
  }
  // The way back to text is no exact inverse. A mask root has one fixed spelling whatever was
  // read, and an animated image gives an empty text although "AniImage" is accepted on reading.
  EXPECT_EQ(QorObjectTypeText(pot_MaskRoot), u"ViewPort");
  EXPECT_EQ(QorObjectTypeText(pot_StaticImage), u"Image");
  EXPECT_EQ(QorObjectTypeText(pot_AniImage), u"");
  EXPECT_EQ(QorObjectTypeText(pot_Unknown), u"");
}

TEST_F(ObjectPropsTest, KeyPointTimes) {
  // Slide length 3000, previous effect ending at 400, next effect beginning 700 before the slide
  // end. So SlideEnd with -500 gives 2500, NextEffectBegin gives 3000 - 700 = 2300, and
  // PrevEffectEnd with 100 gives 500. An unknown or absent origin counts from the slide start.
  // Fractions are cut off towards zero (1500.9 gives 1500), and text that is no plain number, such
  // as "12e3", reads as 0.
  const TObjectTimes Times{3000, 400, 700};
  const struct {
    const char* Keys;
    double Time;
  } Cases[] = {
      {"Origin=SlideEnd\nTime=-500\n", 2500},         {"Origin=NextEffectBegin\nTime=0\n", 2300},
      {"Origin=PrevEffectEnd\nTime=100\n", 500},      {"Origin=slidebegin\nTime=1500.9\n", 1500},
      {"Origin=Middle\nTime=7\n", 7},                 {"Time=x\n", 0},
      {"Time=-0.5\n", 0},                             {"", 0},
      {"Origin=SLIDEEND\n", 3000},                    {"Time=12e3\n", 0},
  };
  for (const auto& C : Cases) {
    TTree T(Root("Image", Kp(C.Keys)), Times);
    ASSERT_EQ(T.Root->GetKeyFrameCount(), 1);
    EXPECT_EQ(T.Root->GetKeyFrame(0)->Time, C.Time) << C.Keys;
  }
}

struct TCheck {
  // Time is in milliseconds from the slide start and may lie before the slide or past its end.
  double Time;
  int32_t Param;
  float Value;
};

struct TEvalCase {
  const char* Title;
  std::string Text;
  TObjectTimes Times;
  std::vector<TCheck> Checks;
};

void RunEvaluations(const std::vector<TEvalCase>& Cases) {
  for (const TEvalCase& C : Cases) {
    // One tree serves all checks of a case, in the order listed. The times jump back and forth on
    // purpose, so a segment left over from an earlier check would show up as a wrong value.
    TTree T(C.Text, C.Times);
    for (const TCheck& K : C.Checks)
      EXPECT_FLOAT_EQ(T.ValueAt(K.Time, K.Param), K.Value) << C.Title << " at " << K.Time << " ms, parameter " << K.Param;
  }
}

// A key frame takes part only in the groups its grps mask names; without grps it takes part with
// defaults. In the second case the frame at 500 has only opacity, so its position 1000,1000 is
// ignored and X at 250 is 25. Opacity there runs from the default 100 to 50, giving 75. Object
// types restrict the groups further: a group the type lacks stays at its defaults even if the key
// points carry values.
TEST_F(ObjectPropsTest, Evaluation) {
  // A Bezier at one half is (P0 + 3 P1 + 3 P2 + P3) / 8: (0 + 50 + 225 + 100) / 8 = 46.875 and
  // (100 + 375 + 900 + 300) / 8 = 209.375. The inner points fit a sixth of the distance between
  // the neighbours times the smoothing factor: 100 - 0.5 x 300 / 6 = 75 before the middle key
  // frame and 125 after it. For anchored offsets at 250 the zoom is 175, so X is (10 - 10 x 0.25)
  // / 0.75 = 10.
  RunEvaluations({
      {"opacity from 0 to 100",
       Root("Image", Kp("Time=0\nOpacity=0\n") + Kp("Time=1000\nOpacity=100\n")),
       Slide2s,
       {{500, kp_Opacity, 50}, {-100, kp_Opacity, 0}, {0, kp_Opacity, 0}, {250, kp_Opacity, 25},
        {1000, kp_Opacity, 100}, {1500, kp_Opacity, 100}, {400, kp_Opacity, 40}, {5000, kp_Opacity, 100}}},
      {"a key frame of another group does not bend the path",
       Root("Image", Kp("Time=0\nPosition=0,0\n") + Kp("Time=500\ngrps=1\nOpacity=50\nPosition=1000,1000\n") +
                         Kp("Time=1000\nPosition=100,-40\n")),
       Slide2s,
       {{250, kp_PosX, 25}, {500, kp_PosX, 50}, {750, kp_PosY, -30}, {500, kp_Opacity, 50}, {250, kp_Opacity, 75},
        {100, kp_PosX, 10}}},
      {"one-item position", Root("Image", Kp("Position=10\nCenterPos=5,6,7\n")), Slide2s,
       {{0, kp_PosX, 10}, {0, kp_PosY, 0}, {0, kp_CenterX, 5}, {0, kp_CenterY, 6}, {0, kp_ScaleX, 100}}},
      {"empty first item", Root("Image", Kp("Position=,20\n")), Slide2s, {{0, kp_PosX, 0}, {0, kp_PosY, 20}}},
      {"invalid and oversized numbers read as defaults",
       Root("Image", Kp("Opacity=x\nScaleX=1e39\nScaleY=-1e999\nAngle=12\nPosition=abc,1e40\n")), Slide2s,
       {{0, kp_Opacity, 100}, {0, kp_ScaleX, 100}, {0, kp_ScaleY, 100}, {0, kp_Angle, 12}, {0, kp_PosX, 0},
        {0, kp_PosY, 0}}},
      {"smoothed position: the neighbours shape the curve",
       Root("Image", Kp("Time=0\nPosition=0\n" + Mod("Pos.", "smooth", "Smooth=100\n")) +
                         Kp("Time=1000\nPosition=100\n" + Mod("Pos.", "smooth", "Smooth=50\n")) +
                         Kp("Time=2000\nPosition=300\n")),
       TObjectTimes{3000, 0, 0},
       // Bezier values: (0, 16.67, 75, 100) and (100, 125, 300, 300) at one half.
       {{500, kp_PosX, 46.875f}, {1500, kp_PosX, 209.375f}, {1000, kp_PosX, 100}, {0, kp_PosX, 0}, {2500, kp_PosX, 300}}},
      {"frame offsets anchored under a zoom from 200 to 100",
       Root("Image", Kp("Time=0\nZoom=200\nOffsX=10\nOffsY=-10\n") + Kp("Time=1000\nZoom=100\nOffsX=20\nOffsY=-20\n")),
       Slide2s,
       // At the midpoint the zoom is 150: (1 x 10 + (0 x 20 - 1 x 10) x 0.5) / 0.5 = 10, not 15.
       {{500, kp_FrameS, 150}, {500, kp_FrameX, 10}, {500, kp_FrameY, -10}, {0, kp_FrameX, 10}, {1000, kp_FrameX, 20},
        {250, kp_FrameS, 175}, {250, kp_FrameX, 10}}},
      {"frame offsets at one zoom are linear",
       Root("Image", Kp("Time=0\nZoom=200\nOffsX=10\n") + Kp("Time=1000\nZoom=200\nOffsX=20\n")), Slide2s,
       {{500, kp_FrameX, 15}}},
      {"frames and boxes have no frame group",
       Root("Frame", Kp("Time=0\nZoom=200\nOffsX=10\n") + Kp("Time=1000\nZoom=100\nOffsX=20\n")), Slide2s,
       {{500, kp_FrameX, 0}, {500, kp_FrameS, 100}}},
      {"audio keeps only position and scale",
       Root("Audio", Kp("Time=0\nOpacity=0\nScaleX=0\n") + Kp("Time=1000\nOpacity=50\nScaleX=50\n")), Slide2s,
       {{500, kp_Opacity, 100}, {500, kp_ScaleX, 25}}},
      {"splitters have no animated values", Root("Splitter", Kp("Time=0\nOpacity=0\n") + Kp("Time=1000\nOpacity=50\n")),
       Slide2s, {{500, kp_Opacity, 100}}},
      {"no key frames: defaults", Root("Image", ""), Slide2s, {{0, kp_Opacity, 100}, {0, kp_FrameS, 100}, {0, kp_PosX, 0}}},
  });
}

// A modifier on a group's time changes the fraction before values are interpolated: value*value
// turns 0.5 into 0.25, hence opacity 25. One on a parameter changes the finished value. Where both
// key frames shift Pos.X by 10, the shift counts once: 50 + 10 = 60 at 500. An expression that
// fails to compile or divides by zero yields 0, not the unmodified value, so a 0 in these cases
// means failure.
TEST_F(ObjectPropsTest, Modifiers) {
  // Order matters: (50 + 1) x 2 = 102, while the reverse would give 101. Block keys become
  // constants regardless of case, so value*k+Off is 50 x 2 + 3 = 103, and the unreadable key "bad"
  // does no harm. With a single key frame at 500 on a 2000 slide, T at 1250 is 750 / 1500 = 0.5,
  // so T*100 gives 50; squared first by the time modifier it gives 25. Up to and including the key
  // frame's own time its plain value 40 holds.
  RunEvaluations({
      {"ease-in on the opacity time",
       Root("Image", Kp("Time=0\nOpacity=0\n" + Mod("Opacity.t", "value*value")) + Kp("Time=1000\nOpacity=100\n")),
       Slide2s,
       {{500, kp_Opacity, 25}, {250, kp_Opacity, 6.25f}, {1000, kp_Opacity, 100}, {0, kp_Opacity, 0}}},
      {"a parameter shifted by its own value",
       Root("Image", Kp("Time=0\nPosition=0,0\n" + Mod("Pos.X", "Pos.X+10")) +
                         Kp("Time=1000\nPosition=100,0\n" + Mod("Pos.X", "Pos.X + 10"))),
       Slide2s, {{0, kp_PosX, 10}, {500, kp_PosX, 60}, {1000, kp_PosX, 110}, {1500, kp_PosX, 110}, {500, kp_PosY, 0}}},
      {"T is the fraction of the target's group",
       Root("Image", Kp("Time=0\nScaleX=100\n" + Mod("Scale.X", "T")) + Kp("Time=1000\nScaleX=200\n")), Slide2s,
       {{250, kp_ScaleX, 0.25f}, {750, kp_ScaleX, 0.75f}, {750, kp_ScaleY, 100}}},
      {"two modifiers apply in document order",
       Root("Image", Kp("Time=0\nOpacity=50\n" + Mod("Opacity", "value+1") + Mod("Opacity", "value*2")) +
                         Kp("Time=1000\nOpacity=50\n")),
       Slide2s, {{500, kp_Opacity, 102}}},
      {"a disabled modifier is skipped",
       Root("Image", Kp("Time=0\nOpacity=50\n" + Mod("Opacity", "value*2", "Disable=1\n")) + Kp("Time=1000\nOpacity=50\n")),
       Slide2s, {{500, kp_Opacity, 50}}},
      {"an expression of 257 bytes is not compiled",
       Root("Image", Kp("Time=0\nOpacity=50\n" + Mod("Opacity", Padded(257))) +
                         Kp("Time=1000\nOpacity=50\n")),
       Slide2s, {{500, kp_Opacity, 0}}},
      {"an expression of 256 bytes is",
       Root("Image", Kp("Time=0\nOpacity=50\n" + Mod("Opacity", Padded(256))) +
                         Kp("Time=1000\nOpacity=50\n")),
       Slide2s, {{500, kp_Opacity, 50}}},
      {"an unknown name fails the compilation",
       Root("Image", Kp("Time=0\nOpacity=50\n" + Mod("Opacity", "nosuch+1")) + Kp("Time=1000\nOpacity=50\n")), Slide2s,
       {{500, kp_Opacity, 0}}},
      {"keys of the block are constants",
       Root("Image", Kp("Time=0\nOpacity=50\n" + Mod("Opacity", "value*k+Off", "K=2\noff=3\nbad=x\n")) +
                         Kp("Time=1000\nOpacity=50\n")),
       Slide2s, {{500, kp_Opacity, 103}}},
      {"a speed curve",
       Root("Image", Kp("Time=0\nOpacity=0\n" + Mod("Opacity.t", "QSplineGraph(value, x1/100, y1/100, 1-x2/100, 1-y2/100)",
                                                     "x1=0\ny1=0\nx2=0\ny2=0\n")) +
                         Kp("Time=1000\nOpacity=100\n")),
       Slide2s, {{500, kp_Opacity, 50}, {1000, kp_Opacity, 100}}},
      {"another group's time and a run-time division by zero",
       Root("Image", Kp("Time=0\nOpacity=0\nScaleX=0\n" + Mod("Scale.X", "Opacity.T*1000") + Mod("Opacity", "1/(value-value)")) +
                         Kp("Time=1000\nOpacity=100\nScaleX=0\n")),
       Slide2s, {{300, kp_ScaleX, 300}, {300, kp_Opacity, 0}}},
      {"one key frame with a time modifier: 0 at the key frame, 1 at the slide end",
       Root("Image", Kp("Time=500\nOpacity=40\n" + Mod("Opacity", "T*100"))), Slide2s,
       {{0, kp_Opacity, 40}, {500, kp_Opacity, 40}, {1250, kp_Opacity, 50}, {2000, kp_Opacity, 100}, {800, kp_Opacity, 20}}},
      {"one key frame: its time modifier runs first",
       Root("Image", Kp("Time=500\nOpacity=40\n" + Mod("Opacity.t", "value*value") + Mod("Opacity", "T*100"))), Slide2s,
       {{1250, kp_Opacity, 25}, {1250, kp_ScaleX, 100}}},
  });
}

TEST_F(ObjectPropsTest, SegmentsAndColourGroup) {
  // The middle key frame belongs to the colour group but not to opacity. Both groups therefore see
  // different neighbours at the same time, and each group must keep its own segment.
  TTree T(Root("Image", Kp("Time=0\nOpacity=0\n") + Kp("Time=1000\ngrps=64\n") + Kp("Time=2000\nOpacity=100\n")),
          TObjectTimes{4000, 0, 0});
  // At 500 the colour segment runs from 0 to 1000 and the opacity segment from 0 to 2000, hence
  // fractions 0.5 and 0.25. A and B are key frame indexes.
  T.Root->SetTime(500, false);
  const TGroupSegment& Color = T.Root->Segments[kg_Color];
  EXPECT_EQ(Color.A, 0);
  EXPECT_EQ(Color.B, 1);
  EXPECT_DOUBLE_EQ(Color.Fraction, 0.5);
  const TGroupSegment& Opacity = T.Root->Segments[kg_Opacity];
  EXPECT_EQ(Opacity.A, 0);
  EXPECT_EQ(Opacity.B, 2) << "the key frame without the group is passed over";
  EXPECT_DOUBLE_EQ(Opacity.Fraction, 0.25);
  // After the last key frame the fraction grows towards 1 at the slide end; values hold.
  T.Root->SetTime(3000, false);
  // (3000 - 2000) / (4000 - 2000) = 0.5. The fraction still moves here so that modifiers using T
  // have something to work with, while the interpolated value stays at the last key frame's 100.
  EXPECT_DOUBLE_EQ(T.Root->Segments[kg_Opacity].Fraction, 0.5);
  EXPECT_EQ(T.Root->Values[kp_Opacity], 100);
  T.Root->SetTime(4000, false);
  EXPECT_DOUBLE_EQ(T.Root->Segments[kg_Opacity].Fraction, 1.0);
  // Walking back over several key frames at once.
  T.Root->SetTime(100, false);
  EXPECT_EQ(T.Root->Segments[kg_Opacity].A, 0);
  // 100 x 100 / 2000 = 5, from the long segment between key frames 0 and 2.
  EXPECT_FLOAT_EQ(T.Root->Values[kp_Opacity], 5);
  // Before the first key frame the first segment is used with its fraction held at 0, not extended
  // to a negative one.
  T.Root->SetTime(-50, false);
  EXPECT_EQ(T.Root->Segments[kg_Color].A, 0);
  EXPECT_EQ(T.Root->Segments[kg_Color].B, 1);
  EXPECT_DOUBLE_EQ(T.Root->Segments[kg_Color].Fraction, 0);
}

TEST_F(ObjectPropsTest, SmoothingSwitch) {
  // Smoothing is switched on by a modifier aimed at the whole position group, written "Pos." or
  // "Pos.T", whose fn is exactly "smooth" in lower case. Its Smooth key is a percentage, so 50
  // becomes 0.5. A single parameter, a disabled block or the incomplete target "Pos" leaves the
  // factor at 0.
  const struct {
    std::string Mods;
    float Factor;
  } Cases[] = {
      {Mod("Pos.", "smooth", "Smooth=50\n"), 0.5f},
      {Mod("Pos.T", "smooth", "Smooth=50\n"), 0.5f},
      {Mod("Pos.", "Smooth", "Smooth=50\n"), 0},
      {Mod("Pos.", "smooth", "Smooth=50\nDisable=1\n"), 0},
      {Mod("Pos.X", "smooth", "Smooth=50\n"), 0},
      {Mod("Pos", "smooth", "Smooth=50\n"), 0},
  };
  for (const auto& C : Cases) {
    TTree T(Root("Image", Kp(C.Mods)), Slide2s);
    EXPECT_EQ(T.Root->GetKeyFrame(0)->SmoothFactor, C.Factor) << C.Mods;
  }
  // Three ways to miss a target: a group with several parameters named without a dot, a parameter
  // the colour group does not have, and no text at all.
  TTree Invalid(Root("Image", Kp(Mod("Pos", "smooth") + Mod("Color.X", "1") + Mod("", "1"))), Slide2s);
  EXPECT_TRUE(Invalid.Root->GetKeyFrame(0)->Mods.empty()) << "blocks with invalid targets make no modifier";
}

TEST_F(ObjectPropsTest, ModTargets) {
  // Param -1 stands for the group as a whole, and Time then tells "Pos.T" from "Pos.". A bare name
  // is enough only where it also names a value, as with Opacity or Blur. Color has none, so it can
  // be reached only through its time. Case is ignored.
  const struct {
    const char* Text;
    bool Valid;
    int32_t Group, Param;
    bool Time;
  } Cases[] = {
      {"Opacity", true, kg_Opacity, kp_Opacity, false}, {"pos.x", true, kg_Pos, kp_PosX, false},
      {"Pos.T", true, kg_Pos, -1, true},                {"blur.t", true, kg_Blur, -1, true},
      {"Pos.", true, kg_Pos, -1, false},                {"Frame.S", true, kg_Frame, kp_FrameS, false},
      {"Blur", true, kg_Blur, kp_Blur, false},          {"Blur.Bokeh", true, kg_Blur, kp_BlurBokeh, false},
      {"Pos", false, -1, -1, false},                    {"Color", false, -1, -1, false},
      {"Color.t", true, kg_Color, -1, true},            {"Scale.Z", false, -1, -1, false},
      {"Pos.X.T", false, -1, -1, false},                {"", false, -1, -1, false},
      {".T", false, -1, -1, false},                     {"Angle.Y", true, kg_Angle, kp_AngleY, false},
  };
  for (const auto& C : Cases) {
    // The start values differ from the -1 and false expected for "Pos.", so a parser that reports
    // success without writing its outputs is noticed.
    int32_t G = 9, P = 9;
    bool Time = true;
    EXPECT_EQ(ParseModTarget(TByteString::FromString(C.Text), G, P, Time), C.Valid) << C.Text;
    // On failure only the return value is checked; nothing is required of the outputs.
    if (!C.Valid) continue;
    EXPECT_EQ(G, C.Group) << C.Text;
    EXPECT_EQ(P, C.Param) << C.Text;
    EXPECT_EQ(Time, C.Time) << C.Text;
  }
}

// Collects the children and checks their links to the parent on the way, so every call also tests
// the structure. The pointers are plain: they stay usable only while the tree or a RefPtr keeps
// the nodes alive.
std::vector<TQorObjectProps*> ChildList(TQorObjectProps* P) {
  std::vector<TQorObjectProps*> R;
  for (int32_t I = 0; I < P->GetChildCount(); ++I) {
    R.push_back(P->GetChild(I));
    EXPECT_EQ(P->GetChild(I)->IndexInParent, I);
    EXPECT_EQ(P->GetChild(I)->Parent, P);
  }
  return R;
}

std::string Children(std::initializer_list<std::string_view> Guids) {
  std::string S;
  // Only "b" gets a child, which lets the tests see whether a subtree travels with a node that is
  // moved.
  for (std::string_view G : Guids) S += Obj(G, "Image", G == "b" ? Obj("b1", "Text") : "");
  return S;
}

TEST_F(ObjectPropsTest, RereadingKeepsNodesByGuid) {
  TTree T(Root("Frame", Children({"a", "b", "c", "d", "e"})), Slide2s);
  const std::vector<TQorObjectProps*> Old = ChildList(T.Root);
  ASSERT_EQ(Old.size(), 5u);
  TQorObjectProps* Grandchild = Old[1]->GetChild(0);
  // The number of live objects is taken after the first reading; any node lost, leaked or made
  // again without need during the reorder would change it.
  const int32_t Live = LiveInstanceCount();

  // Reordered: every node object is kept, wherever it moved.
  T.Reread(Root("Frame", Children({"e", "c", "a", "d", "b"})), Slide2s);
  // The new order e, c, a, d, b corresponds to the old positions 4, 2, 0, 3, 1.
  EXPECT_EQ(ChildList(T.Root), (std::vector<TQorObjectProps*>{Old[4], Old[2], Old[0], Old[3], Old[1]}));
  EXPECT_EQ(Old[1]->GetChild(0), Grandchild);
  EXPECT_EQ(LiveInstanceCount(), Live);

  // One removed and one added: exactly one node freed, exactly one made.
  std::vector<RefPtr<TQorObjectProps>> Held(Old.begin(), Old.end());
  T.Reread(Root("Frame", Children({"a", "b", "d", "f", "e"})), Slide2s);
  const std::vector<TQorObjectProps*> Now = ChildList(T.Root);
  ASSERT_EQ(Now.size(), 5u);
  EXPECT_EQ(Now[0], Old[0]);
  EXPECT_EQ(Now[1], Old[1]);
  EXPECT_EQ(Now[2], Old[3]);
  EXPECT_EQ(Now[4], Old[4]);
  // This comparison relies on Held: were the node of "c" freed, the one made for "f" could be
  // given the same address and look like an old one.
  for (TQorObjectProps* O : Old) EXPECT_NE(Now[3], O) << "f is new";
  EXPECT_EQ(Now[3]->GUID.ToString(), "f");
  // One reference is Held's own, so the tree has none left. The nodes still in the tree count 2.
  EXPECT_EQ(Held[2]->RefCount.load(), 1) << "c is dropped by the tree";
  EXPECT_EQ(Held[2]->Parent, nullptr);
  for (size_t I : {0, 1, 3, 4}) EXPECT_EQ(Held[I]->RefCount.load(), 2) << I;
  // From here on the node of "c" is gone and Old[2] points to nothing; the rest of the test uses
  // only Old[0] and Old[1], which the tree still owns.
  Held.clear();

  // Two blocks with one GUID: the first takes the node, the second gets a new one.
  T.Reread(Root("Frame", Children({"a", "a", "b"})), Slide2s);
  const std::vector<TQorObjectProps*> Twice = ChildList(T.Root);
  ASSERT_EQ(Twice.size(), 3u);
  EXPECT_EQ(Twice[0], Old[0]);
  EXPECT_NE(Twice[1], Old[0]);
  EXPECT_EQ(Twice[1]->GUID.ToString(), "a");
  EXPECT_EQ(Twice[2], Old[1]);

  // No children: all freed.
  T.Reread(Root("Frame", ""), Slide2s);
  EXPECT_EQ(T.Root->GetChildCount(), 0);
}

TEST_F(ObjectPropsTest, RereadingKeyFramesFiltersAndModifiers) {
  // The hue can change without the filter revision, which is what tells a kept filter from one
  // that was loaded again.
  auto Text = [](std::string_view FilterRev, std::string_view ModRev, std::string_view Hue) {
    return Root("Image", Kp("Time=0\nOpacity=50\n" +
                            Block("HSL", "Filter", "id={F1}\n$rev=" + std::string(FilterRev) + "\nHue=" + std::string(Hue) + "\n") +
                            Block("Invert", "Filter", "id={F2}\n") +
                            Block("M", "Mod", "id={M1}\n$rev=" + std::string(ModRev) + "\ndst=Opacity\nfn=value+1\n")) +
                         Kp("Time=1000\nOpacity=50\n"));
  };
  TTree T(Text("1", "1", "90"), Slide2s);
  TQorKeyFrame* K = T.Root->GetKeyFrame(0);
  TObjectFilter* Invert = K->Filters;
  ASSERT_TRUE(Is<TInvertColor>(Invert)) << "filters are stored newest first";
  const RefPtr<TObjectFilter> Hsl = Invert->Next;  // held, so that a rebuilt one cannot take its address
  ASSERT_TRUE(Is<THSLGenerator>(Hsl));
  ASSERT_EQ(K->Mods.size(), 1u);
  // Held for the same reason as the filter: a modifier built later must not land on the address
  // being compared.
  const RefPtr<TQorObjectMod> M = K->Mods[0];
  EXPECT_FLOAT_EQ(T.ValueAt(500, kp_Opacity), 51);

  // Same ids and revisions: the very objects stay, with their computed parameters.
  T.Reread(Text("1", "1", "180"), Slide2s);
  EXPECT_EQ(T.Root->GetKeyFrame(0), K) << "key frames are reused by position";
  EXPECT_EQ(K->Filters.Get(), Invert);
  EXPECT_EQ(Invert->Next.Get(), Hsl.Get());
  // A hue of 90 degrees is stored as 90 x 256 / 360 = 64. The text now says 180, but with the
  // revision unchanged it is not read again.
  EXPECT_EQ(static_cast<THSLGenerator*>(Hsl.Get())->HueShift, 64) << "parameters are loaded once per revision";
  ASSERT_EQ(K->Mods.size(), 1u);
  EXPECT_EQ(K->Mods[0], M.Get());
  EXPECT_FLOAT_EQ(T.ValueAt(500, kp_Opacity), 51);

  // A new filter revision rebuilds that filter (and, the chain being offered in order, the rest).
  T.Reread(Text("2", "1", "180"), Slide2s);
  // The plain pointer Invert must not be used after this reading, because nothing held that filter
  // while the chain was rebuilt. The checks go through K->Filters instead.
  ASSERT_TRUE(Is<THSLGenerator>(K->Filters->Next));
  EXPECT_NE(K->Filters->Next.Get(), Hsl.Get());
  EXPECT_EQ(Hsl->RefCount.load(), 1) << "the old filter was let go";
  // 180 x 256 / 360 = 128, the hue that was passed over in the previous reading.
  EXPECT_EQ(static_cast<THSLGenerator*>(K->Filters->Next.Get())->HueShift, 128);
  EXPECT_EQ(K->Mods[0], M.Get());

  // A new modifier revision rebuilds the modifier.
  T.Reread(Text("2", "5", "180"), Slide2s);
  ASSERT_EQ(K->Mods.size(), 1u);
  EXPECT_NE(K->Mods[0], M.Get());
  EXPECT_EQ(M->RefCount.load(), 1) << "the old modifier was let go";
  // The expression text is the same in the new modifier, so the value is still 50 + 1.
  EXPECT_FLOAT_EQ(T.ValueAt(500, kp_Opacity), 51);

  // Fewer key points: the rest are freed with their modifiers and filters.
  T.Reread(Root("Image", Kp("Time=0\nOpacity=50\n")), Slide2s);
  EXPECT_EQ(T.Root->GetKeyFrameCount(), 1);
  EXPECT_EQ(T.Root->GetKeyFrame(0), K);
  EXPECT_TRUE(K->Mods.empty());
  EXPECT_FALSE(K->Filters);
}

TEST_F(ObjectPropsTest, KeyPointsOutOfOrder) {
  // Each opacity serves as a label for its block's place in the text, so the sorted order can be
  // read off the values.
  TTree T(Root("Image", Kp("Time=1000\nOpacity=1\n") + Kp("Time=0\nOpacity=2\n") + Kp("Time=1000\nOpacity=3\n") +
                            Kp("Time=500\nOpacity=4\n")),
          Slide2s);
  std::vector<float> Order;
  for (int32_t I = 0; I < T.Root->GetKeyFrameCount(); ++I) {
    EXPECT_EQ(T.Root->GetKeyFrame(I)->Index, I);
    float V;
    TQorKeyFrame::GetValue(T.Root->GetKeyFrame(I), kp_Opacity, V);
    Order.push_back(V);
  }
  EXPECT_EQ(Order, (std::vector<float>{2, 4, 1, 3})) << "sorted by time, equal times in document order";
  // Between the key frames at 0 and 500, with values 2 and 4, the middle is 3.
  EXPECT_FLOAT_EQ(T.ValueAt(250, kp_Opacity), 3);
  EXPECT_EQ(T.Root->Values[kp_Opacity], T.ValueAt(250, kp_Opacity));
}

TEST_F(ObjectPropsTest, ScaleTimes) {
  // After sorting, the root's times are 1, 3 and 1250. The small odd ones are there so that
  // halving them lands exactly between two integers.
  TTree T(Root("Frame", "DeltaTime1=100\nDeltaTime2=x\n" + Kp("Time=1\n") + Kp("Time=1250\n") + Kp("Time=3\n") +
                            Obj("c", "Image", Kp("Time=999\n"))),
          TObjectTimes{4000, 0, 0});
  EXPECT_EQ(T.Root->GetDeltaTime(0), 100);
  EXPECT_EQ(T.Root->GetDeltaTime(1), 0);
  // The flag is remembered rather than expected to be false, as only a change caused by the
  // rescaling matters here.
  const bool Modified = T.Root->IsModified();
  T.Root->ScaleTimes(TObjectTimes{2000, 10, 20}, 0.5f);
  EXPECT_EQ(T.Root->GetKeyFrame(0)->Time, 0) << "0.5 rounds to even";
  EXPECT_EQ(T.Root->GetKeyFrame(1)->Time, 2) << "1.5 rounds to even";
  EXPECT_EQ(T.Root->GetKeyFrame(2)->Time, 625);
  EXPECT_EQ(T.Root->GetChild(0)->GetKeyFrame(0)->Time, 500) << "499.5 rounds to even";
  // The new slide times reach the children too, not just the scaled key frames.
  EXPECT_EQ(T.Root->GetChild(0)->Times.SlideDuration, 2000);
  EXPECT_EQ(T.Root->TimeScale, 0.5);
  EXPECT_EQ(T.Root->GetDeltaTime(0), 50);
  EXPECT_EQ(T.Root->IsModified(), Modified) << "rescaling is no edit";
  // Zero, a tiny and a negative factor are all refused, leaving both the times and TimeScale as
  // they were. Scaling by them would collapse or reverse the order of the key frames.
  for (float Factor : {0.0f, 0.00001f, -3.0f}) {
    TTree U(Root("Image", Kp("Time=1250\n")), Slide2s);
    U.Root->ScaleTimes(Slide2s, Factor);
    EXPECT_EQ(U.Root->GetKeyFrame(0)->Time, 1250) << Factor;
    EXPECT_EQ(U.Root->TimeScale, 1) << Factor;
  }
  double First, Span;
  // The span is a length, not an end time: from 0 to the last key frame at 625. For the child it
  // is 2000 - 500 = 1500, using the slide length set by ScaleTimes.
  T.Root->GetKeyFrameSpan(First, Span);
  EXPECT_EQ(First, 0);
  EXPECT_EQ(Span, 625);
  T.Root->GetChild(0)->GetKeyFrameSpan(First, Span);
  EXPECT_EQ(First, 500);
  EXPECT_EQ(Span, 1500) << "fewer than two key frames: up to the slide end";
}

TEST_F(ObjectPropsTest, AspectFactors) {
  const struct {
    const char* Keys;
    float W, H, X, Y;
  } Cases[] = {
      {"EnableAspect=1\nAspect=1\n", 200, 100, 0.02f, 0.01f},
      {"EnableAspect=1\nAspect=1\n", 100, 200, 0.01f, 0.02f},
      {"Aspect=1\n", 200, 100, 0.01f, 0.01f},
      {"EnableAspect=1\nAspect=0\n", 200, 100, 0.01f, 0.01f},
      {"EnableAspect=1\nAspect=1\n", 0, 100, 0.01f, 0.01f},
  };
  for (const auto& C : Cases) {
    TTree T(Root("Image", C.Keys), Slide2s);
    // The base factor is 0.01, and the longer side gets it multiplied by the side ratio: 200 by
    // 100 gives X = 0.01 x 200 / 100 = 0.02. Both keys must be on, and a width of zero leaves the
    // base factors in place.
    T.Root->CalcAspectFactors(TFloatPoint{C.W, C.H});
    EXPECT_FLOAT_EQ(T.Root->XFactor, C.X) << C.Keys << C.W;
    EXPECT_FLOAT_EQ(T.Root->YFactor, C.Y) << C.Keys << C.W;
  }
}

TEST_F(ObjectPropsTest, WritingValuesIntoKeyPoints) {
  TTree T(Root("Text", Kp("Time=0\ngrps=1\nPosition=10\n") + Kp("Time=1000\n")), Slide2s);
  TQorKeyFrame* K = T.Root->GetKeyFrame(0);
  // Clears the flag first, so that the later check proves it was SetValue that raised it.
  T.Root->MarkChanged(false);
  K->SetValue(kp_ScaleX, 150.25f);
  EXPECT_EQ(K->Node->FindKey(u"ScaleX")->Value.ToString(), "150.25");
  // Writing a value also enters the key frame into the parameter's group: mask 1 with the scale
  // bit 4 added is 5. Otherwise evaluation would pass over the new value.
  EXPECT_EQ(K->Node->FindKey(u"grps")->Value.ToString(), "5");
  EXPECT_TRUE(T.Root->IsModified());
  K->SetValue(kp_PosY, 0.1f);
  // Only the second item changes and the first keeps its text. The long number is the float 0.1
  // widened to double and written with 16 digits, which reads back as the same float.
  EXPECT_EQ(K->Node->FindKey(u"Position")->Value.ToString(), "10,0.1000000014901161");
  K->SetValue(kp_CenterY, 5);
  // The X item was never set, so it stays empty before the comma instead of being filled with a
  // number.
  EXPECT_EQ(K->Node->FindKey(u"CenterPos")->Value.ToString(), ",5");
  float V;
  EXPECT_TRUE(TQorKeyFrame::GetValue(K, kp_PosY, V));
  EXPECT_FLOAT_EQ(V, 0.1f);
  EXPECT_TRUE(TQorKeyFrame::GetValue(K, kp_ScaleX, V));
  EXPECT_EQ(V, 150.25f);
  // Without a key frame the call reports false but still writes the parameter's default, so V is
  // usable either way.
  EXPECT_FALSE(TQorKeyFrame::GetValue(nullptr, kp_ScaleX, V));
  EXPECT_EQ(V, 100);
  // The second key frame has no ScaleX and counts as 100: (150.25 + 100) / 2 = 125.125.
  EXPECT_FLOAT_EQ(T.ValueAt(500, kp_ScaleX), 125.125f) << "the change is seen by the next evaluation";

  TTree S(Root("Splitter", Kp("Time=0\n")), Slide2s);
  S.Root->GetKeyFrame(0)->SetValue(kp_ScaleX, 3);
  EXPECT_EQ(S.Root->GetKeyFrame(0)->Node->FindKey(u"ScaleX"), nullptr) << "splitters take no values";
}

TEST_F(ObjectPropsTest, FreeingAKeyFrameTakesItOutOfItsList) {
  TTree T(Root("Image", Kp("Time=0\nOpacity=0\n") + Kp("Time=500\nOpacity=100\n") + Kp("Time=1000\nOpacity=0\n")), Slide2s);
  // Evaluating first matters: it leaves the node on the segment between key frames 1 and 2, which
  // the next step makes invalid.
  EXPECT_FLOAT_EQ(T.ValueAt(750, kp_Opacity), 50);
  Free(T.Root->GetKeyFrame(1));
  ASSERT_EQ(T.Root->GetKeyFrameCount(), 2);
  // The key frame behind the gap moves up, and its Index must follow.
  EXPECT_EQ(T.Root->GetKeyFrame(1)->Index, 1);
  EXPECT_EQ(T.Root->GetKeyFrame(1)->Time, 1000);
  EXPECT_FLOAT_EQ(T.ValueAt(750, kp_Opacity), 0) << "the list change re-initialises the segments";
  Free(T.Root->GetKeyFrame(0));
  EXPECT_EQ(T.Root->GetKeyFrameCount(), 1);
  EXPECT_FLOAT_EQ(T.ValueAt(750, kp_Opacity), 0);
}

TEST_F(ObjectPropsTest, NodeKeys) {
  TTree T(Root("Text", "TextTransform=1\nTextParams=abc\nTextBaseTime=1500\nTitle=Hello\n"), Slide2s);
  EXPECT_TRUE(T.Root->HasTextTransform());
  TByteString Params;
  double Base;
  T.Root->GetTextTransform(Params, Base);
  EXPECT_EQ(Params.ToString(), "abc");
  EXPECT_EQ(Base, 1500);
  // Keys are found without regard to case; the second argument is returned only when the key is
  // absent.
  EXPECT_EQ(T.Root->ReadString(u"title", u"-"), u"Hello");
  EXPECT_EQ(T.Root->ReadString(u"Missing", u"-"), u"-");
  EXPECT_EQ(T.Root->Name.ToString(), "root");
  T.Root->ForceKey(u"TextTransform")->SetString(u"0");
  T.Root->GetTextTransform(Params, Base);
  // With the transform switched off the outputs are cleared, although TextParams and TextBaseTime
  // are still in the block.
  EXPECT_TRUE(Params.IsEmpty());
  EXPECT_EQ(Base, 0);
  // A node that was never read has no block behind it. Even ForceKey then has nowhere to create a
  // key and returns null, while the values already stand at their defaults.
  RefPtr<TQorObjectProps> Empty = New<TQorObjectProps>();
  EXPECT_EQ(Empty->FindKey(u"x"), nullptr);
  EXPECT_EQ(Empty->ForceKey(u"x"), nullptr);
  EXPECT_EQ(Empty->XFactor, 0.01f);
  EXPECT_EQ(Empty->Values[kp_ScaleY], 100);
}

// Passes only if the reading throws EAssertionFailed with both the message and the source name in
// its text. Any other exception leaves this function and fails the test that called it.
void ExpectGuidAssertion(TTree& T, std::string_view Text) {
  try {
    T.Reread(Text, Slide2s);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(std::string(E.what()).find("QorObject GUID not Assigned"), std::string::npos) << E.what();
    EXPECT_NE(std::string(E.what()).find("kvQorObjectProps"), std::string::npos) << E.what();
  }
}

TEST_F(ObjectPropsTest, ChildWithoutGuidStopsReadingButKeepsTheTreeWhole) {
  TTree T(Root("Frame", Children({"a", "b", "c"})), Slide2s);
  std::vector<RefPtr<TQorObjectProps>> Old;
  for (TQorObjectProps* C : ChildList(T.Root)) Old.emplace_back(C);

  // In place: the children read before the block stay linked, the rest are freed.
  ExpectGuidAssertion(T, Root("Frame", Obj("a", "Image") + Block("x", "Image", "Opacity=1\n") + Obj("c", "Image")));
  // "c" follows the broken block in the text, so it was never reached and its old node goes as
  // well.
  EXPECT_EQ(ChildList(T.Root), (std::vector<TQorObjectProps*>{Old[0]}));
  EXPECT_EQ(Old[1]->RefCount.load(), 1);
  EXPECT_EQ(Old[2]->Parent, nullptr);
  EXPECT_NE(RootBlock(T.Ini)->NextObject(RootBlock(T.Ini)->FirstObject())->FindKey(u"GUID"), nullptr)
      << "the missing key is created, empty";

  // After a reorder: what was set aside is freed.
  T.Reread(Root("Frame", Children({"a", "b", "c"})), Slide2s);
  Old.clear();
  for (TQorObjectProps* C : ChildList(T.Root)) Old.emplace_back(C);
  // "c" is asked for first though it stood last, so "a" and "b" are still waiting to be matched
  // when the reading stops. An empty GUID counts the same as a missing one.
  ExpectGuidAssertion(T, Root("Frame", Obj("c", "Image") + Block("x", "Image", "GUID=\n")));
  EXPECT_EQ(ChildList(T.Root), (std::vector<TQorObjectProps*>{Old[2].Get()}));
  EXPECT_EQ(Old[0]->RefCount.load(), 1);
  EXPECT_EQ(Old[1]->RefCount.load(), 1);

  // Deeper down: every level keeps what it read.
  ExpectGuidAssertion(T, Root("Frame", Kp("Opacity=7\n") + Obj("c", "Frame", Obj("d", "Image") + Block("x", "Image", ""))));
  ASSERT_EQ(T.Root->GetChildCount(), 1);
  EXPECT_EQ(T.Root->GetChild(0)->GetChildCount(), 1);
  EXPECT_EQ(T.Root->GetChild(0)->GetChild(0)->GUID.ToString(), "d");
  // The key point comes before the child that fails, and the exception from two levels down must
  // not keep the root from evaluating it.
  EXPECT_EQ(T.Root->Values[kp_Opacity], 7) << "the node is evaluated with what was read";

  // The tree reads again normally afterwards.
  T.Reread(Root("Frame", Children({"a", "c"})), Slide2s);
  EXPECT_EQ(T.Root->GetChildCount(), 2);
  // The node of "c" outlived both broken readings, while "a" had been dropped and is made anew.
  EXPECT_EQ(T.Root->GetChild(1), Old[2].Get());
  EXPECT_EQ(T.Root->GetKeyFrameCount(), 0);
}

}  // namespace
}  // namespace app::object_model_test
