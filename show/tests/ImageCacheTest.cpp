// Shared decoded pictures and the placeholder.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/kvLists.h"
#include "imaging/SysImage.h"
#include "imaging/kvImage.h"
#include "show/kvQorImageCache.h"
#include "show/tests/ShowTestSupport.h"
#include "show/tests/SlideTestSupport.h"
#include "text/tests/FakeVectorizer.h"

namespace app::show_test {
namespace {

// A 2 x 2 24-bit BMP.
TBytes TinyBmp() {
  TBytes B = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
              1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int R = 0; R < 2; ++R) {
    for (int I = 0; I < 6; ++I) B.push_back(static_cast<uint8_t>(40 * R + I));
    B.push_back(0);
    B.push_back(0);
  }
  return B;
}

class ImageCacheTest : public ShowTest {};

TEST_F(ImageCacheTest, OneDecodedImagePerNameAndSource) {
  const std::u16string F = TempFile("a.bmp");
  ASSERT_TRUE(testsupport::WriteBytesFile(F, TinyBmp()));
  RefPtr<TFileAccessor> A = CreateDiskFileAccessor();
  RefPtr<TFileAccessor> A2 = A->Clone();
  RefPtr<TFileAccessor> Other = CreateDiskFileAccessor();
  auto I1 = AccessorGetImage(A.Get(), F);
  // The second request finds the decoded image by its upper-case name without opening a file.
  auto I2 = AccessorGetImage(A2.Get(), F.substr(0, F.size() - 5) + u"A.BMP");
  ASSERT_NE(I1, nullptr);
  ASSERT_NE(I2, nullptr);
  EXPECT_EQ(I1->Handle.Get(), I2->Handle.Get());
  EXPECT_EQ(I1->Store.Get(), I2->Store.Get());
  EXPECT_EQ(I1->GetBitmap()->Width, 2);
  EXPECT_TRUE(I1->Store->Progress);
  auto I3 = AccessorGetImage(Other.Get(), F);
  EXPECT_NE(I3->Handle.Get(), I1->Handle.Get());
  const int32_t Live = LiveImageHandles();
  I3.Reset();
  EXPECT_EQ(LiveImageHandles(), Live - 1);
}

TEST_F(ImageCacheTest, MissingAndBrokenFilesGiveThePlaceholder) {
  RefPtr<TFileAccessor> A = CreateDiskFileAccessor();
  auto Missing = AccessorGetImage(A.Get(), TempFile("nothing-here.jpg"));
  ASSERT_NE(Missing, nullptr);
  EXPECT_EQ(Missing->Params.Name, u" Image not found \n nothing-here.jpg ");
  const std::u16string G = TempFile("garbage.jpg");
  ASSERT_TRUE(testsupport::WriteBytesFile(G, testsupport::ToBytes("not a picture at all")));
  auto Broken = AccessorGetImage(A.Get(), G);
  ASSERT_NE(Broken, nullptr);
  EXPECT_EQ(Broken->Params.Name, u" Image load error: \n garbage.jpg ");
  RefPtr<TImage> P = CreateMissingMediaImage(u"C:\\x\\clip.mp4", false, true);
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->Params.Name, u" Video not found \n clip.mp4 ");
}

// The placeholder says what is missing: its two lines drawn in light grey on dark grey, as wide
// as the longer line (here the file's name, in the made-up font whose glyphs are boxes).
TEST_F(ImageCacheTest, ThePlaceholderCarriesItsText) {
  testing::FakeVectorizerScope Fonts;
  RefPtr<TImage> Short = CreateMissingMediaImage(u"C:\\x\\a.mp4", true, true);
  RefPtr<TImage> Long = CreateMissingMediaImage(u"C:\\x\\a-much-longer-name-of-a-clip.mp4", true, true);
  ASSERT_TRUE(Short && Long);
  TBitmap* B = Long->GetBitmap();
  ASSERT_NE(B, nullptr);
  EXPECT_GT(Long->Params.Width, Short->Params.Width) << "the name is drawn";
  int32_t Text = 0, Ground = 0;
  std::vector<uint32_t> Row(size_t(B->Width));
  for (int32_t Y = 0; Y < B->Height; ++Y) {
    B->GetPixels32(Row, 0, 0, Y, B->Width);
    for (uint32_t C : Row) {
      Text += C == 0xFFE6E6E6u;
      Ground += C == 0xFF646464u;
    }
  }
  EXPECT_GT(Text, 0) << "no text drawn";
  EXPECT_GT(Ground, 0) << "no ground around it";
}

