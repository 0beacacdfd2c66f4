// Fixture makers of the icon tests and seeds of the icon fuzz targets: pictures of one colour in
// both forms an icon file or resource holds (a PNG file and an icon DIB), on top of the
// test-side icon and pack writers.
#pragma once

#include <cstdint>
#include <vector>

#include "imagefiles/tests/PngGifFileMakers.h"
#include "testsupport/TestIconWriter.h"

namespace app::imagefiles_test {

using testsupport::TTestIconImage;

// A PNG file of one colour (0xAARRGGBB), RGBA.
inline Bytes SolidPng(int32_t Width, int32_t Height, uint32_t Argb) {
  TPngSpec S;
  S.Width = Width;
  S.Height = Height;
  S.ColorType = 6;
  S.BitDepth = 8;
  std::vector<uint32_t> Row;
  for (int32_t X = 0; X < Width; ++X) Row.insert(Row.end(), {(Argb >> 16) & 0xFF, (Argb >> 8) & 0xFF, Argb & 0xFF, Argb >> 24});
  S.Samples.assign(size_t(Height), Row);
  return MakePng(S);
}

// An icon image holding a PNG file of one colour; the directory's size bytes follow the
// picture (256 written as 0) unless given.
inline TTestIconImage PngIconImage(int32_t Size, uint32_t Argb, uint16_t Id = 0) {
  TTestIconImage I;
  I.Width = I.Height = uint8_t(Size);
  I.Data = SolidPng(Size, Size, Argb);
  I.Id = Id;
  return I;
}

}  // namespace app::imagefiles_test
