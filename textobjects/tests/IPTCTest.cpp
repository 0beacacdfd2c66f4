// The IPTC reader over JPEGs that the tests write: finding the block among the segments and
// Photoshop resources, datasets by record, repeats in file order, the text encodings, extended
// sizes, number datasets, the published fields, and malformed blocks (bad records and size
// fields, sizes past the end, cut files), which raise the reader's messages or end quietly.
#include "textobjects/ExifIPTC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "testsupport/TestMetadataWriter.h"

namespace app::testing {
namespace {

using test::IptcDataset;

// Datasets are written as bytes, joined to a block and wrapped in a JPEG, which TIPTCData takes
// apart again into one section per record. The checks then read either the sections, by record and
// dataset number, or the published fields, which draw on them. Tests of exact size bytes skip the
// JPEG and give the raw block to LoadFromStream. A load replaces what the object held before,
// which several tests rely on when they load twice into one object.
class IPTC : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_foundation(); }
};

// An error raised by the reader passes through to the caller; the malformed-block test depends on
// that.
RefPtr<TIPTCData> Read(const std::string& File) {
  RefPtr<TIPTCData> D = New<TIPTCData>();
  RefPtr<TStringStream> S = New<TStringStream>(File);
  D->LoadFromJPEG(S.Get());
  return D;
}

// Sums over records 1 to 9, the numbers the reader accepts; 0 and 10 are refused as invalid.
int32_t TagCount(TIPTCData* D) {
  int32_t N = 0;
  for (int32_t R = 1; R <= 9; ++R) N += D->Section(R)->Count();
  return N;
}

TEST_F(IPTC, FieldsOfTheApplicationRecord) {
  // The first dataset begins with a NUL byte, so its length is passed explicitly. Its two bytes
  // are a number, high byte first, and read as "4".
  const std::string Sets = IptcDataset(2, 0, std::string("\x00\x04", 2)) + IptcDataset(2, 5, "Title") +
                           IptcDataset(2, 10, "3") + IptcDataset(2, 25, "sea") + IptcDataset(2, 25, "boat") +
                           IptcDataset(2, 42, "7") + IptcDataset(2, 55, "20240229") + IptcDataset(2, 80, "Ann") +
                           IptcDataset(2, 80, "Bob") + IptcDataset(2, 90, " Porto ") + IptcDataset(2, 105, "Head") +
                           IptcDataset(2, 120, "Caption") + IptcDataset(2, 131, "l");
  RefPtr<TIPTCData> D = Read(test::WriteTestIptcJpeg(Sets));
  EXPECT_EQ(D->Section(2)->GetString(0), u"4");
  EXPECT_EQ(D->ObjectName(), u"Title");
  EXPECT_EQ(D->Keywords(), (std::vector<std::u16string>{u"sea", u"boat"}));
  EXPECT_EQ(D->Bylines(), (std::vector<std::u16string>{u"Ann", u"Bob"}));
  // For a repeated dataset the single-string getter returns the first one in the file, while
  // Bylines returns them all.
  EXPECT_EQ(D->GetAppString(80), u"Ann");
  // The blanks around the city stay: the field returns the text as stored.
  EXPECT_EQ(D->City(), u" Porto ");
  EXPECT_EQ(D->Headline(), u"Head");
  EXPECT_EQ(D->CaptionOrAbstract(), u"Caption");
  EXPECT_EQ(D->GetAppString(116), u"");
  EXPECT_EQ(D->GetAppStrings(122), std::vector<std::u16string>{});
  TSystemTime T;
  DateTimeToSystemTime(D->DateCreated(), T);
  EXPECT_EQ(T.Year, 2024);
  EXPECT_EQ(T.Month, 2);
  EXPECT_EQ(T.Day, 29);
  EXPECT_EQ(D->Urgency(), ipHigh);
  EXPECT_EQ(D->EnvelopePriority(), ipTagMissing);
  EXPECT_EQ(D->ActionAdvised(), 7);
  // The file has a small "l"; the code is returned in upper case.
  EXPECT_EQ(D->ImageOrientation(), u'L');
  // Repeated numbers, such as the two 25s, do not break the ascending order.
  EXPECT_TRUE(D->Section(2)->Sorted);
}

