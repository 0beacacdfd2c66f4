// The composite mixer: where items start and end in their blocks, starting inside an item,
// edge fades, clamping of sums, envelopes, reversed items, and items that cannot play.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "foundation/kxExceptions.h"
#include "media/kvCompositeAudioSource.h"
#include "media/kvReverseAudioSource.h"
#include "media/tests/MediaTestSupport.h"

namespace app {
namespace {

using media_test::Format16;
using media_test::StreamOf;
using media_test::TBytes;
using testsupport::Ramp16;

constexpr int32_t Rate = 44100;
constexpr size_t BlockFrames = 16384;

struct TFrame {
  int16_t L = 0, R = 0;
  friend bool operator==(const TFrame&, const TFrame&) = default;
};

std::vector<TFrame> FramesOf(const std::vector<int16_t>& S) {
  std::vector<TFrame> F(S.size() / 2);
  for (size_t I = 0; I < F.size(); ++I) F[I] = {S[2 * I], S[2 * I + 1]};
  return F;
}

bool Silent(const std::vector<TFrame>& F, size_t From, size_t To) {
  for (size_t I = From; I < To; ++I)
    if (F[I] != TFrame{}) return false;
  return true;
}

// 1000 ms of 700s whose second block raises (a decoder meeting damage).
class TBreakingSource : public TBlockAudioSource {
public:
  explicit TBreakingSource(const TAudioFormat& F) : TBlockAudioSource(F, 1000, 0), FBlock(4096, 700) {}
  int32_t GetNextBlock(const uint8_t*& Data) override {
    if (++FBlocks > 1) throw Exception(u"damaged block");
    Data = reinterpret_cast<const uint8_t*>(FBlock.data());
    return static_cast<int32_t>(FBlock.size() * 2);
  }

private:
  std::vector<int16_t> FBlock;
  int32_t FBlocks = 0;
};

std::atomic<int32_t> MixReports{0};
void CountMixReport(const std::exception*) { ++MixReports; }

class CompositeMixTest : public testing::Test {
protected:
  media_test::TBuiltInAudioChain Chain;
  std::map<std::u16string, TBytes> Files;  // WAV files by name
  std::vector<std::pair<std::u16string, double>> Opened;

  RefPtr<TAudioSource> Open(const std::u16string& Name, double BeginMs) {
    Opened.push_back({Name, BeginMs});
    if (Name == u"damaged") throw Exception(u"damaged sound entry");
    if (Name == u"breaks")  // fails on its second block
      return New<TBreakingSource>(Format16(Rate, 2));
    if (Name == u"endless")  // claims 50 ms, delivers for ever
      return New<media_test::TConstantSource>(Format16(Rate, 2), 50, BeginMs, 1000);
    const auto It = Files.find(Name);
    return It == Files.end() ? nullptr : CreateAudioSource(StreamOf(It->second), Name, BeginMs);
  }

  void AddFile(const std::u16string& Name, const std::vector<int16_t>& Samples, int32_t Channels = 2,
               int32_t FileRate = Rate) {
    Files[Name] = media_test::Wav16(Samples, Channels, FileRate);
  }

  RefPtr<TCompositeAudioSource> Mixer(double DurationMs, double StartMs) {
    RefPtr<TCompositeAudioSource> M = New<TCompositeAudioSource>(DurationMs, StartMs, Rate);
    M->ItemOpener = BindMethod<&CompositeMixTest::Open>(this);
    return M;
  }

