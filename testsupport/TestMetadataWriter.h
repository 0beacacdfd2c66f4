// Test fixtures of photograph metadata: a TIFF structure with a first directory and an Exif
// directory in either byte order, put into a JPEG's APP1 segment after an optional APP0; and
// IPTC datasets in the Photoshop image resources of an APP13 segment. The writers put down
// exactly what they are given, so tests can also write damaged blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app::test {

// One directory entry. Numbers are written in the file's byte order by their type (SHORT 3,
// LONG 4, RATIONAL 5 as numerator and denominator pairs); Bytes (ASCII 2, UNDEFINED 7, BYTE 1)
// as they stand. Count defaults to what the values make.
struct TTestIfdEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  std::vector<uint32_t> Numbers;
  std::string Bytes;
  int64_t Count = -1;  // -1: the values' own count

  static TTestIfdEntry Ascii(uint16_t Tag, const std::string& Text);  // with its closing NUL
  static TTestIfdEntry Undefined(uint16_t Tag, const std::string& Bytes);
  static TTestIfdEntry Short(uint16_t Tag, uint32_t V);
  static TTestIfdEntry Long(uint16_t Tag, uint32_t V);
  static TTestIfdEntry Rational(uint16_t Tag, uint32_t Numerator, uint32_t Denominator);
};

// "II" or "MM", 42, the first directory at offset 8; values that do not fit an entry follow
// the directories. With Exif entries, IFD0 gets the Exif-directory tag 34665 at its end.
std::string WriteTestTiff(bool BigEndian, const std::vector<TTestIfdEntry>& Ifd0,
                          const std::vector<TTestIfdEntry>& ExifIfd);

// FF D8, an APP0 segment whose length field is App0Length (none when 0; filled with "JFIF"
// and zeros), an APP1 "Exif\0\0" segment holding Tiff, and a short end.
std::string WriteTestExifJpeg(const std::string& Tiff, int32_t App0Length);

// One IPTC dataset: 1C, record, dataset, the 16-bit size (or 0x8004 and a 32-bit size when
// Extended or the data do not fit 15 bits), the data.
std::string IptcDataset(uint8_t Record, uint8_t Dataset, const std::string& Data, bool Extended = false);
// The Photoshop resource block 0x0404 ("8BIM", number, empty name, size, data, even fill).
std::string PhotoshopIptcResource(const std::string& Iptc);
// FF D8, an APP13 segment with Payload (normally "Photoshop 3.0\0" and resource blocks), and a
// short end.
std::string WriteTestApp13Jpeg(const std::string& Payload);
// The usual case: an APP13 segment with the IPTC resource around Datasets.
std::string WriteTestIptcJpeg(const std::string& Datasets);

}  // namespace app::test
