// GIF and sound clips: frame timing from the GIF delays and loop count, composition on demand
// with key frames kept (reads counted), every frame equal to the same file's atlas whatever the
// order of the seeks, and sound files as runs of their preview picture.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/Foundation.h"
#include "imagefiles/ImageFiles.h"
#include "imagefiles/SysMusIcoLoader.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "imagefiles/tests/PngGifFileMakers.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "media/GifVideoSource.h"
#include "media/Media.h"
#include "media/SoundVideoSource.h"
#include "media/tests/MediaTestSupport.h"
#include "testsupport/TestWavWriter.h"

namespace app::media_test {

namespace {

using imagefiles_test::TGifFrame;
using imagefiles_test::TGifSpec;

class GifSoundSourceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_imagefiles();
    Initialize_media();
  }
};

// A full-screen frame of one colour index.
TGifFrame Solid(int32_t W, int32_t H, int32_t Colour, int32_t Delay, int32_t Disposal = 1) {
  TGifFrame F;
  F.Width = W;
  F.Height = H;
  F.Delay = Delay;
  F.Disposal = Disposal;
  F.Indices.assign(size_t(W * H), uint8_t(Colour));
  return F;
}

TGifSpec Animation(std::vector<TGifFrame> Frames, int32_t Loop, int32_t W = 4, int32_t H = 4) {
  TGifSpec S;
  S.Width = W;
  S.Height = H;
  S.GlobalTable = imagefiles_test::Greys(16);
  S.Loop = Loop;
  S.Frames = std::move(Frames);
  return S;
}

RefPtr<TGifVideoSource> GifSource(const TGifSpec& Spec) {
  RefPtr<TFrameSource> S = CreateFrameSource(StreamOf(imagefiles_test::MakeGif(Spec)), u"C:\\show\\anim.GIF", {});
  return RefPtr<TGifVideoSource>(dynamic_cast<TGifVideoSource*>(S.Get()));
}

// The frame the source shows for frame index N, as 32-bit pixels at the source's level.
std::vector<uint32_t> FramePixels(TGifVideoSource* S, int32_t N) {
  RefPtr<TSysBitmap> B = CreateSysBitmapOfSize(S->LevelSize(), PixelFormatA8R8G8B8);
  EXPECT_TRUE(S->GoToFrame(N));
  EXPECT_TRUE(S->CopyFrameToBitmap(B.Get()));
  std::vector<uint32_t> P;
  for (int32_t Y = 0; Y < B->Height; ++Y) P.insert(P.end(), B->Row32(Y), B->Row32(Y) + B->Width);
  return P;
}

// Grey of colour index I in the test palette, opaque.
uint32_t GreyOf(int32_t I) { return 0xFF000000u | uint32_t(I * 16) << 16 | uint32_t(I * 16 + 1) << 8 | uint32_t(I * 16 + 2); }

}  // namespace

TEST_F(GifSoundSourceTest, DelaysGiveTheFrameRateAndHowLongEachImageShows) {
  RefPtr<TGifVideoSource> S = GifSource(Animation({Solid(4, 4, 1, 10), Solid(4, 4, 2, 5)}, 0));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Params.FrameRate, 20);
  EXPECT_EQ(S->Params.AnimationMs, 150);
  EXPECT_EQ(S->Params.FrameCount, GifEndlessFrameCount) << "loop count 0 repeats for ever";
  EXPECT_EQ(S->Params.Width, 4);
  EXPECT_TRUE(S->Params.IsRGB);
  EXPECT_TRUE(S->Params.CodecName == u"GIF");
  // The 100 ms image for two periods, the 50 ms one for one; every pass alike.
  const int32_t Want[] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  for (int32_t N = 0; N < 9; ++N) EXPECT_EQ(S->ImageAtFrame(N), Want[N]) << "frame " << N;
  EXPECT_EQ(FramePixels(S.Get(), 2)[0], GreyOf(2));
  EXPECT_EQ(FramePixels(S.Get(), 4)[0], GreyOf(1));
}

