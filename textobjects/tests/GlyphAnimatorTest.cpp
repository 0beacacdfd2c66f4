// Glyph animators: easing, key-frame interpolation, the descriptions and presets, and the
// drawing parameters a glyph gets from them.
#include "textobjects/kvTextTransformUtils.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvJSONParser.h"

namespace app::testing {
namespace {

// Builds animators from JSON text or from named presets, sets a progress between 0 and 1 and
// compares the interpolated values or the drawing parameters made from them. The order matters:
// SetProgress computes the value of each operation, and GetDrawParams then turns these into
// position, axes and opacity for a glyph of a given place and size. Values and lists are indexed
// by operation number minus 1, since the numbers start at 1.
class GlyphAnimator : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_foundation(); }
};

// A description that fails to parse is reported but not fatal: the function returns a value, where
// the ASSERT macros cannot be used. The test then goes on with the animator for a null
// description, which fades in.
RefPtr<TGlyphAnimator> FromText(const char16_t* Json) {
  RefPtr<TJSONItem> D = ParseJSON(std::u16string_view(Json));
  EXPECT_NE(D, nullptr) << "description does not parse";
  return New<TGlyphAnimator>(D.Get());
}

// Mirror is needed twice: the lookup uses it for the description, and the animator has its own
// flag, which its drawing parameters depend on.
RefPtr<TGlyphAnimator> Preset(const char16_t* Name, bool Mirror) {
  int32_t Index = -2;
  RefPtr<TJSONItem> D = FindGlyphPreset(Name, Mirror, Index);
  EXPECT_NE(D, nullptr);
  RefPtr<TGlyphAnimator> A = New<TGlyphAnimator>(D.Get());
  A->Mirror = Mirror;
  return A;
}

TEST_F(GlyphAnimator, EasingTable) {
  struct Case {
    int32_t Mode;
    double X, Eased;
  };
  // Mode 1 is x squared and mode 2 its reverse, 1 - (1 - x)^2, so 0.5 gives 0.25 and 0.75. Mode 3
  // joins both halves: 0.25 gives 2 * 0.0625 = 0.125. An unknown mode such as 7 is linear, and
  // progress outside 0 to 1 is clamped.
  const Case Cases[] = {
      {0, 0.25, 0.25}, {1, 0.5, 0.25},    {2, 0.5, 0.75},   {3, 0.25, 0.125}, {3, 0.75, 0.875},
      {3, 0.5, 0.5},   {7, 0.3, 0.3},     {2, -1, 0},       {1, 2, 1},        {3, 1, 1},
  };
  for (const Case& C : Cases) EXPECT_DOUBLE_EQ(EaseProgress(C.X, C.Mode), C.Eased) << C.Mode << " " << C.X;
}

TEST_F(GlyphAnimator, FadeInFromOpacityZero) {
  RefPtr<TGlyphAnimator> A = FromText(u"{kf:[0],par:{op0:{x:0}}}");
  A->SetProgress(0.5);
  TGlyphDrawParams P;
  A->GetDrawParams(P, {10, 20}, {8, 6});
  // Opacity runs from the 0 of the description to the resting 100 percent; halfway is 50, which
  // the drawing parameters give as 0.5.
  EXPECT_FLOAT_EQ(P.Value, 0.5f);
  // No other operation: the glyph sits at its place, its centre as pivot.
  EXPECT_FLOAT_EQ(P.Position.X, 14);
  EXPECT_FLOAT_EQ(P.Position.Y, 23);
  EXPECT_FLOAT_EQ(P.Offset.X, 4);
  EXPECT_FLOAT_EQ(P.Offset.Y, 3);
  EXPECT_FLOAT_EQ(P.AxisX.X, 1);
  EXPECT_FLOAT_EQ(P.AxisY.Y, 1);
}

TEST_F(GlyphAnimator, NoDescriptionFadesIn) {
  RefPtr<TGlyphAnimator> A = New<TGlyphAnimator>(nullptr);
  EXPECT_EQ(A->ParamCount, 1);
  A->SetProgress(0.25);
  // Values holds percent, unlike the 0 to 1 of the drawing parameters.
  EXPECT_FLOAT_EQ(A->Values[gop_Opacity - 1].X, 25);
  // A description of nothing but unknown members fades in too.
  RefPtr<TGlyphAnimator> B = FromText(u"{par:{foo1:{x:5},pan:3,op:{x:50}}}");
  EXPECT_EQ(B->ParamCount, 1);  // "op" without digits is key frame 0; the rest is ignored
  EXPECT_EQ(B->Lists[gop_Opacity - 1]->Params[0]->KeyFrame, 0);
  EXPECT_FLOAT_EQ(B->Lists[gop_Opacity - 1]->Params[0]->Value.X, 50);
}

