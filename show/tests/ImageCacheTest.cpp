// Shared decoded pictures and the placeholder.
#include "imaging/kvImage.h"
#include "show/kvQorImageCache.h"
#include "show/tests/ShowTestSupport.h"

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
  EXPECT_EQ(Missing->GetBitmap()->Width, 256);
  const std::u16string G = TempFile("garbage.jpg");
  ASSERT_TRUE(testsupport::WriteBytesFile(G, testsupport::ToBytes("not a picture at all")));
  auto Broken = AccessorGetImage(A.Get(), G);
  ASSERT_NE(Broken, nullptr);
  EXPECT_EQ(Broken->GetBitmap()->Width, 256);
  RefPtr<TImage> P = CreateMissingMediaImage(u"C:\\x\\clip.mp4", false, true);
  ASSERT_NE(P, nullptr);
}

}  // namespace
}  // namespace app::show_test
