// The Exif reader over JPEGs that the tests write: where the APP1 segment is found, both byte
// orders, the number tables, rationals and the shutter value, texts in the entry and beyond it,
// the user comment, and damaged blocks (offsets and counts outside the stream, cut files),
// which leave fields empty and never read past the data.
#include "textobjects/JpegExif.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "testsupport/TestMetadataWriter.h"

namespace app::testing {
namespace {

using test::TTestIfdEntry;

// Each test turns lists of tag entries into a TIFF block, wraps it in a JPEG and loads that
// through a string stream into a TExif, whose fields are then compared. A second group of tests
// skips the file and calls the text functions for single numbers and rationals directly. The two
// sample lists are shared and constant; tests that need damage patch their own copy of the bytes.
// The fixture sets up the foundation once, before the first test runs.
class Exif : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_foundation(); }
};

// The local reference to the stream ends with this call, so the checks run on a TExif that has
// finished reading. No found-or-not result is passed on; callers look at ExifFound.
TExif Read(const std::string& File) {
  RefPtr<TStringStream> S = New<TStringStream>(File);
  TExif X;
  X.LoadFromStream(S.Get());
  return X;
}

// The values are picked for their edge cases: 270 has blanks on both ends to show which side is
// trimmed, and 272 is too long for the four bytes inside an entry, so its text lies elsewhere in
// the block.
const std::vector<TTestIfdEntry> SampleIfd0 = {
    TTestIfdEntry::Ascii(270, "  Harbour at dusk  "),
    TTestIfdEntry::Ascii(271, "Cam"),  // with its NUL four bytes: stored in the entry
    TTestIfdEntry::Ascii(272, "Model Seven"),
    TTestIfdEntry::Short(274, 6),
    TTestIfdEntry::Rational(282, 300, 1),
    TTestIfdEntry::Ascii(306, "2024:05:06 07:08:09"),
};
// The rationals exercise different text forms: 10/2500 is shown as the reduced 1/250, 28/10 as the
// decimal 2.8, 50/1 as it stands, and 8/1 is an exponent, 2^8 = 256, shown as 1/256.
const std::vector<TTestIfdEntry> SampleExifIfd = {
    TTestIfdEntry::Rational(33434, 10, 2500),
    TTestIfdEntry::Rational(33437, 28, 10),
    TTestIfdEntry::Short(34850, 1),
    TTestIfdEntry::Short(34855, 400),
    TTestIfdEntry::Ascii(36867, "2024:01:02 03:04:05"),
    TTestIfdEntry::Rational(37377, 8, 1),
    TTestIfdEntry::Rational(37386, 50, 1),
    TTestIfdEntry::Short(37383, 5),
    TTestIfdEntry::Short(37384, 10),
    TTestIfdEntry::Short(37385, 25),
    TTestIfdEntry::Long(40962, 4000),
    TTestIfdEntry::Short(40963, 3000),
};

// App0Length moves the APP1 segment through the file. With 16 its marker is at 2 (start of image)
// + 2 (APP0 marker) + 16 = 20; with 0 it follows the start of image at once.
std::string SampleJpeg(bool BigEndian, int32_t App0Length = 16) {
  return test::WriteTestExifJpeg(test::WriteTestTiff(BigEndian, SampleIfd0, SampleExifIfd), App0Length);
}