TEST_F(IPTC, NoBlockLeavesEverySectionEmpty) {
  // The object is filled first, so that the load that finds no block has something to clear.
  RefPtr<TIPTCData> D = Read(test::WriteTestIptcJpeg(IptcDataset(2, 105, "old")));
  ASSERT_EQ(D->Headline(), u"old");
  // In turn: an APP13 segment without the Photoshop signature, one whose only resource is of
  // another kind and empty, a JPEG without segments, a text that is no JPEG, and an empty file.
  // None of them is an error.
  const std::string Files[] = {
      test::WriteTestApp13Jpeg("no resources here"),
      test::WriteTestApp13Jpeg(std::string("Photoshop 3.0\0", 14) + "8BIM\x03\xED" + std::string(6, '\0')),
      std::string("\xFF\xD8\xFF\xD9"),
      std::string("not a jpeg"),
      std::string(),
  };
  for (const std::string& F : Files) {
    RefPtr<TStringStream> S = New<TStringStream>(F);
    D->LoadFromJPEG(S.Get());
    EXPECT_EQ(TagCount(D.Get()), 0);
    EXPECT_EQ(D->GetAppString(105), u"");
  }
}

TEST_F(IPTC, BlockAfterOtherResourcesAndSegments) {
  std::string Other = "8BIM\x03\xED";
  // The literal is split because "abc" are hex digits and would be taken into the escape before
  // them.
  Other += std::string("\x03" "abc", 4);  // name of odd length plus length byte: even
  // A data size of 3, the three bytes and one pad byte. Resource data is padded to an even length;
  // without skipping the pad the next "8BIM" would be looked for one byte early.
  Other += std::string("\x00\x00\x00\x03xyz\x00", 8);
  const std::string Payload = std::string("Photoshop 3.0\0", 14) + Other + test::PhotoshopIptcResource(IptcDataset(2, 105, "Found"));
  std::string File = test::WriteTestApp13Jpeg(Payload);
  // Goes in right after the two-byte start of image. Segment lengths count their own two bytes, so
  // 4 means two bytes of data and 2 means none.
  File.insert(2, std::string("\xFF\xE0\x00\x04\x00\x00\xFF\xFF\xE1\x00\x02", 11));  // APP0, a fill byte, an empty APP1
  EXPECT_EQ(Read(File)->Headline(), u"Found");
}

TEST_F(IPTC, TextEncoding) {
  const std::string Name = "J\xC3\xB6rg";
  // ESC % G in dataset 1:90 announces UTF-8 for the texts that follow. Without it the same five
  // bytes are not recognised as UTF-8 and stay five characters.
  RefPtr<TIPTCData> Utf8 = Read(test::WriteTestIptcJpeg(IptcDataset(1, 90, "\x1B%G") + IptcDataset(2, 80, Name)));
  EXPECT_TRUE(Utf8->UTF8Encoded);
  EXPECT_EQ(Utf8->GetAppString(80), u"J\u00F6rg");
  RefPtr<TIPTCData> Ansi = Read(test::WriteTestIptcJpeg(IptcDataset(2, 80, Name)));
  EXPECT_FALSE(Ansi->UTF8Encoded);
  EXPECT_EQ(Ansi->GetAppString(80).size(), 5u);  // each byte a character of its own
  // Only the J is compared, since the characters for the bytes above 127 depend on the code page.
  EXPECT_EQ(Ansi->GetAppString(80).substr(0, 1), u"J");
}

TEST_F(IPTC, ExtendedSizeFields) {
  const std::string Long(40000, 'x');
  // The second dataset shows that the reader stands at the right byte after an extended size
  // field.
  RefPtr<TIPTCData> D = Read(test::WriteTestIptcJpeg(IptcDataset(2, 120, "short", true) + IptcDataset(2, 105, "after")));
  EXPECT_EQ(D->CaptionOrAbstract(), u"short");
  EXPECT_EQ(D->Headline(), u"after");
  // One- and two-byte size fields.
  RefPtr<TStringStream> S = New<TStringStream>(std::string("\x1C\x02\x69\x80\x01\x03" "abc\x1C\x02\x78\x80\x02\x00\x02" "de", 18));
  D->LoadFromStream(S.Get());
  EXPECT_EQ(D->Headline(), u"abc");
  EXPECT_EQ(D->CaptionOrAbstract(), u"de");
}

