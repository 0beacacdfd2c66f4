// The audio source model: format arithmetic, block reading, the WAV reader on a table of
// files made by the test-side writer, the factory and its hook, and format conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kxExceptions.h"
#include "media/kvAudioSource.h"
#include "media/tests/MediaTestSupport.h"
#include "testsupport/TestWavWriter.h"

namespace app {
namespace {

using media_test::Format16;
using media_test::ReadAll;
using media_test::ReadSamples;
using media_test::StreamOf;
using media_test::TBytes;
using media_test::WavSource;
using testsupport::MakeWav;
using testsupport::Pcm16Bytes;
using testsupport::Ramp16;
using testsupport::TTestWavChunk;
using testsupport::TTestWavSpec;

TAudioFormat FormatOf(int32_t Rate, int32_t Bits, uint8_t Flags, TChannelLayout Layout) {
  TAudioFormat F;
  F.SampleRate = Rate;
  F.SetSampleFormat({Bits, Flags});
  F.SetLayout(Layout);
  return F;
}

// Values wrap at 256: with a step of 3, byte 85 is 255 and byte 86 is 2.
TBytes Bytes(size_t N, uint32_t Step = 1) {
  TBytes B(N);
  for (size_t I = 0; I < N; ++I) B[I] = static_cast<uint8_t>(I * Step);
  return B;
}

// ---------------------------------------------------------------------------------------------
// Format arithmetic

TEST(AudioFormatTest, BlockAlignAndChannelLayouts) {
  // Two channels of 16 bits make a 4-byte frame.
  EXPECT_EQ(BlockAlign(Format16(44100, 2)), 4);
  EXPECT_EQ(BlockAlign(Format16(44100, 1)), 2);
  EXPECT_EQ(BlockAlign(FormatOf(8000, 8, 0, MonoLayout)), 1);
  EXPECT_EQ(BlockAlign(FormatOf(48000, 24, asf_Signed, StereoLayout)), 6);
  EXPECT_EQ(BlockAlign(FormatOf(48000, 12, asf_Signed, MonoLayout)), 2);  // rounded up to bytes

  // The channel count is the number of set bits, so 3 gives two channels and 0x3F gives six, while
  // the mask itself is kept as given.
  EXPECT_EQ(ChannelLayoutFromMask(3), StereoLayout);
  EXPECT_EQ(ChannelLayoutFromMask(4), (TChannelLayout{1, 4}));
  EXPECT_EQ(ChannelLayoutFromMask(0x3F), (TChannelLayout{6, 0x3F}));
  EXPECT_EQ(ChannelLayoutFromMask(0xE000003), (TChannelLayout{2, 0xE000003}));  // bits above 24 do not count
  EXPECT_EQ(ChannelLayoutFromMask(0), (TChannelLayout{0, 0}));
  EXPECT_EQ(MakeSampleFormat(32, asf_Signed | asf_Float), (TSampleFormat{32, 3}));
}

// Each check changes one field of a fresh copy. A different Channels value alone leaves the
// formats equal; a different mask, sample flags or rate does not.
TEST(AudioFormatTest, SameFormatIgnoresTheChannelCount) {
  TAudioFormat A = Format16(44100, 2), B = A;
  B.Channels = 7;
  EXPECT_TRUE(SameAudioFormat(A, B));
  B = A;
  B.ChannelMask = 4;
  EXPECT_FALSE(SameAudioFormat(A, B));
  B = A;
  B.SampleFlags = 0;
  EXPECT_FALSE(SameAudioFormat(A, B));
  B = A;
  B.SampleRate = 48000;
  EXPECT_FALSE(SameAudioFormat(A, B));
}

TEST(AudioFormatTest, MillisecondsAndBytes) {
  const TAudioFormat F = Format16(44100, 2);
  // 44100 frames of 4 bytes each.
  EXPECT_EQ(MsToBytes(F, 1000), 176400);
  EXPECT_EQ(MsToBytes(F, 5), 880);   // 220.5 frames: ties go to the even frame
  EXPECT_EQ(MsToBytes(F, 15), 2648);  // 661.5 frames
  // 0.441 of a frame rounds down to none, so the result is 0 bytes rather than a part of a frame.
  EXPECT_EQ(MsToBytes(F, 0.01), 0);
  // Negative times convert with the same arithmetic: -441 frames of 4 bytes.
  EXPECT_EQ(MsToBytes(F, -10), -1764);
  EXPECT_DOUBLE_EQ(BytesToMs(F, 176400), 1000);
  // 7 bytes hold one whole 4-byte frame, and the other 3 bytes add no time.
  EXPECT_DOUBLE_EQ(BytesToMs(F, 7), 1000.0 / 44100);  // whole frames only
  EXPECT_DOUBLE_EQ(BytesToMs(FormatOf(8000, 8, 0, MonoLayout), 200), 25);
  // No frames or no rate: nothing to measure by, and no division by zero.
  EXPECT_EQ(BytesToMs(TAudioFormat(), 100), 0);
  EXPECT_EQ(MsToBytes(TAudioFormat(), 100), 0);
}

TEST(AudioFormatTest, ReduceRatio) {
  struct TCase {
    int32_t A, B, WantA, WantB;
  };
  // 48000 and 44100 share the factor 300, which leaves 160 and 147. In both cases with a negative
  // input the second number comes out positive, so 6 and -4 become -3 and 2. Two zeros stay as
  // they are instead of causing a division by zero.
  for (const TCase C : {TCase{48000, 44100, 160, 147}, TCase{22050, 44100, 1, 2}, TCase{44100, 44100, 1, 1},
                        TCase{6, -4, -3, 2}, TCase{5, 1, 5, 1}, TCase{7, 13, 7, 13}, TCase{0, 0, 0, 0},
                        TCase{-8, 12, -2, 3}}) {
    int32_t A = C.A, B = C.B;
    ReduceRatio(A, B);
    EXPECT_EQ(A, C.WantA) << C.A << "/" << C.B;
    EXPECT_EQ(B, C.WantB) << C.A << "/" << C.B;
  }
}

// ---------------------------------------------------------------------------------------------
// Block reading

// Hands out the blocks it is given, one per call, and counts the calls.
class TScriptedSource : public TBlockAudioSource {
  using inherited = TBlockAudioSource;

public:
  std::vector<int32_t> Counts;  // block sizes to report in turn; past the end: 0
  std::vector<int64_t> PositionsSeen;
  int32_t Calls = 0;
  // Every block starts at the first byte again and is read from these 64 bytes, so no entry of
  // Counts may be larger than 64.
  TBytes Data = Bytes(64, 1);

