// Shared set-up of the scene tests on the recording back end: a screen bound to a 640 x 480
// device, textures of one colour (or of a pattern) that count their fills, and the end check
// that no object is left alive and nothing was used with the wrong renderer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kvPixelFormat.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Render3D.h"
#include "testsupport/RecordingBackEnd.h"
#include "winapp/WinApp.h"

namespace app::scene_test {

using testsupport::TRecordedDraw;
using testsupport::TRecordingDevice;
using testsupport::TRecordingEngineScope;
using testsupport::TRecordingLog;
using testsupport::TRecordingRenderer;
using testsupport::TRecordingTexture;

// A texture whose content is one colour, or what Paint draws.
class TTestTexture : public TCustomTexture {
  using inherited = TCustomTexture;

public:
  uint32_t Color = 0;
  std::function<void(TSysBitmap*)> Paint;
  int32_t Fills = 0;
  TPixelFormat* FilledFormat = nullptr;
  bool FilledPrem = false;  // the bitmap was a TSysBitmapPrem

  TTestTexture(T3DScreen* S, const TPoint& Size, uint32_t AColor) : TCustomTexture(S), Color(AColor) { SetSize(Size); }

  void FillContent(TBitmap* B) override {
    ++Fills;
    FilledFormat = B->PixelFormat;
    FilledPrem = Is<TSysBitmapPrem>(B);
    auto* S = static_cast<TSysBitmap*>(B);
    if (Paint) Paint(S);
    else S->FillRect({0, 0, B->Width, B->Height}, Color);
  }
  // The device texture as the recording back end made it.
  TRecordingTexture* Recorded() const { return static_cast<TRecordingTexture*>(DeviceTexture.Get()); }
};

inline void StartLibraries() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_winapp();
  Initialize_render3d();
  // The pixel converters between the 32-bit formats are made on first use and kept: made here,
  // they do not count as objects a test left alive.
  for (TPixelFormat* D : {PixelFormatA8R8G8B8, PixelFormatA8r8g8b8})
    for (TPixelFormat* S : {PixelFormatA8R8G8B8, PixelFormatA8r8g8b8}) GetPixelConverter(D, S);
  // So is the system's screen object, which a scene asks for the refresh rate (Windows build):
  // the first test to make a scene, whichever runs first, would count it as left alive.
  DisplayRefreshRate();
}

inline void* Handle(uintptr_t N) { return reinterpret_cast<void*>(N); }

class SceneTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartLibraries(); }

  void SetUp() override {
    Scope = std::make_unique<TRecordingEngineScope>();
    Live = LiveInstanceCount();  // the engine of an earlier test is gone, the recording one made
    Device = New<TRecordingDevice>(Handle(1), 640, 480);
    Screen = New<T3DScreen>();
    Screen->FrameInterval = 0;  // no pacing in tests
    Screen->SetDrawDevice(Device);
  }
  void TearDown() override {
    Screen.Reset();
    Device.Reset();
    for (const std::u16string& M : Log()->Misuses) ADD_FAILURE() << ExceptionTextToUtf8(M);
    EXPECT_EQ(LiveInstanceCount(), Live) << "objects left alive";
    Scope.reset();
  }

  TRecordingLog* Log() const { return Scope->Log(); }
  TRecordingRenderer* Renderer() const { return static_cast<TRecordingRenderer*>(Screen->Renderer.Get()); }
  RefPtr<TTestTexture> Texture(int32_t W, int32_t H, uint32_t Color = 0xFF204060) {
    return New<TTestTexture>(Screen.Get(), TPoint{W, H}, Color);
  }
  const TRecordedDraw& LastDraw() const { return Log()->Draws.back(); }

  int32_t Live = 0;
  std::unique_ptr<TRecordingEngineScope> Scope;
  RefPtr<TRecordingDevice> Device;
  RefPtr<T3DScreen> Screen;
};

inline uint8_t AlphaOf(uint32_t C) { return uint8_t(C >> 24); }

// The smallest rectangle around a draw's vertex positions.
inline TFloatRect Bounds(const testsupport::TRecordedDraw& D) {
  TFloatRect R{1e30f, 1e30f, -1e30f, -1e30f};
  for (const TVertexParams& V : D.Vertices) {
    R.Left = std::min(R.Left, V.Position.X);
    R.Top = std::min(R.Top, V.Position.Y);
    R.Right = std::max(R.Right, V.Position.X);
    R.Bottom = std::max(R.Bottom, V.Position.Y);
  }
  return R;
}

}  // namespace app::scene_test