TEST_F(IPTC, MalformedBlocksRaise) {
  // Size fields of 0 and 3 bytes are refused, while those of 1, 2 and 4 are read elsewhere in
  // these tests. The third row has a good dataset before the bad one: what was already read does
  // not suppress the error.
  struct Case {
    std::string Block;
    std::u16string Message;
  } Cases[] = {
      {IptcDataset(0, 5, "x"), u"Invalid IPTC record number (0)"},
      {IptcDataset(10, 5, "x"), u"Invalid IPTC record number (10)"},
      {IptcDataset(2, 5, "ok") + std::string("\x1C\xFF\x05\x00\x01x", 6), u"Invalid IPTC record number (255)"},
      {std::string("\x1C\x02\x05\x80\x03\x00\x00\x01x", 9), u"Invalid IPTC tag size field (3)"},
      {std::string("\x1C\x02\x05\x80\x00xxxx", 9), u"Invalid IPTC tag size field (0)"},
  };
  for (const Case& C : Cases) {
    try {
      Read(test::WriteTestIptcJpeg(C.Block));
      // Reached only when nothing was raised. An exception of another type is not caught here and
      // fails the test.
      ADD_FAILURE() << "no error";
    } catch (const EInvalidIPTCData& E) {
      EXPECT_EQ(E.Message, C.Message);
    }
  }
  // A cut-off extended size field: the stream's read error.
  RefPtr<TIPTCData> D = New<TIPTCData>();
  // Four size bytes are announced but only one follows, so the error comes from the stream and not
  // from the format check.
  RefPtr<TStringStream> S = New<TStringStream>(std::string("\x1C\x02\x05\x80\x04\x00", 6));
  EXPECT_THROW(D->LoadFromStream(S.Get()), EStreamReadError);
}

TEST_F(IPTC, SizesPastTheEndKeepWhatExists) {
  // A 4-byte size of nearly 4 GB holds no more than the block has.
  RefPtr<TIPTCData> D = New<TIPTCData>();
  // The size 0xFFFFFFF0 must be taken as unsigned and cut to the three bytes left; as a signed
  // 32-bit number it would be negative.
  RefPtr<TStringStream> S = New<TStringStream>(std::string("\x1C\x02\x69\x80\x04\xFF\xFF\xFF\xF0" "abc", 12));
  D->LoadFromStream(S.Get());
  EXPECT_EQ(D->Headline(), u"abc");
  // The same for a plain two-byte size: 16 is announced, 6 bytes exist.
  S = New<TStringStream>(std::string("\x1C\x02\x69\x00\x10" "abcdef", 11));
  D->LoadFromStream(S.Get());
  EXPECT_EQ(D->Headline(), u"abcdef");
}

TEST_F(IPTC, FillerEndsTheReadQuietly) {
  RefPtr<TIPTCData> D =
      Read(test::WriteTestIptcJpeg(IptcDataset(2, 105, "Head") + std::string("\0\0\0\0\0\0\0\0", 8) + IptcDataset(2, 5, "unread")));
  EXPECT_EQ(D->Headline(), u"Head");
  EXPECT_EQ(D->ObjectName(), u"");
  EXPECT_EQ(TagCount(D.Get()), 1);
}

TEST_F(IPTC, UnsortedSectionsAreSearchedToTheEnd) {
  RefPtr<TIPTCData> D = Read(test::WriteTestIptcJpeg(IptcDataset(2, 105, "Head") + IptcDataset(2, 5, "Title")));
  // 105 comes before 5, so a search for 5 that stopped at the first larger number would miss the
  // title; the flag tells that this shortcut is not allowed. An empty section counts as sorted.
  EXPECT_FALSE(D->Section(2)->Sorted);
  EXPECT_TRUE(D->Section(1)->Sorted);
  EXPECT_EQ(D->ObjectName(), u"Title");
}

