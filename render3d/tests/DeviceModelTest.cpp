// The device model without a back end: engine access, device geometry and renderer
// bookkeeping, draw operators and their shaders.
#include "render3d/Dev3DCore.h"

#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "render3d/Render3D.h"

namespace app {
namespace devicemodel_test {

// Checks the device model's bookkeeping with fakes that draw nothing. A test installs
// MakeFakeEngine as the engine factory; the global engine made from it hands out fake shaders, and
// those make draw operators bound to a renderer. Tests that need no engine build the fake
// renderers straight on a TDrawDevice. The factory hook and the global engine are shared by the
// whole process, so the fixture clears the engine around each test and puts the hook back.
class TFakeRenderer : public T3DRenderer {
  using inherited = T3DRenderer;

public:
  // Counts the device's notifications, which is how the geometry test tells a real change from a
  // repeated setting.
  int32_t GeometryCalls = 0;
  using T3DRenderer::T3DRenderer;

  void GeometryChanged() override { ++GeometryCalls; }
  bool BeginScene() override { return true; }
  bool EndScene() override { return true; }
  bool Present(const TRect&, void*, const TRect&, void*, int32_t) override { return true; }
  bool Clear(std::span<const TRect>, int32_t, TFColorA, float, uint8_t) override { return true; }
  bool OptionalCapability() override { return false; }
  bool SetRenderTarget(T3DSurface*, bool) override { return true; }
  bool SetRenderTargets(std::span<T3DSurface* const>, int32_t) override { return true; }
  T3DSurface* GetRenderTarget() override { return nullptr; }
  // Clears the caller's pointer as well as failing, so no stale surface is left in it.
  bool GetBackBuffer(T3DSurface*& S) override { S = nullptr; return false; }
  bool SetViewport(const TRect&, float, float) override { return true; }
  bool DrawVertexList(std::span<T3DTexture* const>, int32_t, T3DVertexList*, TDrawOperator*) override { return true; }
  bool SetTexture(int32_t, T3DTexture*) override { return true; }
  RefPtr<T3DTexture> CreateTexture(uint8_t, const TPoint&, const TPoint&, bool) override { return nullptr; }
  RefPtr<T3DTexture> CreateVolumeTexture(int32_t, int32_t, int32_t) override { return nullptr; }
  RefPtr<T3DVertexList> CreateVertexList() override { return nullptr; }
  bool CopyRects(T3DSurface*, T3DSurface*, std::span<const TRect>, std::span<const TRect>, int32_t) override {
    return false;
  }
  bool SetMatrix(uint8_t, const TMatrix4&) override { return true; }
  bool SetTwoSided(bool) override { return true; }
  TFloatPoint GetPixelOffset() override { return {}; }
  bool SetDrawOperator(TDrawOperator*) override { return true; }
  bool SetShaderParam(int32_t, std::span<const float>) override { return true; }
};

// A shader that remembers what it was asked to compile.
class TFakeShader : public TDevShader {
  using inherited = TDevShader;

public:
  using TDevShader::TDevShader;
  // Indexed by stage, 0 or 1; an empty string means that nothing has been compiled for that stage.
  std::string Compiled[2];
  bool Accept = true;

