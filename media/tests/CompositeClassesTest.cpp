// The composite audio description: its text, reading it back, merged descriptions, the
// bounds of reading, and volume points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/kvCompositeClasses.h"

namespace app {
namespace {

// Kept as a string so that the tests can append text to it directly; they add no separator,
// because the document begins right after its 36 characters.
const std::u16string Guid(CompositeGUID);

// A description text from a plain INI document written with "\n" line ends.
std::u16string DescriptionOf(std::u16string_view Ini) {
  std::u16string R = Guid;
  for (char16_t C : Ini) {
    // A line feed becomes the two characters backslash and n, and a backslash is doubled. The
    // result stays on one line, and a backslash inside a value can't be taken for the start of an
    // escape.
    if (C == u'\n')
      R += u"\\n";
    else if (C == u'\\')
      R += u"\\\\";
    else
      R += C;
  }
  return R;
}

// One set's (Time, Volume) pairs in order. The defaulted comparison lets a whole list of sets be
// checked with a single EXPECT_EQ.
struct TPointSet {
  std::vector<std::pair<int32_t, int32_t>> Points;
  friend bool operator==(const TPointSet&, const TPointSet&) = default;
};

std::vector<TPointSet> SetsOf(const TVolumeParamsList* L) {
  std::vector<TPointSet> R;
  // A null list gives the same result as an empty one, so a comparison through SetsOf can't tell
  // them apart. Where that matters, a test checks the pointer itself.
  if (!L) return R;
  for (int32_t J = 0; J < L->GetCount(); ++J) {
    TPointSet S;
    for (int32_t K = 0; K < L->Get(J)->GetCount(); ++K)
      S.Points.push_back({L->Get(J)->GetPoint(K)->Time, L->Get(J)->GetPoint(K)->Volume});
    R.push_back(S);
  }
  return R;
}

// Shift moves only A's TimeLine: with 12000, an item at 500 is expected at 12500. BeginTime and
// the times of the volume points must come through unshifted.
void ExpectSameItem(const TCompositeItem* A, const TCompositeItem* B, int32_t Shift = 0) {
  EXPECT_EQ(A->FileName, B->FileName);
  EXPECT_EQ(A->TimeLine + Shift, B->TimeLine);
  EXPECT_EQ(A->BeginTime, B->BeginTime);
  EXPECT_EQ(A->Duration, B->Duration);
  EXPECT_EQ(A->Reverse, B->Reverse);
  EXPECT_EQ(SetsOf(A->VolumeParams), SetsOf(B->VolumeParams));
}

// The items overlap (0 to 7000, 6000 to 12000, 11000 to 12000) and the last ends at the total
// Duration. The tests rely on these numbers, on the count of three and on only the second item
// being reversed.
RefPtr<TCompositeParams> Sample() {
  RefPtr<TCompositeParams> P = New<TCompositeParams>();
  P->Duration = 12000;
  TCompositeItem* A = P->AddItem(u"C:\\Music\\Caf\u00E9 \u65E5\u672C.mp3", 0);
  A->BeginTime = 1500;
  A->Duration = 7000;
  TVolumeParams* V = A->AddVolumeParams();
  V->AddPoint(0, 0);
  V->AddPoint(2000, 1000);
  V->AddPoint(7000, 0);
  // A second set on the same item, with a negative time, so that both the set index and the sign
  // have to survive saving.
  A->AddVolumeParams()->AddPoint(-5, 250);
  TCompositeItem* B = P->AddItem(u"clip.mp4", 6000);
  B->Duration = 6000;
  B->Reverse = true;
  // The name holds an equals sign and a semicolon, which reading must keep as part of the value.
  TCompositeItem* C = P->AddItem(u"voice = one; two.wav", 11000);
  C->BeginTime = -40;
  C->Duration = 1000;
  TVolumeParams* M = P->AddMainVolume();
  M->AddPoint(0, 1000);
  M->AddPoint(12000, 500);
  return P;
}

TEST(CompositeTextTest, TheTextIsTheGuidFollowedByTheEscapedDocument) {
  RefPtr<TCompositeParams> P = Sample();
  const std::u16string Text = P->SaveToText();
  // This has to stop the test on failure: substr(36, 8) below throws if the text is shorter than
  // 36 characters.
  ASSERT_TRUE(IsCompositeFile(Text));
  EXPECT_EQ(Text.substr(36, 8), u"[Main]\\n") << "no separator after the GUID";
  EXPECT_EQ(Text.find_first_of(u"\r\n"), std::u16string::npos) << "one line";
  EXPECT_NE(Text.find(u"FileName=C:\\\\Music\\\\Caf\u00E9 \u65E5\u672C.mp3\\n"), std::u16string::npos);
  // The section name gives item, set and point, and key 0 is the time, key 1 the volume.
  // AddPoint(2000, 1000) was the second point of item 0's first set, hence Vol_0_0_1.
  EXPECT_NE(Text.find(u"[Vol_0_0_1]\\n0=2000\\n1=1000\\n"), std::u16string::npos);
  EXPECT_NE(Text.find(u"[Vol_MainVolume_0_1]\\n0=12000\\n1=500"), std::u16string::npos);
  // Written order: Main, each item with its points, then the main volume.
  const size_t Item0 = Text.find(u"[0]"), Points0 = Text.find(u"[Vol_0_0_0]"), Item1 = Text.find(u"[1]"),
               Main = Text.find(u"[MainVolume]");
  EXPECT_LT(Text.find(u"[Main]"), Item0);
  EXPECT_LT(Item0, Points0);
  EXPECT_LT(Points0, Item1);
  EXPECT_LT(Item1, Main);
  // Only the reversed item carries the key.
  EXPECT_EQ(Text.find(u"Reverse"), Text.rfind(u"Reverse"));
  EXPECT_NE(Text.find(u"Reverse=1"), std::u16string::npos);
}

TEST(CompositeTextTest, SavedTextLoadsAsTheSameDescription) {
  RefPtr<TCompositeParams> P = Sample();
  RefPtr<TCompositeParams> Q = New<TCompositeParams>();
  ASSERT_TRUE(Q->LoadFromText(P->SaveToText()));
  EXPECT_EQ(Q->Duration, 12000);
  ASSERT_EQ(Q->GetCount(), 3);
  for (int32_t I = 0; I < 3; ++I) {
    SCOPED_TRACE(I);
    ExpectSameItem(P->GetItem(I), Q->GetItem(I));
  }
  EXPECT_FALSE(Q->GetItem(0)->Reverse) << "an item without the key is not reversed";
  EXPECT_EQ(SetsOf(Q->MainVolume), SetsOf(P->MainVolume));

  // One item and no points, as simple as it gets.
  RefPtr<TCompositeParams> One = New<TCompositeParams>();
  // A length of 1 is enough to load, while 0 is refused (see WhatIsNotADescription).
  One->Duration = 1;
  One->AddItem(u"a.wav", 0);
  ASSERT_TRUE(Q->LoadFromText(One->SaveToText()));
  ASSERT_EQ(Q->GetCount(), 1);
  ExpectSameItem(One->GetItem(0), Q->GetItem(0));
  EXPECT_FALSE(Q->MainVolume) << "loading starts afresh";
}

TEST(CompositeTextTest, ConcatenatedDescriptionsLoadAsOne) {
  RefPtr<TCompositeParams> A = Sample();
  RefPtr<TCompositeParams> B = New<TCompositeParams>();
  B->Duration = 3000;
  TCompositeItem* X = B->AddItem(u"b.wav", 500);
  X->Duration = 2500;
  X->AddVolumeParams()->AddPoint(100, 900);
  TCompositeItem* Y = B->AddItem(u"c.wav", 0);
  Y->Duration = 3000;
  RefPtr<TCompositeParams> Q = New<TCompositeParams>();
  ASSERT_TRUE(Q->LoadFromText(A->SaveToText() + B->SaveToText()));
  // The lengths add up, 12000 + 3000, and the second piece's items start where the first piece
  // ends: b.wav moves from 500 to 12500, c.wav from 0 to 12000.
  EXPECT_EQ(Q->Duration, 15000);
  ASSERT_EQ(Q->GetCount(), 5);
  for (int32_t I = 0; I < 3; ++I) ExpectSameItem(A->GetItem(I), Q->GetItem(I));
  ExpectSameItem(X, Q->GetItem(3), 12000);
  ExpectSameItem(Y, Q->GetItem(4), 12000);
  EXPECT_EQ(SetsOf(Q->MainVolume), SetsOf(A->MainVolume)) << "B has no main volume";

  // A later main volume replaces an earlier one.
  B->AddMainVolume()->AddPoint(10, 20);
  ASSERT_TRUE(Q->LoadFromText(A->SaveToText() + B->SaveToText()));
  // The replacing volume keeps its point at time 10; it isn't moved by A's 12000 as the items are.
  EXPECT_EQ(SetsOf(Q->MainVolume), SetsOf(B->MainVolume));
}

TEST(CompositeTextTest, AnUnreadablePieceIsSkipped) {
  // The ending \q is no known escape, and it costs the whole piece: its Duration of 100 isn't
  // counted either, so the result is 300 and b.wav stays at 20 rather than 120.
  const std::u16string Broken = Guid + u"[Main]\\nDuration=100\\n[0]\\nFileName=a.wav\\q";
  RefPtr<TCompositeParams> B = New<TCompositeParams>();
  B->Duration = 300;
  B->AddItem(u"b.wav", 20)->Duration = 280;
  RefPtr<TCompositeParams> Q = New<TCompositeParams>();
  ASSERT_TRUE(Q->LoadFromText(Broken + B->SaveToText()));
  EXPECT_EQ(Q->Duration, 300);
  ASSERT_EQ(Q->GetCount(), 1);
  EXPECT_EQ(Q->GetItem(0)->FileName, u"b.wav");
  EXPECT_EQ(Q->GetItem(0)->TimeLine, 20);
}

TEST(CompositeTextTest, WhatIsNotADescription) {
  struct TCase {
    std::u16string Text;
    bool IsComposite;
  };
  // Only the start of the text counts, so a bare GUID passes here although LoadFromText refuses it
  // below, and a single leading space is enough to fail.
  for (const TCase& C : {TCase{u"", false}, TCase{u"music.mp3", false}, TCase{Guid, true},
                         TCase{Guid + u"[Main]", true}, TCase{u" " + Guid, false},
                         TCase{u"9213ab40-17bb-458f-9c4c-1806f44beb65", false},
                         TCase{Guid.substr(0, 35), false}}) {
    EXPECT_EQ(IsCompositeFile(C.Text), C.IsComposite) << testing::PrintToString(C.Text);
  }
  RefPtr<TCompositeParams> Q = New<TCompositeParams>();
  EXPECT_FALSE(Q->LoadFromText(u"music.mp3"));
  EXPECT_FALSE(Q->LoadFromText(Guid));
  EXPECT_FALSE(Q->LoadFromText(DescriptionOf(u"[Main]\nDuration=0\n[0]\nFileName=a.wav\n"))) << "no length";
  // A refused load still leaves what it read in Q, so a caller must go by the result and not by
  // GetCount.
  EXPECT_EQ(Q->GetCount(), 1);
  // A section without a FileName makes no item, even though it has a TimeLine.
  EXPECT_FALSE(Q->LoadFromText(DescriptionOf(u"[Main]\nDuration=500\n[0]\nTimeLine=4\n"))) << "no items";
  EXPECT_TRUE(Q->LoadFromText(DescriptionOf(u"[Main]\nDuration=1\n[0]\nFileName=a.wav\n")));
}

TEST(CompositeTextTest, AFadeCountAboveAMillionStopsReading) {
  const std::u16string Text = DescriptionOf(
      u"[Main]\nDuration=900\n"
      u"[0]\nFileName=a.wav\nFadeCount=1000000\n"
      u"[Vol_0_999999_0]\n0=5\n1=700\n[Vol_0_1000000_0]\n0=6\n1=800\n"
      u"[1]\nFileName=b.wav\nFadeCount=1000001\n[Vol_1_0_0]\n0=5\n1=700\n"
      u"[2]\nFileName=c.wav\n");
  RefPtr<TCompositeParams> Q = New<TCompositeParams>();
  ASSERT_TRUE(Q->LoadFromText(Text));
  ASSERT_EQ(Q->GetCount(), 1) << "item 1 and every later item are unreadable";
  // Sets below FadeCount that hold points are read, however far apart.
  EXPECT_EQ(SetsOf(Q->GetItem(0)->VolumeParams), (std::vector<TPointSet>{{{{5, 700}}}}));
  // A negative count makes its item unreadable too, and with no item left the load fails.
  EXPECT_FALSE(Q->LoadFromText(DescriptionOf(u"[Main]\nDuration=9\n[0]\nFileName=a.wav\nFadeCount=-1\n")));
}

TEST(CompositeTextTest, PointsAreReadUpToTheFirstWithoutAVolume) {
  const std::u16string Text = DescriptionOf(
      u"[Main]\nDuration=900\n"
      u"[0]\nFileName=a.wav\nFadeCount=3\n"
      u"[Vol_0_0_0]\n0=0\n1=0\n[Vol_0_0_1]\n1=1000\n[Vol_0_0_2]\n0=9\n1=-1\n[Vol_0_0_3]\n0=10\n1=10\n"
      u"[Vol_0_2_0]\n0=1\n1=2\n[Vol_0_2_1]\n0=3\n1=4\n"
      u"[vol_0_1_1]\n0=7\n1=7\n"
      u"[MainVolume]\nFadeCount=1\n[Vol_MainVolume_0_0]\n0=0\n1=1000\n");
  RefPtr<TCompositeParams> Q = New<TCompositeParams>();
  ASSERT_TRUE(Q->LoadFromText(Text));
  // In set 0, point 1 lacks a time and gets -1; point 2 has volume -1, which ends the set as a
  // missing volume would, so point 3 isn't reached. Set 1 has only a point 1 and is dropped, so
  // set 2 becomes the second entry.
  EXPECT_EQ(SetsOf(Q->GetItem(0)->VolumeParams),
            (std::vector<TPointSet>{{{{0, 0}, {-1, 1000}}}, {{{1, 2}, {3, 4}}}}))
      << "a set without a first point carries nothing";
  EXPECT_EQ(SetsOf(Q->MainVolume), (std::vector<TPointSet>{{{{0, 1000}}}}));
}

// ---------------------------------------------------------------------------------------------
// Volume points

TEST(VolumePointsTest, ParseTable) {
  struct TCase {
    const char16_t* Text;
    // Subtracted from each time after conversion: 22050 is 500, and with an Offset of 1000 it
    // becomes -500, which is kept.
    int32_t Offset;
    int32_t Duration;
    std::vector<TPointSet> Sets;
  };
  using P = std::vector<std::pair<int32_t, int32_t>>;
  // Positions count 44100 to 1000 units of time, and 65536 is volume 1000. A point past Duration
  // is cut to it with the volume in between: from 1000 at 0 to 500 at 1000, time 500 gives 750.
  // With no point before it, it keeps its own volume. A time not above the previous one becomes
  // the previous plus 1, so 1000 followed by 500 gives 1001. Pieces without a colon are skipped,
  // and an unreadable number counts as 0.
  const std::vector<TCase> Cases = {
      {u"0:65536,44100:32768", 0, 500, {{P{{0, 1000}, {500, 750}}}}},
      {u"0:65536,0:65536,0:32768", 0, 500, {{P{{0, 1000}, {1, 1000}, {2, 500}}}}},
      {u"44100:65536,22050:0", 0, 5000, {{P{{1000, 1000}, {1001, 0}}}}},
      {u"44100:65536,88200:0", 500, 5000, {{P{{500, 1000}, {1500, 0}}}}},
      {u"0:65536,garbage,22050:16384", 0, 5000, {{P{{0, 1000}, {500, 250}}}}},
      {u"x:65536,22050:y", 0, 5000, {{P{{0, 1000}, {500, 0}}}}},
      {u"441:65536", 0, 5, {{P{{5, 1000}}}}},
      {u"0:0,441:65536,44100:0,88200:65536", 0, 10, {{P{{0, 0}, {10, 1000}}}}},
      {u"22050:0,44100:65536", 1000, 300, {{P{{-500, 0}, {0, 1000}}}}},
      {u"", 0, 500, {}},
      {u"no pairs here", 0, 500, {}},
      {u"33:98304", 0, 500, {{P{{1, 1500}}}}},
      // Numbers beyond any time or volume are held at the ends of the range.
      {u"1e300:65536", 0, 500, {{P{{500, 1000}}}}},
      {u"0:1e300", 0, 500, {{P{{0, 2147483647}}}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(C.Text)));
    RefPtr<TCompositeItem> Item = New<TCompositeItem>();
    // Must be set before parsing, which cuts the points at this length.
    Item->Duration = C.Duration;
    Item->ParseVolumePoints(C.Text, C.Offset);
    EXPECT_EQ(SetsOf(Item->VolumeParams), C.Sets);
  }
}

TEST(VolumePointsTest, EnvelopesForTheMixer) {
  RefPtr<TVolumeParams> V = New<TVolumeParams>();
  V->AddPoint(0, 0);
  V->AddPoint(500, 1000);
  V->AddPoint(900, 250);
  std::vector<TEnvelopePoint> E;
  // The second argument is the volume that maps to 1: 250 / 1000 gives 0.25, which a float holds
  // exactly, so the comparison can be exact. Times pass unchanged.
  V->ToEnvelope(E, 1000);
  EXPECT_EQ(E, (std::vector<TEnvelopePoint>{{0, 0}, {500, 1}, {900, 0.25f}}));
  // E still holds the first result; ending with three points shows that the call replaces the
  // contents instead of appending.
  V->ToEnvelope(E, 1);
  EXPECT_EQ(E, (std::vector<TEnvelopePoint>{{0, 0}, {500, 1000}, {900, 250}}));
}

TEST(CompositeParamsTest, ItemsAndMainVolume) {
  RefPtr<TCompositeParams> P = New<TCompositeParams>();
  TCompositeItem* A = P->AddItem(u"a.wav", 10);
  TCompositeItem* B = P->AddItem(u"b.wav", 20);
  EXPECT_EQ(P->GetCount(), 2);
  EXPECT_EQ(P->GetItem(1), B);
  // An index equal to the count gives null, not an error.
  EXPECT_EQ(P->GetItem(2), nullptr);
  RefPtr<TCompositeItem> Stranger = New<TCompositeItem>();
  // Removing an item that isn't in the list changes nothing.
  P->RemoveItem(Stranger);
  EXPECT_EQ(P->GetCount(), 2);
  // Later items move down, so b.wav is then found at index 0. A is a bare pointer and doesn't keep
  // the item alive, so it isn't used after this.
  P->RemoveItem(A);
  ASSERT_EQ(P->GetCount(), 1);
  EXPECT_EQ(P->GetItem(0)->FileName, u"b.wav");
  EXPECT_FALSE(P->MainVolume);
  P->AddMainVolume();
  // The second call adds another set to the existing main volume rather than starting a new one,
  // hence the count of 2.
  P->AddMainVolume();
  EXPECT_EQ(P->MainVolume->GetCount(), 2);
}

}  // namespace
}  // namespace app
