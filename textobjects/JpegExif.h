// The Exif block of a JPEG file as texts: the APP1 segment is looked for near the start of the
// file, its TIFF header gives the byte order, and the first directory and the Exif directory
// it points to fill the fields. Photographs come from anywhere: every offset and count in the
// block is checked against the stream before it is read, and anything out of bounds leaves its
// field empty.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kvStream.h"

namespace app {

class TExif {
public:
  std::u16string ImageDescription, Make, Model;
  uint8_t Orientation = 0;
  std::u16string OrientationText;
  std::u16string CopyrightText;
  bool ExifFound = false;
  std::u16string DateTime, DateTimeOriginal, DateTimeDigitized;
  std::u16string UserComment;
  std::u16string ExposureTime, FocalLength, FNumber, ShutterSpeed, ApertureValue, ExposureBias;
  uint8_t ExposureProgram = 0;
  std::u16string ExposureProgramText;
  uint32_t ExifImageWidth = 0, ExifImageHeight = 0;
  uint32_t XResolution = 0, YResolution = 0;
  uint8_t MeteringMode = 0;
  std::u16string MeteringModeText;
  uint8_t LightSource = 0;
  std::u16string LightSourceText;
  uint8_t Flash = 0;
  std::u16string FlashText;
  uint16_t ISOSpeed = 0;
  std::u16string Software, Artist, CompressedBitsPerPixel;
  uint32_t ExifOffset = 0;
  bool BigEndian = false;

  // Reads from the start of Stream; the position afterwards is not defined. A stream that is
  // no JPEG, has no Exif block where one is looked for, or is cut short leaves fields empty.
  void LoadFromStream(TStream* Stream);

private:
  void Clear();
};

// The texts of the Exif number tables (anything outside a table reads as its default).
std::u16string ExifOrientationText(uint32_t Value);
std::u16string ExifExposureProgramText(uint32_t Value);
std::u16string ExifMeteringModeText(uint32_t Value);
std::u16string ExifLightSourceText(uint32_t Value);
std::u16string ExifFlashText(uint32_t Value);

// Rationals as the Exif fields show them. A zero denominator gives the empty decimal text; the
// fraction divides nothing by it, so it shows as written (reduced: 7 over 0 is "1/0").
std::u16string ExifFractionText(uint32_t Numerator, uint32_t Denominator);
std::u16string ExifDecimalText(uint32_t Numerator, uint32_t Denominator);
// The APEX shutter value as an exposure time ("1/250 seconds"); empty when the time has no
// meaning or does not fit a 64-bit number.
std::u16string ExifShutterSpeedText(uint32_t Numerator, uint32_t Denominator);

}  // namespace app
