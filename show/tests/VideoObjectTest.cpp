// Clip objects on a slide: the time mapping (exact, since a wrong frame shows at once), the
// speed of a track node that names none, anamorphic and rotated geometry, the field chosen
// between two frames, extractors shared by the objects of one clip within a show pass, clips
// that cannot open, and the decoded frames of a clip ffmpeg encoded at the times the mapping
// gives, forwards and backwards.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "foundation/Lang.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "show/objects/QorVideoObject2.h"
#include "show/tests/ClipShowSupport.h"
#include "media/tests/FFTestSupport.h"
#include "show/tests/ObjectKindsTestSupport.h"

namespace app::object_model_test {
namespace {

TEST(ClipTimeTest, TheTableOfAClipAtTwiceItsSpeed) {
  TClipTiming T;
  T.StartQORTime = 1000;
  T.StartVideoTime = 2000;
  T.Duration = 3000;
  T.FPSMultiplier = 2;
  struct Case {
    double X;
    double Forward, Backward;
  };
  // The clip's show-time length is 1500: from 1000 to 2500.
  const Case Cases[] = {{0, 2000, 5000},    {500, 2000, 5000}, {1000, 2000, 5000}, {1500, 3000, 4000},
                        {2500, 5000, 2000}, {2600, 5000, 2000}, {9000, 5000, 2000}};
  for (const Case& C : Cases) {
    T.Reverse = false;
    EXPECT_DOUBLE_EQ(MapClipTime(T, C.X, 0, 0), C.Forward) << C.X;
    T.Reverse = true;
    EXPECT_DOUBLE_EQ(MapClipTime(T, C.X, 0, 0), C.Backward) << C.X;
  }
}

TEST(ClipTimeTest, AClipOfThisSlideNeverStartsBeforeItsObjectsDelay) {
  TClipTiming T;
  T.Duration = 5000;
  EXPECT_DOUBLE_EQ(MapClipTime(T, 100, 0, 300), 0) << "held at the first frame until the delay";
  EXPECT_DOUBLE_EQ(MapClipTime(T, 400, 0, 300), 400);
  EXPECT_DOUBLE_EQ(MapClipTime(T, 100, 2000, 300), 2100) << "a clip begun earlier plays on";
}

TEST(ClipTimeTest, ASpeedOfZeroOrNotANumberPlaysAtOne) {
  TClipTiming T;
  T.StartVideoTime = 100;
  T.Duration = 1000;
  for (double A : {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    T.FPSMultiplier = A;
    EXPECT_DOUBLE_EQ(MapClipTime(T, 250, 0, 0), 350) << A;
  }
  RefPtr<TIniObject> Node = New<TIniObject>();
  EXPECT_DOUBLE_EQ(ReadClipSpeed(Node.Get()), 1) << "a node without the key";
  Node->WriteString(u"FPSMultiplier", u"0");
  EXPECT_DOUBLE_EQ(ReadClipSpeed(Node.Get()), 1) << "the key written as 0";
  Node->WriteString(u"FPSMultiplier", u"2.5");
  EXPECT_DOUBLE_EQ(ReadClipSpeed(Node.Get()), 2.5);
}

TEST(ClipTimeTest, AnamorphicScaleAndFields) {
  EXPECT_NEAR(StreamAspectScale(2, 720, 576), 1.4222, 0.0001);
  EXPECT_NEAR(720 * StreamAspectScale(2, 720, 576), 1024, 0.001);
  EXPECT_NEAR(StreamAspectScale(1, 720, 576), 1.0667, 0.0001);
  EXPECT_DOUBLE_EQ(StreamAspectScale(0, 720, 576), 1);
  EXPECT_DOUBLE_EQ(StreamAspectScale(2, 0, 576), 1) << "no division by an empty width";
  struct Case {
    uint8_t Type;
    bool Interlaced, Order;
    float P;
    uint8_t Field;
  };
  const Case Cases[] = {{dt_BobEven, true, true, 0.49f, 1}, {dt_BobEven, true, true, 0.5f, 2},
                        {dt_BobOdd, true, true, 0.2f, 2},   {dt_BobOdd, true, true, 0.7f, 1},
                        {dt_Wave, true, true, 0.7f, 0},     {dt_Auto, false, false, 0.7f, 0},
                        {dt_Auto, true, false, 0.2f, 2},    {dt_Auto, true, true, 0.2f, 1}};
  for (const Case& C : Cases)
    EXPECT_EQ(VideoFieldMode(C.Type, C.Interlaced, C.Order, C.P), C.Field) << int(C.Type) << " " << C.P;
  const TFloatRect Crop{1, 2, 3, 4};
  auto Items = [](const TFloatRect& R) { return std::vector<float>{R.Left, R.Top, R.Right, R.Bottom}; };
  EXPECT_EQ(Items(RotateCropForStream(Crop, 90)), (std::vector<float>{2, 3, 4, 1}));
  EXPECT_EQ(Items(RotateCropForStream(Crop, 180)), (std::vector<float>{3, 4, 1, 2}));
  EXPECT_EQ(Items(RotateCropForStream(Crop, -90)), (std::vector<float>{4, 1, 2, 3}));
  EXPECT_EQ(Items(RotateCropForStream(Crop, 45)), Items(Crop));
}

// ---------------------------------------------------------------------------------------------
// Objects over a show held in memory

using media_test::TClipShow;

class VideoObjectTest : public ObjectKindsTest {
protected:
  static void SetUpTestSuite() {
    ObjectKindsTest::SetUpTestSuite();
    ff_test::StartFFmpeg();
  }
  static TKindsTree ClipTree(std::string_view Objects, TQorSlideHost* Host) {
    return TKindsTree(Block("root", "Frame", Objects), Host, Slide2s, Initialize_QorVideoObject2);
  }
};

// Track 1 began on slide 1 (at 1000 ms of the show), 500 ms into that slide, and names no speed.
// Track 2 plays 200 ms of the clip from 40 ms on at twice its speed: slide time X shows clip
// time 40 + 2 X up to X = 100.
const char* const Tracks =
    "[Tracks]\n"
    "object T1:VideoClip\nClipGUID=track1\nFileName=clip.mkv\nStartQORTime=500\nDuration=10000\nStartSlideIdx=1\nend\n"
    "object T2:VideoClip\nClipGUID=track2\nFileName=clip.mkv\nStartVideoTime=40\nDuration=200\nFPSMultiplier=2\nend\n"
    "[Times]\nopt_synchpos1=1000\n";

TEST_F(VideoObjectTest, ATrackClipBegunOnAnEarlierSlideContinuesAtSpeedOne) {
  TClipShow Show(Tracks);
  TKindsTree T = ClipTree(Block("v", "Video", "ClipGUID=track1\n"), Show.Host.Get());
  T.Slide->Begin = 4000;  // this slide starts 3000 after the clip's own slide
  auto* V = dynamic_cast<TQorVideo*>(T.Child(0));
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->ClipGUID, u"track1");
  // The node names no speed: it plays at 1 (a speed of 0 would divide by it).
  EXPECT_DOUBLE_EQ(V->ClipTime(0), 2500);
  EXPECT_DOUBLE_EQ(V->ClipTime(1000), 3500);
  EXPECT_TRUE(std::isfinite(V->ClipTime(0)));
}

TEST_F(VideoObjectTest, TheObjectsOwnKeysRuleWithoutAKnownTrack) {
  TClipShow Show(Tracks);
  TKindsTree T = ClipTree(Block("v", "Video",
                                "ClipGUID=nosuch\nFileName=clip.mkv\nStartQORTime=1000\nStartVideoTime=2000\n"
                                "Duration=3000\nFPSMultiplier=2\nReverse=1\n"),
                          Show.Host.Get());
  auto* V = dynamic_cast<TQorVideo*>(T.Child(0));
  EXPECT_TRUE(V->ClipGUID.empty()) << "an unknown track is dropped";
  EXPECT_DOUBLE_EQ(V->ClipTime(500), 5000);
  EXPECT_DOUBLE_EQ(V->ClipTime(1500), 4000);
  EXPECT_DOUBLE_EQ(V->ClipTime(2500), 2000);
}

TEST_F(VideoObjectTest, ObjectsOfOneClipShareAnExtractorWithinAPassOnly) {
  TClipShow Show(Tracks);
  TKindsTree A = ClipTree(Block("v1", "Video", "ClipGUID=track2\n") + Block("v2", "Video", "ClipGUID=track2\n") +
                              Block("v3", "Video", "FileName=clip.mkv\nDuration=80\n"),
                          Show.Host.Get());
  auto* V1 = dynamic_cast<TQorVideo*>(A.Child(0));
  auto* V2 = dynamic_cast<TQorVideo*>(A.Child(1));
  auto* V3 = dynamic_cast<TQorVideo*>(A.Child(2));
  ASSERT_TRUE(V1->Extractor && V2->Extractor && V3->Extractor);
  EXPECT_EQ(V1->Extractor.Get(), V2->Extractor.Get()) << "one clip, one pass: one extractor";
  EXPECT_EQ(V1->Extractor->Key, u"0:track2");
  EXPECT_NE(V3->Extractor.Get(), V1->Extractor.Get()) << "a clip of the object's own keys has its own";
  EXPECT_EQ(V3->Extractor->Key, u"0:v3");
  EXPECT_EQ(Show.Host->ExtractorWrappers.size(), 2u);
  ASSERT_TRUE(V1->Extractor->IsOpen());
  EXPECT_EQ(Show.Factory->ExtractorCount(), 2) << "the shared wrapper decodes the clip once";

  // The second object moves the one extractor, and the first sees the frame it decoded.
  V2->Extractor->SeekAndWait(V2->ClipTime(60), true);
  EXPECT_EQ(media_test::ShownFrame(V1->Extractor->GetExtractor().Get()), 4) << "clip time 160";

  TKindsTree B = ClipTree(Block("w", "Video", "ClipGUID=track2\n"), Show.Host.Get());
  auto* W = dynamic_cast<TQorVideo*>(B.Child(0));
  EXPECT_EQ(W->Extractor.Get(), V1->Extractor.Get()) << "another slide of the same pass keeps decoding the clip";
  B.Slide->Pass = 1;
  W->ReadParams(W->Props, false);
  EXPECT_NE(W->Extractor.Get(), V1->Extractor.Get()) << "the next pass uses another";
  EXPECT_EQ(W->Extractor->Key, u"1:track2");
  EXPECT_EQ(Show.Host->ExtractorWrappers.size(), 3u);
  W->Extractor->SeekAndWait(W->ClipTime(0), true);
  EXPECT_EQ(media_test::ShownFrame(W->Extractor->GetExtractor().Get()), 1);
  EXPECT_EQ(media_test::ShownFrame(V1->Extractor->GetExtractor().Get()), 4) << "the first pass's clip stays where it was";
}

TEST_F(VideoObjectTest, TheLoaderRereadsAClipWhileTheUIThreadPlaysIt) {
  // The slide-loader thread reads the object again (and so updates the shared wrapper) while
  // the UI thread maps times, seeks and asks what the wrapper holds.
  TClipShow Show(Tracks);
  TKindsTree T = ClipTree(Block("v", "Video", "ClipGUID=track2\nDuration=200\n") +
                              Block("w", "Video", "ClipGUID=track2\nDuration=200\nInterpFrames=1\n"),
                          Show.Host.Get());
  auto* V = dynamic_cast<TQorVideo*>(T.Child(0));
  auto* W = dynamic_cast<TQorVideo*>(T.Child(1));
  ASSERT_TRUE(V->Extractor && V->Extractor->IsOpen());
  std::atomic<bool> Stop{false};
  std::thread Loader([&] {
    for (int32_t I = 0; I < 200 && !Stop; ++I) (I % 2 ? V : W)->ReadParams((I % 2 ? V : W)->Props, true);
  });
  int32_t Rounds = 0;
  for (; Rounds < 200; ++Rounds) {
    const double X = Rounds % 100;
    V->Extractor->SeekAndWait(V->ClipTime(X), Rounds % 3 == 0);
    EXPECT_TRUE(V->Extractor->IsOpen());
    EXPECT_EQ(V->Extractor->GetOpenState(), TExtractorWrapper::os_Open);
    EXPECT_NE(V->Extractor->GetClipNode(), nullptr);
    EXPECT_EQ(V->GetContentPixelSize(), (TPoint{media_test::NumberedWidth, media_test::NumberedHeight}));
  }
  Stop = true;
  Loader.join();
  V->Extractor->SeekAndWait(V->ClipTime(60), true);
  EXPECT_EQ(media_test::ShownFrame(V->Extractor->GetExtractor().Get()), 4);
}

TEST_F(VideoObjectTest, TheLastObjectOfAClipTakesItsExtractorOffTheHost) {
  TClipShow Show(Tracks);
  {
    TKindsTree A = ClipTree(Block("v1", "Video", "ClipGUID=track2\n"), Show.Host.Get());
    {
      TKindsTree B = ClipTree(Block("v2", "Video", "ClipGUID=track2\n"), Show.Host.Get());
      EXPECT_EQ(Show.Host->ExtractorWrappers.size(), 1u);
    }
    EXPECT_EQ(Show.Host->ExtractorWrappers.size(), 1u) << "still used by the first slide";
  }
  EXPECT_TRUE(Show.Host->ExtractorWrappers.empty());
}

TEST_F(VideoObjectTest, DecodedFramesAreThoseOfTheMappedTime) {
  // Forwards through the track (clip time 40 + 2 X), and backwards through the object's own keys
  // over the same stretch (clip time 240 - 2 X): frame N covers clip times 40 N to 40 N + 40.
  TClipShow Show(Tracks);
  TKindsTree T = ClipTree(Block("v", "Video", "ClipGUID=track2\n") +
                              Block("r", "Video",
                                    "FileName=clip.mkv\nStartVideoTime=40\nDuration=200\nFPSMultiplier=2\n"
                                    "Reverse=1\n"),
                          Show.Host.Get());
  auto* V = dynamic_cast<TQorVideo*>(T.Child(0));
  auto* R = dynamic_cast<TQorVideo*>(T.Child(1));
  ASSERT_TRUE(V && R);
  ASSERT_EQ(V->Extractor->GetOpenState(), TExtractorWrapper::os_Open);
  ASSERT_EQ(R->Extractor->GetOpenState(), TExtractorWrapper::os_Open);
  EXPECT_EQ(V->GetContentPixelSize(), (TPoint{media_test::NumberedWidth, media_test::NumberedHeight}));
  EXPECT_FLOAT_EQ(V->Size.X, media_test::NumberedWidth);
  struct Case {
    double X;
    int32_t Forward, Backward;
  };
  const Case Cases[] = {{-50, 1, 6}, {0, 1, 6},  {19, 1, 5},  {20, 2, 5},   {39.5, 2, 4},
                        {40, 3, 4},  {60, 4, 3}, {99, 5, 1},  {100, 6, 1},  {500, 6, 1}};
  for (const Case& C : Cases) {
    V->Extractor->SeekAndWait(V->ClipTime(C.X), true);
    EXPECT_EQ(media_test::ShownFrame(V->Extractor->GetExtractor().Get()), C.Forward) << "forwards at " << C.X;
    R->Extractor->SeekAndWait(R->ClipTime(C.X), true);
    EXPECT_EQ(media_test::ShownFrame(R->Extractor->GetExtractor().Get()), C.Backward) << "backwards at " << C.X;
  }
  EXPECT_TRUE(V->IsReadyAt(0));
}

// A clip that cannot open shows its placeholder and is ready at once: nothing more will come,
// and a slide waiting for it would hold the show for ever.
TEST_F(VideoObjectTest, AClipThatCannotOpenShowsThePlaceholder) {
  TClipShow Show(Tracks);
  TKindsTree Missing = ClipTree(Block("v", "Video", "FileName=gone.mp4\nDuration=1000\n"), Show.Host.Get());
  auto* V = dynamic_cast<TQorVideo*>(Missing.Child(0));
  EXPECT_EQ(V->Extractor->GetOpenState(), TExtractorWrapper::os_NotFound);
  EXPECT_TRUE(V->Placeholder);
  EXPECT_GT(V->Size.X, 0);
  EXPECT_TRUE(V->IsReadyAt(0));
  EXPECT_EQ(V->GetContentPixelSize(), (TPoint{0, 0}));

  Show.Source->Files[u"garbage.mp4"] = std::string(4096, '\x5A');
  TKindsTree Garbage = ClipTree(Block("g", "Video", "FileName=garbage.mp4\nDuration=1000\n"), Show.Host.Get());
  auto* G = dynamic_cast<TQorVideo*>(Garbage.Child(0));
  EXPECT_EQ(G->Extractor->GetOpenState(), TExtractorWrapper::os_LoadError) << "a file that is there but no clip";
  EXPECT_TRUE(G->Placeholder);
  EXPECT_TRUE(G->IsReadyAt(0));

  Show.GiveFactory = false;
  TKindsTree NoFactory = ClipTree(Block("w", "Video", "FileName=clip.mkv\nDuration=80\n"), Show.Host.Get());
  auto* W = dynamic_cast<TQorVideo*>(NoFactory.Child(0));
  EXPECT_EQ(W->Extractor->GetOpenState(), TExtractorWrapper::os_NotFound) << "no frame factory: not playable";
  EXPECT_TRUE(W->Placeholder);
}

// A clip whose frames have more pixels than a whole picture may is not decoded (FFmpeg would
// allocate a frame of the size its header claims): it shows the load error and holds nothing up.
TEST_F(VideoObjectTest, AClipOfFramesLargerThanAWholePictureShowsTheLoadError) {
  TClipShow Show(Tracks);
  const ScopedValue<int64_t> Whole(MaxWholePictureArea, int64_t(media_test::NumberedWidth) * media_test::NumberedHeight - 1);
  TKindsTree T = ClipTree(Block("v", "Video", "FileName=clip.mkv\nDuration=80\n"), Show.Host.Get());
  auto* V = dynamic_cast<TQorVideo*>(T.Child(0));
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->Extractor->GetOpenState(), TExtractorWrapper::os_LoadError);
  ASSERT_TRUE(V->Placeholder);
  EXPECT_EQ(V->Placeholder->Params.Name, u" Video load error: \n clip.mkv ");
  EXPECT_TRUE(V->IsReadyAt(0));
}

TEST_F(VideoObjectTest, AnamorphicAndRotatedStreamsShapeTheOuterBox) {
  TClipShow Show(Tracks);
  TKindsTree T = ClipTree(Block("v", "Video", "FileName=clip.mkv\nDuration=80\n") +
                              Block("r", "Video", "FileName=clip.mkv\nDuration=80\nAutoRotate=1\n"),
                          Show.Host.Get());
  auto* V = dynamic_cast<TQorVideo*>(T.Child(0));
  auto* R = dynamic_cast<TQorVideo*>(T.Child(1));
  // The stream's description is the source's: a 720 x 576 stream stands in for the clip's.
  RefPtr<TFrameSource> S = V->Extractor->GetFrameSource();
  ASSERT_TRUE(S);
  S->Params.Width = 720;
  S->Params.Height = 576;
  S->Params.AspectCode = 2;
  V->UpdateVideoGeometry();
  EXPECT_NEAR(V->AspectScale, 1.4222, 0.0001);
  EXPECT_NEAR(V->Size.X, 1024, 0.01) << "16:9 at 576 lines";
  EXPECT_FLOAT_EQ(V->Size.Y, 576);

  RefPtr<TFrameSource> RS = R->Extractor->GetFrameSource();
  RS->Params.Width = 720;
  RS->Params.Height = 576;
  RS->Params.AspectCode = 0;
  RS->Params.Rotation = 90;
  R->UpdateVideoGeometry();
  EXPECT_FLOAT_EQ(R->Size.Y, 576) << "the same height";
  EXPECT_NEAR(R->Size.X, 576.0 * 576.0 / 720.0, 0.01) << "the aspect turned";
  RS->Params.Rotation = 180;
  R->UpdateVideoGeometry();
  EXPECT_FLOAT_EQ(R->Size.X, 720);
}

TEST_F(VideoObjectTest, VideosAnswerTheMainImageSearches) {
  TClipShow Show(Tracks);
  TKindsTree T = ClipTree(Block("v", "Video", "FileName=clip.mkv\nDuration=80\nImageIndex=3\n"), Show.Host.Get());
  std::u16string Name;
  TPoint Size;
  EXPECT_EQ(FindIndexedImage(T.Slide, Name, Size), T.Child(0));
  EXPECT_EQ(Name, u"clip.mkv");
  EXPECT_EQ(Size, (TPoint{media_test::NumberedWidth, media_test::NumberedHeight}));
  EXPECT_EQ(FindImageByIndex(T.Slide, 3, Name, Size), T.Child(0));
  EXPECT_EQ(FindImageByIndex(T.Slide, 4, Name, Size), nullptr);
}

TEST_F(VideoObjectTest, AnAudioObjectNamesTheFileOfItsTrack) {
  TClipShow Show(Tracks);
  TKindsTree T = ClipTree(Block("a", "Audio", "ClipGUID=track1\nFileName=own.mp3\n") +
                              Block("b", "Audio", "ClipGUID=nosuch\nFileName=own.mp3\n"),
                          Show.Host.Get());
  auto* A = dynamic_cast<TQorAudio*>(T.Child(0));
  auto* B = dynamic_cast<TQorAudio*>(T.Child(1));
  ASSERT_TRUE(A && B);
  EXPECT_EQ(A->FileName, u"clip.mkv") << "the track's file";
  EXPECT_EQ(B->FileName, u"own.mp3") << "an unknown track leaves the object's own";
  if (A->PreviewImage) {
    EXPECT_FLOAT_EQ(A->Size.X, float(A->PreviewImage->Params.Width)) << "the object is its preview's size";
    EXPECT_FLOAT_EQ(A->Size.Y, float(A->PreviewImage->Params.Height));
  }
}

}  // namespace
}  // namespace app::object_model_test