TEST_F(Exif, SampleFieldsAreTheSameInBothByteOrders) {
  // The expected values are written once for both orders, so a number read with its bytes swapped
  // fails in one of the two passes.
  for (const bool BigEndian : {false, true}) {
    SCOPED_TRACE(BigEndian ? "MM" : "II");
    const TExif X = Read(SampleJpeg(BigEndian));
    EXPECT_TRUE(X.ExifFound);
    EXPECT_EQ(X.BigEndian, BigEndian);
    // Only the trailing blanks go; the two leading ones belong to the stored text.
    EXPECT_EQ(X.ImageDescription, u"  Harbour at dusk");
    EXPECT_EQ(X.Make, u"Cam");
    EXPECT_EQ(X.Model, u"Model Seven");
    EXPECT_EQ(X.Orientation, 6);
    EXPECT_EQ(X.OrientationText, u"Rotated 90 right");
    EXPECT_EQ(X.XResolution, 300u);
    EXPECT_EQ(X.DateTime, u"2024:05:06 07:08:09");
    EXPECT_EQ(X.DateTimeOriginal, u"2024:01:02 03:04:05");
    EXPECT_EQ(X.ExposureTime, u"1/250 seconds");
    EXPECT_EQ(X.FNumber, u"2.8");
    EXPECT_EQ(X.ExposureProgram, 1);
    EXPECT_EQ(X.ExposureProgramText, u"Manual Control");
    EXPECT_EQ(X.ISOSpeed, 400);
    EXPECT_EQ(X.ShutterSpeed, u"1/256 seconds");
    EXPECT_EQ(X.FocalLength, u"50/1 mm");
    EXPECT_EQ(X.MeteringModeText, u"Pattern");
    EXPECT_EQ(X.LightSourceText, u"Flash");
    EXPECT_EQ(X.FlashText, u"Flash (Auto)");
    EXPECT_EQ(X.ExifImageWidth, 4000u);
    EXPECT_EQ(X.ExifImageHeight, 3000u);
  }
}

TEST_F(Exif, App1IsFoundByTheWordSearchAndByTheScan) {
  // The lengths sit on both sides of each search limit. A marker's position is the length plus 4,
  // so 64 gives 68 and 65 gives 69, while 1990 gives 1994, still inside the scan, and 2100 gives
  // 2104, outside it.
  struct Case {
    int32_t App0Length;
    bool Found;
  } Cases[] = {
      {0, true},    // directly after the start of image
      {16, true},   // after a JFIF APP0 of 16 bytes: word position 20
      {64, true},   // the marker at 68, the last word looked at
      {65, true},   // at 69, odd: only the scan finds it
      {300, true},  // far beyond the words
      {1990, true},  // the last place the 2000-byte scan reaches
      {2100, false},  // beyond the scan
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.App0Length);
    const TExif X = Read(SampleJpeg(false, C.App0Length));
    EXPECT_EQ(X.ExifFound, C.Found);
    // The model is checked too, since a hit at a wrong position could set ExifFound and still read
    // the directories from the wrong base.
    EXPECT_EQ(X.Model, C.Found ? u"Model Seven" : u"");
  }
}

TEST_F(Exif, NotAJpegLeavesEveryFieldEmpty) {
  // The third input holds an APP1 marker but no start of image; the last is a complete sample
  // without its first byte. Both show that the marker alone is not enough.
  for (const std::string& File : {std::string(), std::string("\xFF"), std::string("GIF89a\xFF\xE1"),
                                  SampleJpeg(false).substr(1)}) {
    const TExif X = Read(File);
    EXPECT_FALSE(X.ExifFound);
    EXPECT_EQ(X.Model, u"");
    // Empty, not "Unknown": the text stays unset when no orientation was read, while a stored
    // value outside the table gives "Unknown".
    EXPECT_EQ(X.OrientationText, u"");
  }
}

TEST_F(Exif, NumberTables) {
  // One value goes through all five tables per row. 0, 9 and 21 probe gaps and ends, and 255 has
  // an entry of its own only for the light source. Flash differs from the others: its fallback is
  // "No Flash", not "Unknown".
  struct Case {
    uint32_t Value;
    const char16_t *Orientation, *Program, *Metering, *Light, *Flash;
  } Cases[] = {
      {0, u"Unknown", u"Unknown", u"Unknown", u"Unknown", u"No Flash"},
      {1, u"Normal", u"Manual Control", u"Average", u"Daylight", u"Flash"},
      {2, u"Mirrored", u"Normal Program", u"Center Weighted Average", u"Flourescent", u"No Flash"},
      {5, u"Rotated 90 left, mirrored", u"Creative Program", u"Pattern", u"Unknown", u"Flash No Strobe"},
      {7, u"Rotated 90 right, mirrored", u"Portrait Mode", u"Other", u"Unknown", u"Flash Strobe"},
      {8, u"Rotated 90 left", u"Landscape Mode", u"Unknown", u"Unknown", u"No Flash"},
      {9, u"Unknown", u"Unknown", u"Unknown", u"Unknown", u"No Flash"},
      {21, u"Unknown", u"Unknown", u"Unknown", u"D65", u"No Flash"},
      {255, u"Unknown", u"Unknown", u"Unknown", u"Other", u"No Flash"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Value);
    EXPECT_EQ(ExifOrientationText(C.Value), C.Orientation);
    EXPECT_EQ(ExifExposureProgramText(C.Value), C.Program);
    EXPECT_EQ(ExifMeteringModeText(C.Value), C.Metering);
    EXPECT_EQ(ExifLightSourceText(C.Value), C.Light);
    EXPECT_EQ(ExifFlashText(C.Value), C.Flash);
  }
}

