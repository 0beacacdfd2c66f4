// The blur by resampling and the contour table for the second pass.
#include "imaging/DropShadow2.h"

#include <cstring>
#include <vector>

#include "foundation/kxExceptions.h"

namespace app {

// Blurs a mask into a shadow by shrinking it and enlarging it again with a B-spline filter. Render
// copies the mask, or the alpha byte of 32-bit pixels, into a padded 8-bit bitmap, resamples that
// by 1/Size into Small and then by Size into Result, passing the contour table to the second step.
// Size and the curve have to be set before Render; Result is larger than the mask by the margin on
// each side.
TDropShadow::TDropShadow(const TResampleProgress& AOnProgress) : Curves(std::make_unique<TCurvesData>()) {
  OnProgress = AOnProgress;
  SetSize(2);
  Curves->Reset();
}

// The stored factor is one more than the value: 0 gives a scale of 1, and the constructor's 2
// gives 3.
void TDropShadow::SetSize(double Value) { Size = Value + 1; }

void TDropShadow::Render(TSysBitmap* Mask) {
  APP_ASSERT(Mask != nullptr);
  const int32_t Bpp = Mask->PixelFormat->BytesPerPixel;
  APP_ASSERT(Bpp == 1 || Bpp == 4);
  if (Size <= 0) Size = 1;
  const int32_t M = MarginFor(Size);
  const int32_t W = Mask->Width, H = Mask->Height;
  const int32_t PW = W + 2 * M, PH = H + 2 * M;
  RefPtr<TSysBitmap> Padded = CreateSysBitmap(PW, PH, PixelFormatA8);
  for (int32_t Y = 0; Y < PH; ++Y) std::memset(Padded->Row8(Y), 0, size_t(PW));
  bool Abort = false;
  for (int32_t Y = 0; Y < H && !Abort; ++Y) {
    uint8_t* Out = Padded->Row8(M + Y) + M;
    const uint8_t* In = Mask->Row8(Y);
    if (Bpp == 1) std::memcpy(Out, In, size_t(W));
    else
      for (int32_t X = 0; X < W; ++X) Out[X] = In[size_t(X) * 4 + 3];
    if (OnProgress) OnProgress(this, Abort);
  }
  Small = CreateSysBitmap(Round32(PW / Size) + 1, Round32(PH / Size) + 1, PixelFormatA8);
  Result = CreateSysBitmap(PW, PH, PixelFormatA8);
  ResampleBitmap8(Padded.Get(), Small.Get(), &BSplineFilter, 2.0f, static_cast<float>(1 / Size), this, {},
                  OnProgress);
  Padded.Reset();

  std::vector<uint8_t> T;
  // Preset 0 leaves T empty; any other index, -1 included, rebuilds the table from the current
  // control points.
  if (Curves->PresetIndex != 0) {
    Curves->BuildTable();
    T.resize(4096);
    // A is 255/4095 and B its inverse, so 4096 input levels are spread over 256 table entries with
    // linear interpolation. Level 100 falls at about 6.23 and takes roughly 0.77 of entry 6 and
    // 0.23 of entry 7.
    const float A = 0.06227106f, B = 16.058823f;
    for (int32_t I = 0; I < 4096; ++I) {
      const int32_t P = Trunc32(float(I) * A);
      const int32_t Q = std::min(P + 1, 255);
      const float V = ((float(Q) * B - float(I)) * float(Curves->Table[P]) +
                       (float(I) - float(P) * B) * float(Curves->Table[Q])) *
                      A;
      T[size_t(I)] = uint8_t(std::clamp(Round32(V), 0, 255));
    }
  }
  ResampleBitmap8(Small.Get(), Result.Get(), &BSplineFilter, 2.0f, static_cast<float>(Size), this, T, OnProgress);
}

void TDropShadow::Dispose() {
  Small.Reset();
  Curves.reset();
  Result.Reset();
  inherited::Dispose();
}

}  // namespace app
