// Every vector path of the pixel loops against its scalar twin: random rows of every length
// from 0 to 67 at unaligned starts, with byte values drawn so that equal and falling pairs
// (what the row blend's rounding depends on) and the alpha extremes come up often.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ImagingTestMain.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/SysBitmapAlphaUtils.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/SysPixelSimd.h"
#include "imaging/kvFloatColorUtils.h"

namespace app::imaging_test {

namespace {

constexpr int32_t MaxLength = 67;
constexpr int32_t Offsets[] = {0, 1, 2, 3, 5};

// Half the bytes from a handful of values (so neighbouring rows often agree), half uniform.
struct TRowMaker {
  std::mt19937 Random{20};
  uint8_t Byte() {
    static constexpr uint8_t Few[] = {0, 1, 127, 128, 254, 255};
    return (Random() & 1) ? Few[Random() % 6] : uint8_t(Random());
  }
  // Count bytes starting Offset bytes into a fresh buffer.
  std::vector<uint8_t> Row(int32_t Offset, int32_t Count) {
    std::vector<uint8_t> B(size_t(Offset + Count) + 8);
    for (uint8_t& V : B) V = Byte();
    return B;
  }
};

using TBlendProc = void (*)(uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t);

void ExpectBlendMatches(TBlendProc Vector, const char* Name) {
  TRowMaker M;
  for (const int32_t Weight : {0, 1, 64, 127, 128, 129, 255, 256, -1}) {
    for (const int32_t Off : Offsets) {
      for (int32_t N = 0; N <= MaxLength; ++N) {
        const int32_t W = Weight >= 0 ? Weight : int32_t(M.Random() % 257);
        const std::vector<uint8_t> R0 = M.Row(Off, N), R1 = M.Row(Off, N);
        std::vector<uint8_t> Expected = R0, Got = R0;
        BlendRows(Expected.data() + Off, R1.data() + Off, R0.data() + Off, N, W);
        Vector(Got.data() + Off, R1.data() + Off, R0.data() + Off, N, W);
        ASSERT_EQ(Got, Expected) << Name << " length " << N << " offset " << Off << " weight " << W;
        // In place, onto either source row.
        std::vector<uint8_t> OnRow0 = R0, OnRow1 = R1;
        Vector(OnRow0.data() + Off, R1.data() + Off, OnRow0.data() + Off, N, W);
        Vector(OnRow1.data() + Off, OnRow1.data() + Off, R0.data() + Off, N, W);
        ASSERT_EQ(std::vector<uint8_t>(OnRow0.begin() + Off, OnRow0.begin() + Off + N),
                  std::vector<uint8_t>(Expected.begin() + Off, Expected.begin() + Off + N))
            << Name << " in place on row 0, length " << N;
        ASSERT_EQ(std::vector<uint8_t>(OnRow1.begin() + Off, OnRow1.begin() + Off + N),
                  std::vector<uint8_t>(Expected.begin() + Off, Expected.begin() + Off + N))
            << Name << " in place on row 1, length " << N;
      }
    }
  }
}

}  // namespace

TEST_F(ImagingTest, BlendRowsVectorPathsMatchScalar) {
  ExpectBlendMatches(&BlendRowsSse2, "SSE2");
  if (PixelSimdAvx2()) ExpectBlendMatches(&BlendRowsAvx2, "AVX2");
  ExpectBlendMatches(BlendRowsProc, "chosen");
}

TEST_F(ImagingTest, InterpolateRow32VectorPathMatchesScalar) {
  TRowMaker M;
  std::vector<TBilinearEntry> Table;
  for (const int32_t Off : Offsets) {
    for (int32_t N = 0; N <= MaxLength; ++N) {
      // The scaler's own tables, shrinking and growing, and tables of random pairs and weights.
      for (int32_t Kind = 0; Kind < 3; ++Kind) {
        const int32_t SW = Kind == 0 ? N * 2 + 2 : Kind == 1 ? N / 2 + 2 : int32_t(M.Random() % 70) + 2;
        if (Kind < 2) {
          BuildBilinearTable(Table, SW, N);
        } else {
          Table.assign(size_t(N), {});
          for (TBilinearEntry& E : Table) E = {uint16_t(M.Random() % uint32_t(SW - 1)), uint16_t(M.Random() % 257)};
        }
        const std::vector<uint8_t> Source = M.Row(Off, SW * 4);
        std::vector<uint8_t> Expected = M.Row(Off, N * 4), Got = Expected;
        InterpolateRow32(Expected.data() + Off, Source.data() + Off, Table.data(), N - 1, N);
        InterpolateRow32Sse2(Got.data() + Off, Source.data() + Off, Table.data(), N - 1, N);
        ASSERT_EQ(Got, Expected) << "length " << N << " offset " << Off << " table " << Kind;
      }
    }
  }
}

TEST_F(ImagingTest, PremultiplyVectorPathMatchesScalar) {
  TRowMaker M;
  for (const int32_t Off : Offsets) {
    for (int32_t N = 0; N <= MaxLength; ++N) {
      std::vector<uint8_t> Expected = M.Row(Off, N * 4), Got = Expected;
      PremultiplyRow255Scalar(Expected.data() + Off, N);
      PremultiplyRow255Sse2(Got.data() + Off, N);
      ASSERT_EQ(Got, Expected) << "length " << N << " offset " << Off;
    }
  }
  // Every channel value under every alpha.
  std::vector<uint8_t> All(256 * 256 * 4);
  for (int32_t A = 0; A < 256; ++A)
    for (int32_t C = 0; C < 256; ++C) {
      uint8_t* P = &All[size_t(A * 256 + C) * 4];
      P[0] = uint8_t(C), P[1] = uint8_t(255 - C), P[2] = uint8_t(C ^ 0x55), P[3] = uint8_t(A);
    }
  std::vector<uint8_t> Expected = All;
  PremultiplyRow255Scalar(Expected.data(), 65536);
  PremultiplyRow255(All.data(), 65536);
  EXPECT_EQ(All, Expected);
}

TEST_F(ImagingTest, UnpremultiplyVectorPathMatchesScalar) {
  TRowMaker M;
  for (const uint32_t Transparent : {0u, 0x00FEDCBAu}) {
    for (const int32_t Off : Offsets) {
      for (int32_t N = 0; N <= MaxLength; ++N) {
        std::vector<uint8_t> Expected = M.Row(Off, N * 4), Got = Expected;
        UnpremultiplyRowScalar(Expected.data() + Off, N, Transparent);
        UnpremultiplyRowSse2(Got.data() + Off, N, Transparent);
        ASSERT_EQ(Got, Expected) << "length " << N << " offset " << Off;
      }
    }
  }
  // Every channel value under every alpha, also channels above their alpha (not premultiplied).
  std::vector<uint8_t> All(256 * 256 * 4);
  for (int32_t A = 0; A < 256; ++A)
    for (int32_t C = 0; C < 256; ++C) {
      uint8_t* P = &All[size_t(A * 256 + C) * 4];
      P[0] = uint8_t(C), P[1] = uint8_t(255 - C), P[2] = uint8_t(C ^ 0x55), P[3] = uint8_t(A);
    }
  std::vector<uint8_t> Expected = All;
  UnpremultiplyRowScalar(Expected.data(), 65536, 0x11223344u);
  UnpremultiplyRow(All.data(), 65536, 0x11223344u);
  EXPECT_EQ(All, Expected);
}

}  // namespace app::imaging_test

