// The scene on the recording back end: frame pacing and nesting, the render-target stack, the
// camera's matrices, binding devices, and replacing a renderer whose device was lost.
#include "render3d/tests/SceneTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "testsupport/SteppedClock.h"
#include "render3d/DX11Wrapper.h"

namespace app::scene_test {

namespace {

// Counts the screen's notices that its renderer was released.
struct TReleaseCounter {
  int32_t Count = 0;
  void Note(T3DScreen*, int32_t Code, void*) {
    if (Code == ScreenEventRendererReleased) ++Count;
  }
};

using testsupport::TSteppedClock;

// One presented frame that draws Tex's 16 x 16 pixels at the origin.
bool TextureFrame(T3DScreen* Screen, TCustomTexture* Tex) {
  Screen->BeginDraw();
  Screen->DrawTexture(Tex, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 16, 16});
  return Screen->EndDraw(true);
}

}  // namespace

TEST(SceneFrameInterval, FollowsTheRefreshRate) {
  struct Case {
    int32_t Rate, Want;
  };
  const Case Cases[] = {{0, 15},  {-3, 15}, {1, 15},  {60, 15},  {61, 15},  {75, 12},
                        {120, 7}, {144, 5}, {500, 1}, {1000, 1}, {5000, 1}};
  for (const Case& C : Cases) EXPECT_EQ(FrameIntervalForRate(C.Rate), C.Want) << C.Rate << " Hz";
}

TEST_F(SceneTest, OnlyTheOutermostFramePairActs) {
  Screen->BeginDraw();
  Screen->BeginDraw();
  EXPECT_EQ(Renderer()->BeginScenes, 1);
  EXPECT_EQ(Renderer()->TwoSidedCalls, 1);
  EXPECT_TRUE(Screen->EndDraw(true));  // the inner pair ends nothing
  EXPECT_EQ(Renderer()->EndScenes, 0);
  EXPECT_EQ(Renderer()->Presents, 0);
  EXPECT_EQ(Screen->GetFrameCount(), 0);
  EXPECT_TRUE(Screen->EndDraw(true));
  EXPECT_EQ(Renderer()->EndScenes, 1);
  EXPECT_EQ(Renderer()->Presents, 1);
  EXPECT_EQ(Screen->GetFrameCount(), 1);
  EXPECT_THROW(Screen->EndDraw(false), EAssertionFailed);  // no frame is open
}

TEST_F(SceneTest, WithoutAnEngineFramesDrawNothingAndFail) {
  Scope->Engine()->Available = false;
  RefPtr<T3DScreen> S = New<T3DScreen>();
  S->SetDrawDevice(Device);
  EXPECT_EQ(S->Renderer, nullptr);
  RefPtr<TTestTexture> Tex = New<TTestTexture>(S.Get(), TPoint{8, 8}, 0xFFFFFFFF);
  S->BeginDraw();
  S->DrawTexture(Tex, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 8, 8});
  S->Clear(0, true);
  EXPECT_FALSE(S->EndDraw(true));
  EXPECT_EQ(S->GetFrameCount(), 0);
  EXPECT_EQ(Tex->Fills, 0);
  EXPECT_EQ(Log()->DrawCount, 0);
}

TEST_F(SceneTest, PoppingTheLastTargetRebindsTheRenderersOwnAndKeepsIt) {
  Screen->BeginDraw();
  ASSERT_EQ(Screen->TargetStack->Count, 1);
  const int32_t Own = Renderer()->BackBuffer->Id;
  Screen->SetRenderTarget(nullptr, 0, 0, false);
  EXPECT_EQ(Screen->TargetStack->Count, 1);
  EXPECT_EQ(Renderer()->TargetsBound.back(), Own);

  RefPtr<T3DTexture> Target = Renderer()->CreateTexture(TexRenderTarget, {100, 50}, {128, 64}, false);
  Screen->SetRenderTarget(Target, 10, 20, false);
  EXPECT_EQ(Screen->TargetStack->Count, 2);
  EXPECT_EQ(Renderer()->TargetsBound.back(), TRecordingRenderer::SurfaceId(Target->GetSurface(0)));
  EXPECT_EQ(Screen->TargetOrigin, (TPoint{10, 20}));
  EXPECT_EQ(Renderer()->ViewportRect, (TRect{0, 0, 128, 64}));  // the camera covers the target
  TRect R;
  Screen->GetTargetRect(R);
  EXPECT_EQ(R, (TRect{10, 20, 138, 84}));

  Screen->SetRenderTarget(nullptr, 0, 0, false);
  EXPECT_EQ(Screen->TargetStack->Count, 1);
  EXPECT_EQ(Renderer()->TargetsBound.back(), Own);
  EXPECT_EQ(Screen->TargetOrigin, (TPoint{0, 0}));
  EXPECT_EQ(Renderer()->ViewportRect, (TRect{0, 0, 640, 480}));
  EXPECT_TRUE(Screen->EndDraw(false));
}

