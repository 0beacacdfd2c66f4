// The GPU frames on the recording back end: the draw parameters (alpha byte, blend weight, key
// reciprocal, shader choice, matrices, field constants), the factory's shaders and frames, reading
// a picture (and when it counts as lost), and what one draw hands the renderer: shader, planes,
// lookups at their slots, constants in register order, and the state cleared afterwards.
#include "media/kvVideoFrameUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/kxExceptions.h"
#include "media/tests/VideoFrameTestSupport.h"
#include "render3d/Dev3DShaderBlobs.h"
#include "render3d/Dev3DShaderBlobs2.h"
#include "render3d/tests/SceneTestSupport.h"
#include "transitions/Transitions.h"

namespace app::media_test {
namespace {

using namespace videodraw;
using scene_test::SceneTest;
using testsupport::TRecordedDraw;
using testsupport::TRecordingTexture;

// The byte is taken modulo 256 and not clamped: 120 gives 120 * 2.55 = 306, and 306 - 256 leaves
// 50. An opacity of 1 gives 2.55, which rounds to 3.
TEST(VideoDrawParamsTest, TheAlphaByteIsOpacityTimes255Over100RoundedToEvenInItsLowByte) {
  const std::pair<float, uint8_t> Cases[] = {{100, 255}, {50, 127}, {10, 26}, {120, 50}, {0, 0}, {1, 3}};
  for (const auto& [Opacity, Alpha] : Cases) EXPECT_EQ(OpacityAlpha(Opacity), Alpha) << Opacity;
  // NaN and infinity have no integer value to round to, so the result for them is pinned to 0, a
  // frame that is fully transparent.
  EXPECT_EQ(OpacityAlpha(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(OpacityAlpha(std::numeric_limits<float>::infinity()), 0);
}

TEST(VideoDrawParamsTest, BlendWeightsAreClampedToZeroToOne) {
  const std::pair<double, float> Cases[] = {{-0.5, 0}, {0, 0}, {0.3, 0.3f}, {1, 1}, {1.7, 1}};
  for (const auto& [W, Want] : Cases) EXPECT_FLOAT_EQ(BlendWeight(W), Want) << W;
  // NaN compares false with both bounds, so a plain clamp would hand it on to the shader constant.
  // It has to come out as a weight of 0, the first frame alone.
  EXPECT_EQ(BlendWeight(std::numeric_limits<double>::quiet_NaN()), 0);
}

// The constant holds U, V, the threshold and its reciprocal. A threshold of 0.25 gives 1 / 0.25 =
// 4; at 0 the division would give infinity, so 0 is sent instead. The threshold itself goes
// through unchanged, even when it is negative.
TEST(VideoDrawParamsTest, AThresholdOfZeroOrBelowSendsAReciprocalOfZero) {
  TVideoDrawParams P;
  P.KeyU = 0.25f;
  P.KeyV = 0.75f;
  const std::pair<float, float> Cases[] = {{0, 0}, {-0.1f, 0}, {0.25f, 4}};
  for (const auto& [T, Reciprocal] : Cases) {
    P.KeyThreshold = T;
    EXPECT_EQ(KeyConstants(P), (std::array<float, 4>{0.25f, 0.75f, T, Reciprocal})) << T;
  }
}

TEST(VideoDrawParamsTest, ASecondFrameIgnoresTheFieldModeAndTheKey) {
  struct Case {
    bool Blend, Key;
    uint8_t Field;
    TYUVShaderKind Want;
  };
  // The blend is decided first, so a second frame gives ysk_Blend whatever the other two settings
  // are. Field modes 1 and 2 share a shader: what tells them apart is the constants from
  // FieldConstants, not the code.
  const Case Cases[] = {{false, false, 0, ysk_Plain}, {false, false, 1, ysk_Field}, {false, false, 2, ysk_Field},
                        {false, true, 0, ysk_Key},    {false, true, 2, ysk_FieldKey}, {true, true, 1, ysk_Blend},
                        {true, false, 0, ysk_Blend}};
  for (const Case& C : Cases) {
    TVideoDrawParams P;
    P.ChromaKey = C.Key;
    P.FieldMode = C.Field;
    EXPECT_EQ(ChooseShader(C.Blend, P), C.Want) << C.Blend << C.Key << int(C.Field);
  }
}

// An object's grade reaches the frame as it is: the amount is the weight of the second table.
TEST(VideoDrawParamsTest, TheObjectsGradeIsTheFramesGrade) {
  // Made-up addresses, distinct and not null. The test compares the pointers and must not follow
  // them or hold them in a RefPtr, since no object stands behind them.
  TTextureObject* A = reinterpret_cast<TTextureObject*>(uintptr_t(16));
  TTextureObject* B = reinterpret_cast<TTextureObject*>(uintptr_t(32));
  const TColorGradeInfo G = VideoGradeOf(TColorGradeRec{0.75f, A, B, 2});
  EXPECT_EQ(G.Mix, 0.75f);
  EXPECT_EQ(G.Lut1, A);
  EXPECT_EQ(G.Lut2, B);
  EXPECT_EQ(G.Kind, 2);
  const TColorGradeInfo None = VideoGradeOf(TColorGradeRec{});
  EXPECT_EQ(None.Kind, 0);
  EXPECT_EQ(None.Lut1, nullptr);
}

TEST(VideoDrawParamsTest, MatrixOneIsBT2020TwoBT601AndAnyOtherBT709) {
  const std::array<float, 4> BT709{1.7927411f, 0.53290904f, 0.2132483f, 2.1124017f};
  // Any byte without a matrix of its own falls back to BT.709, so an unknown value still draws
  // with usable colours: 3 is just past the known ones and 255 is the end of the range.
  for (uint8_t M : {0, 3, 255}) EXPECT_EQ(MatrixConstants(M), BT709) << int(M);
  EXPECT_EQ(MatrixConstants(1), (std::array<float, 4>{1.6786741f, 0.6504242f, 0.18732595f, 2.1417723f}));
  // 1.402, 0.714136, 0.344136 and 1.772 for the chroma's 224 levels.
  const std::array<float, 4> BT601 = MatrixConstants(2);
  const double Expected[4] = {1.402, 0.714136, 0.344136, 1.772};
  // The constants run red from Cr, green from Cr, green from Cb, blue from Cb, the order in which
  // ExpectedRGB uses them. Studio chroma spans 224 steps of 255, so red from Cr becomes 1.402 *
  // 255 / 224 = 1.59603. The tolerance covers the rounded decimals of the expected values.
  for (size_t I = 0; I < 4; ++I) EXPECT_NEAR(BT601[I], Expected[I] * 255 / 224, 1e-5) << I;
}

// The first two values are the plane's height in lines and the height of one line in texture
// coordinates, here 64 and 1/64. Mode 1 leaves the two line offsets at 0, while mode 2 sets them
// to 1 and -1.
TEST(VideoDrawParamsTest, TheSecondFieldReadsOneLineFurtherFromOneLineUp) {
  EXPECT_EQ(FieldConstants(1, 64), (std::array<float, 4>{64, 1.0f / 64, 0, 0}));
  EXPECT_EQ(FieldConstants(2, 64), (std::array<float, 4>{64, 1.0f / 64, 1, -1}));
}

// Gives each test a fresh factory with the full set of shaders. A test usually takes a frame from
// ReadyFrame, draws it once through Draw, then compares the recorded draw, Slots and Constants
// with what it expects. Slots and Constants describe the latest Draw alone, so they have to be
// checked before the next one.
class VideoFrameTest : public SceneTest {
protected:
  // A static SetUpTestSuite hides the one of the base class, so the base's has to be called by
  // hand, and it runs before the transitions are initialised.
  static void SetUpTestSuite() {
    SceneTest::SetUpTestSuite();
    Initialize_transitions();
  }
  void SetUp() override {
    SceneTest::SetUp();
    // Needs the Screen, so it comes after the base's SetUp. The true asks for the field, key,
    // blend and grading shaders as well as the plain one.
    Factory = New<TVideoFrameFactory3D>(Screen.Get(), true);
  }
  void TearDown() override {
    // Released before the base takes its own things down, the reverse of the order in SetUp.
    Factory.Reset();
    SceneTest::TearDown();
  }

  RefPtr<TVideoFrame3D> Frame(TVideoSource* Source) {
    RefPtr<TVideoFrame> F = Factory->CreateFrame(Source);
    // The factory answers with the base type and the static_cast below checks nothing, so the real
    // type is tested here.
    EXPECT_TRUE(Is<TVideoFrame3D>(F.Get()));
    return RefPtr<TVideoFrame3D>(static_cast<TVideoFrame3D*>(F.Get()));
  }
  // The source keeps its default functions, so the picture is an even mid grey. That is enough for
  // tests that look at shaders, bindings and constants and not at pixel values.
  RefPtr<TVideoFrame3D> ReadyFrame(int32_t W = 16, int32_t H = 16, bool RGB = false) {
    RefPtr<TPlaneSource> S = New<TPlaneSource>(W, H, RGB);
    RefPtr<TVideoFrame3D> F = Frame(S);
    EXPECT_TRUE(F->ReadFrame(S));
    return F;
  }
  static TVideoDrawParams Params() {
    TVideoDrawParams P;
    // Covers the whole of the default 16 x 16 picture of ReadyFrame. It has to be set, because
    // DrawFrame refuses an empty rectangle.
    P.SourceRect = {0, 0, 16, 16};
    return P;
  }
  // Draws F and answers the draw it made.
  const TRecordedDraw& Draw(TVideoFrame3D* F, TVideoDrawParams P, TVideoFrame3D* Second = nullptr) {
    // Both lists are emptied first so that they hold this draw's bindings and constants and
    // nothing from an earlier draw in the same test.
    Renderer()->ShaderParams.clear();
    Renderer()->StageBinds.clear();
    const size_t Before = Log()->Draws.size();
    // With the place at zero and unit axes, a vertex's position equals its pixel in the clip. The
    // tests rely on this when they compare texture coordinates with V.Position.
    F->DrawFrame(Second, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, P);
    EXPECT_EQ(Log()->Draws.size(), Before + 1);
    EXPECT_EQ(Renderer()->Override, nullptr) << "the pixel shader is cleared after the draw";
    // Refers to an entry in the log's own list, which the next draw adds to. Read or copy what is
    // needed before drawing again.
    return Log()->Draws.back();
  }
  static int32_t IdOf(TTextureObject* T) { return static_cast<TRecordingTexture*>(T->GetDeviceTexture())->Id; }
  // The textures recorded with the draw in stage order, which are the picture's planes. The lookup
  // tables are not among them and are checked through Slots.
  static std::vector<int32_t> StageIds(const TRecordedDraw& D) {
    std::vector<int32_t> Ids;
    for (const auto& S : D.Stages) Ids.push_back(S.TextureId);
    return Ids;
  }
  // Pairs of slot and texture id in the order of the calls. An id of 0 is an unbind, so a graded
  // draw leaves four entries: two tables bound, then the same two slots cleared.
  std::vector<std::pair<int32_t, int32_t>> Slots() const { return Renderer()->StageBinds; }
  std::vector<std::pair<int32_t, std::vector<float>>> Constants() const { return Renderer()->ShaderParams; }
  static std::vector<float> Vec(const std::array<float, 4>& A) { return {A.begin(), A.end()}; }

  RefPtr<TVideoFrameFactory3D> Factory;
};

TEST_F(VideoFrameTest, TheEngineFactoryMakesSevenShadersWithTheirConstantCounts) {
  struct Case {
    TShader* Shader;
    std::string Code;
    int32_t Constants;
  };
  // The counts follow from what each shader is sent. A plain draw has the matrix and the grade's
  // amount; field and key add one each, so both together make 4. The blend stays at 2 because its
  // weight shares the register of the amount.
  const Case Cases[] = {{Factory->PlainShader, VideoShaderCode(vsb_YUVToRGBShader), 2},
                        {Factory->FieldShader, VideoShaderCode(vsb_YUVToRGBFieldShader), 3},
                        {Factory->KeyShader, VideoShaderCode(vsb_YUVToRGBKeyShader), 3},
                        {Factory->FieldKeyShader, VideoShaderCode(vsb_YUVToRGBFieldKeyShader), 4},
                        {Factory->BlendShader, VideoShaderCode(vsb_YUVBlendShader), 2},
                        {Factory->GradeShader, DrawShaderCode(dsb_ColorGrading), 1},
                        {Factory->LinearGradeShader, DrawShaderCode(dsb_ColorGradeLinear), 1}};
  for (const Case& C : Cases) {
    ASSERT_NE(C.Shader, nullptr) << C.Code;
    auto* Dev = static_cast<testsupport::TRecordingDevShader*>(C.Shader->DevShader.Get());
    EXPECT_EQ(Dev->Codes[1], C.Code);
    EXPECT_EQ(Dev->ParamCount, C.Constants) << C.Code;
    EXPECT_EQ(Dev->Option, BlendStraightAlpha);
  }
  // A factory made without the extra shaders still has the plain one, and the other six members
  // stay null.
  RefPtr<TVideoFrameFactory3D> Plain = New<TVideoFrameFactory3D>(Screen.Get(), false);
  EXPECT_NE(Plain->PlainShader, nullptr);
  for (TShader* S : {Plain->FieldShader.Get(), Plain->KeyShader.Get(), Plain->FieldKeyShader.Get(),
                     Plain->BlendShader.Get(), Plain->GradeShader.Get(), Plain->LinearGradeShader.Get()})
    EXPECT_EQ(S, nullptr);
}

// A frame has no picture before it is first read: its planes are then made at the source's
// frame size (at its level), and made anew when that changes.
TEST_F(VideoFrameTest, FramesCarryTheirFactoryAndAPictureOfTheSourceSize) {
  RefPtr<TPlaneSource> S = New<TPlaneSource>(40, 20);
  RefPtr<TVideoFrame3D> F = Frame(S);
  EXPECT_EQ(F->Factory, Factory.Get());
  EXPECT_EQ(F->Screen, Screen.Get());
  EXPECT_EQ(F->Image3D, nullptr) << "nothing made before the frame is decoded";
  EXPECT_TRUE(F->IsContentLost());
  ASSERT_TRUE(F->ReadFrame(S));
  ASSERT_NE(F->Image3D, nullptr);
  EXPECT_EQ(F->Image3D->Width, 40);
  EXPECT_EQ(F->Image3D->Height, 20);
  EXPECT_NE(F->Image3D->YPlane, nullptr);
  EXPECT_FALSE(F->Image3D->HighBitDepth);
  RefPtr<TPlaneSource> Rgb = New<TPlaneSource>(8, 8, true);
  RefPtr<TVideoFrame3D> R = Frame(Rgb);
  ASSERT_TRUE(R->ReadFrame(Rgb));
  EXPECT_NE(R->Image3D->RGBATexture, nullptr);
  // At level 2 of 40 x 20: 10 x 5, its chroma 5 x 2.
  ASSERT_EQ(S->SetLevel(2), 2);
  ASSERT_TRUE(F->ReadFrame(S));
  EXPECT_EQ(F->Image3D->Width, 10);
  EXPECT_EQ(F->Image3D->Height, 5);
  EXPECT_EQ(F->Image3D->UPlane->TexSize.X, 5);
  EXPECT_EQ(F->Image3D->UPlane->TexSize.Y, 2);
  EXPECT_EQ(F->Level, 2);
  // The level's width over the clip's, 10 / 40. The height gives the same, 5 / 20.
  EXPECT_EQ(F->Scale.X, 0.25f);
}

// A frame of a level covers the same place as the whole frame would: the rectangle in the clip's
// pixels is taken to the level's texels (the chroma planes' half of them), the quad's corners
// stay where they were.
TEST_F(VideoFrameTest, AFrameAtALevelIsDrawnOverTheSamePlaceFromItsTexels) {
  // Copies the positions out, so the result stays valid after later draws.
  auto Corners = [](const TRecordedDraw& D) {
    std::vector<float> P;
    for (const TVertexParams& V : D.Vertices) P.insert(P.end(), {V.Position.X, V.Position.Y});
    return P;
  };
  RefPtr<TPlaneSource> S = New<TPlaneSource>(64, 32);
  RefPtr<TVideoFrame3D> Whole = Frame(S);
  ASSERT_TRUE(Whole->ReadFrame(S));
  TVideoDrawParams P = Params();
  // Starts away from the origin, so that a wrong offset shows as well as a wrong scale. At level 2
  // its X range of 8 to 56 becomes texels 2 to 14 of Y and 1 to 7 of the chroma planes.
  P.SourceRect = {8, 4, 56, 28};
  const std::vector<float> WholeCorners = Corners(Draw(Whole, P));
  ASSERT_EQ(S->SetLevel(2), 2);
  RefPtr<TVideoFrame3D> F = Frame(S);
  ASSERT_TRUE(F->ReadFrame(S));
  const TRecordedDraw& D = Draw(F, P, Whole);
  EXPECT_EQ(Corners(D), WholeCorners);
  EXPECT_EQ(D.Code, VideoShaderCode(vsb_YUVToRGBShader)) << "a frame of another level is not blended in";
  T3DYUV* I = F->Image3D;
  for (const TVertexParams& V : D.Vertices) {
    // Texture coordinates are fractions of the allocated plane, which may be larger than the
    // picture, so they are multiplied by the allocated size to get texels. The right edge at 56
    // must give 14 here and 7 in the chroma planes.
    EXPECT_FLOAT_EQ(V.TexCoords[0].X * float(I->YPlane->AllocWidth), V.Position.X / 4);
    EXPECT_FLOAT_EQ(V.TexCoords[0].Y * float(I->YPlane->AllocHeight), V.Position.Y / 4);
    EXPECT_FLOAT_EQ(V.TexCoords[1].X * float(I->UPlane->AllocWidth), V.Position.X / 8);
    EXPECT_FLOAT_EQ(V.TexCoords[2].Y * float(I->VPlane->AllocHeight), V.Position.Y / 8);
  }
}

TEST_F(VideoFrameTest, AReadClearsTheLostMarkAndAFailedReadOrADeviceLossSetsIt) {
  RefPtr<TPlaneSource> S = New<TPlaneSource>(16, 16);
  // Each column has its own value, so the check of pixel 5 (100 + 5 = 105) also shows that columns
  // land in their place.
  S->Y = [](int32_t X, int32_t) { return uint8_t(100 + X); };
  RefPtr<TVideoFrame3D> F = Frame(S);
  ASSERT_TRUE(F->ReadFrame(S));
  EXPECT_EQ(F->Image3D->ContentLost.load(), 0);
  auto* Y = static_cast<TRecordingTexture*>(F->Image3D->YPlane->DeviceTexture.Get());
  EXPECT_EQ(Y->Levels[0].Pixels[5], 105) << "the source's picture is in the plane";
  // Stands for a device loss: the mark has to be set by the release itself, with no read or draw
  // in between.
  Screen->ReleaseDeviceObjects();
  EXPECT_EQ(F->Image3D->ContentLost.load(), 1);
  ASSERT_TRUE(F->ReadFrame(S));
  EXPECT_EQ(F->Image3D->ContentLost.load(), 0) << "decoded again";
  // The source now returns false before it locks any plane, so the mark has to come from ReadFrame
  // seeing the failure.
  S->Fail = true;
  EXPECT_FALSE(F->ReadFrame(S));
  EXPECT_EQ(F->Image3D->ContentLost.load(), 1);
}

TEST_F(VideoFrameTest, APlainFrameDrawsItsPlanesThroughTheIdentityLookups) {
  RefPtr<TVideoFrame3D> F = ReadyFrame();
  TVideoDrawParams P = Params();
  P.Opacity = 50;
  P.Grade.Mix = 0.25f;
  const TRecordedDraw& D = Draw(F, P);
  EXPECT_EQ(D.Code, VideoShaderCode(vsb_YUVToRGBShader));
  T3DYUV* I = F->Image3D;
  EXPECT_EQ(StageIds(D), (std::vector<int32_t>{IdOf(I->YPlane), IdOf(I->UPlane), IdOf(I->VPlane)}));
  const int32_t Identity = IdOf(Factory->IdentityLut);
  // Both lookups are bound even without a grade, because the planar shader samples them in any
  // case. The zeros at the end are the slots being cleared after the draw.
  EXPECT_EQ(Slots(), (std::vector<std::pair<int32_t, int32_t>>{{3, Identity}, {4, Identity}, {3, 0}, {4, 0}}));
  EXPECT_EQ(Constants(), (std::vector<std::pair<int32_t, std::vector<float>>>{
                             {0, Vec(MatrixConstants(0))}, {1, {0.25f, 0, 0, 0}}}));
  // Two triangles, white at alpha 127; Y at its texels, U and V at half of them.
  ASSERT_EQ(D.Triangles, 2);
  for (const TVertexParams& V : D.Vertices) {
    EXPECT_EQ(V.Color, 0x7FFFFFFFu);
    EXPECT_FLOAT_EQ(V.TexCoords[0].X * float(I->YPlane->AllocWidth), V.Position.X);
    EXPECT_FLOAT_EQ(V.TexCoords[1].X * float(I->UPlane->AllocWidth), V.Position.X / 2);
    EXPECT_FLOAT_EQ(V.TexCoords[2].Y * float(I->VPlane->AllocHeight), V.Position.Y / 2);
  }
}

TEST_F(VideoFrameTest, FieldsAndKeysSetTheirConstantsInRegisterOrder) {
  RefPtr<TVideoFrame3D> F = ReadyFrame();
  TVideoDrawParams P = Params();
  P.FieldMode = 2;
  P.ChromaKey = true;
  P.KeyU = 0.4f;
  P.KeyV = 0.6f;
  P.KeyThreshold = 0.5f;
  P.Matrix = 1;
  EXPECT_EQ(Draw(F, P).Code, VideoShaderCode(vsb_YUVToRGBFieldKeyShader));
  // The field constants use the allocated height, not the picture's 16 lines, because one line's
  // step in texture coordinates depends on the size of the texture.
  const float H = float(F->Image3D->YPlane->AllocHeight);
  EXPECT_EQ(Constants(), (std::vector<std::pair<int32_t, std::vector<float>>>{{0, Vec(MatrixConstants(1))},
                                                                              {1, {0, 0, 0, 0}},
                                                                              {2, {H, 1 / H, 1, -1}},
                                                                              {3, {0.4f, 0.6f, 0.5f, 2}}}));
  P.FieldMode = 0;
  EXPECT_EQ(Draw(F, P).Code, VideoShaderCode(vsb_YUVToRGBKeyShader));
  // Without the field constants the key moves down from register 3 to 2: registers are filled
  // without gaps, in the order matrix, grade, field, key. The last value is the reciprocal of the
  // threshold, 1 / 0.5 = 2.
  EXPECT_EQ(Constants().back(), (std::pair<int32_t, std::vector<float>>{2, {0.4f, 0.6f, 0.5f, 2}}));
  P.ChromaKey = false;
  P.FieldMode = 1;
  EXPECT_EQ(Draw(F, P).Code, VideoShaderCode(vsb_YUVToRGBFieldShader));
  EXPECT_EQ(Constants().back(), (std::pair<int32_t, std::vector<float>>{2, {H, 1 / H, 0, 0}}));
}

TEST_F(VideoFrameTest, ABlendDrawsBothFramesPlanesWithTheLookupsAtSixAndSeven) {
  RefPtr<TVideoFrame3D> A = ReadyFrame(), B = ReadyFrame();
  TVideoDrawParams P = Params();
  // Above the range on purpose, so that the 1 found in the constants shows the clamp at work.
  // Field and key are switched on below to show that a blend drops them.
  P.BlendWeight = 1.5;
  P.FieldMode = 1;
  P.ChromaKey = true;
  P.Grade.Mix = 0.5f;
  const TRecordedDraw& D = Draw(A, P, B);
  EXPECT_EQ(D.Code, VideoShaderCode(vsb_YUVBlendShader));
  EXPECT_EQ(StageIds(D), (std::vector<int32_t>{IdOf(A->Image3D->YPlane), IdOf(A->Image3D->UPlane),
                                               IdOf(A->Image3D->VPlane), IdOf(B->Image3D->YPlane),
                                               IdOf(B->Image3D->UPlane), IdOf(B->Image3D->VPlane)}));
  const int32_t Identity = IdOf(Factory->IdentityLut);
  // The six planes take stages 0 to 5, which moves the two lookups up from 3 and 4 to 6 and 7.
  EXPECT_EQ(Slots(), (std::vector<std::pair<int32_t, int32_t>>{{6, Identity}, {7, Identity}, {6, 0}, {7, 0}}));
  EXPECT_EQ(Constants(), (std::vector<std::pair<int32_t, std::vector<float>>>{
                             {0, Vec(MatrixConstants(0))}, {1, {0.5f, 1, 0, 0}}}))
      << "clamped weight; no field or key constants";
  // A second frame without planes is not blended in.
  RefPtr<TVideoFrame3D> Rgb = ReadyFrame(16, 16, true);
  P.ChromaKey = false;
  P.FieldMode = 0;
  EXPECT_EQ(Draw(A, P, Rgb).Code, VideoShaderCode(vsb_YUVToRGBShader));
}

TEST_F(VideoFrameTest, OnlyVolumeGradesReachThePlanarShaders) {
  RefPtr<TVideoFrame3D> F = ReadyFrame();
  RefPtr<TCustomColorGradeTexture> L1 = New<TCustomColorGradeTexture>(Screen.Get(), GradeKindVolume);
  RefPtr<TCustomColorGradeTexture> L2 = New<TCustomColorGradeTexture>(Screen.Get(), GradeKindVolume);
  TVideoDrawParams P = Params();
  P.Grade = {0.5f, L1, L2, 1};
  Draw(F, P);
  // The first two entries are the binds of this draw; the two after them clear the slots and are
  // not checked here.
  EXPECT_EQ(Slots()[0], (std::pair<int32_t, int32_t>{3, IdOf(L1)}));
  EXPECT_EQ(Slots()[1], (std::pair<int32_t, int32_t>{4, IdOf(L2)}));
  // Curves are 2D tables that the YUV shaders cannot read: the identity stands in for them.
  RefPtr<TCustomColorGradeTexture> C1 = New<TCustomColorGradeTexture>(Screen.Get(), 2);
  P.Grade = {0.5f, C1, C1, 2};
  Draw(F, P);
  EXPECT_EQ(Slots()[0], (std::pair<int32_t, int32_t>{3, IdOf(Factory->IdentityLut)}));
  // So does a volume grade missing a table.
  P.Grade = {0.5f, L1, nullptr, 1};
  Draw(F, P);
  // One missing table is enough to lose the grade: the first table is present, yet the second slot
  // gets the identity and not an empty binding.
  EXPECT_EQ(Slots()[1], (std::pair<int32_t, int32_t>{4, IdOf(Factory->IdentityLut)}));
}

TEST_F(VideoFrameTest, RGBAFramesDrawWithTheScreensShaderOrTheGradingShaderOfTheirKind) {
  RefPtr<TVideoFrame3D> F = ReadyFrame(16, 16, true);
  TVideoDrawParams P = Params();
  const TRecordedDraw& Plain = Draw(F, P);
  EXPECT_NE(Plain.Code, DrawShaderCode(dsb_ColorGrading));
  EXPECT_EQ(StageIds(Plain), (std::vector<int32_t>{IdOf(F->Image3D->RGBATexture)}));
  EXPECT_TRUE(Slots().empty());
  RefPtr<TCustomColorGradeTexture> L1 = New<TCustomColorGradeTexture>(Screen.Get(), GradeKindVolume);
  RefPtr<TCustomColorGradeTexture> L2 = New<TCustomColorGradeTexture>(Screen.Get(), GradeKindVolume);
  P.Grade = {0.75f, L1, L2, 1};
  EXPECT_EQ(Draw(F, P).Code, DrawShaderCode(dsb_ColorGrading));
  // An RGBA picture takes one stage, so its tables sit at 1 and 2. No matrix is sent, which puts
  // the grade's amount in register 0.
  EXPECT_EQ(Slots(), (std::vector<std::pair<int32_t, int32_t>>{{1, IdOf(L1)}, {2, IdOf(L2)}, {1, 0}, {2, 0}}));
  EXPECT_EQ(Constants(), (std::vector<std::pair<int32_t, std::vector<float>>>{{0, {0.75f, 0, 0, 0}}}));
  // The tables stay the same, which shows that the shader here is chosen by the kind alone.
  P.Grade.Kind = 2;
  EXPECT_EQ(Draw(F, P).Code, DrawShaderCode(dsb_ColorGradeLinear));
}

TEST_F(VideoFrameTest, AnAntialiasedFrameFeathersAllFourEdges) {
  RefPtr<TVideoFrame3D> F = ReadyFrame();
  TVideoDrawParams P = Params();
  P.Antialias = true;
  const TRecordedDraw& D = Draw(F, P);
  // The plain quad of two triangles gives way to a grid, whose outer cells fade from full opacity
  // to nothing.
  EXPECT_EQ(D.Triangles, QuadGridTriangles(15).Count);
  EXPECT_EQ(D.Stages.size(), 3u);
  // The ring of the grid is transparent, the inner quad white at full opacity.
  int32_t Clear = 0, White = 0;
  for (const TVertexParams& V : D.Vertices) {
    // The top byte of the colour is its alpha, so this counts vertices that are fully transparent
    // whatever their colour.
    if (V.Color >> 24 == 0) ++Clear;
    if (V.Color == 0xFFFFFFFFu) ++White;
  }
  EXPECT_GT(Clear, 0);
  EXPECT_GT(White, 0);
}

TEST_F(VideoFrameTest, AFrameWithoutFactoryOrAnEmptyRectangleIsRefused) {
  RefPtr<TPlaneSource> S = New<TPlaneSource>(16, 16);
  // Built directly and not through CreateFrame, so its Factory is never set.
  RefPtr<TVideoFrame3D> Orphan = New<TVideoFrame3D>(S.Get(), Screen.Get());
  TVideoDrawParams P = Params();
  EXPECT_THROW(Orphan->DrawFrame(nullptr, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, P), EAssertionFailed);
  RefPtr<TVideoFrame3D> F = ReadyFrame();
  // A width of zero, a height of zero, and a right edge left of the left one. The frame has been
  // read and has its factory, so the rectangle is the one thing left to refuse.
  for (const TFloatRect R : {TFloatRect{0, 0, 0, 16}, TFloatRect{0, 8, 16, 8}, TFloatRect{4, 0, 2, 16}}) {
    P.SourceRect = R;
    EXPECT_THROW(F->DrawFrame(nullptr, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, P), EAssertionFailed);
  }
  EXPECT_EQ(Log()->DrawCount, 0);
}

TEST_F(VideoFrameTest, ADrawWaitsForTheLockOfEveryPlaneItReads) {
  // Another thread holds one plane's TexLock (as a decoder's lock or a device loss does): the
  // draw begins only once it is left, for either frame of a blend.
  RefPtr<TVideoFrame3D> A = ReadyFrame(), B = ReadyFrame();
  // One plane of the drawn frame and one of the frame blended in, neither of them a Y plane, so
  // locking the first plane alone would not pass.
  for (TYUVLockTexture* Held : {A->Image3D->VPlane.Get(), B->Image3D->UPlane.Get()}) {
    std::atomic<bool> Entered{false}, Left{false};
    std::thread Holder([&] {
      Held->TexLock->Enter();
      Entered = true;
      SleepMs(50);
      // Set before the lock is left. A draw that really waited can therefore only go on once this
      // is true, while one that skipped the lock would finish within the 50 ms and find it false.
      Left = true;
      Held->TexLock->Leave();
    });
    while (!Entered) SleepMs(1);
    const size_t Before = Log()->Draws.size();
    TVideoDrawParams P = Params();
    A->DrawFrame(B, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, P);
    EXPECT_TRUE(Left.load()) << "drawn while another thread held a plane's lock";
    EXPECT_EQ(Log()->Draws.size(), Before + 1);
    // The thread uses locals of this loop by reference and has to end before they do; destroying a
    // thread that was not joined would also end the program.
    Holder.join();
  }
}

TEST_F(VideoFrameTest, NothingIsDrawnWhileTheDeviceIsNotReady) {
  RefPtr<TVideoFrame3D> F = ReadyFrame();
  Renderer()->DeviceState = 1;
  TVideoDrawParams P = Params();
  // Called directly, since the Draw helper expects a new entry in the log. The call has to return
  // quietly and not throw, unlike one with an empty rectangle.
  F->DrawFrame(nullptr, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, P);
  // Put back before the test ends, so that the teardown meets a device that is ready.
  Renderer()->DeviceState = 0;
  EXPECT_EQ(Log()->DrawCount, 0);
}

}  // namespace
}  // namespace app::media_test