  // The stage check also guards the two-element array. A refused call leaves the code compiled
  // earlier in place.
  bool Compile(uint8_t Stage, const std::string& Code) override {
    if (Stage > 1 || !Accept) return false;
    Compiled[Stage] = Code;
    return true;
  }
  // Stage 1 alone decides: without code there the result is null, even if stage 0 has some.
  RefPtr<TDrawOperator> CreateDrawOperator(T3DRenderer* R) override {
    return Compiled[1].empty() ? nullptr : New<TDrawOperator>(this, R);
  }
};

class TFakeEngine : public T3DEngine {
public:
  RefPtr<TRendererDevice> CreateOffscreenDevice(int32_t, int32_t) override { return nullptr; }
  int32_t GetAdapterIndex(const TRect&) override { return 0; }
  int32_t GetAdapterInt(const std::u16string&, int32_t) override { return 0; }
  void GetAdapterString(std::u16string& Text, const std::u16string&, int32_t) override { Text.clear(); }
  bool GetAdapterInfo(TAdapterInfo&, int32_t) override { return false; }
  RefPtr<T3DRenderer> CreateRenderer(TDrawDevice* D, const TAdapterInfo&) override { return New<TFakeRenderer>(D); }
  // Passes both values on unchanged, so an operator's shader carries the Option and ParamCount its
  // creator asked for.
  RefPtr<TDevShader> CreateDevShader(uint8_t Option, int32_t ParamCount) override {
    return New<TFakeShader>(Option, ParamCount);
  }
  uint8_t GetDeviceLevel(int32_t) override { return 1; }
  bool SupportsYUVPlanes(int32_t) override { return false; }
};

// A plain function, since the tests store its address in Engine3DFactory.
RefPtr<T3DEngine> MakeFakeEngine() { return New<TFakeEngine>(); }

class DeviceModelTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_render3d();
  }
  // Every test starts and ends without an engine and with the hooks it found.
  void SetUp() override {
    SavedFactory = Engine3DFactory;
    // An engine left from earlier would be returned by Global3DEngine() without asking the factory
    // that the test is about to install.
    FreeGlobal3DEngine();
  }
  void TearDown() override {
    // Frees an engine made by the test's factory before the old hook returns, so that later users
    // do not get the fake one.
    FreeGlobal3DEngine();
    Engine3DFactory = SavedFactory;
  }
  TEngine3DFactory SavedFactory = nullptr;
};

TEST_F(DeviceModelTest, WithoutABackEndThereIsNoEngineAndNoOperator) {
  Engine3DFactory = nullptr;
  EXPECT_EQ(Global3DEngine(), nullptr);
  RefPtr<TDrawDevice> D = New<TDrawDevice>(nullptr);
  RefPtr<TFakeRenderer> R = New<TFakeRenderer>(D.Get());
  // The renderer is valid here, so the null result comes from the missing engine alone.
  EXPECT_EQ(CreateDrawOperatorFromCode(R, "code", 0, 0), nullptr);
}

TEST_F(DeviceModelTest, TheEngineIsMadeOnceOnFirstUse) {
  Engine3DFactory = &MakeFakeEngine;
  T3DEngine* E = Global3DEngine();
  ASSERT_NE(E, nullptr);
  // The same pointer again shows that the second call did not replace the engine.
  EXPECT_EQ(Global3DEngine(), E);
  EXPECT_TRUE(E->IsAvailable());
}

TEST_F(DeviceModelTest, SetGeometryTellsRenderersOnlyOfChanges) {
  RefPtr<TDrawDevice> D = New<TDrawDevice>(nullptr);
  RefPtr<TFakeRenderer> A = New<TFakeRenderer>(D.Get());
  RefPtr<TFakeRenderer> B = New<TFakeRenderer>(D.Get());
  // One call of SetGeometry and the running total expected after it; Calls is not the number added
  // by the step.
  struct Step {
    TRect Rect;
    TPoint Origin;
    uint8_t Mode;
    int32_t Calls;  // per renderer, after the step
  };
  // The rows depend on their order, as each is compared with the geometry the row before it left.
  // The first shows that a new device counts as empty at origin (0, 0) in mode 0. In the last, {3,
  // 3, 1, 1} has its right side left of its left one and so is empty; going there from a real
  // rectangle is a change, and the total rises from 3 to 4.
  const Step Steps[] = {
      {{5, 5, 5, 9}, {0, 0}, 0, 0},     // empty to another empty rectangle: no change
      {{0, 0, 64, 32}, {0, 0}, 0, 1},   // empty to a real rectangle
      {{0, 0, 64, 32}, {0, 0}, 0, 1},   // the same again
      {{0, 0, 64, 32}, {10, 0}, 0, 2},  // moved
      {{0, 0, 64, 32}, {10, 0}, 1, 3},  // monitor mode
      {{3, 3, 1, 1}, {10, 0}, 1, 4},    // to an empty rectangle
  };
  for (const Step& S : Steps) {
    D->SetGeometry(S.Rect, S.Origin, S.Mode);
    EXPECT_EQ(A->GeometryCalls, S.Calls);
    EXPECT_EQ(B->GeometryCalls, S.Calls);
  }
  TRect Bounds;
  // The bounds are the rectangle moved by the origin: 0 + 100, 0 + 200, 64 + 100 and 32 + 200.
  D->SetGeometry({0, 0, 64, 32}, {100, 200}, 0);
  D->GetBounds(Bounds);
  EXPECT_EQ(Bounds, (TRect{100, 200, 164, 232}));
}

