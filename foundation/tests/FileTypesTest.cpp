// File-type lists: a file name's extension found among the words of a list, and lists split
// into words whatever blanks surround them.
#include "foundation/FileTypes.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(FileTypesTest, IndexOfFileExt) {
  const struct {
    const char16_t* Name;
    std::u16string_view List;
    int32_t Index;
  } Cases[] = {
      {u"x.FLAC", AudioFileTypes, 5},
      {u"song.mp3", AudioFileTypes, 0},
      {u"D:\\Music\\Song.Wav", AudioFileTypes, 3},
      {u"C:\\a.b\\clip", AudioFileTypes, -1},  // the "." belongs to a folder name
      {u"/home/a.b/clip", AudioFileTypes, -1},
      {u"clip.", AudioFileTypes, -1},  // an empty extension
      {u"clip.", ImageFileTypes, -1},
      {u"clip", AudioFileTypes, -1},
      {u"", AudioFileTypes, -1},
      {u"archive.tar.zip", ArchiveFileTypes, 0},
      {u"photo.JPG", ImageFileTypes, 4},
      {u"photo.jp", ImageFileTypes, -1},  // a word's beginning is not the word
      {u"photo.jpgx", ImageFileTypes, -1},
      {u"show.exe", ShowFileTypes, 2},
      {u"a.icm", ColorProfileFileTypes, 1},
      {u"x.mp3", u"", -1},
      {u"x.mp3", u"  \t mp3  ", 0},
  };
  for (const auto& C : Cases) EXPECT_EQ(IndexOfFileExt(C.Name, C.List), C.Index) << std::string(C.Name, C.Name + std::u16string_view(C.Name).size());
}

TEST(FileTypesTest, NextWordWalksTheWordsOverAnySeparators) {
  const std::u16string_view List = u"\t ab\x01" u"c  d ";
  int32_t Start = 1, Len = 0;
  ASSERT_TRUE(NextWord(List, Start, Len));
  EXPECT_EQ(Start, 3);
  EXPECT_EQ(Len, 2);
  ASSERT_TRUE(NextWord(List, Start, Len));
  EXPECT_EQ(Start, 6);
  EXPECT_EQ(Len, 1);
  ASSERT_TRUE(NextWord(List, Start, Len));
  EXPECT_EQ(Start, 9);
  EXPECT_EQ(Len, 1);
  EXPECT_FALSE(NextWord(List, Start, Len));
  Start = 1, Len = 0;
  EXPECT_FALSE(NextWord(u"   ", Start, Len));
}

TEST(FileTypesTest, SplitWordsWithStrayBlanks) {
  EXPECT_EQ(SplitWords(u"  tif   tiff webp  ", u"."), (std::vector<std::u16string>{u".tif", u".tiff", u".webp"}));
  EXPECT_EQ(SplitWords(u"tif tiff webp", u""), (std::vector<std::u16string>{u"tif", u"tiff", u"webp"}));
  EXPECT_TRUE(SplitWords(u" \t ", u".").empty());
  EXPECT_EQ(SplitWords(ColorProfileFileTypes, u"*."), (std::vector<std::u16string>{u"*.icc", u"*.icm"}));
}

}  // namespace
}  // namespace app