TEST_F(GifSoundSourceTest, ADelayOfZeroCountsAsFiftyMilliseconds) {
  RefPtr<TGifVideoSource> S = GifSource(Animation({Solid(4, 4, 1, 0), Solid(4, 4, 2, 10)}, 0));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Params.FrameRate, 20);
  EXPECT_EQ(S->Params.AnimationMs, 150);
  EXPECT_EQ(S->ImageAtFrame(0), 0);
  EXPECT_EQ(S->ImageAtFrame(1), 1);
}

TEST_F(GifSoundSourceTest, WithoutALoopExtensionTheClipStopsOnItsLastImage) {
  RefPtr<TGifVideoSource> Once = GifSource(Animation({Solid(4, 4, 1, 10), Solid(4, 4, 2, 10), Solid(4, 4, 3, 10)}, -1));
  ASSERT_NE(Once, nullptr);
  EXPECT_EQ(Once->Params.FrameCount, 3);
  for (int32_t N : {2, 3, 4, 10, 1000}) EXPECT_EQ(Once->ImageAtFrame(N), 2) << "frame " << N;
  EXPECT_EQ(FramePixels(Once.Get(), 7)[5], GreyOf(3));
  RefPtr<TGifVideoSource> Loops = GifSource(Animation({Solid(4, 4, 1, 10), Solid(4, 4, 2, 10), Solid(4, 4, 3, 10)}, 0));
  EXPECT_EQ(Loops->ImageAtFrame(3), 0);
  EXPECT_EQ(Loops->ImageAtFrame(1000), 1000 % 3);
  RefPtr<TGifVideoSource> Twice = GifSource(Animation({Solid(4, 4, 1, 10), Solid(4, 4, 2, 10)}, 2));
  EXPECT_EQ(Twice->ImageAtFrame(3), 1);
  EXPECT_EQ(Twice->ImageAtFrame(4), 1) << "two passes, then the end stays";
}

TEST_F(GifSoundSourceTest, StillsAndDamagedFilesAreNoClips) {
  EXPECT_EQ(GifSource(Animation({Solid(4, 4, 1, 10)}, -1)), nullptr) << "one image: a still";
  EXPECT_EQ(CreateFrameSource(StreamOf({'G', 'I', 'F', '8', '9', 'a', 1}), u"x.gif", {}), nullptr);
  EXPECT_EQ(CreateFrameSource(nullptr, u"x.gif", {}), nullptr);
  // A damaged tail ends the animation at the images read before it.
  imagefiles_test::Bytes Cut = imagefiles_test::MakeGif(Animation({Solid(4, 4, 1, 10), Solid(4, 4, 2, 10), Solid(4, 4, 3, 10)}, 0));
  Cut.resize(Cut.size() - 12);
  RefPtr<TFrameSource> S = CreateFrameSource(StreamOf(Cut), u"cut.gif", {});
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Params.AnimationMs, 200);
}

TEST_F(GifSoundSourceTest, SeeksComposeFromTheNearestKeyFrameAndKeepKeyFrames) {
  std::vector<TGifFrame> Frames;
  for (int32_t I = 0; I < 30; ++I) Frames.push_back(Solid(4, 4, I % 16, 10));
  RefPtr<TGifVideoSource> S = GifSource(Animation(Frames, 0));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->ImageReads, 0) << "the scan decodes no image";
  EXPECT_EQ(FramePixels(S.Get(), 25)[0], GreyOf(25 % 16));
  EXPECT_EQ(S->ImageReads, 26) << "images 0 to 25";
  EXPECT_NE(S->Frames[10]->KeyBitmap, nullptr);
  EXPECT_NE(S->Frames[20]->KeyBitmap, nullptr);
  EXPECT_EQ(S->Frames[15]->KeyBitmap, nullptr);
  EXPECT_EQ(FramePixels(S.Get(), 12)[0], GreyOf(12));
  EXPECT_EQ(S->ImageReads, 28) << "images 11 and 12 over key frame 10";
  EXPECT_EQ(FramePixels(S.Get(), 26)[0], GreyOf(26 % 16));
  EXPECT_EQ(S->ImageReads, 34) << "images 21 to 26 over key frame 20";
  EXPECT_EQ(FramePixels(S.Get(), 13)[0], GreyOf(13));
  EXPECT_EQ(S->ImageReads, 37) << "images 11 to 13 over key frame 10, which was built once";
  EXPECT_EQ(FramePixels(S.Get(), 14)[0], GreyOf(14));
  EXPECT_EQ(S->ImageReads, 38) << "the next frame over the one shown";
}

