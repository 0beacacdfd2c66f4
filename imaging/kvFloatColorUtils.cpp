// Float colour converters and their shared instances.
#include "imaging/kvFloatColorUtils.h"

#include <cmath>

#include "foundation/Lang.h"
#include "imaging/SysPixelSimd.h"

namespace app::kvFloatColorUtils {

namespace {

// Converts pixels between byte and float form and between colour encodings. A row routine cuts its
// pixel count to the buffer with RowCount, and ConvertRow then takes each pixel through a byte
// reader, the converter's virtual Encode or Decode, and a byte writer; the Y'CbCr DecodeRow32
// hands its row to a vector routine instead. Converters get their constants in the constructor and
// keep no state between rows. The shared instances live in the two tables below, made on first
// request or by the initializer and released by the finalizer.
constinit TYUVPixelConverter* YUVConverters[3] = {nullptr, nullptr, nullptr};
constinit TPixelConverter* GammaConverters[2] = {nullptr, nullptr};
// Keeps a repeated initialize from registering the finalizer twice.
constinit bool Initialized = false;

// Clamps after rounding, so values outside the byte range saturate instead of wrapping: a
// full-range 1.2 becomes 306 and is stored as 255.
uint8_t ClampByte(float V) {
  const int32_t I = Round32(double(V));
  return uint8_t(std::clamp(I, 0, 255));
}

// Count cut so that the last pixel's last byte is at most High.
int32_t RowCount(int32_t High, int32_t Start, int32_t Count, int32_t Bpp) {
  if (Start < 0 || Count <= 0) return 0;
  // High + 1 is the length in bytes, widened first so that the largest High cannot overflow. The
  // division drops a partial last pixel: with High 9 and Bpp 4 two pixels fit, so Start 1 leaves
  // one. A Start past the end makes Fit negative, which the clamp turns into 0.
  const int64_t Fit = (int64_t(High) + 1) / Bpp - Start;
  return int32_t(std::clamp<int64_t>(Fit, 0, Count));
}

// The blue weight comes before the red one in each call; the constructor derives green as the rest
// to 1.
RefPtr<TYUVPixelConverter> MakeYUV(uint8_t Index) {
  switch (Index) {
    case 0: return New<TYUVPixelConverter>(0.114f, 0.299f);
    case 1: return New<TYUVPixelConverter>(0.0722f, 0.2126f);
    default: return New<TYUVPixelConverter>(0.0593f, 0.2627f);
  }
}

// Byte forms of a float pixel's first three channels: full range 0 .. 255, and the studio range
// of Y'CbCr bytes (Y 16 .. 235, Cb and Cr centred on 128).
void FloatToFullRange(uint8_t* Dest, const TFloatPixel& Source) {
  for (int32_t I = 0; I < 3; ++I) Dest[I] = ClampByte(Source.V[I] * 255.0f);
}

void FullRangeToFloat(TFloatPixel& Dest, const uint8_t* Source) {
  for (int32_t I = 0; I < 3; ++I) Dest.V[I] = float(Source[I]) * (1.0f / 255.0f);
}

// Y from 0 to 1 covers 219 steps above 16, Cb and Cr from -0.5 to 0.5 cover 224 steps around 128:
// Y 1 gives 235, Cb 0.5 gives 240 and Cb -0.5 gives 16. The clamp is at 0 and 255, so moderate
// overshoot survives in the byte.
void FloatToStudioRange(uint8_t* Dest, const TFloatPixel& Source) {
  Dest[0] = ClampByte(Source.V[0] * 219.0f + 16.0f);
  Dest[1] = ClampByte(Source.V[1] * 224.0f + 128.0f);
  Dest[2] = ClampByte(Source.V[2] * 224.0f + 128.0f);
}

// Bytes below the offset give negative floats, which are passed on unclamped: a Y byte of 0
// becomes about -0.073.
void StudioRangeToFloat(TFloatPixel& Dest, const uint8_t* Source) {
  Dest.V[0] = float(int32_t(Source[0]) - 16) * (1.0f / 219.0f);
  Dest.V[1] = float(int32_t(Source[1]) - 128) * (1.0f / 224.0f);
  Dest.V[2] = float(int32_t(Source[2]) - 128) * (1.0f / 224.0f);
}

// Converts the whole pixels (Bpp bytes each) of a row in place: Read makes floats of a pixel's
// bytes, the converter encodes or decodes them and Write stores them back; bytes after the
// third of a pixel are left as they are.
template <typename ReadFn, typename WriteFn>
void ConvertRow(TPixelConverter* Converter, bool Encoding, uint8_t* Pixels, int32_t High,
                int32_t Start, int32_t Count, int32_t Bpp, ReadFn Read, WriteFn Write) {
  const int32_t N = RowCount(High, Start, Count, Bpp);
  for (int32_t I = 0; I < N; ++I) {
    uint8_t* P = Pixels + int64_t(Start + I) * Bpp;
    // Two separate pixels, so a converter may write Dest before it has finished reading Source.
    TFloatPixel In, Out;
    Read(In, P);
    if (Encoding)
      Converter->Encode(Out, In);
    else
      Converter->Decode(Out, In);
    Write(P, Out);
  }
}

// The converter's own byte form, through its members so that a descendant's form is used.
auto ReadOwnForm(TPixelConverter* C) {
  return [C](TFloatPixel& Dest, const uint8_t* Source) { C->PixelToFloat(Dest, Source); };
}

auto WriteOwnForm(TPixelConverter* C) {
  return [C](uint8_t* Dest, const TFloatPixel& Source) { C->FloatToPixel(Dest, Source); };
}

// Meant for X at or above 0; the caller mirrors negative values. The line near black and the power
// part meet at 0.0031308, and 0.5 gives about 0.735.
double SRGBEncode(double X) { return X <= 0.0031308 ? 12.92 * X : 1.055 * std::pow(X, 1.0 / 2.4) - 0.055; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPixelConverter: full-range bytes

void TPixelConverter::FloatToPixel(uint8_t* Dest, const TFloatPixel& Source) {
  FloatToFullRange(Dest, Source);
}

void TPixelConverter::PixelToFloat(TFloatPixel& Dest, const uint8_t* Source) {
  FullRangeToFloat(Dest, Source);
}

void TPixelConverter::DecodeRow24(uint8_t* Pixels, int32_t High, int32_t Start, int32_t Count) {
  ConvertRow(this, false, Pixels, High, Start, Count, 3, FullRangeToFloat, FloatToFullRange);
}

void TPixelConverter::DecodeRow32(uint8_t* Pixels, int32_t High, int32_t Start, int32_t Count) {
  ConvertRow(this, false, Pixels, High, Start, Count, 4, FullRangeToFloat, FloatToFullRange);
}

void TPixelConverter::EncodeRow32(uint8_t* Pixels, int32_t High, int32_t Start, int32_t Count) {
  ConvertRow(this, true, Pixels, High, Start, Count, 4, FullRangeToFloat, FloatToFullRange);
}

// ---------------------------------------------------------------------------------------------
// TYUVPixelConverter

TYUVPixelConverter::TYUVPixelConverter(float AKb, float AKr) {
  // Both weights must be positive and leave something for green, because Kg is a divisor below.
  APP_ASSERT(AKb > 0 && AKr > 0 && AKb + AKr < 1);
  Kb = AKb;
  Kr = AKr;
  Kg = 1.0f - Kr - Kb;
  // For channels within 0 .. 1, B - Y never exceeds 1 - Kb in size, so this divisor brings Cb into
  // -0.5 .. 0.5, and likewise for Cr. Weights 0.114 and 0.299 give 1.772 and 1.402.
  CbScale = 2.0f * (1.0f - Kb);
  CrScale = 2.0f * (1.0f - Kr);
  // These come from solving the luma sum for G once B and R are expressed through Cb and Cr; the
  // same weights give about 0.714 and 0.344.
  GFromCr = float(double(Kr) * double(CrScale) / double(Kg));
  GFromCb = float(double(Kb) * double(CbScale) / double(Kg));
  InvCbScale = 1.0f / CbScale;
  InvCrScale = 1.0f / CrScale;
}

void TYUVPixelConverter::Encode(TFloatPixel& Dest, const TFloatPixel& Source) {
  // The locals let Dest and Source be the same pixel. Pure blue with Kb 0.114 gives Y 0.114 and Cb
  // 0.5.
  const float B = Source.V[0], G = Source.V[1], R = Source.V[2];
  const float Y = Kb * B + (Kg * G + Kr * R);
  Dest.V[0] = Y;
  Dest.V[1] = (B - Y) * InvCbScale;
  Dest.V[2] = (R - Y) * InvCrScale;
}

void TYUVPixelConverter::Decode(TFloatPixel& Dest, const TFloatPixel& Source) {
  const float Y = Source.V[0], Cb = Source.V[1], Cr = Source.V[2];
  Dest.V[1] = Y - GFromCr * Cr - GFromCb * Cb;
  Dest.V[0] = Y + CbScale * Cb;
  Dest.V[2] = Y + CrScale * Cr;
}

void TYUVPixelConverter::FloatToPixel(uint8_t* Dest, const TFloatPixel& Source) {
  FloatToStudioRange(Dest, Source);
}

void TYUVPixelConverter::PixelToFloat(TFloatPixel& Dest, const uint8_t* Source) {
  StudioRangeToFloat(Dest, Source);
}

void TYUVPixelConverter::DecodeRow24(uint8_t* Pixels, int32_t High, int32_t Start, int32_t Count) {
  // Studio-range Y'CbCr bytes go in and full-range B, G, R bytes come out, so the reader and the
  // writer differ.
  ConvertRow(this, false, Pixels, High, Start, Count, 3, ReadOwnForm(this), FloatToFullRange);
}

// Every decoded video frame passes here, so the row runs on the pixel loops' vector path (the
// same arithmetic as Decode on this class's byte form, which is why those two are final).
void TYUVPixelConverter::DecodeRow32(uint8_t* Pixels, int32_t High, int32_t Start, int32_t Count) {
  const int32_t N = RowCount(High, Start, Count, 4);
  if (N > 0) DecodeYUVRow32(Pixels + int64_t(Start) * 4, N, {CbScale, CrScale, GFromCr, GFromCb});
}

void TYUVPixelConverter::EncodeRow32(uint8_t* Pixels, int32_t High, int32_t Start, int32_t Count) {
  ConvertRow(this, true, Pixels, High, Start, Count, 4, FullRangeToFloat, WriteOwnForm(this));
}

// ---------------------------------------------------------------------------------------------
// Gamma converters

void TGamma24Converter::Encode(TFloatPixel& Dest, const TFloatPixel& Source) {
  for (int32_t I = 0; I < 3; ++I) {
    const double X = Source.V[I];
    // Negative input is mirrored through zero, so -0.5 encodes to about -0.735 instead of
    // following the straight line down.
    Dest.V[I] = float(X >= 0 ? SRGBEncode(X) : -SRGBEncode(-X));
  }
}

void TGamma24Converter::Decode(TFloatPixel& Dest, const TFloatPixel& Source) {
  for (int32_t I = 0; I < 3; ++I) {
    const double X = Source.V[I];
    // Negative values take the linear branch, so pow never sees a negative base.
    Dest.V[I] = float(X <= 0.04045 ? X / 12.92 : std::pow((X + 0.055) / 1.055, 2.4));
  }
}

TGammaConverter::TGammaConverter(float AGamma) {
  APP_ASSERT(AGamma > 0);
  Gamma = AGamma;
  InvGamma = 1.0f / Gamma;
}

void TGammaConverter::Encode(TFloatPixel& Dest, const TFloatPixel& Source) {
  for (int32_t I = 0; I < 3; ++I) Dest.V[I] = float(std::pow(double(Source.V[I]), double(InvGamma)));
}

void TGammaConverter::Decode(TFloatPixel& Dest, const TFloatPixel& Source) {
  for (int32_t I = 0; I < 3; ++I) Dest.V[I] = float(std::pow(double(Source.V[I]), double(Gamma)));
}

// ---------------------------------------------------------------------------------------------
// Shared instances

TYUVPixelConverter* GetYUVConverter(uint8_t Index) {
  APP_ASSERT(Index <= 2);
  // Detach moves the reference into the table, where it stays until the finalizer releases it.
  if (YUVConverters[Index] == nullptr) YUVConverters[Index] = MakeYUV(Index).Detach();
  return YUVConverters[Index];
}

TPixelConverter* GetGammaConverter(uint8_t Index) {
  const int32_t I = Index == 0 ? 0 : 1;
  // The casts give both branches of the conditional one common type, which the two sibling classes
  // lack.
  if (GammaConverters[I] == nullptr)
    GammaConverters[I] = I == 0 ? static_cast<TPixelConverter*>(New<TGammaConverter>(2.2f).Detach())
                                : static_cast<TPixelConverter*>(New<TGamma24Converter>().Detach());
  return GammaConverters[I];
}

}  // namespace app::kvFloatColorUtils

namespace app {

void Initialize_kvFloatColorUtils() {
  using namespace kvFloatColorUtils;
  if (Initialized) return;
  Initialized = true;
  // Fills every slot up front, so that later requests only read the tables.
  for (uint8_t I = 0; I < 3; ++I) GetYUVConverter(I);
  GetGammaConverter(0);
  GetGammaConverter(1);
  RegisterModuleFinalizer(&Finalize_kvFloatColorUtils);
}

void Finalize_kvFloatColorUtils() {
  using namespace kvFloatColorUtils;
  if (!Initialized) return;
  Initialized = false;
  // The loop variable refers to the slot itself, so the slot is null before its converter is
  // released and a later request makes a new one.
  for (auto*& C : YUVConverters) Release(std::exchange(C, nullptr));
  for (auto*& C : GammaConverters) Release(std::exchange(C, nullptr));
}

}  // namespace app