TEST_F(Exif, OrientationFromTheFile) {
  // 0 and 9 lie just outside the table's 1 to 8. The Exif directory is empty here, so the
  // orientation comes from the first directory alone.
  for (const uint32_t V : {0u, 9u, 3u}) {
    const TExif X = Read(test::WriteTestExifJpeg(test::WriteTestTiff(true, {TTestIfdEntry::Short(274, V)}, {}), 16));
    EXPECT_EQ(X.OrientationText, V == 3 ? u"Rotated 180" : u"Unknown");
  }
}

TEST_F(Exif, Rationals) {
  // A fraction is reduced only when the numerator divides the denominator: 10/2500 becomes 1/250,
  // but 28/10 stays. The decimal form has at most two places, so 0.004 prints as 0.0. In the last
  // row the fraction shows the numerator as a signed 32-bit number, while the decimal divides it
  // unsigned: 2147483648 / 3 = 715827882.67.
  struct Case {
    uint32_t N, D;
    const char16_t *Fraction, *Decimal;
  } Cases[] = {
      {10, 2500, u"1/250", u"0.0"},
      {50, 1, u"50/1", u"50.0"},
      {1, 1000000, u"0", u"0.0"},
      {3, 7, u"3/7", u"0.43"},
      {0, 5, u"0/5", u"0.0"},
      {5, 4, u"5/4", u"1.25"},
      {28, 10, u"28/10", u"2.8"},
      {4, 1, u"4/1", u"4.0"},
      {7, 0, u"1/0", u""},  // 7 divides 0; only the decimal form divides by the denominator
      {0, 0, u"0/0", u""},
      {0x80000000u, 3, u"-2147483648/3", u"715827882.67"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.N);
    EXPECT_EQ(ExifFractionText(C.N, C.D), C.Fraction);
    EXPECT_EQ(ExifDecimalText(C.N, C.D), C.Decimal);
  }
}

TEST_F(Exif, ShutterSpeed) {
  // The text is 1 over 2 to the power N/D, rounded: 8/1 gives 256. 62 is the largest whole
  // exponent whose power fits a signed 64-bit number; the rows from 63 to 65534 give no text, and
  // the two from 65535 up give "1 seconds" with no fraction.
  struct Case {
    uint32_t N, D;
    const char16_t* Text;
  } Cases[] = {
      {8, 1, u"1/256 seconds"},
      {0, 1, u"1/1 seconds"},
      {7, 0, u"1/1 seconds"},  // no value: 2 to the power 0
      {1, 2, u"1/1 seconds"},  // 1.414 rounds to 1
      {62, 1, u"1/4611686018427387904 seconds"},
      {63, 1, u""},  // 2^63 has no 64-bit number
      {16000, 1, u""},
      {16001, 1, u""},
      {65534, 1, u""},
      {65535, 1, u"1 seconds"},
      {0xFFFFFFFFu, 1, u"1 seconds"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.N);
    EXPECT_EQ(ExifShutterSpeedText(C.N, C.D), C.Text);
  }
  // Through the file, an exponent without a result must leave the field wholly empty rather than a
  // bare unit. The tiny exposure differs: its fraction text is "0", so the unit is still added.
  const TExif X = Read(test::WriteTestExifJpeg(
      test::WriteTestTiff(false, {}, {TTestIfdEntry::Rational(37377, 16000, 1), TTestIfdEntry::Rational(33434, 1, 1000000)}), 16));
  EXPECT_EQ(X.ShutterSpeed, u"");
  EXPECT_EQ(X.ExposureTime, u"0 seconds");
}