TEST_F(SceneTest, ACameraWithAnEmptyViewportChangesNothing) {
  Screen->BeginDraw();
  TScreenCamera Before;
  Screen->GetCamera(Before);
  const int32_t Calls = Renderer()->ViewportCalls;
  const TMatrix4 Final = Renderer()->FinalMatrix;
  for (const TRect& V : {TRect{5, 5, 5, 10}, TRect{5, 5, 10, 5}, TRect{10, 10, 0, 0}}) {
    TScreenCamera C = Before;
    C.Viewport = V;
    C.Size = {1, 1};
    Screen->SetCamera(C);
  }
  TScreenCamera After;
  Screen->GetCamera(After);
  EXPECT_EQ(After.Viewport, Before.Viewport);
  EXPECT_EQ(After.Size.X, Before.Size.X);
  EXPECT_EQ(Renderer()->ViewportCalls, Calls);
  EXPECT_EQ(Renderer()->FinalMatrix, Final);
  Screen->EndDraw(false);
}

TEST_F(SceneTest, TheMatricesMapScenePointsOntoTheirPixels) {
  struct Case {
    const char* Name;
    TScreenCamera Camera;
    std::vector<std::pair<T3DPoint, TFloatPoint>> Points;
  };
  // A point deeper in the scene appears where the drawer's eye (centre, one height in front)
  // sees it.
  const T3DPoint Eye{320, 240, -480};
  auto Seen = [&](T3DPoint P) { return std::pair{P, ProjectPointToScreen(P, Eye, PerspectiveFactor)}; };
  const Case Cases[] = {
      {"the whole target",
       {{0, 0, 640, 480}, {0, 0, 640, 480}, {640, 480}, {0, 0}, 0, 0},
       {{{0, 0, 0}, {0, 0}},
        {{640, 480, 0}, {640, 480}},
        {{123.5f, 45.25f, 0}, {123.5f, 45.25f}},
        Seen({100, 400, 300}),
        Seen({600, 30, -100})}},
      {"a view placed in a viewport at an offset",
       {{100, 50, 420, 290}, {0, 0, 320, 240}, {320, 240}, {100, 50}, 0, 0},
       {{{0, 0, 0}, {100, 50}}, {{320, 240, 0}, {420, 290}}, {{160, 120, 0}, {260, 170}}}},
      {"content scaled and centred in the viewport",
       {{0, 0, 640, 480}, {0, 0, 640, 480}, {320, 240}, {160, 120}, 0, 0},
       {{{0, 0, 0}, {0, 0}}, {{320, 240, 0}, {640, 480}}, {{80, 60, 0}, {160, 120}}}},
  };
  Screen->BeginDraw();
  for (const Case& C : Cases) {
    Screen->SetCamera(C.Camera);
    EXPECT_EQ(Renderer()->ViewportRect, C.Camera.Viewport) << C.Name;
    for (const auto& [P, Want] : C.Points) {
      const TFloatPoint Got = Renderer()->ProjectToTarget(P);
      EXPECT_NEAR(Got.X, Want.X, 0.01) << C.Name << " at (" << P.X << ", " << P.Y << ", " << P.Z << ")";
      EXPECT_NEAR(Got.Y, Want.Y, 0.01) << C.Name << " at (" << P.X << ", " << P.Y << ", " << P.Z << ")";
    }
  }
  Screen->EndDraw(false);
}