TEST_F(GifSoundSourceTest, EveryFrameEqualsTheAtlasOfTheSameFile) {
  // Images over parts of the screen with transparent pixels, under every disposal: frames after
  // a "restore to previous" image take what the latest kept frame showed, also across key frames.
  const int32_t Disposals[] = {1, 3, 2, 1, 3, 3, 0, 2, 1, 1, 3, 3, 3, 1, 2, 3, 0, 3, 1, 3, 2, 3, 1};
  std::vector<TGifFrame> Frames;
  const int32_t W = 8, H = 8, N = int32_t(std::size(Disposals));
  for (int32_t I = 0; I < N; ++I) {
    TGifFrame F;
    F.Left = I == 0 ? 0 : I % 5;
    F.Top = I == 0 ? 0 : (I * 3) % 5;
    F.Width = I == 0 ? W : 3 + I % 4;
    F.Height = I == 0 ? H : 2 + I % 5;
    F.Width = std::min(F.Width, W - F.Left + 1);  // some images reach past the screen
    F.Delay = 10;
    F.Disposal = Disposals[I];
    F.TransparentIndex = I == 0 ? -1 : 0;
    for (int32_t P = 0; P < F.Width * F.Height; ++P) F.Indices.push_back(uint8_t((P + I) % 3 == 0 ? 0 : 1 + (I + P) % 15));
    Frames.push_back(std::move(F));
  }
  const TGifSpec Spec = Animation(Frames, 0, W, H);
  RefPtr<TImage> Atlas = LoadImageEx(StreamOf(imagefiles_test::MakeGif(Spec)), u"anim.gif|framesatlas");
  ASSERT_NE(Atlas, nullptr);
  ASSERT_EQ(Atlas->Params.Width, W * N);
  // At level 0 and at two levels: the clip composes its frames at the level as the atlas does.
  for (const int32_t Level : {0, 1, 2}) {
    SCOPED_TRACE("level " + std::to_string(Level));
    TBitmap* A = Atlas->Store->GetBitmap(Level, nullptr, nullptr);
    const int32_t CW = A->Width / N, CH = A->Height;
    auto Cell = [&](int32_t I) {
      std::vector<uint32_t> P(size_t(CW * CH));
      for (int32_t Y = 0; Y < CH; ++Y)
        A->GetPixels32(std::span<uint32_t>(P).subspan(size_t(Y * CW), size_t(CW)), 0, I * CW, Y, CW);
      return P;
    };
    auto Source = [&] {
      RefPtr<TGifVideoSource> S = GifSource(Spec);
      EXPECT_EQ(S->SetLevel(Level), Level);
      EXPECT_EQ(S->LevelSize().Width, CW);
      EXPECT_EQ(S->LevelSize().Height, CH);
      return S;
    };
    // In order, as playback goes, then in an order that jumps across key frames both ways.
    RefPtr<TGifVideoSource> Played = Source();
    for (int32_t I = 0; I < N; ++I) EXPECT_EQ(FramePixels(Played.Get(), I), Cell(I)) << "played, frame " << I;
    const int32_t Order[] = {12, 5, 22, 11, 2, 17, 13, 0, 21, 10, 19, 1, 4, 16, 7, 14, 3, 20, 9, 15, 6, 18, 8};
    RefPtr<TGifVideoSource> Sought = Source();
    for (int32_t I : Order) EXPECT_EQ(FramePixels(Sought.Get(), I), Cell(I)) << "sought, frame " << I;
    // With room for one key screen only: every other key is given up and built again.
    RefPtr<TGifVideoSource> Tight = Source();
    Tight->KeyByteLimit = CW * CH * 4;
    for (int32_t I : Order) EXPECT_EQ(FramePixels(Tight.Get(), I), Cell(I)) << "one key screen, frame " << I;
    EXPECT_EQ(Tight->KeyBytes, CW * CH * 4);
    // A change of level while it plays: the frames follow, composed afresh.
    RefPtr<TGifVideoSource> Changed = GifSource(Spec);
    for (int32_t I : {3, 14}) FramePixels(Changed.Get(), I);
    Changed->SetLevel(Level);
    for (int32_t I : {15, 9, 22}) EXPECT_EQ(FramePixels(Changed.Get(), I), Cell(I)) << "after the change, frame " << I;
  }
}

