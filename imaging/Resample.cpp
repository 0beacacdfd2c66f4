// Two-pass filtered resampling of 8-bit masks with a 16-bit intermediate image.
#include "imaging/Resample.h"

#include <cmath>

#include "foundation/kxExceptions.h"

namespace app {

// Resamples 8-bit masks in two passes, with a choice of filter kernels. BuildResampleLists works
// out, for each destination position, which source pixels contribute and with what weight.
// ResampleBitmap8 uses such lists first across the rows, into a 16-bit intermediate image, and
// then down its columns into the destination, optionally through a lookup table. Both passes share
// one filter, support and scale, and a progress handler can stop the work between steps.
float BoxFilter(float X) { return X > -0.5f && X <= 0.5f ? 1.0f : 0.0f; }

float TriangleFilter(float X) {
  const float T = std::fabs(X);
  return T < 1.0f ? 1.0f - T : 0.0f;
}

float HermiteFilter(float X) {
  const float T = std::fabs(X);
  return T < 1.0f ? (2.0f * T - 3.0f) * T * T + 1.0f : 0.0f;
}

float BellFilter(float X) {
  const float T = std::fabs(X);
  if (T < 0.5f) return 0.75f - T * T;
  if (T < 1.5f) {
    const float D = T - 1.5f;
    return 0.5f * D * D;
  }
  return 0.0f;
}

float BSplineFilter(float X) {
  const float T = std::fabs(X);
  // The two pieces meet at T = 1, where both give 1/6. At whole offsets the weights are 1/6, 2/3
  // and 1/6, which add up to 1.
  if (T < 1.0f) return 0.5f * T * T * T - T * T + 2.0f / 3.0f;
  if (T < 2.0f) {
    const float D = 2.0f - T;
    return D * D * D / 6.0f;
  }
  return 0.0f;
}

namespace {
float Sinc(float X) {
  // The limit of sin(x)/x at 0; the division below would be 0/0.
  if (X == 0.0f) return 1.0f;
  const float PX = X * 3.14159265358979323846f;
  return static_cast<float>(std::sin(static_cast<double>(PX))) / PX;
}
}  // namespace

float Lanczos3Filter(float X) {
  const float T = std::fabs(X);
  return T < 3.0f ? Sinc(T) * Sinc(T / 3.0f) : 0.0f;
}

float MitchellFilter(float X) {
  const float T = std::fabs(X);
  const float TT = T * T;
  if (T < 1.0f) return (7.0f * TT * T - 12.0f * TT + 16.0f / 3.0f) / 6.0f;
  if (T < 2.0f) return (-(7.0f / 3.0f) * TT * T + 12.0f * TT - 20.0f * T + 32.0f / 3.0f) / 6.0f;
  return 0.0f;
}

void BuildResampleLists(std::vector<TResampleList>& Lists, int32_t N, int32_t M, TFilterProc Filter, float Support,
                        float Scale, void* Sender, const TResampleProgress& OnProgress, bool& Abort) {
  Lists.assign(size_t(std::max(N, 0)), TResampleList{});
  const bool Shrink = Scale < 1.0f;
  // When shrinking, the filter is stretched to cover all the source pixels that fall into one
  // destination pixel, and its weights are divided by S to keep their sum near 1. Scale 0.5 with
  // Support 2 gives Width 4 and S 2.
  const float Width = Shrink ? Support / Scale : Support;
  const float S = Shrink ? 1.0f / Scale : 1.0f;
  for (int32_t K = 0; K < N && !Abort; ++K) {
    TResampleList& L = Lists[size_t(K)];
    const float Center = float(K) / Scale;
    const int32_t Lo = Floor32(Center - Width), Hi = Ceil32(Center + Width);
    // Sized from the real index range, so every kept weight fits whatever Support is given.
    if (Lo != std::numeric_limits<int32_t>::min() && Hi != std::numeric_limits<int32_t>::min() && Hi >= Lo)
      L.Items.reserve(size_t(int64_t(Hi) - Lo + 1));
    // J is 64 bits wide so that it can step past a Hi of INT32_MAX without overflow. A Lo of the
    // smallest int32_t counts as no range and leaves the list empty.
    for (int64_t J = Lo; J <= Hi && Lo != std::numeric_limits<int32_t>::min(); ++J) {
      const float W = Shrink ? Filter((Center - float(J)) / S) / S : Filter(Center - float(J));
      if (W == 0.0f) continue;
      int64_t P = J;
      // Positions outside the image are mirrored back into it: -2 becomes 2, and with M = 10, 10
      // becomes 9 and 11 becomes 8.
      if (P < 0) P = -P;
      else if (P >= M) P = 2 * int64_t(M) - P - 1;
      // A filter wider than the source reflects beyond the far edge: keep it on the image.
      P = std::clamp<int64_t>(P, 0, M - 1);
      L.Items.push_back(TResampleContributor{int32_t(P), W});
    }
    L.Count = int32_t(L.Items.size());
    if (OnProgress) OnProgress(Sender, Abort);
  }
}

void ResampleBitmap8(TSysBitmap* Source, TSysBitmap* Dest, TFilterProc Filter, float Support, float Scale,
                     void* Sender, std::span<const uint8_t> Table, const TResampleProgress& OnProgress) {
  APP_ASSERT(Source != nullptr && Dest != nullptr && Filter != nullptr);
  APP_ASSERT(Source->PixelFormat->BytesPerPixel == 1 && Dest->PixelFormat->BytesPerPixel == 1);
  APP_ASSERT(Source->Width >= 2 && Source->Height >= 2, u"Source bitmap too small");
  // The second pass indexes the table with levels 0..4095.
  APP_ASSERT(Table.empty() || Table.size() >= 4096);
  const int32_t Sw = Source->Width, Sh = Source->Height, Dw = Dest->Width, Dh = Dest->Height;
  if (Dw < 1 || Dh < 1) return;
  bool Abort = false;
  std::vector<TResampleList> Lists;
  BuildResampleLists(Lists, Dw, Sw, Filter, Support, Scale, Sender, OnProgress, Abort);

  // Intermediate [destination column][source row], scaled to 0..65525.
  std::vector<uint16_t> Work(size_t(Dw) * size_t(Sh));
  for (int32_t Row = 0; Row < Sh && !Abort; ++Row) {
    const uint8_t* Src = Source->Row8(Row);
    for (int32_t K = 0; K < Dw; ++K) {
      float Sum = 0.0f;
      for (const TResampleContributor& C : Lists[size_t(K)].Items) Sum += float(Src[C.Pixel]) * C.Weight;
      // Filters with negative lobes, such as Lanczos and Mitchell, can overshoot the range, and
      // the value has to fit the unsigned 16-bit cell.
      Sum = Sum < 0.0f ? 0.0f : (Sum > 255.0f ? 255.0f : Sum);
      Work[size_t(K) * size_t(Sh) + size_t(Row)] = uint16_t(Round32(Sum * 256.96078f));
    }
    if (OnProgress) OnProgress(Sender, Abort);
  }

  // The row pass is finished with the lists, which are now built again for the vertical direction,
  // from Dh and Sh.
  Lists.clear();
  if (!Abort) BuildResampleLists(Lists, Dh, Sh, Filter, Support, Scale, Sender, OnProgress, Abort);

  // Columns are stored contiguously in Work, so each is read in sequence. After an abort, the
  // columns already done stay written in Dest and the others are untouched.
  for (int32_t K = 0; K < Dw && !Abort; ++K) {
    const uint16_t* Col = Work.data() + size_t(K) * size_t(Sh);
    for (int32_t R = 0; R < Dh; ++R) {
      float Sum = 0.0f;
      for (const TResampleContributor& C : Lists[size_t(R)].Items) Sum += float(Col[C.Pixel]) * C.Weight;
      Sum = Sum < 0.0f ? 0.0f : (Sum > 65535.0f ? 65535.0f : Sum);
      // The factor is 1/257, which takes 65525 back to 255. With a table, the clamp above keeps
      // the index at 4095 or less.
      Dest->Row8(R)[K] = Table.empty() ? uint8_t(Round32(Sum * 0.0038910506f))
                                       : Table[size_t(Round32(Sum * 4095.0f / 65535.0f))];
    }
    if (OnProgress) OnProgress(Sender, Abort);
  }
}

}  // namespace app