TEST_F(SceneTest, BindingTheSameDeviceAgainDoesNothing) {
  Screen->SetDrawDevice(Device);
  EXPECT_EQ(Log()->RenderersMade, 1);
  EXPECT_EQ(Device->Listeners->Count, 1);  // one messenger
  EXPECT_THROW(Screen->SetDrawDevice(nullptr), EAssertionFailed);
}

TEST_F(SceneTest, ResizingKeepsTheRendererAndANewWindowReplacesIt) {
  RefPtr<TTestTexture> Tex = Texture(16, 16);
  auto Frame = [&] { return TextureFrame(Screen, Tex); };
  ASSERT_TRUE(Frame());
  TRecordingRenderer* First = Renderer();
  Device->SetSize(800, 600);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Renderer(), First);
  EXPECT_EQ(First->GeometryChanges, 2);  // told by the device, then by the scene's check
  EXPECT_EQ(Screen->Rect, (TRect{0, 0, 800, 600}));
  EXPECT_EQ(Tex->Fills, 1);  // the objects keep their device resources

  Device->Handle = Handle(2);  // the same device drawn into another window
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Log()->RenderersMade, 2);
  EXPECT_EQ(Tex->Fills, 2);
  EXPECT_EQ(Tex->Recorded()->RendererId, Renderer()->Id);
}

TEST(SceneRetryDelay, DoublesFromAQuarterSecondUpToFourSeconds) {
  const int32_t Want[] = {250, 500, 1000, 2000, 4000, 4000};
  int32_t D = 0;
  for (int32_t W : Want) EXPECT_EQ(D = NextRetryDelay(D), W);
}

// A renderer whose device could not be made (every driver refused it, or the device was reset
// and its first re-creation failed) is not ready: nothing is drawn with it, and new renderers
// are made after growing pauses until one has its device.
TEST_F(SceneTest, ARendererWithoutItsDeviceIsNotReadyAndIsMadeAgainAfterGrowingPauses) {
  TSteppedClock Clock;
  RefPtr<TTestTexture> Tex = Texture(16, 16);
  auto Frame = [&] { return TextureFrame(Screen, Tex); };
  Scope->Engine()->FailingRenderers = 3;
  Renderer()->LoseAtPresent = true;  // a driver reset
  EXPECT_FALSE(Frame());
  const int64_t Draws = Log()->DrawCount;
  EXPECT_FALSE(Frame()) << "the first new renderer has no device";
  EXPECT_FALSE(Screen->IsDeviceReady());
  EXPECT_EQ(Log()->RenderersMade, 2);
  for (uint32_t Pause : {250u, 500u}) {
    Clock.Advance(Pause - 1);
    EXPECT_FALSE(Frame());
    EXPECT_EQ(Log()->RenderersMade, Pause == 250 ? 2 : 3) << "not tried again within the pause";
    Clock.Advance(1);
    EXPECT_FALSE(Frame());
    EXPECT_EQ(Log()->RenderersMade, Pause == 250 ? 3 : 4);
  }
  EXPECT_EQ(Log()->DrawCount, Draws) << "nothing drawn without a device";
  Clock.Advance(1000);
  EXPECT_TRUE(Frame());
  EXPECT_EQ(Log()->RenderersMade, 5);
  EXPECT_TRUE(Screen->IsDeviceReady());
  EXPECT_EQ(Log()->DrawCount, Draws + 1);
  EXPECT_EQ(Tex->Recorded()->RendererId, Renderer()->Id);
  // Once a device was made, the next loss is repaired at once.
  Renderer()->LoseAtPresent = true;
  EXPECT_FALSE(Frame());
  EXPECT_TRUE(Frame());
  EXPECT_EQ(Log()->RenderersMade, 6);
}

TEST_F(SceneTest, AWindowChangeTriesAtOnceWithinAPause) {
  TSteppedClock Clock;
  Scope->Engine()->FailingRenderers = 1;
  Device->Handle = Handle(2);
  Screen->BeginDraw();
  Screen->EndDraw(false);
  EXPECT_FALSE(Screen->IsDeviceReady());
  Device->Handle = Handle(3);
  Screen->BeginDraw();
  Screen->EndDraw(false);
  EXPECT_TRUE(Screen->IsDeviceReady());
  EXPECT_EQ(Log()->RenderersMade, 3);
}