  TScriptedSource() : inherited(Format16(44100, 2), 100, 0) {}
  int32_t GetNextBlock(const uint8_t*& Out) override {
    // Recorded before the block is handed out, so it shows what Position tells a source while it
    // is being asked.
    PositionsSeen.push_back(Position);
    const size_t I = static_cast<size_t>(Calls++);
    Out = Data.data();
    return I < Counts.size() ? Counts[I] : 0;
  }
};

TEST(BlockAudioSourceTest, AnEndedSourceStaysSilent) {
  RefPtr<TScriptedSource> S = New<TScriptedSource>();
  // The first Read takes 8 bytes, asks again because its buffer has room, and gets -1. The second
  // block of 8 is there to show that it is never fetched.
  S->Counts = {8, -1, 8};
  uint8_t Buf[32];
  EXPECT_EQ(S->Read(Buf, 32), 8);
  EXPECT_EQ(S->Calls, 2);
  for (int I = 0; I < 3; ++I) EXPECT_EQ(S->Read(Buf, 32), 0);
  EXPECT_EQ(S->Calls, 2) << "a source that returned -1 is never asked again";
  EXPECT_EQ(S->Position, 8);
}

TEST(BlockAudioSourceTest, AnEmptyBlockIsAskedAgainAndThePositionTellsWhereTheOutputStands) {
  RefPtr<TScriptedSource> S = New<TScriptedSource>();
  // A 0 ends only the current Read. The first call returns the 12 bytes it has, and the second
  // asks again and joins two blocks of 8 into 16.
  S->Counts = {12, 0, 8, 8};
  uint8_t Buf[16];
  EXPECT_EQ(S->Read(Buf, 16), 12);  // the block of 12, then nothing for now
  EXPECT_EQ(S->Position, 12);
  EXPECT_EQ(S->Read(Buf, 16), 16);
  EXPECT_EQ(S->Position, 28);
  // The two entries of 12 are the call that gave nothing and the repeated one; 20 is 12 plus the
  // first block of 8.
  EXPECT_EQ(S->PositionsSeen, (std::vector<int64_t>{0, 12, 12, 20}));
  // Both blocks begin at the start of Data, so each half of the buffer holds the same 8 bytes.
  EXPECT_TRUE(std::equal(Buf, Buf + 8, S->Data.begin()));
  EXPECT_TRUE(std::equal(Buf + 8, Buf + 16, S->Data.begin()));
}

// ---------------------------------------------------------------------------------------------
// WAV

struct TWavCase {
  std::string Name;
  TTestWavSpec Spec;
  uint16_t Tag = 1;            // what the header parser gives; 0 refused
  TAudioFormat Format;         // when the tag is not 0
  double DurationMs = 0;       // when opened
  TBytes Samples;              // what the source delivers when opened
  std::function<void(TBytes&)> Damage;  // applied to the written file
};

// The arguments are channels, sample rate, bits per sample and the sample bytes.
constexpr auto Spec = &testsupport::WavSpecOf;

// Both table tests run over these cases. Tag 1 means that the header parses and a source is made,
// 3 that the header parses but no source results, and 0 that the header itself is refused. The
// last three values of a row are the duration, the expected sample bytes and the damage to the
// file.
std::vector<TWavCase> WavCases() {
  std::vector<TWavCase> R;
  // 441 stereo frames at 44100 Hz, which is 10 ms and 1764 bytes.
  const TBytes Stereo16 = Pcm16Bytes(Ramp16(441, 2, 37));
  const TAudioFormat FStereo16 = Format16(44100, 2);
  R.push_back({"16-bit stereo", Spec(2, 44100, 16, Stereo16), 1, FStereo16, 10, Stereo16, {}});
  const TBytes Mono16 = Pcm16Bytes(Ramp16(882, 1, -5));
  R.push_back({"16-bit mono", Spec(1, 22050, 16, Mono16), 1, Format16(22050, 1), 40, Mono16, {}});
  R.push_back({"8-bit mono is unsigned", Spec(1, 8000, 8, Bytes(200)), 1, FormatOf(8000, 8, 0, MonoLayout), 25,
               Bytes(200), {}});
  // 300 bytes are 150 stereo frames; the duration is not a whole number of milliseconds.
  R.push_back({"8-bit stereo", Spec(2, 11025, 8, Bytes(300, 3)), 1, FormatOf(11025, 8, 0, StereoLayout),
               150 * 1000.0 / 11025, Bytes(300, 3), {}});
  R.push_back({"24-bit stereo", Spec(2, 48000, 24, Bytes(48 * 6, 5)), 1,
               FormatOf(48000, 24, asf_Signed, StereoLayout), 1, Bytes(48 * 6, 5), {}});

  TWavCase List{"LIST before data", Spec(2, 44100, 16, Stereo16), 1, FStereo16, 10, Stereo16, {}};
  List.Spec.Before = {{"LIST", Bytes(26, 7)}};
  R.push_back(List);
  TWavCase Odd{"odd-sized chunk before data", Spec(2, 44100, 16, Stereo16), 1, FStereo16, 10, Stereo16, {}};
  // Both sizes are odd, so each chunk is followed by a pad byte. A parser that did not skip it
  // would look for the next chunk one byte too early.
  Odd.Spec.Before = {{"junk", Bytes(7, 9)}, {"LIST", Bytes(3, 1)}};
  R.push_back(Odd);
  TWavCase Trailing{"trailing chunks are not sound", Spec(2, 44100, 16, Stereo16), 1, FStereo16, 10, Stereo16, {}};
  // The source has to stop at the size in the data header, not at the end of the file, or these
  // bytes would be played.
  Trailing.Spec.After = {{"LIST", Bytes(40, 11)}, {"id3 ", Bytes(13, 17)}};
  R.push_back(Trailing);
  // 101 one-byte frames at 8000 Hz last 12.625 ms.
  TWavCase OddData{"odd data chunk, then a chunk", Spec(1, 8000, 8, Bytes(101)), 1, FormatOf(8000, 8, 0, MonoLayout),
                   12.625, Bytes(101), {}};
  OddData.Spec.After = {{"LIST", Bytes(20, 3)}};
  R.push_back(OddData);
  // A torn last frame is not a sample.
  TBytes Torn = Stereo16;
  // The data chunk now has 1767 bytes. The header reports them all, while the source delivers only
  // the 1764 that form whole frames.
  Torn.insert(Torn.end(), {1, 2, 3});
  R.push_back({"partial last frame", Spec(2, 44100, 16, Torn), 1, FStereo16, 10, Stereo16, {}});
  // An empty data chunk is valid: a source is made, with duration 0 and nothing to read.
  R.push_back({"no samples", Spec(2, 44100, 16, {}), 1, FStereo16, 0, {}, {}});

  TWavCase Past{"data past the end", Spec(2, 44100, 16, Stereo16), 0, {}, 0, {}, {}};
  // The header promises 4 bytes more than the file holds, and such a file is refused rather than
  // shortened.
  Past.Spec.DataSize = static_cast<uint32_t>(Stereo16.size() + 4);
  R.push_back(Past);
  R.push_back({"format tag 3 (float)", Spec(2, 44100, 32, Bytes(80)), 3,
               FormatOf(44100, 32, asf_Signed, StereoLayout), 0, {}, {}});
  // The parser passes the tag on and describes the samples as signed 32-bit without the float
  // flag, so a caller has to look at the tag to tell them from integers.
  R.back().Spec.FormatTag = 3;
  TWavCase NoData{"no data chunk", Spec(2, 44100, 16, Stereo16), 0, {}, 0, {}, {}};
  NoData.Spec.DataId = "dat_";
  R.push_back(NoData);
  R.push_back({"three channels", Spec(3, 44100, 16, Bytes(60)), 0, {}, 0, {}, {}});
  R.push_back({"no channels", Spec(0, 44100, 16, Bytes(60)), 0, {}, 0, {}, {}});
  R.push_back({"sample rate 0", Spec(2, 0, 16, Stereo16), 0, {}, 0, {}, {}});
  // The rate is negative once it is read as a signed 32-bit number.
  R.push_back({"negative sample rate", Spec(2, 0x80000000u, 16, Stereo16), 0, {}, 0, {}, {}});
  R.push_back({"0 bits per sample", Spec(2, 44100, 0, Stereo16), 0, {}, 0, {}, {}});
  R.push_back({"not RIFF", Spec(2, 44100, 16, Stereo16), 0, {}, 0, {}, [](TBytes& B) { B[3] = 'X'; }});
  // 36 bytes are the 12-byte RIFF header and the 24-byte fmt chunk, so the file ends right where
  // the data header should start.
  R.push_back({"header only", Spec(2, 44100, 16, Stereo16), 0, {}, 0, {}, [](TBytes& B) { B.resize(36); }});
  // Without samples the file ends with the size field of the data chunk; this removes half of that
  // field.
  R.push_back({"chunk size cut off", Spec(2, 44100, 16, {}), 0, {}, 0, {}, [](TBytes& B) { B.erase(B.end() - 2, B.end()); }});
  R.push_back({"fmt chunk size beyond the file", Spec(2, 44100, 16, Stereo16), 0, {}, 0, {},
               [](TBytes& B) { B[16] = 0xFF, B[17] = 0xFF, B[18] = 0xFF, B[19] = 0xFF; }});
  return R;
}

// Each file sits 7 bytes into its stream, which stands at the file's start.
constexpr int64_t Prefix = 7;

RefPtr<TMemoryStream> EmbeddedStream(const TWavCase& C) {
  TBytes File = MakeWav(C.Spec);
  // Done before the prefix is added, so the damage functions count their offsets from the start of
  // the file.
  if (C.Damage) C.Damage(File);
  TBytes B(Prefix, 0xEE);
  B.insert(B.end(), File.begin(), File.end());
  RefPtr<TMemoryStream> S = StreamOf(B);
  // Code that took the start of the stream for the start of the file would read the filler bytes
  // instead of the header.
  S->SetPosition(Prefix);
  return S;
}

class WavTest : public ::testing::Test {
  media_test::TBuiltInAudioChain Chain;
};
class AudioFactoryTest : public ::testing::Test {
  media_test::TBuiltInAudioChain Chain;
};
class AudioConvertTest : public ::testing::Test {
  media_test::TBuiltInAudioChain Chain;
};

TEST_F(WavTest, HeaderTable) {
  for (const TWavCase& C : WavCases()) {
    SCOPED_TRACE(C.Name);
    RefPtr<TMemoryStream> S = EmbeddedStream(C);
    TWavInfo Info;
    ASSERT_EQ(ParseWavHeader(S, Info), C.Tag);
    if (C.Tag == 0) {
      EXPECT_EQ(S->GetPosition(), Prefix) << "a refused header leaves the stream where it was";
      continue;
    }
    EXPECT_EQ(Info.Format, C.Format);
    // RIFF header, "fmt " chunk, the chunks before "data" with their pad bytes, "data" header.
    int64_t Before = 0;
    // For the odd-sized case, 7 bytes take 8 + 7 + 1 and 3 bytes take 8 + 3 + 1, which makes 28
    // and puts the data at 79.
    for (const TTestWavChunk& K : C.Spec.Before) Before += 8 + static_cast<int64_t>(K.Data.size() + K.Data.size() % 2);
    EXPECT_EQ(Info.DataStart, Prefix + 12 + 24 + Before + 8);
    // This is the size as written in the file, including the bytes of a torn last frame.
    EXPECT_EQ(Info.DataSize, static_cast<int64_t>(C.Spec.Samples.size()));
  }
}

TEST_F(WavTest, SourceTable) {
  for (const TWavCase& C : WavCases()) {
    SCOPED_TRACE(C.Name);
    RefPtr<TMemoryStream> S = EmbeddedStream(C);
    RefPtr<TAudioSource> A = CreateAudioSource(S, u"x.wav", 0);
    // Covers tag 3 as well as 0: a header that parses is not enough, the samples must also be
    // plain PCM.
    if (C.Tag != 1) {
      EXPECT_FALSE(A);
      EXPECT_EQ(S->GetPosition(), Prefix) << "a stream that makes no source is left where it was";
      continue;
    }
    ASSERT_TRUE(A);
    EXPECT_TRUE(IsExactly<TWavAudioSource>(A));
    EXPECT_EQ(A->Format, C.Format);
    EXPECT_DOUBLE_EQ(A->Duration, C.DurationMs);
    EXPECT_EQ(A->DurationBytes, MsToBytes(C.Format, C.DurationMs));
    // Position counts bytes of sound, not of the stream, which already stands past the prefix and
    // the headers here.
    EXPECT_EQ(A->Position, 0);
    EXPECT_EQ(ReadAll(A, 333), C.Samples);
    EXPECT_EQ(A->Position, static_cast<int64_t>(C.Samples.size()));
    uint8_t Buf[8];
    EXPECT_EQ(A->Read(Buf, 8), 0) << "reads past the end give 0";
  }
}

TEST_F(WavTest, StartsAtTheRequestedTime) {
  const std::vector<int16_t> Ramp = Ramp16(4410, 2);  // 100 ms
  RefPtr<TAudioSource> A = WavSource(Ramp, 2, 44100, 5);
  ASSERT_TRUE(A);
  EXPECT_EQ(A->Position, 880);  // 220.5 frames round to 220
  EXPECT_DOUBLE_EQ(A->GetPositionMs(), 220 * 1000.0 / 44100);
  const std::vector<int16_t> Got = ReadSamples(A);
  // 220 frames of two samples each are skipped, which is 440 values.
  EXPECT_EQ(Got, std::vector<int16_t>(Ramp.begin() + 440, Ramp.end()));

  // A start at or past the end delivers nothing, and none before the data.
  for (const double Start : {100.0, 5000.0}) EXPECT_TRUE(ReadAll(WavSource(Ramp, 2, 44100, Start).Get()).empty());
  // A negative start is taken as 0, so the whole ramp comes out.
  EXPECT_EQ(ReadSamples(WavSource(Ramp, 2, 44100, -50).Get()), Ramp);
}

TEST_F(WavTest, LongFilesComeInBlocksOfOneSecond) {
  // 24100 mono samples are 48200 bytes: three seconds of 16000 bytes and a rest of 200.
  const std::vector<int16_t> Ramp = Ramp16(8000 * 3 + 100, 1, 7);
  RefPtr<TAudioSource> A = WavSource(Ramp, 1, 8000);
  ASSERT_TRUE(A);
  auto* W = static_cast<TWavAudioSource*>(A.Get());
  const uint8_t* Data = nullptr;
  EXPECT_EQ(W->GetNextBlock(Data), 16000);
  EXPECT_EQ(W->GetNextBlock(Data), 16000);
  EXPECT_EQ(W->GetNextBlock(Data), 16000);
  EXPECT_EQ(W->GetNextBlock(Data), 200);
  EXPECT_EQ(W->GetNextBlock(Data), 0);
}

TEST_F(WavTest, TheSourceKeepsItsOwnPlaceInASharedStream) {
  const std::vector<int16_t> Ramp = Ramp16(2000, 2, 3);
  RefPtr<TMemoryStream> S = StreamOf(media_test::Wav16(Ramp, 2, 44100));
  RefPtr<TAudioSource> A = CreateAudioSource(S, u"x.wav", 0);
  ASSERT_TRUE(A);
  uint8_t Buf[400];
  ASSERT_EQ(A->Read(Buf, 400), 400);
  // The source must go back to its own place before each read. The next 400 bytes then start at
  // sample value 200, where the first read ended.
  S->SetPosition(0);  // someone else moves the stream
  ASSERT_EQ(A->Read(Buf, 400), 400);
  EXPECT_EQ(media_test::Samples16(TBytes(Buf, Buf + 400)), std::vector<int16_t>(Ramp.begin() + 200, Ramp.begin() + 400));
}

// ---------------------------------------------------------------------------------------------
// Factory

TEST_F(AudioFactoryTest, HandingTheStreamOverOrKeepingIt) {
  const TBytes Good = media_test::Wav16(Ramp16(100, 2), 2, 44100);
  RefPtr<TMemoryStream> S = StreamOf(Good);
  RefPtr<TAudioSource> A = CreateAudioSource(S, u"x.wav", 0);
  ASSERT_TRUE(A);
  EXPECT_EQ(S->RefCount.load(), 2) << "the source holds a reference of its own";
  A.Reset();
  EXPECT_EQ(S->RefCount.load(), 1);

  RefPtr<TMemoryStream> Bad = StreamOf(Bytes(100));
  TMemoryStream* Raw = Bad.Get();
  // Without this extra reference the stream could be destroyed inside the call, and the count
  // below would be read from a dead object.
  AddRef(Raw);  // watch the object after handing the test's reference over
  EXPECT_FALSE(CreateAudioSource(std::move(Bad), u"x.wav", 0));
  EXPECT_EQ(Raw->RefCount.load(), 1) << "a handed-over stream is released when no source results";
  Release(Raw);
  EXPECT_FALSE(CreateAudioSource(nullptr, u"x.wav", 0));
}

RefPtr<TAudioSource> FakeMp3(TStream*, const std::u16string& FileName, double StartMs) {
  // Null means that the hook declines the file and the next reader is tried.
  if (FileName != u"song.mp3") return nullptr;
  return New<media_test::TConstantSource>(Format16(48000, 2), 1234, StartMs, 7);
}

TEST_F(AudioFactoryTest, TheHookIsAskedFirstAndTheWavReaderIsTheLastResort) {
  ScopedValue<TCreateAudioSourceHook> Hook(CreateAudioSourceHook, &FakeMp3);
  // Both files have the same 10 ms of WAV data and differ only in name, so a duration of 1234 can
  // only come from the hook and one of 10 only from the WAV reader.
  const TBytes Wav = media_test::Wav16(Ramp16(441, 2), 2, 44100);
  RefPtr<TAudioSource> A = CreateAudioSource(StreamOf(Wav), u"song.mp3", 0);
  ASSERT_TRUE(A);
  EXPECT_DOUBLE_EQ(A->Duration, 1234);
  RefPtr<TAudioSource> B = CreateAudioSource(StreamOf(Wav), u"song.wav", 0);
  ASSERT_TRUE(B);
  EXPECT_DOUBLE_EQ(B->Duration, 10);
}

TEST_F(AudioFactoryTest, DurationLeavesTheStreamWhereItWas) {
  TBytes B(11, 0);
  const TBytes Wav = media_test::Wav16(Ramp16(4410, 2), 2, 44100);
  B.insert(B.end(), Wav.begin(), Wav.end());
  RefPtr<TMemoryStream> S = StreamOf(B);
  // Puts the stream behind the 11 filler bytes, at the start of the WAV file.
  S->SetPosition(11);
  double Ms = -1;
  EXPECT_TRUE(GetAudioDuration(S, u"x.wav", Ms));
  EXPECT_DOUBLE_EQ(Ms, 100);
  EXPECT_EQ(S->GetPosition(), 11);
  // No source made for the measurement still holds the stream.
  EXPECT_EQ(S->RefCount.load(), 1);

  // Position 3 lies in the zero filler, so no header is found. Ms still holds 100 from the call
  // before, which shows that a failure sets it to 0.
  S->SetPosition(3);
  EXPECT_FALSE(GetAudioDuration(S, u"x.wav", Ms));
  EXPECT_EQ(Ms, 0);
  EXPECT_EQ(S->GetPosition(), 3);
  EXPECT_FALSE(GetAudioDuration(nullptr, u"x.wav", Ms));
}

RefPtr<TStream> TestFiles(const std::u16string& Name) {
  if (Name != u"C:\\show\\tone.wav") return nullptr;
  // 2205 mono frames at 22050 Hz are 100 ms.
  return StreamOf(media_test::Wav16(Ramp16(2205, 1), 1, 22050));
}

TEST_F(AudioFactoryTest, FilesOpenThroughTheOpenStreamHook) {
  ScopedValue<kvStream::TReadFileHook> Files(kvStream::ReadFile, &TestFiles);
  RefPtr<TAudioSource> A = CreateAudioSourceFromFile(u"C:\\show\\tone.wav", 50);
  ASSERT_TRUE(A);
  // 50 ms are 1102.5 frames, rounded to the even 1102, or 2204 bytes.
  EXPECT_EQ(A->Position, MsToBytes(A->Format, 50));
  double Ms = 0;
  EXPECT_TRUE(GetAudioFileDuration(u"C:\\show\\tone.wav", Ms));
  EXPECT_DOUBLE_EQ(Ms, 100);
  EXPECT_FALSE(CreateAudioSourceFromFile(u"C:\\show\\missing.wav", 0));
  EXPECT_FALSE(GetAudioFileDuration(u"C:\\show\\missing.wav", Ms));
  EXPECT_EQ(Ms, 0);
}

// ---------------------------------------------------------------------------------------------
// Conversion

TEST_F(AudioConvertTest, MonoAtTheTargetRateIsOnlyDoubled) {
  const std::vector<int16_t> Mono = Ramp16(5000, 1, 3);
  // Starts at 10 ms, which is 441 frames in.
  RefPtr<TAudioSource> A = WavSource(Mono, 1, 44100, 10);
  TAudioSource* Original = A.Get();
  RefPtr<TAudioSource> C = ConvertAudioSource(std::move(A), Format16(44100, 2));
  ASSERT_TRUE(IsExactly<TMono2StereoResampler>(C));
  // The adapter wraps the very source it was given rather than a copy or a reopened one.
  EXPECT_EQ(static_cast<TMono2StereoResampler*>(C.Get())->Inner.Get(), Original);
  EXPECT_EQ(C->Format, Format16(44100, 2));
  EXPECT_DOUBLE_EQ(C->Duration, Original->Duration);
  // The position is counted in the adapter's own format: 441 frames are 1764 bytes here, twice as
  // many as in the mono source.
  EXPECT_EQ(C->Position, MsToBytes(C->Format, 10));
  const std::vector<int16_t> Got = ReadSamples(C);
  ASSERT_EQ(Got.size(), 2 * (Mono.size() - 441));
  for (size_t I = 0; I < Mono.size() - 441; ++I) {
    ASSERT_EQ(Got[2 * I], Mono[441 + I]) << I;
    ASSERT_EQ(Got[2 * I + 1], Mono[441 + I]) << I;
  }
}

TEST_F(AudioConvertTest, ASourceInTheTargetFormatComesBackItself) {
  RefPtr<TAudioSource> A = WavSource(Ramp16(10, 2), 2, 44100);
  TAudioSource* Original = A.Get();
  // The same pointer comes back, so a source that already fits gets no adapter around it.
  EXPECT_EQ(ConvertAudioSource(std::move(A), Format16(44100, 2)).Get(), Original);
  EXPECT_FALSE(ConvertAudioSource(nullptr, Format16(44100, 2)));
}

TEST_F(AudioConvertTest, Stereo48kIsResampledInBlocksOf1120To1029) {
  // A slow ramp in the left channel, its negative in the right: linear interpolation keeps
  // both on their lines and in their channels.
  std::vector<int16_t> In;
  // The largest value is 4799 * 5 = 23995, so the ramp and its negative stay within 16 bits.
  for (int32_t I = 0; I < 4800; ++I) {
    In.push_back(static_cast<int16_t>(I * 5));
    In.push_back(static_cast<int16_t>(-I * 5));
  }
  RefPtr<TAudioSource> A = WavSource(In, 2, 48000);
  TAudioSource* Original = A.Get();
  RefPtr<TAudioSource> C = ConvertAudioSource(std::move(A), Format16(44100, 2));
  ASSERT_TRUE(IsExactly<TAudioResampler>(C));
  auto* R = static_cast<TAudioResampler*>(C.Get());
  EXPECT_EQ(R->Inner.Get(), Original);
  // 48000 to 44100 reduces to 160 to 147, and a block is 7 times that: 1120 frames in and 1029
  // out.
  EXPECT_EQ(R->InFrames, 1120);
  EXPECT_EQ(R->OutFrames, 1029);
  EXPECT_EQ(C->Format, Format16(44100, 2));
  EXPECT_DOUBLE_EQ(C->Duration, 100);

  // 4800 input frames are four blocks of 1120 and a rest of 320, and 320 * 147 / 160 gives the
  // last 294 output frames.
  const std::vector<int16_t> Out = ReadSamples(C);
  // Four whole blocks, then the short fifth (320 frames in): its share, in whole frames.
  EXPECT_EQ(Out.size(), 2 * (4 * 1029 + 294));
  for (int32_t Block = 0; Block < 4; ++Block) {
    for (int32_t I = 0; I < 1029; ++I) {
      const int32_t Src = Block * 1120;
      // Within a block, output frame 0 falls on input frame 0 and output frame 1028 on input frame
      // 1119, with even steps between them. That is why the factor is 1119 / 1028 and not the
      // ratio of the rates.
      const double Exact = 5.0 * (Src + I * 1119.0 / 1028);
      const int16_t L = Out[2 * size_t(Block * 1029 + I)], R2 = Out[2 * size_t(Block * 1029 + I) + 1];
      ASSERT_NEAR(L, Exact, 2.0) << Block << ":" << I;
      // Exact equality also checks that rounding treats positive and negative values alike, and
      // that the channels are not mixed.
      ASSERT_EQ(R2, -L) << Block << ":" << I;
    }
    // The ends of each block are input frames.
    EXPECT_EQ(Out[2 * size_t(Block * 1029)], In[2 * size_t(Block * 1120)]);
    EXPECT_EQ(Out[2 * size_t(Block * 1029 + 1028)], In[2 * size_t(Block * 1120 + 1119)]);
  }
}

TEST_F(AudioConvertTest, MonoOfAnotherRateIsResampledThenDoubled) {
  std::vector<int16_t> In;
  for (int32_t I = 0; I < 1024; ++I) In.push_back(static_cast<int16_t>(I * 20));
  RefPtr<TAudioSource> C = ConvertAudioSource(WavSource(In, 1, 22050), Format16(44100, 2));
  // The order of the adapters matters: the resampler sits inside and handles a single channel, and
  // the doubling comes last.
  ASSERT_TRUE(IsExactly<TMono2StereoResampler>(C));
  auto* M = static_cast<TMono2StereoResampler*>(C.Get());
  ASSERT_TRUE(IsExactly<TAudioResampler>(M->Inner));
  // 22050 to 44100 is 1 to 2, so the 1024 input frames make two full blocks and 2048 frames come
  // out.
  EXPECT_EQ(static_cast<TAudioResampler*>(M->Inner.Get())->InFrames, 512);
  EXPECT_EQ(static_cast<TAudioResampler*>(M->Inner.Get())->OutFrames, 1024);
  const std::vector<int16_t> Out = ReadSamples(C);
  ASSERT_EQ(Out.size(), 2u * 2048);
  for (size_t I = 0; I < 2048; ++I) {
    const size_t Block = I / 1024, J = I % 1024;
    // Output frame 1023 of a block falls on input frame 511, the block's last one; the second
    // block starts again at input frame 512.
    const double Exact = 20.0 * (512 * double(Block) + J * 511.0 / 1023);
    ASSERT_NEAR(Out[2 * I], Exact, 1.5) << I;
    ASSERT_EQ(Out[2 * I + 1], Out[2 * I]) << I;
  }
}

RefPtr<TAudioSource> MarkingConverter(TAudioSource* Source, const TAudioFormat& Target) {
  // Takes only one target rate, so the test can see both a hook that answers and one that
  // declines.
  if (Target.SampleRate != 32000) return nullptr;
  return New<media_test::TConstantSource>(Target, Source->Duration, 0, 99);
}

TEST_F(AudioConvertTest, TheConverterHookComesBeforeTheResampler) {
  ScopedValue<TConvertAudioSourceHook> Hook(ConvertAudioSourceHook, &MarkingConverter);
  RefPtr<TAudioSource> C = ConvertAudioSource(WavSource(Ramp16(100, 2), 2, 44100), Format16(32000, 2));
  ASSERT_TRUE(IsExactly<media_test::TConstantSource>(C));
  // The hook gives null for 48000, and the conversion goes on to the resampler with the source
  // still usable.
  RefPtr<TAudioSource> D = ConvertAudioSource(WavSource(Ramp16(100, 2), 2, 44100), Format16(48000, 2));
  EXPECT_TRUE(IsExactly<TAudioResampler>(D));
}

TEST_F(AudioConvertTest, WhatNoAdapterCanDoIsRefusedAndReleased) {
  struct TCase {
    const char* Name;
    RefPtr<TAudioSource> Source;
    TAudioFormat Target;
  };
  testsupport::TTestWavSpec Eight = Spec(2, 44100, 8, Bytes(100));
  TAudioFormat Wide = Format16(44100, 2);
  // Only the sample size differs from the source, so the refusal is about the bits and not about
  // rate or channels.
  Wide.BitsPerSample = 24;
  // Rates so far apart that one block would hold more than a million frames.
  testsupport::TTestWavSpec Odd = Spec(2, 2147483629, 16, Bytes(40));
  std::vector<TCase> Cases;
  Cases.push_back({"8-bit to 16-bit", CreateAudioSource(StreamOf(MakeWav(Eight)), u"x.wav", 0), Format16(44100, 2)});
  Cases.push_back({"16-bit to 24-bit", WavSource(Ramp16(10, 2), 2, 44100), Wide});
  Cases.push_back({"stereo to mono", WavSource(Ramp16(10, 2), 2, 48000), Format16(44100, 1)});
  // 2147483629 and 44100 have no common factor, so the ratio cannot be reduced and even the
  // smallest block would need 2147483629 input frames.
  Cases.push_back({"a block beyond bounds", CreateAudioSource(StreamOf(MakeWav(Odd)), u"x.wav", 0), Format16(44100, 2)});
  for (TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Every source must exist before the conversion, or a null result would only show that there
    // was nothing to convert.
    ASSERT_TRUE(C.Source);
    TAudioSource* Raw = C.Source.Get();
    // Keeps the object alive past the call, so that its count can be read afterwards; the Release
    // below balances it.
    AddRef(Raw);
    EXPECT_FALSE(ConvertAudioSource(std::move(C.Source), C.Target));
    EXPECT_EQ(Raw->RefCount.load(), 1) << "the refused source was released";
    Release(Raw);
  }
}

TEST_F(AudioConvertTest, AdaptersRefuseSourcesTheyCannotTake) {
  try {
    New<TMono2StereoResampler>(WavSource(Ramp16(10, 2), 2, 44100));
    FAIL() << "a stereo source was taken";
  } catch (const EAssertionFailed& E) {
    // The message has to name the unit whose assertion failed, so an assertion raised elsewhere
    // does not pass for this one.
    EXPECT_NE(std::string(E.what()).find("kvAudioSource"), std::string::npos) << E.what();
  }
  // The source itself is fine here; the 0 given as the second argument is what the constructor
  // refuses.
  EXPECT_THROW(New<TAudioResampler>(WavSource(Ramp16(10, 2), 2, 44100), 0), EAssertionFailed);
}

}  // namespace
}  // namespace app
