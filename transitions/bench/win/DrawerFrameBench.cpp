// One 1920 x 1080 frame of a typical slide drawn by the scene drawer on an off-screen Direct3D 11
// device, read back so that the GPU's work is counted: a background, ten 480 x 320 images (two of
// them blurred by 10 pixels, three in a group at 60 % opacity). Cases: the empty frame (clear and
// read-back alone), the slide alone, and a cross-fade at 40 % between two such slides (both drawn,
// the incoming one through the effecter). The images' tiles are uploaded before timing starts.
// Under Wine the device is Mesa's software rasteriser behind OpenGL.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "render3d/DrawManager3D3.h"
#include "render3d/Render3D.h"
#include "render3d/bench/win/DeviceBenchSupport.h"
#include "transitions/Transitions.h"
#include "transitions/kvQorTypes2.h"
#include "winapp/WinApp.h"

namespace {

using namespace app;

constexpr int32_t FrameW = 1920, FrameH = 1080;
constexpr int32_t ImageW = 480, ImageH = 320;

// A picture with some structure: a diagonal gradient in Tint.
RefPtr<TImage> Picture(uint32_t Tint) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(ImageW, ImageH, PixelFormatA8R8G8B8);
  for (int32_t Y = 0; Y < ImageH; ++Y) {
    uint32_t* Row = B->Row32(Y);
    for (int32_t X = 0; X < ImageW; ++X) {
      const uint32_t V = uint32_t((X + Y) * 255 / (ImageW + ImageH));
      Row[X] = 0xFF000000u | ((Tint & 0x00FFFFFFu) ^ (V << 16 | V << 8 | V));
    }
  }
  return ImageFromBitmap(B, u"bench picture");
}

class TImageItem : public TDrawItem {
public:
  RefPtr<TImage> Image;
  T3DPoint At;
  float Blur = 0;

  float GetBlur() override { return Blur; }
  void Draw(T3DDrawer* D) override { D->DrawImage(Image, At, {0, 0}, {1, 0, 0}, {0, 1, 0}, DefaultDrawParams); }
};

class TGroupItem : public TDrawItem {
public:
  std::vector<RefPtr<TDrawItem>> Children;
  float Opacity = 100;
  uint32_t Background = 0;  // a box over the whole frame first, when not 0

  float GetOpacity() override { return Opacity; }
  bool IsNestedOpacity() override { return Opacity < 100; }
  void Draw(T3DDrawer* D) override {
    if (Background) {
      TBoxDrawParams B = DefaultBoxParams;
      B.Color1 = Background;
      B.Width = FrameW;
      B.Height = FrameH;
      D->DrawBox({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, B);
    }
    for (const RefPtr<TDrawItem>& C : Children) D->RenderItem(C);
  }
};

// Ten images on a 4 x 3 grid, the second and seventh blurred, the last three in a group.
RefPtr<TGroupItem> Slide(uint32_t Background, uint32_t Tint) {
  RefPtr<TGroupItem> S = New<TGroupItem>();
  S->Background = Background;
  RefPtr<TGroupItem> Group = New<TGroupItem>();
  Group->Opacity = 60;
  for (int32_t I = 0; I < 10; ++I) {
    RefPtr<TImageItem> Item = New<TImageItem>();
    Item->Image = Picture(Tint + uint32_t(I) * 0x00101010u);
    Item->At = {float(I % 4) * ImageW, float(I / 4) * 360, 0};
    if (I == 1 || I == 6) Item->Blur = 10000;  // 10 pixels at view scale 1
    if (I >= 7) Group->Children.push_back(Item);
    else S->Children.push_back(Item);
  }
  S->Children.push_back(Group);
  return S;
}

class TRoot : public TDrawItem {
public:
  T3DScreen* Screen = nullptr;
  TDrawItem* A = nullptr;  // not owned
  TDrawItem* B = nullptr;
  TQorFilter* State = nullptr;

  void Draw(T3DDrawer* D) override {
    Screen->Clear(0xFF000000u, false);
    TScreenCamera C;
    Screen->GetCamera(C);
    if (State) D->DrawTransition(A, B, State, C, {float(FrameW), float(FrameH)});
    else if (A) D->DrawItem(A, C);
  }
};

void DrawerFrame(benchmark::State& State) {
  static const char* const Names[] = {"empty frame", "slide", "cross-fade"};
  const int64_t Case = State.range(0);
  State.SetLabel(Names[Case]);
  Initialize_foundation();
  Initialize_imaging();
  Initialize_winapp();
  Initialize_render3d();
  Initialize_transitions();
  device_bench::TOffscreenScreen Offscreen = device_bench::OpenOffscreenScreen(State, FrameW, FrameH);
  if (!Offscreen.Screen) return;
  RefPtr<T3DScreen>& Screen = Offscreen.Screen;
  RefPtr<T3DDrawer> Drawer = New<T3DDrawer>(Screen.Get());
  Drawer->InitShaders();
  Drawer->CaptureMode = true;  // keeps the frame for reading back
  RefPtr<TGroupItem> Out = Slide(0xFF203040u, 0xFF402010u), In = Slide(0xFF402010u, 0xFF103050u);
  RefPtr<TQorFilter> Fade = New<TQorFilter>();
  Fade->Effect = New<TQorEffect>(qe_Dissolve);
  Fade->Duration = 1000;
  Fade->Position = 400;
  RefPtr<TRoot> Root = New<TRoot>();
  Root->Screen = Screen;
  Root->A = Case >= 1 ? Out.Get() : nullptr;
  Root->B = In;
  Root->State = Case == 2 ? Fade.Get() : nullptr;
  RefPtr<TSysBitmap> Frame = CreateSysBitmap(FrameW, FrameH, PixelFormatA8r8g8b8);
  auto DrawAndRead = [&] {
    Drawer->DrawItemDirect(Root);
    T3DSurface* Target = nullptr;
    return Screen->Renderer->GetBackBuffer(Target) && Target->ReadToBitmap(Frame);
  };
  // The first frames upload the tiles and make the pooled targets.
  for (int32_t I = 0; I < 2; ++I) DrawAndRead();
  for (auto _ : State) {
    if (!DrawAndRead()) {
      State.SkipWithError("the frame could not be read back");
      break;
    }
  }
  Root.Reset();
  Fade.Reset();
  Out.Reset();
  In.Reset();
  Drawer.Reset();
  Screen.Reset();
}
BENCHMARK(DrawerFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
