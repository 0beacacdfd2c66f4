// Reverse audio: a span of a source delivered backwards in whole frames, in blocks of 4096
// frames, silent where the span reaches beyond the source.
#include <gtest/gtest.h>

#include <algorithm>

#include "media/kvAudioFilters.h"
#include "media/kvReverseAudioSource.h"
#include "media/tests/MediaTestSupport.h"

namespace app {
namespace {

using media_test::ReadAll;
using media_test::StreamOf;
using media_test::TBytes;

// Frames of Align bytes in reverse order.
TBytes ReversedFrames(const TBytes& B, size_t Align) {
  TBytes R;
  for (size_t F = B.size() / Align; F-- > 0;) R.insert(R.end(), B.begin() + F * Align, B.begin() + (F + 1) * Align);
  return R;
}

TBytes Pattern(size_t N) {
  TBytes B(N);
  for (size_t I = 0; I < N; ++I) B[I] = static_cast<uint8_t>(I * 7 + I / 251);
  return B;
}

RefPtr<TAudioSource> Inner(uint16_t Channels, uint16_t Bits, uint32_t Rate, const TBytes& Samples,
                           double StartMs = 0) {
  media_test::TBuiltInAudioChain WavReaderOnly;
  return CreateAudioSource(StreamOf(testsupport::MakeWav(testsupport::WavSpecOf(Channels, Rate, Bits, Samples))),
                           u"x.wav", StartMs);
}

TEST(ReverseAudioTest, OneSecondOfStereoComesBackwardsInBlocksOf4096Frames) {
  const TBytes In = testsupport::Pcm16Bytes(testsupport::Ramp16(44100, 2, 3));
  RefPtr<TReverseAudioSource> R = New<TReverseAudioSource>(Inner(2, 16, 44100, In), 1000);
  EXPECT_EQ(R->Format, media_test::Format16(44100, 2));
  EXPECT_EQ(R->Position, 0);
  EXPECT_EQ(R->Remaining, 176400);
  TBytes Out;
  std::vector<int32_t> Counts;
  for (;;) {
    const uint8_t* Data = nullptr;
    const int32_t N = R->GetNextBlock(Data);
    Counts.push_back(N);
    if (N <= 0) break;
    Out.insert(Out.end(), Data, Data + N);
  }
  std::vector<int32_t> Want(10, 4096 * 4);
  Want.push_back((44100 - 40960) * 4);  // the remainder
  Want.push_back(0);
  EXPECT_EQ(Counts, Want);
  EXPECT_EQ(Out, ReversedFrames(In, 4)) << "left and right samples keep their channels";
}

TEST(ReverseAudioTest, FramesOfEverySizeStayWhole) {
  struct TCase {
    const char* Name;
    uint16_t Channels, Bits;
    uint32_t Rate;
    size_t Align;
  };
  for (const TCase& C : {TCase{"8-bit mono", 1, 8, 8000, 1}, TCase{"16-bit mono", 1, 16, 8000, 2},
                         TCase{"24-bit stereo", 2, 24, 8000, 6}, TCase{"8-bit stereo", 2, 8, 8000, 2}}) {
    SCOPED_TRACE(C.Name);
    const TBytes In = Pattern(9000 * C.Align);  // 1125 ms at 8000 Hz
    RefPtr<TAudioSource> R = New<TReverseAudioSource>(Inner(C.Channels, C.Bits, C.Rate, In), 1125);
    EXPECT_EQ(ReadAll(R, 1001 * static_cast<int32_t>(C.Align)), ReversedFrames(In, C.Align));
  }
}

TEST(ReverseAudioTest, ASpanLongerThanTheSourceStartsWithSilence) {
  const TBytes In = testsupport::Pcm16Bytes(testsupport::Ramp16(4410, 2, 5));  // 100 ms
  RefPtr<TAudioSource> R = New<TReverseAudioSource>(Inner(2, 16, 44100, In), 150);
  const TBytes Out = ReadAll(R);
  ASSERT_EQ(Out.size(), 6615u * 4);
  EXPECT_TRUE(std::all_of(Out.begin(), Out.begin() + 2205 * 4, [](uint8_t B) { return B == 0; }));
  EXPECT_EQ(TBytes(Out.begin() + 2205 * 4, Out.end()), ReversedFrames(In, 4));
}

TEST(ReverseAudioTest, TheSpanStartsWhereTheSourceStarts) {
  const TBytes In = testsupport::Pcm16Bytes(testsupport::Ramp16(8820, 2, 11));  // 200 ms
  // The first 100 ms of a source that starts 50 ms in: input frames 2205 to 6615.
  RefPtr<TAudioSource> Source = Inner(2, 16, 44100, In, 50);
  TAudioSource* Raw = Source.Get();
  AddRef(Raw);
  RefPtr<TAudioSource> R = New<TReverseAudioSource>(std::move(Source), 100);
  uint8_t Buf[4];
  ASSERT_EQ(R->Read(Buf, 4), 4);
  EXPECT_EQ(Raw->RefCount.load(), 1) << "the inner source is let go once cached";
  Release(Raw);
  TBytes Out(Buf, Buf + 4);
  const TBytes Rest = ReadAll(R);
  Out.insert(Out.end(), Rest.begin(), Rest.end());
  EXPECT_EQ(Out, ReversedFrames(TBytes(In.begin() + 2205 * 4, In.begin() + 6615 * 4), 4));
  EXPECT_EQ(R->Read(Buf, 4), 0) << "the span is delivered once";
}

TEST(ReverseAudioTest, OnlyTheSpanIsDecoded) {
  // An inner source that never ends: the span is all that is taken from it.
  RefPtr<TAudioSource> R = New<TReverseAudioSource>(
      New<media_test::TConstantSource>(media_test::Format16(44100, 2), 1e9, 0, -77), 100);
  const std::vector<int16_t> Out = media_test::ReadSamples(R);
  EXPECT_EQ(Out, std::vector<int16_t>(4410 * 2, -77));
}

// Decoded ahead by another thread, the span grows by a bounded part a step; once it is all
// there the inner source is let go, and the reads hand it out backwards as ever.
TEST(ReverseAudioTest, TheSpanIsDecodedAheadInBoundedSteps) {
  const TBytes In = testsupport::Pcm16Bytes(testsupport::Ramp16(44100 * 3, 2, 3));
  RefPtr<TReverseAudioSource> R = New<TReverseAudioSource>(Inner(2, 16, 44100, In), 3000);
  const int64_t Step = int64_t(TReverseAudioSource::AheadBlocks) * TReverseAudioSource::BlockFrames * 4;
  std::vector<int64_t> Sizes;
  while (R->PrepareAhead(5000)) Sizes.push_back(R->Cache->GetSize());
  ASSERT_FALSE(Sizes.empty());
  for (size_t I = 0; I < Sizes.size(); ++I) EXPECT_EQ(Sizes[I], Step * int64_t(I + 1)) << I;
  EXPECT_FALSE(R->Inner);
  EXPECT_GE(R->Cache->GetSize(), int64_t(In.size()));
  EXPECT_EQ(ReadAll(R.Get(), 4096), ReversedFrames(In, 4));
}

TEST(ReverseAudioTest, TheReversalMarkOfAFilterChain) {
  RefPtr<TAudioFilter> Chain = New<TAudioFilter>(New<TAudioFilter>(nullptr, 5, u"echo"), AudioFilterReverse, u"");
  EXPECT_EQ(Chain->Kind, 0);
  EXPECT_TRUE(Chain->Name.empty());
  EXPECT_EQ(Chain->Next->Name, u"echo");
  EXPECT_EQ(Chain->Apply(0.25), 0.25);
}

}  // namespace
}  // namespace app