// A clip announcing 16384 x 16384 in a few bytes: nothing is decoded when it opens, its frames,
// screen and kept screens are of the level asked for, and no level finer than a screen of
// MaxGifAtlasPixels is ever made, however large it is asked.
TEST_F(GifSoundSourceTest, AClipOfAHugeScreenIsComposedAndKeptAtItsLevel) {
  RefPtr<TFrameSource> F = CreateFrameSource(StreamOf(imagefiles_test::AnnouncingGif(16384, 16384, false, 3)), u"big.gif", {});
  RefPtr<TGifVideoSource> S(dynamic_cast<TGifVideoSource*>(F.Get()));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Params.Width, 16384);
  EXPECT_EQ(S->ImageReads, 0);
  EXPECT_EQ(S->Canvas, nullptr) << "no screen before a frame is asked for";
  ASSERT_EQ(S->SetLevel(6), 6);
  for (int32_t I = 0; I < 3; ++I) {
    TDirectBitmap* P = S->Render(I);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->Width, 256);
    EXPECT_EQ(P->Height, 256);
  }
  ASSERT_NE(S->Frames[0]->KeyBitmap, nullptr);
  EXPECT_EQ(S->Frames[0]->KeyBitmap->Width, 256);
  EXPECT_EQ(S->KeyBytes, 256 * 256 * 4);
  // Level 0 of 16384 x 16384 is beyond what a screen may be: the first level within it.
  EXPECT_EQ(S->SetLevel(0), 2);
  EXPECT_EQ(S->Render(1)->Width, 4096);
  // 65535 x 65535 claimed by four bytes: a clip of a 4096-pixel screen at the finest.
  TGifSpec Huge = Animation({Solid(4, 4, 1, 10), Solid(4, 4, 2, 10)}, 0);
  Huge.Width = Huge.Height = 65535;
  RefPtr<TGifVideoSource> H = GifSource(Huge);
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(H->SetLevel(0), 4);
  EXPECT_EQ(H->Render(1)->Width, 4096);
  // Its images of 4 x 4 pixels cover a sixteenth of a block of 16 x 16: partly transparent.
  const uint32_t Corner = H->Render(1)->Rows32(0)[0];
  EXPECT_GT(Corner >> 24, 0u);
  EXPECT_LT(Corner >> 24, 64u);
  EXPECT_EQ(H->Render(1)->Rows32(1)[1], 0u);
}

// 100 one-pixel images on a 1024 x 1024 screen: a pass composes every frame on the one screen,
// and the key screens kept stay within their bound of bytes (of 10 key frames, 8 screens).
TEST_F(GifSoundSourceTest, OnePassComposesOnOneScreenAndKeepsKeyScreensWithinTheirBound) {
  std::vector<TGifFrame> Frames;
  for (int32_t I = 0; I < 100; ++I) {
    TGifFrame F = Solid(1, 1, 1 + I % 15, 4);
    F.Left = (I * 37) % 1024;
    F.Top = (I * 11) % 1024;
    Frames.push_back(F);
  }
  RefPtr<TGifVideoSource> S = GifSource(Animation(Frames, 0, 1024, 1024));
  ASSERT_NE(S, nullptr);
  TDirectBitmap* Screen = S->Render(0);
  for (int32_t I = 1; I < 100; ++I) ASSERT_EQ(S->Render(I), Screen) << "frame " << I << " on a new screen";
  int32_t Keys = 0;
  for (const RefPtr<TGifFrameData>& F : S->Frames) Keys += F->KeyBitmap != nullptr;
  const int64_t ScreenBytes = int64_t(1024) * 1024 * 4;
  EXPECT_EQ(Keys, GifKeyFrameBytes / ScreenBytes);
  EXPECT_EQ(S->KeyBytes, Keys * ScreenBytes);
  // The last frame shows every pixel laid so far.
  EXPECT_EQ(Screen->Rows32((99 * 11) % 1024)[(99 * 37) % 1024], GreyOf(1 + 99 % 15));
  EXPECT_EQ(Screen->Rows32(0)[0], GreyOf(1));
  EXPECT_EQ(S->ImageReads, 100);
}

