// The frame of a picture from a show's key values (aspect, zoom window and pan, crop, border
// width) and the picture's size: every number may be anything a damaged show holds, NaN and the
// infinities included. Each float of the input is one selector byte, then either a value from a
// table of awkward ones or four raw bytes. The part shown always lies inside a picture of at
// least one pixel and is never empty; no border is reported when the border is off.
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/Foundation.h"
#include "show/objects/kvBorderParams.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

constexpr float Awkward[] = {0.0f, -0.0f, 1.0f, 100.0f, 50.0f, -100.0f, 99.999f, 0.001f, 1e-30f, -1e-30f,
                             1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(), 1.5f};
constexpr size_t AwkwardCount = sizeof Awkward / sizeof Awkward[0];

class TReader {
public:
  TReader(const uint8_t* Data, size_t Size) : P(Data), End(Data + Size) {}
  uint8_t Byte() { return P < End ? *P++ : 0; }
  uint32_t Word() {
    uint32_t W = 0;
    for (int32_t I = 0; I < 4; ++I) W |= uint32_t(Byte()) << (8 * I);
    return W;
  }
  float Float() {
    const uint8_t Selector = Byte();
    if (Selector < 0x80) return Awkward[Selector % AwkwardCount];
    const uint32_t W = Word();
    float F;
    std::memcpy(&F, &W, sizeof F);
    return F;
  }
  int32_t Size() {
    const uint8_t Selector = Byte();
    if (Selector < 0x80) return Selector % 16;  // small pictures, 0 included
    return static_cast<int32_t>(Word());
  }

private:
  const uint8_t* P;
  const uint8_t* End;
};

bool Finite(const TFloatRect& R) {
  return std::isfinite(R.Left) && std::isfinite(R.Top) && std::isfinite(R.Right) && std::isfinite(R.Bottom);
}

}  // namespace

void SetUp() { Initialize_foundation(); }

std::vector<TSeed> Seeds() {
  // Flags, border width, crop edges, aspect, frame percent, pan, scale, picture size.
  return {
      {"plain.bin", TBytes{0x07, 17, 0, 0, 0, 0, 0, 0, 3, 0x80, 0x40, 0x0F, 0, 0, 2, 0x80, 0x20, 0x03, 0, 0}},
      {"nan.bin", TBytes{0x07, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 8, 9}},
      {"inf.bin", TBytes{0x05, 12, 12, 13, 12, 13, 12, 12, 13, 12, 2, 15, 1}},
      {"huge.bin", TBytes{0x06, 10, 11, 10, 11, 10, 16, 16, 16, 11, 0x80, 0, 0, 0, 0x7F, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  TReader R(Data, Size);
  TBorderParams P = DefaultBorderParams;
  const uint8_t Flags = R.Byte();
  P.EnableBorder = Flags & 1;
  P.EnableCrop = Flags & 2;
  P.EnableAspect = Flags & 4;
  P.BorderWidth = R.Float();
  P.CropRect = {R.Float(), R.Float(), R.Float(), R.Float()};
  P.Aspect = R.Float();
  P.FramePercent = R.Float();
  P.FrameOffset = {R.Float(), R.Float()};
  const float Scale = R.Float();
  const int32_t W = R.Size(), H = R.Size();

  TFloatRect Rect;
  float Margin = -1;
  CalcBorderGeometry(Rect, P, W, H, Scale, Margin);
  if (!P.EnableBorder) Check(Margin == 0, "a border that is off has a width");
  if (W >= 1 && H >= 1) {
    Check(Finite(Rect), "a shown part with an edge that is no number");
    Check(Rect.Left >= 0 && Rect.Top >= 0 && Rect.Right <= float(W) && Rect.Bottom <= float(H),
          "a shown part outside the picture");
    Check(Rect.Right > Rect.Left && Rect.Bottom > Rect.Top, "an empty shown part");
  }
  Check(SameBorderParams(P, P) == !(std::isnan(P.BorderWidth) || std::isnan(P.CropRect.Left) ||
                                    std::isnan(P.CropRect.Top) || std::isnan(P.CropRect.Right) ||
                                    std::isnan(P.CropRect.Bottom) || std::isnan(P.Aspect) ||
                                    std::isnan(P.FramePercent) || std::isnan(P.FrameOffset.X) ||
                                    std::isnan(P.FrameOffset.Y)),
        "parameters unequal to themselves without a NaN");
}

}  // namespace app::fuzz