TEST_F(Exif, UserComment) {
  // Stored strings with NULs pass their length, since a plain literal would end at the first one.
  // Only the five letters of the code are removed: in the first row the three NULs after it stay
  // in the text and just the trailing blank goes. A comment that starts with UNICODE is kept
  // whole, code included.
  struct Case {
    std::string Stored;
    std::u16string Read;
  } Cases[] = {
      {std::string("ASCII\0\0\0Sunset ", 15), std::u16string(u"\0\0\0Sunset", 9)},
      {"ASCII  spaced out  ", u"spaced out"},
      {"ASCII", u"ASCII"},  // five characters: nothing follows the code
      {"Plain words\t\r", u"Plain words"},
      {std::string("UNICODE\0ab", 10), std::u16string(u"UNICODE\0ab", 10)},
  };
  for (const Case& C : Cases) {
    const TExif X = Read(test::WriteTestExifJpeg(test::WriteTestTiff(false, {}, {TTestIfdEntry::Undefined(37510, C.Stored)}), 16));
    EXPECT_EQ(X.UserComment, C.Read);
  }
}

TEST_F(Exif, CommentOfTheFirstDirectoryOnlyWhenTheExifDirectoryHasNone) {
  const std::vector<TTestIfdEntry> First = {TTestIfdEntry::Undefined(37510, "ASCII first one")};
  // The Exif directory exists here but holds only another tag, so the comment of the first
  // directory is taken.
  EXPECT_EQ(Read(test::WriteTestExifJpeg(test::WriteTestTiff(false, First, {TTestIfdEntry::Short(34855, 1)}), 16)).UserComment,
            u"first one");
  // With a comment in both directories the one of the Exif directory wins, whatever was read from
  // the first.
  EXPECT_EQ(Read(test::WriteTestExifJpeg(test::WriteTestTiff(false, First, {TTestIfdEntry::Undefined(37510, "ASCII second")}), 16))
                .UserComment,
            u"second");
}

TEST_F(Exif, TextsDecodeAsUtf8ElseInTheAnsiCodePage) {
  // C3 B6 is a valid UTF-8 pair and becomes one character. E9 would open a three-byte sequence,
  // but the text ends there, so the whole string falls back to the code page.
  const TExif X = Read(test::WriteTestExifJpeg(
      test::WriteTestTiff(false, {TTestIfdEntry::Ascii(315, "J\xC3\xB6rg"), TTestIfdEntry::Ascii(305, "Caf\xE9")}, {}), 16));
  EXPECT_EQ(X.Artist, u"J\u00F6rg");
  // The fourth character depends on the machine's ANSI code page, so only its presence is checked,
  // through the length of 4.
  EXPECT_EQ(X.Software.substr(0, 3), u"Caf");
  EXPECT_EQ(X.Software.size(), 4u);
}

TEST_F(Exif, DamagedBlocksLeaveFieldsEmpty) {
  TTestIfdEntry FarText = TTestIfdEntry::Ascii(272, "Model Seven");
  TTestIfdEntry LongCount = TTestIfdEntry::Ascii(271, "Make of a length");
  LongCount.Count = 0xFFFFFFF0;  // a count of gigabytes: no read, no allocation
  // A text of this length is dropped as a whole, not shortened: the description is expected to be
  // empty.
  TTestIfdEntry TooLong = TTestIfdEntry::Ascii(270, std::string(10001, 'x'));
  // The date comes after the two bad entries on purpose: a bad entry costs its own field and must
  // not stop the rest of the directory or the Exif directory.
  const std::string Good = test::WriteTestTiff(false, {FarText, LongCount, TooLong, TTestIfdEntry::Ascii(306, "2020:01:01 00:00:00")},
                                               {TTestIfdEntry::Rational(33434, 10, 2500)});
  {
    const TExif X = Read(test::WriteTestExifJpeg(Good, 16));
    EXPECT_EQ(X.Model, u"Model Seven");
    EXPECT_EQ(X.Make, u"");
    EXPECT_EQ(X.ImageDescription, u"");
    EXPECT_EQ(X.DateTime, u"2020:01:01 00:00:00");
    EXPECT_EQ(X.ExposureTime, u"1/250 seconds");
  }
  // The file cut at every length: what lies beyond the end reads as empty, nothing faults.
  const std::string Full = test::WriteTestExifJpeg(Good, 16);
  for (size_t N = 0; N < Full.size(); N += 7) {
    const TExif X = Read(Full.substr(0, N));
    // The last two cut positions are exempt, because the exposure value lies near the end of the
    // file and may be complete there. Any shorter cut must leave it empty, not half read.
    if (N < Full.size() - 2) {
      EXPECT_EQ(X.ExposureTime, u"") << N;
    }
  }
}

