// The clip-source builder: keys of shared sources, the node of a media-library clip, which
// wrapper a clip gets, when a source is rebuilt and when only its speed curve is renewed.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "foundation/Foundation.h"
#include "imagefiles/ImageFiles.h"
#include "imagefiles/tests/PngGifFileMakers.h"
#include "imaging/Imaging.h"
#include "show/objects/ClipSourceBuilder.h"
#include "media/GifVideoSource.h"
#include "media/Media.h"
#include "media/ReverseVideoSource.h"
#include "media/SpeedVideoSource.h"
#include "media/tests/FFTestSupport.h"
#include "media/tests/MediaTestSupport.h"
#include "show/tests/ShowTestSupport.h"

namespace app::media_test {

namespace {

using show_test::TMemoryFileSource;

// Runs the clip-source builder on a generated two-frame GIF served from memory. A test describes a
// clip as a node of keys, hands it to the builder with the fixture's accessor, and judges the
// result by the type of the source, its width and the number of files opened.
// CreateClipFrameSource works on the source passed in: it returns true when it has set that source
// anew, even to null, and false when it kept it. The fixture is built afresh for each test, so
// counts of opened files start at zero.
testsupport::TBytes TwoFrameGif(int32_t Width = 4, int32_t Height = 4) {
  imagefiles_test::TGifSpec S;
  S.Width = Width;
  S.Height = Height;
  S.GlobalTable = imagefiles_test::Greys(4);
  S.Loop = 0;
  for (int32_t I = 0; I < 2; ++I) {
    imagefiles_test::TGifFrame F;
    // Frames stay 4 by 4 whatever the picture size, because the 16 indices below fill exactly that
    // area.
    F.Width = F.Height = 4;
    F.Delay = 4;
    // Frame 0 is all index 1 and frame 1 all index 2, both within the four-entry table.
    F.Indices.assign(16, uint8_t(I + 1));
    S.Frames.push_back(F);
  }
  return imagefiles_test::MakeGif(S);
}

class ClipSourceBuilderTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_imagefiles();
    Initialize_media();
  }
  void SetUp() override {
    Files = New<TMemoryFileSource>();
    const testsupport::TBytes Gif = TwoFrameGif();
    Files->Files[u"anim.gif"] = std::string(Gif.begin(), Gif.end());
    Accessor = New<TFileAccessor>(Files);
  }
  RefPtr<TIniObject> Clip(std::initializer_list<std::pair<const char16_t*, const char16_t*>> Keys) {
    RefPtr<TIniObject> Node = New<TIniObject>();
    Node->WriteString(u"FileName", u"anim.gif");
    // Written after the default name, so a FileName among Keys replaces anim.gif.
    for (const auto& [Name, Value] : Keys) Node->WriteString(Name, Value);
    return Node;
  }
  RefPtr<TMemoryFileSource> Files;
  RefPtr<TFileAccessor> Accessor;
};

}  // namespace

TEST_F(ClipSourceBuilderTest, KeyIsTheFileNameReversed) {
  RefPtr<TIniObject> Node = New<TIniObject>();
  Node->WriteString(u"FileName", u"abc.mp4");
  // A leftover value shows that the call replaces the key, and that a null node empties it.
  std::u16string Key = u"old";
  GetClipSourceKey(Key, Node.Get(), nullptr);
  EXPECT_TRUE(Key == u"4pm.cba");
  GetClipSourceKey(Key, nullptr, nullptr);
  EXPECT_TRUE(Key.empty());
}

