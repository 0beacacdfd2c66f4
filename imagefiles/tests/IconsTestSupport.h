// Shared steps of the icon tests: what a test reads back of an image (the fixture makers are in
// IconFileMakers.h).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kxExceptions.h"
#include "imagefiles/tests/IconFileMakers.h"
#include "imagefiles/tests/ImageFilesTestSupport.h"
#include "imaging/kvImage.h"

namespace app::imagefiles_test {

// The message of the assertion Fn raises, or "" when it raises none.
template <class F>
std::string AssertionTextOf(F&& Fn) {
  try {
    Fn();
  } catch (const EAssertionFailed& E) {
    return ExceptionTextToUtf8(E.Message);
  }
  return "";
}

// The size of an image, "W x H", or "none".
inline std::string SizeOf(TImage* Image) {
  if (Image == nullptr) return "none";
  return std::to_string(Image->Params.Width) + " x " + std::to_string(Image->Params.Height);
}

// The centre pixel of level 0 as 0xAARRGGBB (a 32-bit level as stored).
inline uint32_t CentreOf(TImage* Image) {
  TBitmap* B = Image->GetBitmap();
  if (B == nullptr || B->PixelFormat->BytesPerPixel != 4) return 0;
  uint32_t P = 0;
  B->GetPixels32(std::span<uint32_t>(&P, 1), 0, B->Width / 2, B->Height / 2, 1);
  return P;
}

}  // namespace app::imagefiles_test