  static std::vector<TFrame> Read(TAudioSource* M, size_t Frames) {
    std::vector<int16_t> S(Frames * 2);
    EXPECT_EQ(M->Read(S.data(), static_cast<int32_t>(Frames * 4)), static_cast<int32_t>(Frames * 4))
        << "the mixer always fills what is asked";
    return FramesOf(S);
  }
};

// Left: constant; right: a tone. Both non-zero almost everywhere.
std::vector<int16_t> Marked(int32_t Frames, int16_t Left) {
  std::vector<int16_t> S = testsupport::Tone16(Frames, 2, Rate, 441, 9000);
  for (int32_t I = 0; I < Frames; ++I) S[2 * size_t(I)] = Left;
  return S;
}

// An item whose file raises, opening or later reading, ends; the failure is reported and the
// other items play on (the mix runs on an output worker, which must not end for it).
TEST_F(CompositeMixTest, AnItemThatRaisesEndsAndTheOthersPlayOn) {
  ScopedValue<TExceptionReportHook> Hook(ExceptionReportHook, &CountMixReport);
  MixReports = 0;
  AddFile(u"a.wav", std::vector<int16_t>(size_t(Rate) * 2, 100));  // 1000 ms of 100s
  RefPtr<TCompositeAudioSource> M = Mixer(1000, 0);
  ASSERT_TRUE(M->AddItem(u"a.wav", 0, 0, 1000));
  ASSERT_TRUE(M->AddItem(u"damaged", 0, 0, 1000));
  ASSERT_TRUE(M->AddItem(u"breaks", 0, 0, 1000));
  // The breaking item fails inside the first block: what it had written there is dropped, and
  // the block holds the good item alone.
  for (int Block = 0; Block < 2; ++Block) {
    const std::vector<TFrame> Out = Read(M, BlockFrames);
    for (size_t I = 0; I < BlockFrames; ++I) ASSERT_EQ(Out[I], (TFrame{100, 100})) << Block << " " << I;
  }
  EXPECT_EQ(MixReports.load(), 2);
}

TEST_F(CompositeMixTest, TheFormatAndTheBlocks) {
  RefPtr<TCompositeAudioSource> M = Mixer(1000, 0);
  EXPECT_EQ(M->Format, Format16(Rate, 2));
  EXPECT_EQ(M->BlockBytes, 65536);
  EXPECT_EQ(M->SampleCount, 32768);
  const uint8_t* Data = nullptr;
  EXPECT_EQ(M->GetNextBlock(Data), 65536);
}

TEST_F(CompositeMixTest, AnItemInsideABlockHasSilenceBeforeAndAfterIt) {
  const std::vector<int16_t> A = Marked(2205, 1234);  // 50 ms
  AddFile(u"a.wav", A);
  RefPtr<TCompositeAudioSource> M = Mixer(1000, 0);
  ASSERT_TRUE(M->AddItem(u"a.wav", 100, 0, 50));
  const std::vector<TFrame> Out = Read(M, BlockFrames);
  EXPECT_TRUE(Silent(Out, 0, 4410));
  EXPECT_EQ(std::vector<TFrame>(Out.begin() + 4410, Out.begin() + 6615), FramesOf(A)) << "no fade: begins and "
                                                                                          "ends with its file";
  EXPECT_TRUE(Silent(Out, 6615, BlockFrames));
}

TEST_F(CompositeMixTest, AnItemThatStartsInsideABlockEndsAtItsLength) {
  // The source claims 50 ms but goes on delivering: the item ends after 50 ms all the same, not
  // 50 ms plus the silence before it.
  RefPtr<TCompositeAudioSource> M = Mixer(1000, 0);
  ASSERT_TRUE(M->AddItem(u"endless", 100, 0, 1000));
  const std::vector<TFrame> Out = Read(M, BlockFrames);
  EXPECT_TRUE(Silent(Out, 0, 4410));
  for (size_t I = 4410; I < 6615; ++I) ASSERT_EQ(Out[I], (TFrame{1000, 1000})) << I;
  EXPECT_TRUE(Silent(Out, 6615, BlockFrames));
}

TEST_F(CompositeMixTest, StartingInsideAnItemBeginsThereWithAFadeIn) {
  // Left tells the place in the file (its 10 ms step), right is constant.
  std::vector<int16_t> F;
  for (int32_t I = 0; I < 441000; ++I) {
    F.push_back(static_cast<int16_t>(I / 441));
    F.push_back(16000);
  }
  AddFile(u"long.wav", F);
  RefPtr<TCompositeAudioSource> M = Mixer(9000, 5000);
  ASSERT_TRUE(M->AddItem(u"long.wav", 4000, 0, 4000));
  const std::vector<TFrame> Out = Read(M, 3100 * 441 / 10);
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_DOUBLE_EQ(Opened[0].second, 1000) << "opened 1000 ms into the item";
  // 10 ms fade-in.
  EXPECT_EQ(Out[0].R, 0);
  for (size_t I = 1; I <= 441; ++I) ASSERT_GE(Out[I].R, Out[I - 1].R) << I;
  EXPECT_NEAR(Out[220].R, 8000, 100);
  for (size_t I = 441; I < 132300 - 441; ++I) {
    ASSERT_EQ(Out[I].R, 16000) << I;
    ASSERT_EQ(Out[I].L, (44100 + int32_t(I)) / 441) << I;
  }
  // Cut before its file ends at 8000 ms: 10 ms fade-out, then silence.
  for (size_t I = 132300 - 441; I < 132300; ++I) ASSERT_LE(Out[I].R, Out[I - 1].R) << I;
  EXPECT_LT(Out[132299].R, 100);
  EXPECT_TRUE(Silent(Out, 132300, Out.size()));
}

TEST_F(CompositeMixTest, FadesTakeAtMostHalfThePlayedLength) {
  std::vector<int16_t> F(44100 * 2, 16000);  // 1 s
  AddFile(u"c.wav", F);
  RefPtr<TCompositeAudioSource> M = Mixer(1000, 0);
  // 12 ms from 100 ms into the file: a fade in (starts inside the file) and a fade out (cut
  // before the file ends), 6 ms each.
  ASSERT_TRUE(M->AddItem(u"c.wav", 0, 100, 12));
  const std::vector<TFrame> Out = Read(M, 1000);
  EXPECT_EQ(Out[0].L, 0);
  for (size_t I = 1; I < 265; ++I) ASSERT_GT(Out[I].L, Out[I - 1].L) << I;
  EXPECT_NEAR(Out[132].L, 8000, 100);
  EXPECT_EQ(Out[265].L, 16000) << "full volume at 6 ms";
  for (size_t I = 266; I < 529; ++I) ASSERT_LT(Out[I].L, Out[I - 1].L) << I;
  EXPECT_LT(Out[528].L, 100);
  EXPECT_TRUE(Silent(Out, 529, Out.size()));
}

TEST_F(CompositeMixTest, FullScaleItemsClampInsteadOfWrapping) {
  std::vector<int16_t> Loud;
  for (int32_t I = 0; I < 4410; ++I) Loud.insert(Loud.end(), {30000, -30000});
  AddFile(u"loud.wav", Loud);
  RefPtr<TCompositeAudioSource> M = Mixer(1000, 0);
  ASSERT_TRUE(M->AddItem(u"loud.wav", 0, 0, 100));
  ASSERT_TRUE(M->AddItem(u"loud.wav", 0, 0, 100));
  const std::vector<TFrame> Out = Read(M, 5000);
  for (size_t I = 0; I < 4410; ++I) ASSERT_EQ(Out[I], (TFrame{32767, -32768})) << I;
  EXPECT_TRUE(Silent(Out, 4410, 5000));

  // Sums that stay in range are exact.
  std::vector<int16_t> Soft(4410 * 2, 1000);
  AddFile(u"soft.wav", Soft);
  RefPtr<TCompositeAudioSource> N = Mixer(1000, 0);
  for (int I = 0; I < 3; ++I) ASSERT_TRUE(N->AddItem(u"soft.wav", 0, 0, 100));
  EXPECT_EQ(Read(N, 10)[5], (TFrame{3000, 3000}));
}

TEST_F(CompositeMixTest, AOnePointEnvelopeAtHalfHalvesEverySample) {
  const std::vector<int16_t> A = Ramp16(4410, 2, 7);  // crosses zero and wraps: odd negatives too
  AddFile(u"a.wav", A);
  RefPtr<TCompositeAudioSource> M = Mixer(1000, 0);
  TSourceItem* Item = M->AddItem(u"a.wav", 0, 0, 100);
  ASSERT_TRUE(Item);
  const TEnvelopePoint Half[] = {{0, 0.5f}};
  Item->AddEnvelope(Half, 1, 1);
  const std::vector<TFrame> Out = Read(M, 4410);
  for (size_t I = 0; I < 4410; ++I) {
    ASSERT_EQ(Out[I].L, A[2 * I] / 2) << I;  // rounded toward zero
    ASSERT_EQ(Out[I].R, A[2 * I + 1] / 2) << I;
  }
}

TEST_F(CompositeMixTest, EnvelopesRampBetweenTheirPointsAndHoldBeyondThem) {
  AddFile(u"c.wav", std::vector<int16_t>(44100 * 2, 20000));
  RefPtr<TCompositeAudioSource> M = Mixer(1000, 0);
  TSourceItem* Item = M->AddItem(u"c.wav", 0, 0, 1000);
  const TEnvelopePoint Points[] = {{200, 0.5f}, {100, 0.0f}, {300, 0.5f}, {9999, 1.0f}};
  Item->AddEnvelope(Points, 4, 3);  // the last point is beyond MaxCount
  const std::vector<TFrame> Out = Read(M, 44100);
  EXPECT_EQ(Out[0].L, 0) << "before the first point: its volume";
  EXPECT_EQ(Out[4409].L, 0);
  EXPECT_NEAR(Out[4410 + 2205].L, 5000, 2) << "half way up the ramp from 100 to 200 ms";
  EXPECT_EQ(Out[8820].L, 10000);
  EXPECT_EQ(Out[11000].L, 10000) << "equal volumes: constant";
  EXPECT_EQ(Out[40000].L, 10000) << "after the last point: its volume";
}

TEST_F(CompositeMixTest, AReversedItemPlaysItsSpanBackwards) {
  const std::vector<int16_t> A = Ramp16(8820, 2, 3);  // 200 ms
  AddFile(u"a.wav", A);
  RefPtr<TCompositeAudioSource> M = Mixer(1000, 0);
  TSourceItem* Item = M->AddItem(u"a.wav", 10, 50, 100);
  Item->SetReverse();
  EXPECT_TRUE(Item->IsReversed());
  const std::vector<TFrame> Out = Read(M, 6000);
  std::vector<TFrame> Span = FramesOf(std::vector<int16_t>(A.begin() + 2205 * 2, A.begin() + 6615 * 2));
  std::reverse(Span.begin(), Span.end());
  EXPECT_TRUE(Silent(Out, 0, 441));
  // Starting inside the file: a 10 ms fade-in over the first frames, the rest as the file.
  EXPECT_EQ(Out[441], TFrame{});
  for (size_t I = 441 * 2; I < 441 + 4410; ++I) ASSERT_EQ(Out[I], Span[I - 441]) << I;
  EXPECT_TRUE(Silent(Out, 441 + 4410, 6000));
}

TEST_F(CompositeMixTest, ItemsThatCannotPlayAreClosedAndTheOthersPlayOn) {
  AddFile(u"a.wav", Marked(4410, 500));
  RefPtr<TCompositeAudioSource> M = Mixer(1000, 0);
  TSourceItem* Missing = M->AddItem(u"missing.wav", 0, 0, 100);
  TSourceItem* PastItsEnd = M->AddItem(u"a.wav", 0, 100, 100);  // begins where its file ends
  TSourceItem* Good = M->AddItem(u"a.wav", 0, 0, 100);
  const std::vector<TFrame> Out = Read(M, 4410);
  EXPECT_TRUE(Missing->Closed);
  EXPECT_TRUE(PastItsEnd->Closed);
  EXPECT_FALSE(PastItsEnd->Source);
  EXPECT_EQ(Out[100].L, 500);
  // Past the last item the mixer goes on with silent blocks.
  for (int B = 0; B < 3; ++B) EXPECT_TRUE(Silent(Read(M, BlockFrames), 0, BlockFrames));
  EXPECT_TRUE(Good->Closed);
  EXPECT_EQ(M->ActiveList, nullptr);
}

TEST_F(CompositeMixTest, ItemsOpenWhenTheMixReachesThem) {
  AddFile(u"a.wav", Marked(4410, 700));
  RefPtr<TCompositeAudioSource> M = Mixer(2000, 0);
  ASSERT_TRUE(M->AddItem(u"a.wav", 1000, 0, 100));
  ASSERT_TRUE(M->AddItem(u"a.wav", 0, 0, 100));
  EXPECT_EQ(M->Items[0]->TimeLine, 0) << "items are kept in time-line order";
  Read(M, BlockFrames);
  EXPECT_EQ(Opened.size(), 1u);
  const std::vector<TFrame> Out = Read(M, 44100 - BlockFrames + 10);
  EXPECT_EQ(Opened.size(), 2u);
  EXPECT_EQ(Out.back().L, 700);
}

// Work ahead (the channel loader's, between the output's reads) opens the items that start
// within the look-ahead, one a step, and decodes a reversed one's span in bounded steps; the
// reads then open and decode nothing of theirs. An item beyond the look-ahead opens as before,
// when the mix reaches it.
TEST_F(CompositeMixTest, ItemsWithinTheLookAheadOpenAheadOfTheReads) {
  AddFile(u"a.wav", Marked(4410, 700));  // 100 ms
  const std::vector<int16_t> Long = Ramp16(88200, 2, 3);  // 2 s
  AddFile(u"long.wav", Long);
  RefPtr<TCompositeAudioSource> M = Mixer(30000, 0);
  ASSERT_TRUE(M->AddItem(u"a.wav", 0, 0, 100));
  TSourceItem* Reversed = M->AddItem(u"long.wav", 1000, 0, 2000);
  ASSERT_TRUE(Reversed);
  Reversed->SetReverse();
  ASSERT_TRUE(M->AddItem(u"a.wav", 20000, 0, 100));
  int32_t Steps = 0;
  int64_t Cached = -1;
  while (M->PrepareAhead(5000)) {
    ASSERT_LT(++Steps, 100);
    auto* R = dynamic_cast<TReverseAudioSource*>(Reversed->Source.Get());
    if (R && R->Cache && Cached < 0) Cached = R->Cache->GetSize();
  }
  EXPECT_EQ(Opened.size(), 2u) << "only the items within the look-ahead";
  EXPECT_EQ(Cached, int64_t(TReverseAudioSource::AheadBlocks) * TReverseAudioSource::BlockFrames * 4)
      << "a step decodes a bounded part of the span";
  auto* R = dynamic_cast<TReverseAudioSource*>(Reversed->Source.Get());
  ASSERT_TRUE(R);
  EXPECT_FALSE(R->Inner) << "the whole span is decoded ahead";
  const std::vector<TFrame> Out = Read(M, 44100 * 3);
  EXPECT_EQ(Opened.size(), 2u);
  EXPECT_EQ(Out[100].L, 700);
  const std::vector<TFrame> LongFrames = FramesOf(Long);
  for (size_t K : {size_t(0), size_t(1), size_t(44100), size_t(88199)})
    EXPECT_EQ(Out[44100 + K], LongFrames[88199 - K]) << K;
  Read(M, 44100 * 18);
  EXPECT_EQ(Opened.size(), 3u) << "the far item opened when the mix reached it";
}

TEST_F(CompositeMixTest, AnItemAddedWhilePlayingJoinsAtOnce) {
  AddFile(u"a.wav", Marked(44100, 300));
  RefPtr<TCompositeAudioSource> M = Mixer(2000, 0);
  ASSERT_TRUE(M->AddItem(u"a.wav", 200, 0, 800));
  Read(M, BlockFrames);  // 371.5 ms
  // Sorts before an item already playing: it is active at once and starts where the mix stands.
  ASSERT_TRUE(M->AddItem(u"a.wav", 100, 0, 500));
  EXPECT_EQ(M->Items[0]->TimeLine, 100);
  EXPECT_EQ(M->NextIndex, 2);
  const std::vector<TFrame> Out = Read(M, 1000);
  ASSERT_EQ(Opened.size(), 2u);
  EXPECT_NEAR(Opened[1].second, BlockFrames * 1000.0 / Rate - 100, 1e-9);
  EXPECT_EQ(Out[900].L, 600);
}

TEST_F(CompositeMixTest, AnItemThatEndsBeforeTheStartIsRefused) {
  RefPtr<TCompositeAudioSource> M = Mixer(9000, 5000);
  EXPECT_FALSE(M->AddItem(u"a.wav", 1000, 0, 3000));
  EXPECT_FALSE(M->AddItem(u"a.wav", 1000, 0, 4000)) << "ends right where the mix starts";
  EXPECT_TRUE(M->AddItem(u"a.wav", 1000, 0, 4001));
  EXPECT_EQ(M->GetItemCount(), 1);
}

TEST_F(CompositeMixTest, FilesOfOtherFormatsAreConverted) {
  std::vector<int16_t> Mono(2205, 2000);  // 100 ms at 22050 Hz
  AddFile(u"mono.wav", Mono, 1, 22050);
  RefPtr<TCompositeAudioSource> M = Mixer(1000, 0);
  ASSERT_TRUE(M->AddItem(u"mono.wav", 0, 0, 100));
  const std::vector<TFrame> Out = Read(M, 5000);
  // (The last frames of the short final block lean towards the silence it was padded with.)
  for (size_t I = 0; I < 4400; ++I) ASSERT_EQ(Out[I], (TFrame{2000, 2000})) << I;
  EXPECT_NE(Out[4409], TFrame{});
  EXPECT_TRUE(Silent(Out, 4410, 5000));
}

}  // namespace
}  // namespace app
