// Pictures of sound files: the artwork, the extension line at its foot, one shared store per
// extension, and requests racing with the last release of a store.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "imagefiles/SysMusIcoLoader.h"
#include "imagefiles/tests/ImageFilesTestSupport.h"
#include "text/Text.h"
#include "text/tests/FakeVectorizer.h"

namespace app::imagefiles_test {

namespace {

class AudioPreviewTest : public ImageFilesTest {
protected:
  static void SetUpTestSuite() {
    ImageFilesTest::SetUpTestSuite();
    Initialize_text();
  }
  // Boxes for letters, the same on every platform.
  testing::FakeVectorizerScope Fake;
};

uint32_t PixelAt(TBitmap* B, int32_t X, int32_t Y) {
  uint32_t P = 0;
  B->GetPixels32(std::span<uint32_t>(&P, 1), 0, X, Y, 1);
  return P;
}

// The box around the pixels where Picture differs from the bare artwork; Left above Right when none.
TRect ChangedArea(TBitmap* Picture) {
  RefPtr<TDirectBitmap> Icon = DrawAudioPreviewIcon();
  TRect R{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t Y = 0; Y < Picture->Height; ++Y)
    for (int32_t X = 0; X < Picture->Width; ++X)
      if (PixelAt(Picture, X, Y) != Icon->Rows32(Y)[X]) {
        R.Left = std::min(R.Left, X);
        R.Top = std::min(R.Top, Y);
        R.Right = std::max(R.Right, X + 1);
        R.Bottom = std::max(R.Bottom, Y + 1);
      }
  return R;
}

}  // namespace

TEST_F(AudioPreviewTest, ArtworkIsAPageWithANoteAndRoomForTheText) {
  RefPtr<TDirectBitmap> Icon = DrawAudioPreviewIcon();
  ASSERT_EQ(Icon->Width, 256);
  ASSERT_EQ(Icon->Height, 256);
  EXPECT_EQ(Icon->Rows32(4)[4] >> 24, 0u) << "outside the page is transparent";
  EXPECT_EQ(Icon->Rows32(100)[70], 0xFFFFFFFFu) << "the page is white";
  EXPECT_EQ(Icon->Rows32(150)[112], 0xFF2A6BD1u) << "the note head";
  EXPECT_EQ(Icon->Rows32(100)[134], 0xFF2A6BD1u) << "the stem";
  EXPECT_EQ(Icon->Rows32(40)[182], 0xFFDCDFE4u) << "the folded corner";
  EXPECT_EQ(Icon->Rows32(30)[200] >> 24, 0u) << "the corner is cut off the page";
  // The band of the text line is plain page.
  for (int32_t Y = 256 - 21 - 50; Y < 256 - 21; ++Y)
    for (int32_t X = 52; X < 204; ++X) ASSERT_EQ(Icon->Rows32(Y)[X], 0xFFFFFFFFu) << X << "," << Y;
}

TEST_F(AudioPreviewTest, ExtensionLineIsCentredFiftyPixelsHighAboveTheFoot) {
  RefPtr<TImage> Mp3 = LoadAudioPreviewImage(u"C:\\music\\song.mp3");
  RefPtr<TImage> Flac = LoadAudioPreviewImage(u"C:\\music\\song.flac");
  ASSERT_TRUE(Mp3 && Flac);
  EXPECT_EQ(Mp3->Params.Width, 256);
  EXPECT_TRUE(Mp3->Store->Params.PixelFormat == PixelFormatA8R8G8B8);
  const TRect A = ChangedArea(Mp3->GetBitmap());
  const TRect B = ChangedArea(Flac->GetBitmap());
  for (const TRect& R : {A, B}) {
    ASSERT_LT(R.Left, R.Right);
    EXPECT_GE(R.Top, 256 - 21 - 50);
    EXPECT_LE(R.Bottom, 256 - 21);
    EXPECT_NEAR(R.Left + R.Right, 256, 2) << "centred";
  }
  EXPECT_GT(B.Right - B.Left, A.Right - A.Left) << "FLAC is one letter longer than MP3";
  // Inside a letter the text is grey 98.
  const uint32_t Ink = PixelAt(Mp3->GetBitmap(), A.Left + 3, A.Bottom - 3);
  EXPECT_EQ(Ink, 0xFF626262u);
}

TEST_F(AudioPreviewTest, OneStorePerExtension) {
  struct Case {
    const char16_t* Name;
    const char16_t* Like;  // a name that gives the same store
    const char16_t* StoreName;
  };
  const Case Cases[] = {
      {u"a.mp3", u"C:\\other\\b.mp3", u"a.mp3"},
      {u"c.Mp3", u"d.MP3", u"c.Mp3"},                      // the key ignores case: the .mp3 store
      {u"x.wav.audiopreview", u"y.wav", u"x.wav"},         // the suffix is not the extension
      {u"e.flac", u"f.FLAC.audiopreview", u"e.flac"},
  };
  for (const Case& C : Cases) {
    RefPtr<TImage> First = LoadImage(nullptr, C.Name);
    RefPtr<TImage> Second = LoadImage(nullptr, C.Like);
    ASSERT_TRUE(First && Second);
    EXPECT_EQ(First->Store.Get(), Second->Store.Get()) << std::string(C.Name, C.Name + 3);
    EXPECT_TRUE(First->Store->Params.Name == C.StoreName);
  }
  RefPtr<TImage> Mp3 = LoadImage(nullptr, u"a.mp3"), Upper = LoadImage(nullptr, u"b.Mp3");
  RefPtr<TImage> Flac = LoadImage(nullptr, u"a.flac"), Wav = LoadImage(nullptr, u"a.wav");
  EXPECT_EQ(Mp3->Store.Get(), Upper->Store.Get());
  EXPECT_NE(Mp3->Store.Get(), Flac->Store.Get());
  EXPECT_NE(Mp3->Store.Get(), Wav->Store.Get());
  for (const char16_t* Other : {u"a.wma", u"a.ogg", u"a.m4a"}) EXPECT_TRUE(LoadImage(nullptr, Other)) << "registered";
}

TEST_F(AudioPreviewTest, AfterTheLastReleaseTheNextRequestDrawsAnew) {
  RefPtr<TImage> First = LoadAudioPreviewImage(u"one.mp3");
  ASSERT_NE(First->GetBitmap(), nullptr);
  auto* Store = dynamic_cast<TMusIcoStore*>(First->Store.Get());
  ASSERT_NE(Store, nullptr);
  EXPECT_NE(Store->Picture, nullptr);
  First.Reset();
  RefPtr<TImage> Next = LoadAudioPreviewImage(u"two.mp3");
  auto* Fresh = dynamic_cast<TMusIcoStore*>(Next->Store.Get());
  ASSERT_NE(Fresh, nullptr);
  EXPECT_EQ(Fresh->Picture, nullptr) << "a new store, not drawn yet";
  EXPECT_TRUE(Fresh->Params.Name == u"two.mp3");
  ASSERT_NE(Next->GetBitmap(), nullptr);
}

TEST_F(AudioPreviewTest, RequestsRacingTheLastReleaseNeverGetAFreedStore) {
  // Each thread takes the shared store and lets it go at once, so that its count keeps reaching
  // 0 while the other asks for it; the sanitizers report any store handed out after its end.
  auto Work = [] {
    for (int32_t I = 0; I < 3000; ++I) {
      RefPtr<TImage> Image = LoadImage(nullptr, u"race.ogg");
      ASSERT_NE(Image, nullptr);
      ASSERT_TRUE(Image->Store->Params.Name == u"race.ogg");
    }
  };
  std::thread A(Work), B(Work);
  A.join();
  B.join();
}

}  // namespace app::imagefiles_test