TEST_F(ClipSourceBuilderTest, ALibraryClipLendsItsNode) {
  RefPtr<TIniObject> Library = New<TIniObject>();
  // The node is created under Library; Detach gives up the smart pointer without releasing, which
  // leaves a plain pointer to compare with later.
  TIniObject* Lib = New<TIniObject>(Library.Get(), u"c1", u"VideoClip").Detach();
  Lib->WriteString(u"ClipGUID", u"{AAA}");
  Lib->WriteString(u"FileName", u"C:\\library\\clip.mp4");
  RefPtr<TIniObject> Node = New<TIniObject>();
  Node->WriteString(u"FileName", u"own.mp4");
  std::u16string Key;
  GetClipSourceKey(Key, Node.Get(), Library.Get());
  EXPECT_TRUE(Key == u"4pm.nwo") << "no GUID: the clip's own node";
  // The library holds {AAA}, so this match also shows that GUIDs are compared without regard to
  // case.
  Node->WriteString(u"ClipGUID", u"{aaa}");
  GetClipSourceKey(Key, Node.Get(), Library.Get());
  EXPECT_TRUE(Key == u"4pm.pilc\\yrarbil\\:C");
  EXPECT_EQ(ResolveClipNode(Node.Get(), Library.Get()), Lib);
  Node->WriteString(u"ClipGUID", u"{BBB}");
  EXPECT_EQ(ResolveClipNode(Node.Get(), Library.Get()), Node.Get()) << "a GUID the library lacks";
  EXPECT_EQ(ResolveClipNode(Node.Get(), nullptr), Node.Get());
}

TEST_F(ClipSourceBuilderTest, TheClipsOptionsChooseTheWrapper) {
  struct Case {
    const char16_t* UseSpeeds;
    const char16_t* Reverse;
    bool Speed, Back;
  };
  // With both options on, the speed wrapper is the one seen from outside, so the last case expects
  // no TReverseSource.
  const Case Cases[] = {{u"0", u"0", false, false}, {u"1", u"0", true, false}, {u"0", u"1", false, true}, {u"1", u"1", true, false}};
  for (const Case& C : Cases) {
    // Speeds is present in every case, so UseSpeeds alone decides whether the curve is used.
    RefPtr<TIniObject> Node = Clip({{u"UseSpeeds", C.UseSpeeds}, {u"Reverse", C.Reverse}, {u"Speeds", u"0,2"}});
    RefPtr<TFrameSource> S;
    ASSERT_TRUE(CreateClipFrameSource(S, Accessor.Get(), Node.Get(), nullptr, false, false));
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(Is<TSpeedVideoSource>(S), C.Speed);
    EXPECT_EQ(Is<TReverseSource>(S), C.Back);
    EXPECT_EQ(Is<TGifVideoSource>(S), !C.Speed && !C.Back);
    EXPECT_EQ(S->Params.Width, 4) << "the file's size";
    if (C.Speed) {
      // Speed 2 from time 0 on: 100 in the show is 100 * 2 = 200 in the clip.
      EXPECT_EQ(static_cast<TSpeedVideoSource*>(S.Get())->GetCurve()->ShowToClip(100), 200);
    }
  }
}

TEST_F(ClipSourceBuilderTest, ASourceLastsWhileItsKindHoldsAndItsCurveIsRenewed) {
  RefPtr<TIniObject> Node = Clip({{u"UseSpeeds", u"1"}, {u"Speeds", u"0,2"}});
  RefPtr<TFrameSource> S;
  ASSERT_TRUE(CreateClipFrameSource(S, Accessor.Get(), Node.Get(), nullptr, false, false));
  TFrameSource* First = S.Get();
  Node->WriteString(u"Speeds", u"0,0.5");
  // Only the curve differs, so the source is kept and false comes back; the pointer and the open
  // count below confirm it.
  EXPECT_FALSE(CreateClipFrameSource(S, Accessor.Get(), Node.Get(), nullptr, false, false));
  EXPECT_EQ(S.Get(), First);
  EXPECT_EQ(Files->Opened.size(), 1u) << "not opened again";
  EXPECT_EQ(static_cast<TSpeedVideoSource*>(S.Get())->GetCurve()->ShowToClip(100), 50) << "the edited curve";
  // Without speeds the clip needs another kind of source, which costs a second opening of the
  // file.
  Node->WriteString(u"UseSpeeds", u"0");
  EXPECT_TRUE(CreateClipFrameSource(S, Accessor.Get(), Node.Get(), nullptr, false, false));
  EXPECT_TRUE(Is<TGifVideoSource>(S));
  EXPECT_EQ(Files->Opened.size(), 2u);
}