TEST_F(GifSoundSourceTest, SoundClipIsItsPictureForTheLengthOfTheSound) {
  const std::vector<int16_t> Tone = testsupport::Tone16(441000, 1, 44100, 440, 8000);  // 10 s
  RefPtr<TFrameSource> S = CreateFrameSource(StreamOf(Wav16(Tone, 1, 44100)), u"C:\\show\\voice.wav", {});
  auto* Sound = dynamic_cast<TSoundVideoSource*>(S.Get());
  ASSERT_NE(Sound, nullptr);
  EXPECT_EQ(S->Params.FrameCount, 600);
  EXPECT_EQ(S->Params.FrameRate, 60);
  EXPECT_EQ(S->Params.Width, 256);
  EXPECT_EQ(S->Params.Height, 256);
  EXPECT_TRUE(S->Params.IsRGB);
  EXPECT_TRUE(S->Params.CodecName == u".wav");
  RefPtr<TImage> Preview = LoadAudioPreviewImage(u"voice.wav");
  // Every frame is the picture; at a level, the picture's level, of its size.
  for (const int32_t Level : {0, 2}) {
    ASSERT_EQ(S->SetLevel(Level), Level);
    const int32_t Side = 256 >> Level;
    EXPECT_EQ(S->LevelSize().Width, Side);
    TBitmap* Want = Preview->Store->GetBitmap(Level, nullptr, nullptr);
    for (int32_t Frame : {0, 599}) {
      RefPtr<TSysBitmap> B = CreateSysBitmap(Side, Side, PixelFormatA8R8G8B8);
      ASSERT_TRUE(S->GoToFrame(Frame));
      ASSERT_TRUE(S->CopyFrameToBitmap(B.Get()));
      for (int32_t Y : {0, 100, 150, 220})
        for (int32_t X : {0, 70, 112, 128}) {
          uint32_t P = 0;
          Want->GetPixels32(std::span<uint32_t>(&P, 1), 0, X >> Level, Y >> Level, 1);
          EXPECT_EQ(B->Row32(Y >> Level)[X >> Level], P) << X << "," << Y << " at level " << Level;
        }
    }
  }
  // A sound that cannot be read still plays its picture, for a long while.
  RefPtr<TFrameSource> Unknown = CreateFrameSource(StreamOf({1, 2, 3}), u"lost.ogg", {});
  ASSERT_NE(Unknown, nullptr);
  EXPECT_EQ(Unknown->Params.FrameCount, SoundClipUnknownFrames);
}

TEST_F(GifSoundSourceTest, TheFactoryAsksGifThenSoundThenThePreviousOnes) {
  EXPECT_TRUE(IsFrameSourceExtensionHook(u"a.gif"));
  EXPECT_TRUE(IsFrameSourceExtensionHook(u"a.FLAC"));
  EXPECT_TRUE(IsFrameSourceExtensionHook(u"a.m4a"));
  // Other names go to the video files' predicate and factory, installed before.
  EXPECT_TRUE(IsFrameSourceExtensionHook(u"a.mp4"));
  EXPECT_EQ(CreateFrameSource(StreamOf({0}), u"a.mp4", {}), nullptr);
  EXPECT_EQ(dynamic_cast<TSoundVideoSource*>(CreateFrameSource(StreamOf({0}), u"a.mp3", {}).Get()) != nullptr, true);
}

}  // namespace app::media_test