TEST_F(IPTC, NumberDatasets) {
  // Number datasets are read high byte first and unsigned, 01 00 00 00 being 2^24 = 16777216. A
  // length that fits no number falls back to text, and dataset 2:5 is text in any case, so its
  // byte 5 stays a character.
  struct Case {
    int32_t Record;
    uint8_t Dataset;
    std::string Data;
    std::u16string Text;
  } Cases[] = {
      {1, 0, std::string("\x00\x02", 2), u"2"},
      {1, 20, std::string("\x01\x00\x00\x00", 4), u"16777216"},
      {1, 22, std::string("\xFF\xFF\xFF\xFF", 4), u"4294967295"},
      {1, 120, "\x07", u"7"},
      {1, 122, "123", u"123"},  // three bytes: text
      {2, 0, "\x05", u"5"},
      {2, 5, "\x05", u"\x05"},
  };
  for (const Case& C : Cases) {
    RefPtr<TIPTCData> D = Read(test::WriteTestIptcJpeg(IptcDataset(uint8_t(C.Record), C.Dataset, C.Data)));
    EXPECT_EQ(D->Section(C.Record)->GetString(C.Dataset), C.Text);
  }
}

TEST_F(IPTC, DatesAndCodes) {
  struct Case {
    std::string Date;
    bool Valid;
  } Cases[] = {{"20230228", true}, {"20230229", false}, {"2023022", false}, {"2023A228", false}, {"20231301", false}, {"00000101", false}};
  // A date that cannot be read gives 0. The rejected ones have a day missing from the year (2023
  // is no leap year), seven digits, a letter, month 13, and year 0.
  for (const Case& C : Cases) EXPECT_EQ(Read(test::WriteTestIptcJpeg(IptcDataset(2, 30, C.Date)))->ReleaseDate() != 0, C.Valid) << C.Date;
  EXPECT_EQ(Read(test::WriteTestIptcJpeg(IptcDataset(1, 60, "9")))->EnvelopePriority(), ipUserDefined);
  EXPECT_EQ(Read(test::WriteTestIptcJpeg(IptcDataset(1, 60, "0")))->EnvelopePriority(), ipReserved);
  EXPECT_EQ(Read(test::WriteTestIptcJpeg(IptcDataset(1, 60, "8")))->EnvelopePriority(), ipLowest);
  // A value that is present but no digit is reported like a missing tag.
  EXPECT_EQ(Read(test::WriteTestIptcJpeg(IptcDataset(1, 60, "x")))->EnvelopePriority(), ipTagMissing);
  EXPECT_EQ(Read(test::WriteTestIptcJpeg(IptcDataset(2, 42, "100")))->ActionAdvised(), iaTagMissing);
}

TEST_F(IPTC, FirstStringOrEmpty) {
  EXPECT_EQ(FirstStringOrEmpty({}), u"");
  // Here blanks, tabs and line ends are trimmed, and only the first string counts even when others
  // follow.
  const std::vector<std::u16string> L = {u"\t Ann \r\n", u"Bob"};
  EXPECT_EQ(FirstStringOrEmpty(L), u"Ann");
}

TEST_F(IPTC, CutFilesNeverReadPastTheirEnd) {
  const std::string Full = test::WriteTestIptcJpeg(IptcDataset(1, 90, "\x1B%G") + IptcDataset(2, 80, "Ann") + IptcDataset(2, 120, std::string(300, 'c')));
  // Cuts at every length, the full file included. A load may return or raise one of the program's
  // own exceptions; the contents are not compared, and any other exception fails the test.
  for (size_t N = 0; N <= Full.size(); ++N) {
    RefPtr<TIPTCData> D = New<TIPTCData>();
    RefPtr<TStringStream> S = New<TStringStream>(Full.substr(0, N));
    try {
      D->LoadFromJPEG(S.Get());
    } catch (const Exception&) {
    }
  }
}

}  // namespace
}  // namespace app::testing
