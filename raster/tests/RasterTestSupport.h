// Helpers of the painter, icon and state-image tests: assertion texts, pixels of 32-bit
// bitmaps and images, checksums of their bytes, and raw RGBA copies written for review.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/kxExceptions.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvImage.h"

namespace app::testing {

// The message of the assertion Fn raises, or "" when it raises none.
template <class F>
std::string AssertionText(F&& Fn) {
  try {
    Fn();
  } catch (const EAssertionFailed& E) {
    return ExceptionTextToUtf8(E.Message);
  }
  return "";
}

inline bool Contains(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// An A8R8G8B8 value of any 32-bit or 24-bit bitmap (alpha 255 for 24-bit).
inline uint32_t PixelAt(TBitmap* B, int32_t X, int32_t Y) {
  if (B->PixelFormat->BytesPerPixel == 3) {
    TFColor C;
    B->GetPixels24(std::span<TFColor>(&C, 1), 0, X, Y, 1);
    return 0xFF000000u | uint32_t(C.R) << 16 | uint32_t(C.G) << 8 | C.B;
  }
  uint32_t P = 0;
  B->GetPixels32(std::span<uint32_t>(&P, 1), 0, X, Y, 1);
  return P;
}

inline uint8_t AlphaAt(TBitmap* B, int32_t X, int32_t Y) { return static_cast<uint8_t>(PixelAt(B, X, Y) >> 24); }

// The bitmap as RGBA bytes, rows top to bottom (24-bit pixels opaque).
inline std::string RgbaBytes(TBitmap* B) {
  std::string S;
  for (int32_t Y = 0; Y < B->Height; ++Y)
    for (int32_t X = 0; X < B->Width; ++X) {
      const uint32_t P = PixelAt(B, X, Y);
      S.push_back(static_cast<char>(P >> 16));
      S.push_back(static_cast<char>(P >> 8));
      S.push_back(static_cast<char>(P));
      S.push_back(static_cast<char>(P >> 24));
    }
  return S;
}

// FNV-1a of the RGBA bytes; the goldens of the drawing tests.
inline uint32_t PixelChecksum(TBitmap* B) {
  uint32_t H = 2166136261u;
  for (char C : RgbaBytes(B)) H = (H ^ static_cast<uint8_t>(C)) * 16777619u;
  return H;
}

// Writes NAME-WxH.rgba into the test folder, so that a reviewer can look at what a checksum
// stands for (ImageMagick: convert -size WxH -depth 8 rgba:FILE out.png).
inline void WriteRawRgba(TBitmap* B, const std::string& Name) {
  const std::filesystem::path Dir = std::filesystem::path(APP_TEST_TMP) / "raster";
  std::filesystem::create_directories(Dir);
  std::ofstream F(Dir / (Name + "-" + std::to_string(B->Width) + "x" + std::to_string(B->Height) + ".rgba"),
                  std::ios::binary);
  const std::string Bytes = RgbaBytes(B);
  F.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

}  // namespace app::testing