// A swap chain that could not be resized leaves the renderer without buffers: it reports its
// device lost, and the next frame makes a renderer that draws.
TEST_F(SceneTest, AFailedResizeIsFollowedByAFrameThatDrawsAgain) {
  RefPtr<TTestTexture> Tex = Texture(16, 16);
  auto Frame = [&] { return TextureFrame(Screen, Tex); };
  ASSERT_TRUE(Frame());
  RefPtr<TRecordingRenderer> Old = Renderer();
  Old->FailResize = true;
  Device->SetSize(800, 600);
  EXPECT_FALSE(Screen->IsDeviceReady());
  const int64_t Draws = Log()->DrawCount;
  ASSERT_TRUE(Frame());
  EXPECT_NE(Renderer(), Old.Get());
  EXPECT_EQ(Log()->DrawCount, Draws + 1);
  EXPECT_EQ(LastDraw().RendererId, Renderer()->Id);
  EXPECT_EQ(Screen->Rect, (TRect{0, 0, 800, 600}));
  EXPECT_EQ(Old->CallsWhileLost, 0);
}

TEST_F(SceneTest, ADestroyedDeviceUnbindsTheScreen) {
  RefPtr<TRecordingDevice> Other = New<TRecordingDevice>(Handle(7), 320, 200);
  Screen->SetDrawDevice(Other);
  EXPECT_EQ(Device->Listeners->Count, 0);  // the messenger moved
  EXPECT_EQ(Other->Listeners->Count, 1);
  EXPECT_EQ(Screen->Rect, (TRect{0, 0, 320, 200}));
  Device.Reset();
  EXPECT_EQ(Screen->DrawDevice, Other.Get());
  Other.Reset();
  EXPECT_EQ(Screen->DrawDevice, nullptr);
  EXPECT_EQ(Screen->Messenger, nullptr);
  Screen->BeginDraw();
  Screen->EndDraw(true);
}

// A decoder or tile loader makes and fills device textures on its own thread while the drawing
// thread replaces the renderer (the device moved to another window before every frame): the
// loader never uses a renderer or a device texture that is being released (the address
// sanitizer watches both), and every device texture left belongs to the live renderer.
TEST_F(SceneTest, DeviceTexturesAskedForOnALoadingThreadWhileTheRendererIsReplacedBelongToTheNewOne) {
  constexpr int32_t Swaps = 150;
  std::vector<RefPtr<TTestTexture>> Textures;
  for (int32_t I = 0; I < 6; ++I) Textures.push_back(Texture(40 + 9 * I, 24 + 5 * I));
  std::atomic<bool> Stop{false};
  std::atomic<int64_t> Rounds{0};
  std::thread Loader([&] {
    while (!Stop) {
      for (RefPtr<TTestTexture>& T : Textures) T->PrepareDevice();
      ++Rounds;
    }
  });
  for (int32_t I = 0; I < Swaps; ++I) {
    // Let the loader make (or be making) textures with the renderer about to go; bounded, so a
    // stuck loader fails the test instead of hanging it.
    const int64_t Before = Rounds;
    for (int32_t Spin = 0; Rounds == Before && Spin < 2'000'000; ++Spin) std::this_thread::yield();
    Device->Handle = Handle(uintptr_t(2 + I % 2));
    Screen->BeginDraw();
    Screen->EndDraw(false);
  }
  Stop = true;
  Loader.join();
  EXPECT_EQ(Log()->RenderersMade, Swaps + 1);
  EXPECT_GT(Rounds, Swaps);
  for (RefPtr<TTestTexture>& T : Textures)
    if (T->DeviceTexture) {
      EXPECT_EQ(T->Recorded()->RendererId, Renderer()->Id);
    }
  Textures.clear();
}