namespace app::imaging_test {

// Every pair of the named byte formats: the converter's vector path against its byte loop.
TEST_F(ImagingTest, ByteConvertorVectorPathMatchesScalar) {
  TPixelFormat* const Formats[] = {PixelFormatY8,       PixelFormatA8,       PixelFormatR8G8B8,
                                   PixelFormatA8R8G8B8, PixelFormatB8G8R8,   PixelFormatA8B8G8R8,
                                   PixelFormatX8B8G8R8, PixelFormatA8r8g8b8, PixelFormatA8b8g8r8};
  TRowMaker M;
  int32_t Vectorised = 0;
  for (TPixelFormat* To : Formats) {
    for (TPixelFormat* From : Formats) {
      auto* Conv = dynamic_cast<TByteConvertor*>(PixelConverterLookup(To, From));
      if (Conv == nullptr) continue;
      const int32_t Ss = Conv->Rec.SrcStride, Ds = Conv->Rec.DstStride;
      Vectorised += PixelSimdSsse3() && MakeByteShuffle(Conv->Rec).Usable;
      for (const int32_t Off : Offsets) {
        for (int32_t N = 0; N <= MaxLength; ++N) {
          const std::vector<uint8_t> Source = M.Row(Off, N * Ss);
          std::vector<uint8_t> Expected = M.Row(Off, N * Ds), Got = Expected;
          Conv->ConvertLineScalar(Expected.data() + Off, Source.data() + Off, N);
          Conv->ConvertLine(Got.data() + Off, Source.data() + Off, N);
          ASSERT_EQ(Got, Expected) << From->Name << " to " << To->Name << " length " << N << " offset " << Off;
        }
      }
    }
  }
  if (PixelSimdSsse3()) {
    EXPECT_GT(Vectorised, 0);
  }
}

}  // namespace app::imaging_test