TEST_F(GlyphAnimator, KeyFramesInterpolate) {
  // Params at key frames 0 and 2 of the times 0, 0.5, 1 interpolate between times 0 and 1.
  RefPtr<TGlyphAnimator> A = FromText(u"{kf:[0,0.5,1],par:{pan0:{x:0},pan2:{x:100}}}");
  A->SetProgress(0.25);
  EXPECT_FLOAT_EQ(A->Values[gop_Pan - 1].X, 25);
  // A key frame beyond the list counts as time 1.0.
  RefPtr<TGlyphAnimator> B = FromText(u"{kf:[0],par:{pan0:{x:0},pan7:{x:100}}}");
  EXPECT_DOUBLE_EQ(B->KeyFrameTime(7), 1.0);
  EXPECT_DOUBLE_EQ(B->KeyFrameTime(-1), 0.0);
  B->SetProgress(0.75);
  EXPECT_FLOAT_EQ(B->Values[gop_Pan - 1].X, 75);
  // The last param moves towards the resting value.
  RefPtr<TGlyphAnimator> C = FromText(u"{kf:[0,0.5],par:{sz1:{x:50,y:20}}}");
  C->SetProgress(0.75);
  // Key frame 1 is at time 0.5, so progress 0.75 is halfway from there to the end. X goes from 50
  // to the resting 100 and gives 75; Y goes from 20 to 100 and gives 60.
  EXPECT_FLOAT_EQ(C->Values[gop_Zoom - 1].X, 75);
  EXPECT_FLOAT_EQ(C->Values[gop_Zoom - 1].Y, 60);
  C->SetProgress(0.25);  // before the first param: its value
  EXPECT_FLOAT_EQ(C->Values[gop_Zoom - 1].X, 50);
}

TEST_F(GlyphAnimator, SlideUpStartsOneGlyphHeightBelow) {
  const TFloatPoint Size{10, 40};
  const TPoint Pos{100, 200};
  for (const bool Mirror : {false, true}) {
    RefPtr<TGlyphAnimator> A = Preset(u"SlideUp", Mirror);
    // Just above 0 and not 0 itself, because at exactly 0 the glyph is drawn at rest and the start
    // of the movement would not show.
    A->SetProgress(1e-9);
    TGlyphDrawParams P;
    A->GetDrawParams(P, Pos, Size);
    const float Rest = float(Pos.Y) + Size.Y / 2;
    // Y grows downwards. The resting centre is 200 + 40 / 2 = 220, so the glyph starts at 260, or
    // at 180 when mirrored.
    EXPECT_NEAR(P.Position.Y - Rest, Mirror ? -Size.Y : Size.Y, 1e-3) << Mirror;
    EXPECT_NEAR(P.Value, 0, 1e-6);
  }
}

TEST_F(GlyphAnimator, ZoomInMirroredStartsDoubled) {
  RefPtr<TGlyphAnimator> A = Preset(u"ZoomIn", true);
  A->SetProgress(1e-9);
  TGlyphDrawParams P;
  A->GetDrawParams(P, {0, 0}, {10, 10});
  EXPECT_NEAR(P.AxisX.X, 2, 1e-5);
  EXPECT_NEAR(P.AxisY.Y, 2, 1e-5);
  RefPtr<TGlyphAnimator> B = Preset(u"ZoomIn", false);
  B->SetProgress(1e-9);
  // P still holds the doubled axes of the mirrored run, so this also shows that the call
  // overwrites them.
  B->GetDrawParams(P, {0, 0}, {10, 10});
  EXPECT_NEAR(P.AxisX.X, 0, 1e-5);
}