TEST_F(Exif, OffsetsOutsideTheStream) {
  // IFD0 and the Exif directory pointing far away (near 4 GB: 64-bit sums), and an Exif
  // directory that points at the first one, whose entries then hold no Exif tags.
  for (const uint32_t Offset : {0xFFFFFFF0u, 0x7FFFFFFFu, 100000u}) {
    std::string Tiff = test::WriteTestTiff(false, {TTestIfdEntry::Ascii(271, "Cam")}, {});
    // Bytes 4 to 7 of the TIFF header hold the offset of the first directory. They are written low
    // byte first to match the little-endian block: 100000 = 0x186A0 becomes A0 86 01 00.
    Tiff[4] = char(Offset);
    Tiff[5] = char(Offset >> 8);
    Tiff[6] = char(Offset >> 16);
    Tiff[7] = char(Offset >> 24);
    const TExif X = Read(test::WriteTestExifJpeg(Tiff, 16));
    // ExifFound tells that the block was found, not that its directories could be read.
    EXPECT_TRUE(X.ExifFound);
    EXPECT_EQ(X.Make, u"");
  }
  // 8 is where the first directory itself starts, right after the header, so following the pointer
  // reads the same entries again; this must end and leave Make intact.
  for (const uint32_t Offset : {0xFFFFFFF0u, 8u}) {
    const TExif X = Read(test::WriteTestExifJpeg(
        test::WriteTestTiff(false, {TTestIfdEntry::Ascii(271, "Cam"), TTestIfdEntry::Long(34665, Offset)}, {}), 16));
    EXPECT_EQ(X.Make, u"Cam");
    // The offset is kept as stored even when nothing can be read there.
    EXPECT_EQ(X.ExifOffset, Offset);
    EXPECT_EQ(X.ExposureTime, u"");
  }
}

TEST_F(Exif, ZeroEntryCountReadsUntilAnEmptyTag) {
  std::string Tiff = test::WriteTestTiff(true, {TTestIfdEntry::Ascii(272, "Model Seven"), TTestIfdEntry::Short(274, 1)}, {});
  // The entry count of the first directory follows the eight-byte header. With both bytes zero the
  // byte order does not matter, and the two entries must be read all the same.
  Tiff[8] = 0;
  Tiff[9] = 0;
  const TExif X = Read(test::WriteTestExifJpeg(Tiff, 16));
  EXPECT_EQ(X.Model, u"Model Seven");
  EXPECT_EQ(X.OrientationText, u"Normal");
}

TEST_F(Exif, ReadingAgainStartsEmpty) {
  RefPtr<TStringStream> A = New<TStringStream>(SampleJpeg(false));
  RefPtr<TStringStream> B = New<TStringStream>(std::string("\xFF\xD8\xFF\xD9"));
  // One TExif serves both loads: the second file has only a start and an end marker, so whatever
  // remains would be left over from the first.
  TExif X;
  X.LoadFromStream(A.Get());
  // Stops the test if the first load read nothing, as the empty fields below would then prove
  // nothing.
  ASSERT_EQ(X.Model, u"Model Seven");
  X.LoadFromStream(B.Get());
  EXPECT_EQ(X.Model, u"");
  EXPECT_FALSE(X.ExifFound);
}

}  // namespace
}  // namespace app::testing