namespace app::imaging_test {

namespace {

// The factors of every matrix a video may name.
std::vector<TYUVDecodeFactors> EveryYUVMatrix() {
  std::vector<TYUVDecodeFactors> R;
  for (uint8_t I = 0; I < 3; ++I) {
    const kvFloatColorUtils::TYUVPixelConverter* C = kvFloatColorUtils::GetYUVConverter(I);
    R.push_back({C->CbScale, C->CrScale, C->GFromCr, C->GFromCb});
  }
  return R;
}

// Every Y and Cb byte against the Cr bytes where the arithmetic turns (range ends, centre).
std::vector<uint8_t> YUVSweep() {
  static constexpr uint8_t Cr[] = {0, 1, 15, 16, 17, 127, 128, 129, 239, 240, 241, 255};
  std::vector<uint8_t> P;
  for (const uint8_t V : Cr)
    for (int32_t U = 0; U < 256; ++U)
      for (int32_t Y = 0; Y < 256; ++Y) P.insert(P.end(), {uint8_t(Y), uint8_t(U), V, uint8_t(Y ^ U)});
  return P;
}

}  // namespace

TEST_F(ImagingTest, YUVRowVectorPathMatchesScalar) {
  for (const TYUVDecodeFactors& K : EveryYUVMatrix()) {
    TRowMaker M;
    for (const int32_t Off : Offsets)
      for (int32_t N = 0; N <= MaxLength; ++N) {
        std::vector<uint8_t> Expected = M.Row(Off, N * 4), Got = Expected;
        DecodeYUVRow32Scalar(Expected.data() + Off, N, K);
        DecodeYUVRow32Sse2(Got.data() + Off, N, K);
        ASSERT_EQ(Got, Expected) << "length " << N << " offset " << Off;
      }
    std::vector<uint8_t> Expected = YUVSweep(), Got = Expected;
    const int32_t Count = int32_t(Got.size() / 4);
    DecodeYUVRow32Scalar(Expected.data(), Count, K);
    DecodeYUVRow32(Got.data(), Count, K);
    EXPECT_EQ(Got, Expected);
  }
}

// The row path is the converter's own per-pixel decode: the same bytes for every matrix.
TEST_F(ImagingTest, YUVRowScalarPathIsTheConvertersDecode) {
  const std::vector<uint8_t> In = YUVSweep();
  for (uint8_t I = 0; I < 3; ++I) {
    kvFloatColorUtils::TYUVPixelConverter* C = kvFloatColorUtils::GetYUVConverter(I);
    std::vector<uint8_t> Got = In;
    DecodeYUVRow32Scalar(Got.data(), int32_t(Got.size() / 4), {C->CbScale, C->CrScale, C->GFromCr, C->GFromCb});
    for (size_t P = 0; P < In.size(); P += 4) {
      kvFloatColorUtils::TFloatPixel F, Rgb;
      C->PixelToFloat(F, &In[P]);
      C->Decode(Rgb, F);
      uint8_t Want[4] = {0, 0, 0, In[P + 3]};
      C->TPixelConverter::FloatToPixel(Want, Rgb);
      ASSERT_EQ(std::memcmp(&Got[P], Want, 4), 0) << "matrix " << int(I) << " pixel " << P / 4;
    }
  }
}

// A frame of odd width and height whose rows start at unaligned, odd strides, converted row by
// row through the converter as the video frames are: the same bytes as the scalar twin's, and
// the bytes between rows untouched.
TEST_F(ImagingTest, YUVFrameOfOddSizeAndStrideMatchesScalar) {
  struct TFrame {
    int32_t Width, Height, Stride, Start;
  } Frames[] = {{1, 1, 5, 1}, {3, 5, 13, 3}, {17, 9, 71, 2}, {33, 7, 135, 1}, {1921, 3, 7689, 3}};
  kvFloatColorUtils::TYUVPixelConverter* C = kvFloatColorUtils::GetYUVConverter(1);
  const TYUVDecodeFactors K{C->CbScale, C->CrScale, C->GFromCr, C->GFromCb};
  TRowMaker M;
  for (const TFrame& F : Frames) {
    SCOPED_TRACE(testing::Message() << F.Width << "x" << F.Height << " stride " << F.Stride);
    std::vector<uint8_t> Got = M.Row(F.Start, F.Stride * F.Height), Expected = Got;
    for (int32_t Y = 0; Y < F.Height; ++Y) {
      const size_t Row = size_t(F.Start) + size_t(Y) * size_t(F.Stride);
      C->DecodeRow32(Got.data() + Row, F.Width * 4 - 1, 0, F.Width);
      DecodeYUVRow32Scalar(Expected.data() + Row, F.Width, K);
    }
    ASSERT_EQ(Got, Expected);
  }
}

}  // namespace app::imaging_test