TEST_F(ClipSourceBuilderTest, FilesNoSourceTakesGiveNone) {
  RefPtr<TFrameSource> S;
  // Starts as true so that the false expected below must have been written by the call.
  bool Found = true;
  RefPtr<TIniObject> Missing = Clip({{u"FileName", u"missing.gif"}});
  EXPECT_TRUE(CreateClipFrameSource(S, Accessor.Get(), Missing.Get(), nullptr, false, false, &Found));
  EXPECT_EQ(S, nullptr);
  EXPECT_FALSE(Found);
  // Three bytes are enough for the file to be found but not for a GIF to be read.
  Files->Files[u"bad.gif"] = "GIF";
  RefPtr<TIniObject> Bad = Clip({{u"FileName", u"bad.gif"}, {u"Reverse", u"1"}});
  EXPECT_TRUE(CreateClipFrameSource(S, Accessor.Get(), Bad.Get(), nullptr, false, false, &Found));
  EXPECT_EQ(S, nullptr);
  EXPECT_TRUE(Found) << "there, but no clip";
  EXPECT_EQ(OpenClipSource(nullptr, Bad.Get(), {}), nullptr);
}

// A clip the show holds plays from the show, even with a file of the same name beside the show
// (where a maker's tool may have left the clip it packed); "LoadFromDisk" takes that file.
TEST_F(ClipSourceBuilderTest, TheShowsEntryWinsOverAFileBesideTheShow) {
  const std::filesystem::path Beside = std::filesystem::path(APP_TEST_TMP) / "clip-beside-show";
  std::filesystem::create_directories(Beside);
  // The file on disk is 8 wide and the show's entry 4, so the width tells which one was opened.
  ASSERT_TRUE(testsupport::WriteBytesFile(ff_test::HostPath((Beside / "anim.gif").string().c_str()), TwoFrameGif(8, 6)));
  Accessor->BaseFolder = ff_test::HostPath((Beside.string() + "/").c_str());
  const testsupport::TBytes Packed = TwoFrameGif();
  // The entry is stored under the full name that the clip uses, while the base folder can only
  // match the last part, anim.gif.
  Files->Files[u"C:\\Show\\anim.gif"] = std::string(Packed.begin(), Packed.end());
  RefPtr<TIniObject> Node = Clip({{u"FileName", u"C:\\Show\\anim.gif"}});
  bool Found = false;
  RefPtr<TFrameSource> S = OpenClipSource(Accessor.Get(), Node.Get(), {}, &Found);
  ASSERT_NE(S, nullptr) << "the show's entry was not played";
  EXPECT_TRUE(Found);
  EXPECT_EQ(S->Params.Width, 4) << "the show's entry";
  Node->WriteString(u"LoadFromDisk", u"1");
  S = OpenClipSource(Accessor.Get(), Node.Get(), {}, &Found);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Params.Width, 8) << "the file on disk";
}

TEST_F(ClipSourceBuilderTest, ReplacingTheCurveWhileTheWorkerReadsIt) {
  // The slide's thread renews the curve while the extractor's worker seeks through it.
  RefPtr<TIniObject> Node = Clip({{u"UseSpeeds", u"1"}, {u"Speeds", u"0,1,1000,2"}});
  RefPtr<TFrameSource> S;
  ASSERT_TRUE(CreateClipFrameSource(S, Accessor.Get(), Node.Get(), nullptr, false, false));
  std::atomic<bool> Stop{false};
  std::thread Worker([&] {
    // Belongs to the worker alone; the source is what the two threads share.
    TFrameInfo Info;
    while (!Stop) S->SeekTime(500, Info);
  });
  // S itself must not be reassigned while the worker uses it, which holds as long as each call
  // returns false. EXPECT is needed here: an ASSERT would leave the test with the thread still
  // joinable, and that ends the program.
  for (int32_t I = 0; I < 2000; ++I) EXPECT_FALSE(CreateClipFrameSource(S, Accessor.Get(), Node.Get(), nullptr, false, false));
  // Must come before the join, or the worker would loop for ever.
  Stop = true;
  Worker.join();
}

}  // namespace app::media_test
