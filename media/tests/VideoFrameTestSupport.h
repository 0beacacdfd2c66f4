// Test tool for the GPU frames: a video source whose pictures are given by functions of the
// texel (Y, U and V planes, or RGBA), written through the image's plane locks as a decoder writes
// them, and the expected colour of a studio-range texel after the conversion and an identity
// grade, worked out on the CPU from the same rules the shaders follow.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

#include "imaging/SysBitmap.h"
#include "imaging/kvColorProfile.h"
#include "imaging/kvFColor.h"
#include "media/kvVideoFrameUtils.h"
#include "media/kvVideoSource.h"

namespace app::media_test {

using TPlaneFn = std::function<uint8_t(int32_t X, int32_t Y)>;

class TPlaneSource : public TVideoSource {
  using inherited = TVideoSource;

public:
  TPlaneFn Y = [](int32_t, int32_t) { return uint8_t(128); };
  TPlaneFn U = [](int32_t, int32_t) { return uint8_t(128); };
  TPlaneFn V = [](int32_t, int32_t) { return uint8_t(128); };
  std::function<uint32_t(int32_t X, int32_t Y)> RGBA = [](int32_t, int32_t) { return 0xFF808080u; };
  bool Fail = false;
  int32_t Reads = 0;

  TPlaneSource(int32_t W, int32_t H, bool RGB = false) {
    Params.Width = W;
    Params.Height = H;
    Params.FrameRate = 25;
    Params.FrameCount = 1;
    Params.IsRGB = RGB ? 1 : 0;
  }

  bool NextFrame(TFrameInfo&) override { return true; }
  bool CopyFrameToBitmap(TBitmap*) override { return false; }
  // The planes at the source's level (the functions take the level's texels).
  bool CopyFrameToImage(TYUVImage* Image) override {
    ++Reads;
    if (Fail) return false;
    const TBitmapSize L = LevelSize();
    if (Image->IsRGB) return Write(Image, YUVPlaneRGBA, L.Width, L.Height);
    return Write(Image, YUVPlaneY, L.Width, L.Height) && Write(Image, YUVPlaneU, L.Width / 2, L.Height / 2) &&
           Write(Image, YUVPlaneV, L.Width / 2, L.Height / 2);
  }

private:
  bool Write(TYUVImage* Image, int32_t Index, int32_t W, int32_t H) {
    RefPtr<TBitmap> L = Image->LockPlane(Index);
    auto* S = dynamic_cast<TSysBitmap*>(L.Get());
    if (!S) return false;
    // The whole lock, as a decoder with padded planes writes it: past the picture its edge
    // repeats.
    for (int32_t Y0 = 0; Y0 < S->Height; ++Y0)
      for (int32_t X0 = 0; X0 < S->Width; ++X0) {
        const int32_t X = std::min(X0, W - 1), Row = std::min(Y0, H - 1);
        if (Index == YUVPlaneRGBA) S->Row32(Y0)[X0] = RGBA(X, Row);
        else S->Row8(Y0)[X0] = (Index == YUVPlaneY ? Y : Index == YUVPlaneU ? U : V)(X, Row);
      }
    return Image->UnlockPlane(Index, std::move(L));
  }
};

// A channel of 0..1 looked up in the identity table as a filtering texture does: at
// x * 0.96875 + 0.015625 of a row of 32 texels, between the two nearest texel centres.
inline double IdentityLookup(double X) {
  const double Pos = std::clamp(X, 0.0, 1.0) * 31;
  const int32_t I = std::min(int32_t(Pos), 30);
  const double F = Pos - I;
  return IdentityLutLevel(I) + (IdentityLutLevel(I + 1) - IdentityLutLevel(I)) * F;
}

// The colour the shaders give for the plane bytes Y, U and V with a matrix byte, graded through
// identity tables (channel values 0..255).
inline std::array<double, 3> ExpectedRGB(uint8_t Y, uint8_t U, uint8_t V, uint8_t Matrix) {
  const std::array<float, 4> C = videodraw::MatrixConstants(Matrix);
  const double L = (Y / 255.0 - 0.0625) * 1.16438, Cb = U / 255.0 - 0.50196, Cr = V / 255.0 - 0.50196;
  const auto Sat = [](double X) { return std::clamp(X, 0.0, 1.0); };
  return {IdentityLookup(Sat(L + C[0] * Cr)), IdentityLookup(Sat(L - C[1] * Cr - C[2] * Cb)),
          IdentityLookup(Sat(L + C[3] * Cb))};
}

}  // namespace app::media_test
