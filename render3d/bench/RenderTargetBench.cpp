// GPU memory the render targets hold in a show with nested translucent groups: the drawer draws
// 100 frames of twelve groups nested one in another, each at half opacity with one box, on a
// 640 x 480 view through the recording back end, then 100 frames without them. Reports the
// bytes of the render targets alive after each run (the recording textures that are targets).
#include <benchmark/benchmark.h>

#include <functional>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "render3d/DX11Wrapper.h"
#include "render3d/DrawManager3D3.h"
#include "render3d/Render3D.h"
#include "testsupport/RecordingBackEnd.h"

namespace {

using namespace app;

constexpr int32_t ViewW = 640, ViewH = 480, Depth = 12, Frames = 100;

// A box of W x H at (X, X), then the item inside it when there is one.
void BoxAndInner(T3DDrawer* Drawer, float X, float W, float H, uint32_t Colour, TDrawItem* Inner) {
  TBoxDrawParams B = DefaultBoxParams;
  B.Color1 = Colour;
  B.Width = W;
  B.Height = H;
  Drawer->DrawBox({X, X, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, B);
  if (Inner) Drawer->RenderItem(Inner);
}

class TGroup : public TDrawItem {
public:
  RefPtr<TGroup> Child;
  float GetOpacity() override { return 50; }
  bool IsNestedOpacity() override { return true; }
  void Draw(T3DDrawer* Drawer) override { BoxAndInner(Drawer, 20, 40, 30, 0xFFFFFFFFu, Child); }
};

class TPlain : public TDrawItem {
public:
  RefPtr<TDrawItem> Inner;  // drawn when set
  void Draw(T3DDrawer* Drawer) override { BoxAndInner(Drawer, 0, 100, 100, 0xFF808080u, Inner); }
};

// Bytes of the render targets the back end holds.
int64_t TargetBytes(testsupport::TRecordingEngineScope& Scope, T3DScreen* Screen) {
  int64_t N = 0;
  auto* R = static_cast<testsupport::TRecordingRenderer*>(Screen->Renderer.Get());
  for (int32_t I = 0; I < R->Textures->Count; ++I) {
    auto* T = static_cast<testsupport::TRecordingTexture*>(R->Textures->Get(I));
    if (IsRenderTargetFormat(T->Format)) N += int64_t(T->Width) * T->Height * (T->Format == TexRenderTarget16 ? 8 : 4);
  }
  (void)Scope;
  return N;
}

void RenderTargetsOfNestedTranslucentGroups(benchmark::State& State) {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_render3d();
  testsupport::TRecordingEngineScope Scope;
  Scope.Log()->KeepDraws = false;
  testsupport::TRecordedScreen Recorded = testsupport::OpenRecordedScreen(Scope.Engine(), ViewW, ViewH);
  RefPtr<T3DScreen>& Screen = Recorded.Screen;
  RefPtr<T3DDrawer> Drawer = New<T3DDrawer>(Screen.Get());
  Drawer->InitShaders();
  RefPtr<TGroup> Outer = New<TGroup>();
  TGroup* G = Outer;
  for (int32_t I = 1; I < Depth; ++I) G = (G->Child = New<TGroup>());
  RefPtr<TPlain> Root = New<TPlain>();
  TScreenCamera C;
  C.Viewport = {0, 0, ViewW, ViewH};
  C.View = {0, 0, float(ViewW), float(ViewH)};
  C.Size = {float(ViewW), float(ViewH)};
  Drawer->CaptureMode = true;  // not presented
  auto Frame = [&] {
    Drawer->CurrentCamera = C;
    Drawer->DrawItemDirect(Root);
  };
  int64_t Nested = 0, After = 0;
  for (auto _ : State) {
    Root->Inner = RefPtr<TDrawItem>(Outer.Get());
    for (int32_t I = 0; I < Frames; ++I) Frame();
    Nested = TargetBytes(Scope, Screen);
    Root->Inner.Reset();
    for (int32_t I = 0; I < Frames; ++I) Frame();
    After = TargetBytes(Scope, Screen);
  }
  State.counters["MB after nested frames"] = double(Nested) / (1 << 20);
  State.counters["MB after plain frames"] = double(After) / (1 << 20);
  Drawer.Reset();
}
BENCHMARK(RenderTargetsOfNestedTranslucentGroups)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