// A picture its loader refuses with an error (a JPEG without a frame) gives the placeholder, and
// the log says which picture and why.
TEST_F(ImageCacheTest, PictureRefusedWithAnErrorGivesThePlaceholderAndSaysWhyInTheLog) {
  const std::u16string F = TempFile("frameless.jpg");
  ASSERT_TRUE(testsupport::WriteBytesFile(F, TBytes{0xFF, 0xD8, 0xFF, 0xD9}));
  TLogCapture Capture;
  RefPtr<TFileAccessor> A = CreateDiskFileAccessor();
  auto P = AccessorGetImage(A.Get(), F);
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->GetBitmap()->Width, 256);
  EXPECT_TRUE(Capture.Log->Has(u"frameless.jpg\" not opened: "));
}

// A JPEG whose header the decoder rejects (it raises) gives the placeholder, and the stream the
// cache opened for it is gone with the call: no stream or file handle is left behind.
TEST_F(ImageCacheTest, DamagedJpegLeavesNoStreamAlive) {
  const std::u16string F = TempFile("damaged.jpg");
  const TBytes Damaged = {0xFF, 0xD8, 0xFF, 0xD9};  // an image without a frame: the decoder raises
  ASSERT_TRUE(testsupport::WriteBytesFile(F, Damaged));
  EXPECT_THROW(CreateBitmapStore(New<TStringStream>(std::string(Damaged.begin(), Damaged.end())), F, TStoreHook{}),
               Exception);
  RefPtr<TFileAccessor> A = CreateDiskFileAccessor();
  // Converters made on first use stay for the program's life: the placeholder is drawn once first.
  AccessorGetImage(A.Get(), TempFile("absent.jpg"))->GetBitmap();
  RefPtr<TList> Marker = New<TList>();  // what is registered after it was made by this test
  {
    auto Broken = AccessorGetImage(A.Get(), F);
    ASSERT_NE(Broken, nullptr);
    EXPECT_EQ(Broken->Params.Name, u" Image load error: \n damaged.jpg ");
    EXPECT_NE(Broken->GetBitmap(), nullptr);
    const std::string Live = BuildLeakReport(Marker.Get());
    EXPECT_EQ(Live.find("Stream"), std::string::npos) << Live;
  }
  // Nor is anything else of it left: the placeholder went with the image.
  EXPECT_EQ(BuildLeakReport(Marker.Get()), "");
  std::error_code Err;
  EXPECT_TRUE(std::filesystem::remove(std::filesystem::path(F), Err)) << Err.message();
}

struct TProviderState {
  RefPtr<TImage> Image;
  int32_t Calls = 0;
};

RefPtr<TImage> NamedResource(void* Data, TFileSource*, const std::u16string& Name) {
  auto* St = static_cast<TProviderState*>(Data);
  ++St->Calls;
  return Name == u"res:logo" ? St->Image->Clone() : nullptr;
}

TEST_F(ImageCacheTest, ProvidersAnswerBeforeTheFiles) {
  const std::u16string F = TempFile("logo.bmp");
  ASSERT_TRUE(testsupport::WriteBytesFile(F, TinyBmp()));
  TProviderState St;
  St.Image = AccessorGetImage(CreateDiskFileAccessor().Get(), F);
  ASSERT_NE(St.Image, nullptr);
  RefPtr<TFileAccessor> A = CreateDiskFileAccessor();
  RefPtr<TCallbackHandle> H = AddImageProvider(A->Source.Get(), &NamedResource, &St);
  auto I = AccessorGetImage(A.Get(), u"res:logo");
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->Store.Get(), St.Image->Store.Get());
  EXPECT_EQ(St.Calls, 1);
  // A name the provider declines goes on to the files: here the placeholder.
  auto Missing = AccessorGetImage(A.Get(), TempFile("not-provided.bmp"));
  ASSERT_NE(Missing, nullptr);
  EXPECT_EQ(Missing->Params.Name, u" Image not found \n not-provided.bmp ");
  EXPECT_EQ(St.Calls, 2);
  H.Reset();
  EXPECT_TRUE(A->Source->Providers.empty());
  // A source going first leaves its handles detached.
  RefPtr<TFileAccessor> B = CreateDiskFileAccessor();
  RefPtr<TCallbackHandle> H2 = AddImageProvider(B->Source.Get(), &NamedResource, &St);
  B.Reset();
  EXPECT_EQ(H2->Source, nullptr);
  H2.Reset();
}

TEST_F(ImageCacheTest, DiskFilesOpenAsShowFileStreams) {
  const std::u16string F = TempFile("plain.bin");
  ASSERT_TRUE(testsupport::WriteBytesFile(F, {1, 2, 3}));
  RefPtr<TStream> S = CreateDiskFileAccessor()->OpenDiskFile(F);
  ASSERT_NE(dynamic_cast<TFileStreamEx*>(S.Get()), nullptr);
  uint8_t Buf[3] = {};
  EXPECT_EQ(S->ReadData(Buf, 3), 3);
  EXPECT_EQ(Buf[2], 3);
}

}  // namespace
}  // namespace app::show_test
