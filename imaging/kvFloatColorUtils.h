// Pixel encodings through single-precision floats: Y'CbCr in studio range (BT.601, BT.709,
// BT.2020), the sRGB transfer curve and a plain power-law gamma, with row routines that convert
// 8-bit pixels in place.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"

namespace app::kvFloatColorUtils {

// Three values in the byte order of the pixel they come from: B, G, R for RGB pixels; Y, Cb, Cr
// for Y'CbCr pixels.
struct TFloatPixel {
  float V[3] = {0, 0, 0};
};

// Not related to the row converter of the pixel formats.
class TPixelConverter : public TRefObject {
  using inherited = TRefObject;

public:
  virtual void Encode(TFloatPixel& Dest, const TFloatPixel& Source) = 0;
  virtual void Decode(TFloatPixel& Dest, const TFloatPixel& Source) = 0;
  virtual void FloatToPixel(uint8_t* Dest, const TFloatPixel& Source);
  virtual void PixelToFloat(TFloatPixel& Dest, const uint8_t* Source);
  // Pixels Start .. Start + Count - 1 of an array whose last byte index is High; pixels that
  // would reach beyond High are left alone.
  virtual void DecodeRow24(uint8_t* Pixels, int32_t High, int32_t Start, int32_t Count);
  virtual void DecodeRow32(uint8_t* Pixels, int32_t High, int32_t Start, int32_t Count);
  virtual void EncodeRow32(uint8_t* Pixels, int32_t High, int32_t Start, int32_t Count);
};

class TYUVPixelConverter : public TPixelConverter {
  using inherited = TPixelConverter;

public:
  float Kr = 0;
  float Kg = 0;
  float Kb = 0;
  float CbScale = 0;
  float CrScale = 0;
  float GFromCr = 0;
  float GFromCb = 0;
  float InvCbScale = 0;
  float InvCrScale = 0;

  TYUVPixelConverter(float AKb, float AKr);

  void Encode(TFloatPixel& Dest, const TFloatPixel& Source) override;
  void Decode(TFloatPixel& Dest, const TFloatPixel& Source) final;
  void FloatToPixel(uint8_t* Dest, const TFloatPixel& Source) override;
  void PixelToFloat(TFloatPixel& Dest, const uint8_t* Source) final;
  void DecodeRow24(uint8_t* Pixels, int32_t High, int32_t Start, int32_t Count) override;
  void DecodeRow32(uint8_t* Pixels, int32_t High, int32_t Start, int32_t Count) override;
  void EncodeRow32(uint8_t* Pixels, int32_t High, int32_t Start, int32_t Count) override;
};

// The sRGB transfer curve of IEC 61966-2-1: Encode linear -> sRGB, Decode sRGB -> linear.
class TGamma24Converter : public TPixelConverter {
  using inherited = TPixelConverter;

public:
  void Encode(TFloatPixel& Dest, const TFloatPixel& Source) override;
  void Decode(TFloatPixel& Dest, const TFloatPixel& Source) override;
};

class TGammaConverter : public TPixelConverter {
  using inherited = TPixelConverter;

public:
  float Gamma = 0;
  float InvGamma = 0;

  explicit TGammaConverter(float AGamma);

  void Encode(TFloatPixel& Dest, const TFloatPixel& Source) override;
  void Decode(TFloatPixel& Dest, const TFloatPixel& Source) override;
};

// 0 BT.601, 1 BT.709, 2 BT.2020; shared, not to be freed.
TYUVPixelConverter* GetYUVConverter(uint8_t Index);
// 0 the 2.2 power law, any other index the sRGB curve; shared, not to be freed.
TPixelConverter* GetGammaConverter(uint8_t Index);

}  // namespace app::kvFloatColorUtils

namespace app {
void Initialize_kvFloatColorUtils();
void Finalize_kvFloatColorUtils();
}  // namespace app
