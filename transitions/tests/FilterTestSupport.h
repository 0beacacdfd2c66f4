// A recording effect controller: its tiles keep every triangle a filter sends (with the tile,
// the operation and how the tile was opened) and check that each is sent between
// BeginTriangles and EndTriangles. With it every filter is tested without a device. Also
// reading a picture back: the alpha at a point of what the alpha triangles cover.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kxExceptions.h"
#include "render3d/kvDrawFilterBase.h"
#include "transitions/kvTriController.h"
#include "transitions/tests/GeometryTestSupport.h"

namespace app::filter_test {

enum class TOp { Alpha, Colored, Mapped, Colored3D, Mapped3D };

struct TRecordedTriangle {
  TOp Op = TOp::Alpha;
  TPoint Tile;
  bool Textured = false, Flag = false;  // as the tile was opened
  LevelPoint Src[3];                    // positions and alpha, or texture points and brightness
  T3DPoint Dst[3];                      // where mapped triangles are drawn (z 0 when flat)
  uint32_t Colours[3] = {};
};

class TRecordingController;

class TRecordingTile : public TEffTile {
  using inherited = TEffTile;

public:
  TRecordingController* Log = nullptr;
  bool Open = false, Textured = false, Flag = false;

  TRecordingTile(TRecordingController* C, const TRect& R, const TPoint& I);

  void BeginTriangles(bool UseSlideTexture, bool AFlag) override {
    EXPECT_FALSE(Open) << "BeginTriangles twice";
    Open = true;
    Textured = UseSlideTexture;
    Flag = AFlag;
  }
  void EndTriangles() override {
    EXPECT_TRUE(Open) << "EndTriangles without BeginTriangles";
    Open = false;
  }
  void AddTriangles(std::span<const LevelPoint> Points) override {
    for (size_t K = 0; K + 3 <= Points.size(); K += 3) {
      TRecordedTriangle T = Start(TOp::Alpha);
      for (size_t I = 0; I < 3; ++I) T.Src[I] = Points[K + I], T.Dst[I] = {Points[K + I].X, Points[K + I].Y, 0};
      Push(T);
    }
  }
  void AddColoredTriangles(std::span<const TFloatPoint> Points, std::span<const uint32_t> Colours) override {
    TRecordedTriangle T = Start(TOp::Colored);
    for (size_t I = 0; I < 3; ++I) T.Dst[I] = {Points[I].X, Points[I].Y, 0}, T.Colours[I] = Colours[I];
    Push(T);
  }
  void AddMappedTriangles(std::span<const LevelPoint> Sources, std::span<const TFloatPoint> Targets) override {
    TRecordedTriangle T = Start(TOp::Mapped);
    for (size_t I = 0; I < 3; ++I) T.Src[I] = Sources[I], T.Dst[I] = {Targets[I].X, Targets[I].Y, 0};
    Push(T);
  }
  void AddColoredTriangles3D(std::span<const T3DPoint> Points, std::span<const uint32_t> Colours) override {
    TRecordedTriangle T = Start(TOp::Colored3D);
    for (size_t I = 0; I < 3; ++I) T.Dst[I] = Points[I], T.Colours[I] = Colours[I];
    Push(T);
  }
  void AddMappedTriangles3D(std::span<const LevelPoint> Sources, std::span<const T3DPoint> Targets) override {
    TRecordedTriangle T = Start(TOp::Mapped3D);
    for (size_t I = 0; I < 3; ++I) T.Src[I] = Sources[I], T.Dst[I] = Targets[I];
    Push(T);
  }

private:
  TRecordedTriangle Start(TOp Op) {
    EXPECT_TRUE(Open) << "a triangle outside BeginTriangles";
    TRecordedTriangle T;
    T.Op = Op;
    T.Tile = Index;
    T.Textured = Textured;
    T.Flag = Flag;
    return T;
  }
  void Push(const TRecordedTriangle& T);
};

class TRecordingController : public TEffController {
  using inherited = TEffController;

public:
  TRect View;
  std::vector<TRecordedTriangle> Triangles;

  // A grid of Columns x Rows equal tiles over R, viewed whole.
  TRecordingController(const TRect& R, int32_t Columns = 1, int32_t Rows = 1) : View(R) {
    std::vector<float> X, Y;
    for (int32_t I = 0; I <= Columns; ++I) X.push_back(float(R.Left + double(R.Width()) * I / Columns));
    for (int32_t I = 0; I <= Rows; ++I) Y.push_back(float(R.Top + double(R.Height()) * I / Rows));
    SetGrid(X, Columns, Y, Rows);
  }

  RefPtr<TEffTile> CreateTile(const TRect& Rect, const TPoint& Index) override {
    return New<TRecordingTile>(this, Rect, Index);
  }
  void GetViewRect(TRect& Rect) override { Rect = View; }

  std::vector<TRecordedTriangle> Of(TOp Op) const {
    std::vector<TRecordedTriangle> R;
    for (const TRecordedTriangle& T : Triangles)
      if (T.Op == Op) R.push_back(T);
    return R;
  }
  // The alpha triangles as a picture: the alpha at a point, or none where nothing is drawn.
  geometry_test::TriangleSink AlphaPicture() const {
    geometry_test::TriangleSink S;
    for (const TRecordedTriangle& T : Triangles)
      if (T.Op == TOp::Alpha) S.Add(T.Src[0], T.Src[1], T.Src[2]);
    return S;
  }
};

inline TRecordingTile::TRecordingTile(TRecordingController* C, const TRect& R, const TPoint& I)
    : TEffTile(C, R, I), Log(C) {}
inline void TRecordingTile::Push(const TRecordedTriangle& T) { Log->Triangles.push_back(T); }

class FilterTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_foundation(); }
};

// The text of the assertion Body fails, up to the line number ("no assertion" when none).
inline std::string AssertionText(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const EAssertionFailed& E) {
    const std::string W = E.what();
    return W.substr(0, W.find(", line"));
  }
  return "no assertion";
}

// Sets F up for R over Duration with a soft edge, then moves it to Progress x Duration.
inline void SetupAt(TDrawFilter* F, const TRect& R, double Progress, float SmoothWidth = 0, float Duration = 1000) {
  F->Setup(R, Duration, SmoothWidth);
  F->TargetRect = R;
  F->SetPosition(static_cast<float>(Progress * Duration));
}

}  // namespace app::filter_test
