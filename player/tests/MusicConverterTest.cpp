// The music options reader (music and comment descriptions) and the clip audio of slides, on
// projects written by the project builder; every description is read back with the
// description reader.
#include <functional>

#include "player/MusicConverterUnit.h"
#include "player/MusicConverterUtils.h"
#include "player/kvQorMusicSource2.h"
#include "player/tests/PlayerTestSupport.h"
#include "player/tests/SoundtrackTestSupport.h"
#include "show/QorEffManager.h"

namespace app {
namespace {

using testsupport::TProjectBuilder;
using player_test::Describe;
using show_test::ReadProject;

// Turns small projects into sound descriptions and checks the timing, volume and choice of what
// they play. A test writes sections and nested objects with the builder, reads them back as an ini
// file and hands that to the music reader, mostly through Convert, or to the clip collector,
// through Clips. The result is rendered as a short text and compared whole. Nesting follows from
// call order: an object stays open for children until EndObject, so a missing or extra one moves
// everything after it to another level.
class MusicConverterTest : public player_test::PlayerTest {};

using TKeys = std::vector<std::pair<std::u16string, std::u16string>>;

// Opens an object and leaves it open, so the caller adds children and then calls EndObject.
TProjectBuilder& Obj(TProjectBuilder& B, const std::u16string& Type, const TKeys& Keys) {
  // The counter runs on across tests, which keeps names unique but makes them depend on what ran
  // before; no expectation may contain them.
  static int32_t N = 0;
  B.Object(u"o" + IntToStr(++N), Type);
  for (const auto& [K, V] : Keys) B.Key(K, V);
  return B;
}

// An item has no children here, so it is closed at once.
TProjectBuilder& Item(TProjectBuilder& B, const TKeys& Keys) { return Obj(B, u"TMusicItem", Keys).EndObject(); }

struct TConverted {
  std::string Music;
  std::string Comment;
  int32_t MusicLength = 0;
  int32_t CommentLength = 0;
  bool Repeat = false;
  std::u16string MusicText;
};

// Converts the "Music" object of [Main] with the reader over the whole project.
TConverted Convert(const TProjectBuilder& B, int32_t MaxComment = 0, const TClipAudioArray& Clips = {}) {
  RefPtr<TIniFile> P = ReadProject(B);
  RefPtr<TMusicOptionsReader> R = New<TMusicOptionsReader>(P.Get());
  // Has to be set before Convert, which applies it; 0 means no limit.
  R->MaxCommentLength = MaxComment;
  R->Convert(FindMusicObject(P->FindSection(u"Main")), Clips);
  // An empty comment text stays an empty string, so "no comment" can be told from a comment that
  // Describe calls "unreadable".
  return {Describe(R->MusicText), R->CommentText.empty() ? "" : Describe(R->CommentText), R->MusicLength,
          R->CommentLength, R->Repeat, R->MusicText};
}

struct TMusicCase {
  const char* Name;
  std::function<void(TProjectBuilder&)> Build;  // the children of the music object
  // Read "b.wav@3000+0/4000 {0:0 2000:1000}" as: starts at 3000, from file position 0, for 4000
  // ms, with volume rising from 0 to 1000 over its first 2000 ms. Envelope times count from the
  // item's own start.
  std::string Music;
  int32_t Length;
};

TEST_F(MusicConverterTest, MusicDescriptionsOfTracks) {
  const TMusicCase Cases[] = {
      {"empty music object", [](TProjectBuilder&) {}, "unreadable", 0},
      {"two tracks, cross-fade 2000, pause 500, fades",
       [](TProjectBuilder& B) {
         Obj(B, u"TMusicTrack", {});
         Item(B, {{u"FileName", u"a.wav"}, {u"Duration", u"5000"}});
         // Cross mode 0 overlaps: b starts at 5000 - 2000 = 3000, while a fades out from 3000 to
         // 5000 and b fades in over the same 2000 ms.
         Item(B, {{u"FileName", u"b.wav"}, {u"Duration", u"4000"}, {u"CrossMode", u"0"}, {u"Cross", u"2000"}});
         // Cross mode 1 waits instead: b ends at 3000 + 4000 = 7000, so c starts at 7500 and no
         // fade is added.
         Item(B, {{u"FileName", u"c.wav"}, {u"Duration", u"3000"}, {u"CrossMode", u"1"}, {u"Pause", u"500"}});
         B.EndObject();
         // A second track starts again at 0 and plays alongside the first. The total is the later
         // end, 20000 against 10500.
         Obj(B, u"TMusicTrack", {});
         // StartTime is the position in the file, not on the time line. The fade-out starts at
         // 20000 - 1000 = 19000.
         Item(B, {{u"FileName", u"d.wav"}, {u"StartTime", u"700"}, {u"Duration", u"20000"}, {u"FadeIn", u"1000"},
                  {u"FadeOut", u"1000"}});
         B.EndObject();
       },
       "len=20000: a.wav@0+0/5000 {3000:1000 5000:0} | b.wav@3000+0/4000 {0:0 2000:1000} | c.wav@7500+0/3000 | "
       "d.wav@0+700/20000 {0:0 1000:1000 19000:1000 20000:0}",
       20000},
      {"the first item of a track fades in but is not moved",
       [](TProjectBuilder& B) {
         Obj(B, u"TMusicTrack", {});
         // There is no item before it to overlap, so it stays at 0 and keeps only the fade-in of
         // 2000.
         Item(B, {{u"FileName", u"a.wav"}, {u"Duration", u"5000"}, {u"Cross", u"2000"}});
         B.EndObject();
       },
       "len=5000: a.wav@0+0/5000 {0:0 2000:1000}", 5000},
      {"item linked to slide 3 cuts the item before it",
       [](TProjectBuilder& B) {
         Obj(B, u"TMusicTrack", {});
         Item(B, {{u"FileName", u"a.wav"}, {u"Duration", u"30000"}});
         // The token {L1} ties the item to slide 3, which starts at 10000. Cross moves it 1000
         // earlier, to 9000, and a.wav is cut from 30000 to 9000; the total is 9000 + 5000.
         Item(B, {{u"FileName", u"l.wav"}, {u"Duration", u"5000"}, {u"Cross", u"1000"}, {u"GUID", u"{L1}"}});
         B.EndObject();
       },
       "len=14000: a.wav@0+0/9000 | l.wav@9000+0/5000", 14000},
      {"volume 0 keeps its time, volume 50 is a constant envelope",
       [](TProjectBuilder& B) {
         Obj(B, u"TMusicTrack", {});
         // The silent item is left out of the description, yet the next one still starts at 1000.
         Item(B, {{u"FileName", u"v0.wav"}, {u"Duration", u"1000"}, {u"Volume", u"0"}});
         // Volume 50 becomes 500 on the envelope's scale of 1000, at both ends of the item.
         Item(B, {{u"FileName", u"v50.wav"}, {u"Duration", u"2000"}, {u"Volume", u"50"}});
         B.EndObject();
       },
       "len=3000: v50.wav@1000+0/2000 {0:500 2000:500}", 3000},
      {"a muted track is skipped with its items",
       [](TProjectBuilder& B) {
         // The muted items add no time either: the total is 1000, not 9000.
         Obj(B, u"TMusicTrack", {{u"IsMute", u"1"}});
         Item(B, {{u"FileName", u"m.wav"}, {u"Duration", u"9000"}});
         B.EndObject();
         Obj(B, u"TMusicTrack", {});
         Item(B, {{u"FileName", u"a.wav"}, {u"Duration", u"1000"}});
         B.EndObject();
       },
       "len=1000: a.wav@0+0/1000", 1000},
  };
  for (const TMusicCase& C : Cases) {
    TProjectBuilder B;
    // Each position is the end of that slide and so the start of the next; slide 3 starts at
    // opt_synchpos2.
    B.Section(u"Times").Key(u"opt_slidescount", 4).Key(u"opt_synchpos1", 5000).Key(u"opt_synchpos2", 10000);
    B.Key(u"opt_synchpos3", 15000);
    // The second token lacks its closing brace, which must not keep {L1} from being found.
    B.Section(u"Slide3").Key(u"LinkedAudio", u"{L1}{L2");
    B.Section(u"Main");
    B.Object(u"Music", u"Music");
    C.Build(B);
    const TConverted R = Convert(B);
    EXPECT_EQ(R.Music, C.Music) << C.Name;
    EXPECT_EQ(R.MusicLength, C.Length) << C.Name;
  }
}

TEST_F(MusicConverterTest, MusicTextIsTheReviewedDescription) {
  TProjectBuilder B;
  B.Section(u"Main").Object(u"Music", u"Music");
  // The repeat flag comes from an options object beside the tracks, not from the music object's
  // own keys.
  Obj(B, u"TMusicOptions", {{u"IsRepeat", u"1"}}).EndObject();
  Obj(B, u"TMusicTrack", {});
  Item(B, {{u"FileName", u"a.wav"}, {u"StartTime", u"250"}, {u"Duration", u"3000"}, {u"Volume", u"50"}});
  const TConverted R = Convert(B);
  EXPECT_TRUE(R.Repeat);
  // Compares the raw text instead of a rendering of it, so key order and section names count. Its
  // line breaks are a backslash and an n, two characters. The constant volume is written as two
  // points, time under 0 and volume under 1: 500 at 0 and 500 at 3000.
  EXPECT_EQ(UnicodeToUtf8(R.MusicText),
            "9213AB40-17BB-458F-9C4C-1806F44BEB65[Main]\\nDuration=3000\\n\\n[0]\\nFileName=a.wav\\nTimeLine=0\\n"
            "BeginTime=250\\nDuration=3000\\nFadeCount=1\\n\\n[Vol_0_0_0]\\n0=0\\n1=500\\n\\n[Vol_0_0_1]\\n0=3000\\n"
            "1=500\\n\\n");
}

struct TCommentCase {
  const char* Name;
  TKeys Comment;
  // Counts from the start of the slide, pause included; 0 sets no limit.
  int32_t MaxComment;
  TClipAudioArray Clips;
  std::string Expected;
  int32_t Length;
};

// The limit of 6000 includes the pause of 1000, so 5000 of the voice remain and its fade-out moves
// to 4500. The limit cuts the voice only: a clip from 2000 lasting 7000 still extends the total to
// 9000. A comment whose file is "Error" keeps its length of 2000 although nothing can be played.
TEST_F(MusicConverterTest, CommentDescriptions) {
  const TCommentCase Cases[] = {
      {"longer than the limit is cut to it",
       {{u"FileName", u"v.wav"}, {u"Duration", u"10000"}, {u"Pause", u"1000"}, {u"FadeOut", u"500"}},
       6000,
       {},
       "len=6000: v.wav@1000+0/5000 {4500:1000 5000:0}",
       6000},
      {"the item lasts the comment's own length after its pause",
       {{u"FileName", u"v.wav"}, {u"StartTime", u"100"}, {u"Duration", u"3000"}, {u"Pause", u"500"},
        {u"FadeIn", u"200"}, {u"FadeOut", u"300"}},
       0,
       {},
       "len=3500: v.wav@500+100/3000 {0:0 200:1000 2700:1000 3000:0}",
       3500},
      // The item without a file is left out by the mixer: the description plays silence.
      {"\"Error\" counts as no file",
       {{u"FileName", u"Error"}, {u"Duration", u"2000"}},
       0,
       {},
       "unreadable",
       2000},
      {"a clip that ends later extends the description",
       {{u"FileName", u"v.wav"}, {u"Duration", u"10000"}},
       6000,
       {{u"clip.mp4", 2000, 1000, 7000, 0.5f, true}, {u"loud.mp4", 0, 0, 1000, 1.0f, false}},
       "len=9000: v.wav@0+0/6000 | clip.mp4@2000+1000/7000R {0:500 7000:500} | loud.mp4@0+0/1000",
       9000},
  };
  for (const TCommentCase& C : Cases) {
    TProjectBuilder B;
    B.Section(u"Main").Object(u"Music", u"Music");
    Obj(B, u"TSoundComment", C.Comment).EndObject();
    const TConverted R = Convert(B, C.MaxComment, C.Clips);
    EXPECT_EQ(R.Comment, C.Expected) << C.Name;
    EXPECT_EQ(R.CommentLength, C.Length) << C.Name;
  }
}

// A track nested after the voice comment has no comment of its own; it must not replace the
// comment with a description of the clips alone.
TEST_F(MusicConverterTest, NestedTrackAfterACommentKeepsTheComment) {
  TProjectBuilder B;
  B.Section(u"Main").Object(u"Music", u"Music");
  Obj(B, u"TSoundComment", {{u"FileName", u"voice.wav"}, {u"Duration", u"4000"}}).EndObject();
  // The track is opened after the comment was closed, so the reader reaches it with the comment
  // already found.
  Obj(B, u"TMusicTrack", {});
  Item(B, {{u"FileName", u"a.wav"}, {u"Duration", u"1000"}});
  // The clip ends at 1500, within the comment's 4000, so the total does not grow.
  const TClipAudioArray Clips = {{u"clip.mp4", 500, 0, 1000, 1.0f, false}};
  const TConverted R = Convert(B, 0, Clips);
  EXPECT_EQ(R.Comment, "len=4000: voice.wav@0+0/4000 | clip.mp4@500+0/1000");
  EXPECT_EQ(R.Music, "len=1000: a.wav@0+0/1000");
}

// A comment inside a track is the object's comment when the outer level has none.
TEST_F(MusicConverterTest, ACommentInsideATrackIsKept) {
  TProjectBuilder B;
  B.Section(u"Main").Object(u"Music", u"Music");
  Obj(B, u"TMusicTrack", {});
  // The track above is still open, which makes this comment its child and not the music object's.
  Obj(B, u"TSoundComment", {{u"FileName", u"inner.wav"}, {u"Duration", u"2000"}}).EndObject();
  const TClipAudioArray Clips = {{u"clip.mp4", 500, 0, 1000, 1.0f, false}};
  EXPECT_EQ(Convert(B, 0, Clips).Comment, "len=2000: inner.wav@0+0/2000 | clip.mp4@500+0/1000");
}

// Neither a project nor a music object is given: the reader must accept null for both. The length
// is the clip's end, 500 + 1000.
TEST_F(MusicConverterTest, WithoutAMusicObjectTheClipsMakeTheComment) {
  RefPtr<TMusicOptionsReader> R = New<TMusicOptionsReader>(nullptr);
  const TClipAudioArray Clips = {{u"clip.mp4", 500, 0, 1000, 1.0f, false}};
  R->Convert(nullptr, Clips);
  EXPECT_EQ(Describe(R->CommentText), "len=1500: clip.mp4@500+0/1000");
  EXPECT_EQ(R->MusicLength, 0);
}

TEST_F(MusicConverterTest, SyncPositionsNeverDecreaseAndLaterSlidesWinALinkedToken) {
  TProjectBuilder B;
  // The second position lies before the first and is raised to it: 3000 becomes 5000, which leaves
  // slide 2 with no length.
  B.Section(u"Times").Key(u"opt_slidescount", 4).Key(u"opt_synchpos1", 5000).Key(u"opt_synchpos2", 3000);
  B.Key(u"opt_synchpos3", 9000);
  // Reading tokens stops at the stray x, so {C} is not registered and its lookup gives the default
  // of -1.
  B.Section(u"Slide1").Key(u"LinkedAudio", u"{A}{B}x{C}");
  B.Section(u"Slide4").Key(u"LinkedAudio", u"{B}");
  RefPtr<TIniFile> P = ReadProject(B);
  RefPtr<TMusicOptionsReader> R = New<TMusicOptionsReader>(P.Get());
  EXPECT_EQ(R->SyncPositions, (std::vector<int32_t>{0, 5000, 5000, 9000}));
  EXPECT_EQ(R->LinkedAudio.GetValue("{A}", -1), 0);
  // Values are slide indexes from 0: slide 4 is stored as 3 and replaces the 0 that slide 1 had
  // set for the same token.
  EXPECT_EQ(R->LinkedAudio.GetValue("{B}", -1), 3);
  EXPECT_EQ(R->LinkedAudio.GetValue("{C}", -1), -1);
}

// ---------------------------------------------------------------------------------------------
// Clip audio of slides

// Slides of 8000 ms each joined by 1000 ms transitions; the objects of each slide. Without
// LastEnd the last slide's end is left out of [Times].
TProjectBuilder ClipShow(const std::vector<std::function<void(TProjectBuilder&)>>& Slides, const std::u16string& Repeat,
                         bool LastEnd = true) {
  TProjectBuilder B;
  B.Section(u"Main").Key(u"opt_repeat", Repeat).Object(u"TheEffect", u"AnEffect").Key(u"time", 1000).EndObject();
  B.Section(u"Times").Key(u"opt_slidescount", static_cast<int64_t>(Slides.size()));
  // Adding 1 to I, instead of subtracting it from the unsigned size, keeps an empty list from
  // wrapping around. With two slides and no LastEnd only the first position, 8000, is written.
  for (size_t I = 0; I + (LastEnd ? 0 : 1) < Slides.size(); ++I)
    B.Key(u"opt_synchpos" + IntToStr(int32_t(I + 1)), int64_t(8000 * (I + 1)));
  B.Section(u"Tracks");
  // A clip kept outside the slides; a slide's video refers to it by the same ClipGUID.
  Obj(B, u"VideoClip", {{u"ClipGUID", u"{T1}"}, {u"FileName", u"track.mp4"}, {u"Duration", u"20000"},
                       {u"StartQORTime", u"1000"}, {u"StartVideoTime", u"0"}})
      .EndObject();
  for (size_t I = 0; I < Slides.size(); ++I) {
    B.Section(u"Slide" + IntToStr(int32_t(I + 1)));
    B.Object(u"TheEffect", u"AnEffect").Key(u"ref", u"fade").Key(u"time", 1000).EndObject();
    // Runs while the slide's section is the current one, so its objects land there; each callback
    // must close what it opens.
    Slides[I](B);
  }
  return B;
}

void Video(TProjectBuilder& B, const TKeys& Keys) { Obj(B, u"Video", Keys).EndObject(); }

// SlideNo counts from 1, as in the section names. Volume prints with six decimals, and " R" marks
// reversed playback.
std::vector<std::string> Clips(const TProjectBuilder& B, int32_t SlideNo) {
  RefPtr<TIniFile> P = ReadProject(B);
  RefPtr<TQOREffectManager> Effects = New<TQOREffectManager>(New<TIniEffectManagerData>(P.Get()));
  TClipAudioArray Clips;
  CollectSlideClips(Clips, P.Get(), Effects.Get(), P->FindSection(u"Slide" + IntToStr(SlideNo)), SlideNo);
  std::vector<std::string> R;
  for (const TClipAudio& C : Clips)
    R.push_back(UnicodeToUtf8(C.FileName) + "@" + std::to_string(C.TimeLine) + "+" + std::to_string(C.BeginTime) + "/" +
                std::to_string(C.Duration) + " v" + std::to_string(C.Volume) + (C.Reverse ? " R" : ""));
  return R;
}

// Reading a show's sound only reads its description: the slide loader's thread reads the same
// one meanwhile, and a key added here moved the list it was searching.
TEST_F(MusicConverterTest, ReadingTheSoundLeavesTheDescriptionAsItWas) {
  RefPtr<TIniFile> P = New<TIniFile>();
  TIniSection* Main = P->ForceSection(u"Main");
  Main->WriteString(u"opt_scr_caption", u"A show");
  P->ForceSection(u"Slide1");
  // Neither [Times] nor opt_repeat exists, so a lookup that creates what it misses would change
  // one of these counts.
  const int32_t Sections = P->Count, MainKeys = Main->Count;
  TClipAudioArray Clips;
  CollectSlideClips(Clips, P.Get(), nullptr, P->FindSection(u"Slide1"), 1);
  RefPtr<TMusicOptionsReader> Reader = New<TMusicOptionsReader>(P.Get());
  EXPECT_EQ(P->Count, Sections);
  EXPECT_EQ(P->FindSection(u"Times"), nullptr);
  EXPECT_EQ(Main->Count, MainKeys);
  EXPECT_EQ(Main->FindKey(u"opt_repeat"), nullptr);
}

TEST_F(MusicConverterTest, SilentClipsAddNothingAndNestedClipsAreFound) {
  const TProjectBuilder B = ClipShow(
      {[](TProjectBuilder& B) {
         // This clip and the four after it must yield no sound, each for one reason: changed
         // speed, mute, a speed curve, volume 0, a GIF file.
         Video(B, {{u"FileName", u"fast.mp4"}, {u"Duration", u"1000"}, {u"FPSMultiplier", u"2"}});
         Video(B, {{u"FileName", u"mute.mp4"}, {u"Duration", u"1000"}, {u"Mute", u"1"}});
         Video(B, {{u"FileName", u"curve.mp4"}, {u"Duration", u"1000"}, {u"UseSpeeds", u"1"}});
         Video(B, {{u"FileName", u"quiet.mp4"}, {u"Duration", u"1000"}, {u"Volume", u"0"}});
         Video(B, {{u"FileName", u"anim.GIF"}, {u"Duration", u"1000"}});
         Obj(B, u"Frame", {});
         // Left open so that the next video is nested two levels deep. The half milliseconds are
         // dropped: 100.5 gives 100 and 1500.5 gives 1500. LoadFromDisk shows up as a prefix of
         // the file name.
         Obj(B, u"Audio", {{u"FileName", u"a.wav"}, {u"Duration", u"1000"}, {u"Volume", u"50"}, {u"Reverse", u"1"},
                           {u"StartQORTime", u"100.5"}, {u"StartVideoTime", u"1500.5"}, {u"LoadFromDisk", u"1"}});
         // Its time line starts at 0: the enclosing object's start time is not added.
         Video(B, {{u"FileName", u"inner.mp4"}, {u"Duration", u"1000"}});
         B.EndObject();
         B.EndObject();
         // Children of a key point are not searched, so key.mp4 is missing from the result
         // although it is audible by its keys.
         Obj(B, u"KeyPoint", {});
         Video(B, {{u"FileName", u"key.mp4"}, {u"Duration", u"1000"}});
         B.EndObject();
       }},
      u"stop");
  EXPECT_EQ(Clips(B, 1), (std::vector<std::string>{"LoadFromDisk:a.wav@100+1500/1000 v0.500000 R",
                                                   "inner.mp4@0+0/1000 v1.000000"}));
}

TEST_F(MusicConverterTest, SlideClipsEndWithTheSlideAndItsTransition) {
  const auto Long = [](TProjectBuilder& B) {
    // Would end at 13000, past the slide's 8000, so the result shows where the cut falls.
    Video(B, {{u"FileName", u"v.mp4"}, {u"StartQORTime", u"3000"}, {u"Duration", u"10000"}});
  };
  const TProjectBuilder Stops = ClipShow({Long, Long}, u"stop");
  // The slide may sound on through the transition: 8000 + 1000 - 3000 leaves 6000.
  EXPECT_EQ(Clips(Stops, 1), (std::vector<std::string>{"v.mp4@3000+0/6000 v1.000000"}));
  // The last slide of a show that stops ends with the show; one that repeats runs on into
  // the transition to the first slide.
  EXPECT_EQ(Clips(Stops, 2), (std::vector<std::string>{"v.mp4@3000+0/5000 v1.000000"}));
  const TProjectBuilder Repeats = ClipShow({Long, Long}, u"repeat");
  EXPECT_EQ(Clips(Repeats, 2), (std::vector<std::string>{"v.mp4@3000+0/6000 v1.000000"}));
  // Without an end of its own the last slide of a show that stops is not cut.
  const TProjectBuilder Open = ClipShow({Long, Long}, u"stop", false);
  // With no end known there is nothing to cut at, and the full 10000 remain.
  EXPECT_EQ(Clips(Open, 2), (std::vector<std::string>{"v.mp4@3000+0/10000 v1.000000"}));
}

TEST_F(MusicConverterTest, ATrackClipBelongsToTheFirstSlideThatShowsItOnce) {
  const auto UsesTrack = [](TProjectBuilder& B) {
    // The GUID decides: file, start and duration come from the [Tracks] entry, and the name given
    // here is ignored.
    Video(B, {{u"ClipGUID", u"{T1}"}, {u"FileName", u"ignored.mp4"}});
    Video(B, {{u"ClipGUID", u"{T1}"}, {u"FileName", u"ignored.mp4"}});
  };
  // Slide 1 is empty, so the first slide to show the clip is the second one.
  const TProjectBuilder B = ClipShow({[](TProjectBuilder&) {}, UsesTrack, UsesTrack}, u"stop");
  // Two references give one entry. It keeps its 20000 ms, where a clip of the slide itself would
  // be cut at 9000.
  EXPECT_EQ(Clips(B, 2), (std::vector<std::string>{"track.mp4@1000+0/20000 v1.000000"}));
  // Slide 3 refers to the clip too but adds nothing, otherwise the sound would start a second
  // time.
  EXPECT_TRUE(Clips(B, 3).empty());
}

}  // namespace
}  // namespace app