TEST_F(DeviceModelTest, FreeingTheDeviceLeavesItsRenderersWithoutOne) {
  RefPtr<TDrawDevice> D = New<TDrawDevice>(nullptr);
  RefPtr<TFakeRenderer> A = New<TFakeRenderer>(D.Get());
  RefPtr<TFakeRenderer> B = New<TFakeRenderer>(D.Get());
  RefPtr<TFakeRenderer> C = New<TFakeRenderer>(D.Get());
  C.Reset();  // a freed renderer leaves the device's list
  EXPECT_EQ(D->Renderers->Count, 2);
  RefPtr<TRefObject> Listener = New<TRefObject>();
  D->Listeners->Add(RefPtr<TRefObject>(Listener).Detach());  // the device owns one reference
  // Read after the Add, so it includes the device's reference; freeing the device must take off
  // exactly that one, while the test's own keeps the listener alive to be checked.
  const int32_t Before = Listener->RefCount;
  D.Reset();
  // The test still holds both renderers, so a Device pointer that was not cleared would point at
  // freed memory.
  EXPECT_EQ(A->Device, nullptr);
  EXPECT_EQ(B->Device, nullptr);
  EXPECT_EQ(Listener->RefCount, Before - 1);
}

TEST_F(DeviceModelTest, AnOperatorKeepsItsShaderAlive) {
  RefPtr<TDrawDevice> D = New<TDrawDevice>(nullptr);
  RefPtr<TFakeRenderer> R = New<TFakeRenderer>(D.Get());
  RefPtr<TDrawOperator> Op;
  {
    // The inner scope ends the test's own reference to the shader, so the count of 1 checked below
    // belongs to the operator.
    RefPtr<TFakeShader> S = New<TFakeShader>(1, 2);
    // Needed before the next step, as the fake makes no operator while stage 1 is empty.
    S->Compile(1, "pixel");
    Op = S->CreateDrawOperator(R);
  }
  ASSERT_NE(Op, nullptr);
  EXPECT_EQ(Op->Shader->RefCount, 1);
  EXPECT_EQ(Op->Shader->Option, 1);
  EXPECT_EQ(Op->Shader->ParamCount, 2);
  EXPECT_EQ(Op->Renderer, R.Get());
  // A missing shader or renderer is refused with an assertion exception, so an operator has both
  // from the start.
  EXPECT_THROW(New<TDrawOperator>(nullptr, R.Get()), EAssertionFailed);
  EXPECT_THROW(New<TDrawOperator>(Op->Shader.Get(), nullptr), EAssertionFailed);
}

TEST_F(DeviceModelTest, OperatorsFromCodeGoThroughTheEnginesShader) {
  Engine3DFactory = &MakeFakeEngine;
  RefPtr<TDrawDevice> D = New<TDrawDevice>(nullptr);
  RefPtr<TFakeRenderer> R = New<TFakeRenderer>(D.Get());
  // The engine is available here, so this null result comes from the missing renderer.
  EXPECT_EQ(CreateDrawOperatorFromCode(nullptr, "code", 0, 0), nullptr);
  RefPtr<TDrawOperator> Op = CreateDrawOperatorFromCode(R, "code", 2, 3);
  ASSERT_NE(Op, nullptr);
  // The cast holds because the fake engine makes no other kind of shader.
  auto* S = static_cast<TFakeShader*>(Op->Shader.Get());
  EXPECT_EQ(S->Compiled[0], "code");  // the base loads the code into both stages
  EXPECT_EQ(S->Compiled[1], "code");
  EXPECT_EQ(S->RefCount, 1);  // only the operator holds it
  // The zero in the middle shows that the length comes from the span: all four bytes must arrive,
  // not just "ab". The expected string gives its length of 4 for the same reason.
  const uint8_t Bytes[] = {'a', 'b', 0, 'c'};
  EXPECT_TRUE(S->LoadCodeBuffer(0, Bytes));
  EXPECT_EQ(S->Compiled[0], std::string("ab\0c", 4));
}

}  // namespace devicemodel_test
}  // namespace app