// What a show has: a texture drawn every frame, a shader of its own, the quad shaders.
class LostRendererTest : public SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    Tex = Texture(100, 20);
    Own = New<TShader>(Screen.Get(), "own shader", BlendPremultipliedAlpha, 2);
    Event = New<TScreenEvent>(Screen.Get());
    Event->OnNotify = BindMethod<&TReleaseCounter::Note>(&Released);
  }
  void TearDown() override {
    Event.Reset();
    Own.Reset();
    Tex.Reset();
    SceneTest::TearDown();
  }
  bool Frame() {
    Screen->BeginDraw();
    Screen->DrawTexture(Tex, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 100, 20});
    TQuadGrid G;
    BuildAntialiasedQuad(Screen, G, Flat(), {0, 0}, {320, 240, -480}, {0, 0, 100, 20}, 15);
    TCustomTexture* One[1] = {Tex.Get()};
    Screen->DrawAntialiasedQuad(One, 1, G, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 15);
    return Screen->EndDraw(true);
  }
  static T3DBasis Flat() {
    T3DBasis B;
    B.Init({50, 60, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    return B;
  }
  // Every shader of the screen has its operator for the current renderer.
  void ExpectShadersOf(TRecordingRenderer* R) {
    EXPECT_EQ(Own->DrawOperator->Renderer, R);
    for (const RefPtr<TShader>& S : Screen->QuadShaders)
      if (S) {
        EXPECT_EQ(S->DrawOperator->Renderer, R);
      }
  }

  RefPtr<TTestTexture> Tex;
  RefPtr<TShader> Own;
  RefPtr<TScreenEvent> Event;
  TReleaseCounter Released;
};

TEST_F(LostRendererTest, IsReplacedAtTheNextFrameWithEverythingRebuilt) {
  ASSERT_TRUE(Frame());
  ExpectShadersOf(Renderer());
  RefPtr<TRecordingRenderer> Old = Renderer();  // kept to look at after the screen let it go
  const int32_t OldTexture = Tex->Recorded()->Id;
  const int32_t Operators = Log()->OperatorsMade;
  Old->LoseAtPresent = true;
  EXPECT_FALSE(Frame());  // the present reports the device lost
  EXPECT_EQ(Old->DeviceState, 1);
  EXPECT_FALSE(Screen->IsDeviceReady());
  EXPECT_EQ(Released.Count, 0);  // not replaced from inside the renderer's call

  const int64_t DrawsBefore = Log()->DrawCount;
  ASSERT_TRUE(Frame());
  ASSERT_NE(Renderer(), Old.Get());
  EXPECT_EQ(Log()->RenderersMade, 2);
  EXPECT_EQ(Released.Count, 1);
  EXPECT_EQ(Log()->DrawCount, DrawsBefore + 2);
  EXPECT_EQ(LastDraw().RendererId, Renderer()->Id);
  // Every texture is uploaded again and every shader rebuilt, for the new renderer.
  EXPECT_EQ(Tex->Fills, 2);
  EXPECT_NE(Tex->Recorded()->Id, OldTexture);
  EXPECT_EQ(Tex->Recorded()->RendererId, Renderer()->Id);
  ExpectShadersOf(Renderer());
  EXPECT_EQ(Log()->OperatorsMade, 2 * Operators);
  // Nothing made by the old renderer is left, and it was not called after its loss.
  EXPECT_EQ(Old->Textures->Count, 0);
  EXPECT_EQ(Old->VertexLists->Count, 0);
  EXPECT_EQ(Old->Operators->Count, 0);
  EXPECT_EQ(Old->CallsWhileLost, 0);
}

TEST_F(LostRendererTest, NothingTouchesTheFreedRenderer) {
  // The address sanitizer watches the freed renderer; the back end logs any of its objects used.
  ASSERT_TRUE(Frame());
  Renderer()->LoseAtPresent = true;
  EXPECT_FALSE(Frame());
  for (int32_t I = 0; I < 3; ++I) ASSERT_TRUE(Frame());
  EXPECT_EQ(Log()->RenderersMade, 2);
  EXPECT_EQ(Tex->Fills, 2);
}

TEST_F(LostRendererTest, ARendererReportingItsLossFromInsideACallSurvivesTheCall) {
  ASSERT_TRUE(Frame());
  Renderer()->KillAtPresent = true;  // OnKilled from inside Present, which goes on afterwards
  Frame();
  EXPECT_FALSE(Screen->IsDeviceReady());
  EXPECT_EQ(Renderer()->Presents, 2);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Log()->RenderersMade, 2);
  EXPECT_EQ(Tex->Recorded()->RendererId, Renderer()->Id);
}

}  // namespace app::scene_test