TEST_F(GlyphAnimator, PresetsByName) {
  const char16_t* Names[] = {u"Fade",      u"ZoomIn",    u"ZoomOut",    u"ZoomRotate", u"SlideUp",
                             u"SlideDown", u"SlideLeft", u"SlideRight", u"RotateX",    u"RotateY"};
  for (int32_t I = 0; I < 10; ++I) {
    int32_t Index = -2;
    EXPECT_NE(FindGlyphPreset(Names[I], false, Index), nullptr);
    // The index is the preset's place in the table, so reordering the presets breaks this check.
    EXPECT_EQ(Index, I);
  }
  for (const char16_t* Bad : {u"fade", u"", u"Fade ", u"Spin"}) {
    // Starts at a valid index, so the -1 below shows that a failed lookup writes it. Names must
    // match exactly, in case and blanks.
    int32_t Index = 5;
    EXPECT_EQ(FindGlyphPreset(Bad, false, Index), nullptr);
    EXPECT_EQ(Index, -1);
  }
  // Smoothing 2 but for "Fade"; the slides sideways measure in glyph heights.
  EXPECT_EQ(Preset(u"Fade", false)->Smoothing, 0);
  EXPECT_EQ(Preset(u"SlideLeft", false)->Smoothing, 2);
  EXPECT_FLOAT_EQ(Preset(u"SlideLeft", false)->GlyphAspect, 1.0f);
}

TEST_F(GlyphAnimator, WrittenDescriptionReadsBack) {
  RefPtr<TGlyphAnimator> A = FromText(u"{sm:3,glasp:0.5,kf:[0,0.25],par:{rot1:{x:10,y:-20,z:30},op0:{x:0}}}");
  RefPtr<TJSONItem> D = A->SaveToJSON();
  RefPtr<TGlyphAnimator> B = New<TGlyphAnimator>(D.Get());
  EXPECT_EQ(B->Smoothing, 3);
  EXPECT_FLOAT_EQ(B->GlyphAspect, 0.5f);
  // Fatal on a mismatch, since the next line reads the second element.
  ASSERT_EQ(B->KeyFrames.size(), 2u);
  EXPECT_DOUBLE_EQ(B->KeyFrames[1], 0.25);
  ASSERT_NE(B->Lists[gop_Rotate - 1], nullptr);
  const T3DPoint V = B->Lists[gop_Rotate - 1]->Params[0]->Value;
  EXPECT_FLOAT_EQ(V.X, 10);
  EXPECT_FLOAT_EQ(V.Y, -20);
  EXPECT_FLOAT_EQ(V.Z, 30);
  // The key frame is part of the member name, "rot1", and must survive being written and read.
  EXPECT_EQ(B->Lists[gop_Rotate - 1]->Params[0]->KeyFrame, 1);
}

TEST_F(GlyphAnimator, RotationTurnsTheAxes) {
  // A quarter turn in the x-y plane, halfway through (linear) from 90 degrees to none: 45.
  RefPtr<TGlyphAnimator> A = FromText(u"{kf:[0],par:{rot0:{x:90}}}");
  A->SetProgress(0.5);
  TGlyphDrawParams P;
  A->GetDrawParams(P, {0, 0}, {10, 10});
  // Cosine and sine of 45 degrees are both the square root of 0.5, about 0.7071.
  const float H = float(std::sqrt(0.5));
  EXPECT_NEAR(P.AxisX.X, H, 1e-6);
  EXPECT_NEAR(P.AxisX.Y, H, 1e-6);
  EXPECT_NEAR(P.AxisY.X, -H, 1e-6);
  EXPECT_NEAR(P.AxisY.Y, H, 1e-6);
  // Set without a new SetProgress: the flag acts when the drawing parameters are computed, and the
  // turn changes direction at once.
  A->Mirror = true;
  A->GetDrawParams(P, {0, 0}, {10, 10});
  EXPECT_NEAR(P.AxisX.Y, -H, 1e-6);
  // At progress 0 and 1 the glyph rests.
  A->SetProgress(1);
  A->GetDrawParams(P, {3, 4}, {10, 10});
  EXPECT_FLOAT_EQ(P.Value, 1);
  // At rest the position is the glyph's own corner, 3, and not the centre, 3 + 10 / 2 = 8, that is
  // used while it moves.
  EXPECT_FLOAT_EQ(P.Position.X, 3);
  EXPECT_FLOAT_EQ(P.AxisX.X, 1);
}

TEST_F(GlyphAnimator, OperationTable) {
  EXPECT_EQ(std::u16string(GetGlyphOpInfo(gop_Pan).Key), u"pan");
  EXPECT_EQ(GetGlyphOpInfo(gop_Rotate).ValueCount, 3);
  EXPECT_EQ(std::u16string(GetGlyphOpInfo(gop_Blur).Letters), u"R");
  // 0 and 7 are the nearest numbers outside the table, one on each side.
  EXPECT_THROW(GetGlyphOpInfo(0), EAssertionFailed);
  EXPECT_THROW(GetGlyphOpInfo(7), EAssertionFailed);
}

}  // namespace
}  // namespace app::testing
