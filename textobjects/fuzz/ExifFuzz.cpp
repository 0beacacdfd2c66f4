// Exif blocks of photographs from anywhere: any bytes, as a whole file and as the TIFF structure
// of an APP1 segment, fill the fields without fault and without reading past the data; the
// number-table texts stay within their tables.
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "testsupport/TestMetadataWriter.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "textobjects/JpegExif.h"

namespace app::fuzz {

void SetUp() {
  Initialize_foundation();
  SetMemoryCeilings(TextAllocationCeilingMb, TextResidentCeilingMb);
}

std::vector<TSeed> Seeds() {
  using test::TTestIfdEntry;
  const std::vector<TTestIfdEntry> Ifd0 = {TTestIfdEntry::Ascii(270, "Harbour"), TTestIfdEntry::Ascii(271, "Cam"),
                                           TTestIfdEntry::Short(274, 6), TTestIfdEntry::Rational(282, 72, 1),
                                           TTestIfdEntry::Ascii(306, "2024:05:06 07:08:09")};
  const std::vector<TTestIfdEntry> Exif = {
      TTestIfdEntry::Rational(33434, 10, 2500), TTestIfdEntry::Rational(33437, 28, 10), TTestIfdEntry::Short(34850, 1),
      TTestIfdEntry::Ascii(36867, "2024:01:02 03:04:05"), TTestIfdEntry::Rational(37377, 8, 1),
      TTestIfdEntry::Undefined(37510, std::string("ASCII\0\0\0Sunset", 14)), TTestIfdEntry::Long(40962, 4000)};
  std::vector<TSeed> R;
  for (const bool BigEndian : {false, true}) {
    const std::string Tiff = test::WriteTestTiff(BigEndian, Ifd0, Exif);
    R.push_back({BigEndian ? "mm.jpg" : "ii.jpg", BytesOf(test::WriteTestExifJpeg(Tiff, 16))});
    R.push_back({BigEndian ? "mm-scan.jpg" : "ii-scan.jpg", BytesOf(test::WriteTestExifJpeg(Tiff, 301))});
  }
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  for (const std::string& File : {Bytes, test::WriteTestExifJpeg(Bytes, 16)}) {
    RefPtr<TStringStream> S = New<TStringStream>(File);
    TExif X;
    X.LoadFromStream(S.Get());
    Check(X.ExifFound || X.Make.empty(), "fields without an Exif block");
    Check(X.OrientationText.empty() || X.OrientationText == ExifOrientationText(X.Orientation),
          "an orientation text outside its table");
  }
}

}  // namespace app::fuzz
