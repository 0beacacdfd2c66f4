// Play lists and the music source of a show: the show-wide music list, per-slide records and
// their slide sounds, the options that switch the soundtrack off or let a slide sound run on.
#include "foundation/kxExceptions.h"
#include "player/kvQorMusicSource2.h"
#include "player/tests/PlayerTestSupport.h"
#include "player/tests/SoundtrackTestSupport.h"

namespace app {
namespace {

using player_test::Describe;
using player_test::SourceOf;
using testsupport::TProjectBuilder;

class MusicSourceTest : public player_test::PlayerTest {};

TEST_F(MusicSourceTest, AnEmptyListGivesAnEmptyEntry) {
  RefPtr<TPlayList> L = New<TPlayList>(false);
  const TPlayEntry E = L->GetEntry(5);
  EXPECT_TRUE(E.FileName.empty());
  EXPECT_EQ(E.Start, 0);
  EXPECT_EQ(E.FilePos, 0);
  EXPECT_EQ(E.Duration, 0);
  EXPECT_THROW(L->GetEntry(-1), EAssertionFailed);
}

TEST_F(MusicSourceTest, EntriesPastTheEndAreLaterRoundsOfTheList) {
  RefPtr<TPlayList> L = New<TPlayList>(true);
  L->AddItem(u"a", 1000);
  L->AddItem(u"b", 2500);
  L->AddEntry({u"c", 500, 100, 200});
  EXPECT_EQ(L->Count, 3);
  EXPECT_EQ(L->TotalLength, 3500);
  const TPlayEntry E = L->GetEntry(2 * L->Count + 1);
  EXPECT_EQ(E.FileName, u"b");
  EXPECT_EQ(E.Start, 1000 + 2 * 3500);
  EXPECT_EQ(E.Duration, 2500);
  EXPECT_EQ(L->GetEntry(2).FilePos, 100);
}

TEST_F(MusicSourceTest, CapacityGrowsToOneThenEightThenDoubles) {
  RefPtr<TPlayList> L = New<TPlayList>(false);
  const std::pair<int32_t, size_t> Steps[] = {{1, 1}, {2, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {33, 64}};
  int32_t Added = 0;
  for (const auto& [Count, Capacity] : Steps) {
    while (Added < Count) EXPECT_EQ(L->AddItem(u"x", 10), Added++);
    EXPECT_EQ(L->Entries.size(), Capacity) << Count;
  }
  L->Clear();
  EXPECT_EQ(L->Count, 0);
}

// Slides of 10000 ms; Comments gives a voice comment's length per slide (0: none).
TProjectBuilder Show(const std::vector<int32_t>& Comments, const std::u16string& MainKeys = u"") {
  TProjectBuilder B;
  B.Section(u"Main").Key(u"opt_repeat", u"stop");
  if (!MainKeys.empty()) B.Line(MainKeys);
  B.Object(u"TheEffect", u"AnEffect").Key(u"time", 0).EndObject();
  B.Object(u"Music", u"Music").Object(u"T", u"TMusicTrack").Object(u"I", u"TMusicItem");
  B.Key(u"FileName", u"song.mp3").Key(u"Duration", 7000).EndObject().EndObject().EndObject();
  player_test::AddCommentedSlides(B, Comments, u"voice");
  return B;
}

TEST_F(MusicSourceTest, TheShowMusicIsOneEntryAndEachSlideGetsARecord) {
  RefPtr<TQorSource> S = SourceOf(Show({4000, 0}));
  RefPtr<TQorMusicSource> M = New<TQorMusicSource>(S.Get());
  EXPECT_TRUE(M->Enabled);
  EXPECT_TRUE(M->StopAtSlideEnd);
  EXPECT_FALSE(M->SyncMode);
  ASSERT_EQ(M->MainList->Count, 1);
  EXPECT_EQ(Describe(M->MainList->GetEntry(0).FileName), "len=7000: song.mp3@0+0/7000");
  EXPECT_EQ(M->MainList->TotalLength, 7000);
  ASSERT_EQ(M->SlideCount(), 2);
  EXPECT_EQ(M->GetSlideInfo(0)->SlideStart, 0);
  EXPECT_EQ(M->GetSlideInfo(1)->SlideStart, 10000);
  EXPECT_EQ(M->GetSlideInfo(1)->SlideEnd, 20000);
  EXPECT_EQ(Describe(M->GetSlideInfo(0)->CommentFile), "len=4000: voice1.wav@0+0/4000");
  EXPECT_EQ(M->GetSlideInfo(0)->CommentLength, 4000);
  // A slide without music object and without clips has no sound.
  EXPECT_TRUE(M->GetSlideInfo(1)->CommentFile.empty());
  EXPECT_EQ(M->ShowLength(), 20000);
}

TEST_F(MusicSourceTest, MusicDisableSwitchesTheSoundtrackOff) {
  TProjectBuilder B;
  B.Section(u"Main").Object(u"Music", u"Music").Key(u"music_disable", 1).Object(u"C", u"TSoundComment");
  B.Key(u"FileName", u"v.wav").Key(u"Duration", 1000).EndObject().EndObject();
  B.Section(u"Times").Key(u"opt_slidescount", 1).Key(u"opt_synchpos1", 5000);
  B.Section(u"Slide1").Object(u"Music", u"Music").Object(u"C", u"TSoundComment");
  B.Key(u"FileName", u"v.wav").Key(u"Duration", 1000);
  RefPtr<TQorSource> S = SourceOf(B);
  RefPtr<TQorMusicSource> M = New<TQorMusicSource>(S.Get());
  EXPECT_FALSE(M->Enabled);
  EXPECT_EQ(M->MainList->Count, 0);
  EXPECT_EQ(M->SlideCount(), 0);
}

// With "opt_fullyplaysound" a slide sound runs on over the slides without a comment of their
// own, up to the next commented slide or the end of the show; without it, it ends with its slide.
TEST_F(MusicSourceTest, FullyPlaySoundLetsASlideSoundRunToTheNextComment) {
  const std::vector<int32_t> Comments = {25000, 0, 9000, 0, 0};
  struct Case {
    const char16_t* Keys;
    std::vector<double> Lengths;
  };
  const Case Cases[] = {{u"opt_fullyplaysound=0", {10000, 0, 9000, 0, 0}},
                        {u"opt_fullyplaysound=1", {20000, 0, 9000, 0, 0}}};
  for (const Case& C : Cases) {
    RefPtr<TQorSource> S = SourceOf(Show(Comments, C.Keys));
    RefPtr<TQorMusicSource> M = New<TQorMusicSource>(S.Get());
    for (int32_t I = 0; I < M->SlideCount(); ++I)
      EXPECT_EQ(M->GetSlideInfo(I)->CommentLength, C.Lengths[static_cast<size_t>(I)]) << I;
  }
  // The last commented slide may run to the end of the show.
  RefPtr<TQorSource> S = SourceOf(Show({0, 0, 45000, 0, 0}, u"opt_fullyplaysound=1"));
  RefPtr<TQorMusicSource> M = New<TQorMusicSource>(S.Get());
  EXPECT_EQ(M->GetSlideInfo(2)->CommentLength, 30000);
}

// Damaged slide data costs that slide its sound, never the show: the reason goes to the log.
TEST_F(MusicSourceTest, SlideNotFoundAndIncorrectMusicTimeAreLoggedAndTheSlideIsSilent) {
  TProjectBuilder B = Show({3000, 0, 2000});
  B.Section(u"Slide4").Object(u"Music", u"Music").Object(u"C", u"TSoundComment");
  B.Key(u"FileName", u"neg.wav").Key(u"Duration", -5000).EndObject().EndObject();
  B.Section(u"Times").Key(u"opt_slidescount", 5).Key(u"opt_synchpos4", 40000).Key(u"opt_synchpos5", 50000);
  player_test::TLogCapture Capture;
  RefPtr<TQorSource> S = SourceOf(B);  // no section for slide 5
  RefPtr<TQorMusicSource> M = nullptr;
  ASSERT_NO_THROW(M = New<TQorMusicSource>(S.Get()));
  ASSERT_EQ(M->SlideCount(), 5);
  EXPECT_EQ(M->GetSlideInfo(0)->CommentLength, 3000);
  EXPECT_EQ(M->GetSlideInfo(2)->CommentLength, 2000);
  EXPECT_TRUE(M->GetSlideInfo(3)->CommentFile.empty());
  EXPECT_TRUE(M->GetSlideInfo(4)->CommentFile.empty());
  EXPECT_TRUE(Capture.Log->Has(u"Slide 4 plays without its sound: Incorrect music time"));
  EXPECT_TRUE(Capture.Log->Has(u"Slide 5 plays without its sound: Slide not Found"));
}

}  // namespace
}  // namespace app
