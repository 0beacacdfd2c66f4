// The audio source model: formats, block reading, the WAV reader, the factory and the two
// built-in format adapters.
#include "media/kvAudioSource.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "foundation/Lang.h"

namespace app {

// Turns a stream or file into a source of raw sound bytes and adapts it to a wanted format. The
// factory asks CreateAudioSourceHook first and then the built-in WAV reader; conversion asks
// ConvertAudioSourceHook and then the built-in resampler. Callers use Read, which moves Position
// on by what ReadData delivered, and block sources serve such reads from the blocks GetNextBlock
// produces. The two adapters hold an inner source and draw their blocks from it, so a conversion
// is a chain of sources.
constinit TCreateAudioSourceHook CreateAudioSourceHook = nullptr;
constinit TConvertAudioSourceHook ConvertAudioSourceHook = nullptr;

// ---------------------------------------------------------------------------------------------
// Format helpers

int32_t BlockAlign(const TAudioFormat& Format) {
  // Rounds a frame up to whole bytes: 2 channels of 16 bits give 4, 1 channel of 12 bits gives 2.
  return static_cast<int32_t>((int64_t(Format.Channels) * Format.BitsPerSample + 7) / 8);
}

TChannelLayout ChannelLayoutFromMask(int32_t Mask) {
  return {std::popcount(static_cast<uint32_t>(Mask) & 0x1FFFFFFu), Mask};
}

TSampleFormat MakeSampleFormat(int32_t Bits, uint8_t Flags) { return {Bits, Flags}; }

bool SameAudioFormat(const TAudioFormat& A, const TAudioFormat& B) {
  return A.SampleRate == B.SampleRate && A.BitsPerSample == B.BitsPerSample && A.SampleFlags == B.SampleFlags &&
         A.ChannelMask == B.ChannelMask;
}

double BytesToMs(const TAudioFormat& Format, int64_t Bytes) {
  const int32_t Align = BlockAlign(Format);
  if (Align <= 0 || Format.SampleRate <= 0) return 0;
  return double(Bytes / Align) * 1000.0 / Format.SampleRate;
}

int64_t MsToBytes(const TAudioFormat& Format, double Ms) {
  // Rounding happens in frames, before the multiplication, so the offset falls on a frame
  // boundary: 10.01 ms at 44100 Hz is 441.441 frames, hence 441, or 1764 bytes with 4-byte frames.
  const double Bytes = std::nearbyint(double(Format.SampleRate) * Ms / 1000) * BlockAlign(Format);
  // Far beyond any real sound; keeps a damaged time from overflowing the byte arithmetic.
  constexpr double Limit = 4611686018427387904.0;  // 2^62
  if (std::isnan(Bytes)) return 0;
  return static_cast<int64_t>(std::clamp(Bytes, -Limit, Limit));
}

void ReduceRatio(int32_t& A, int32_t& B) {
  if (B < 0) {
    A = static_cast<int32_t>(0u - static_cast<uint32_t>(A));
    B = static_cast<int32_t>(0u - static_cast<uint32_t>(B));
  }
  if (B == 1) return;
  // Euclid's algorithm: 44100 and 48000 leave X at 300, which gives 147 and 160.
  int64_t X = A, Y = B;
  while (Y != 0) {
    const int64_t T = X % Y;
    X = Y;
    Y = T;
  }
  if (X < 0) X = -X;
  // X is 0 when both numbers are 0, so this also prevents a division by zero below.
  if (X <= 1) return;
  A = static_cast<int32_t>(A / X);
  B = static_cast<int32_t>(B / X);
}

// ---------------------------------------------------------------------------------------------
// TAudioSource, TBlockAudioSource

TAudioSource::TAudioSource(const TAudioFormat& AFormat, double DurationMs, double StartMs)
    : Format(AFormat), BlockAlign(app::BlockAlign(AFormat)), Position(MsToBytes(AFormat, StartMs)) {
  SetDuration(DurationMs);
}

void TAudioSource::SetDuration(double Ms) {
  Duration = Ms;
  DurationBytes = MsToBytes(Format, Ms);
}

// Position moves here, by the bytes delivered; an end (0) or a failure (negative) leaves it alone.
int32_t TAudioSource::Read(void* Buffer, int32_t Count) {
  const int32_t N = ReadData(Buffer, Count);
  if (N > 0) Position += N;
  return N;
}

double TAudioSource::GetPositionMs() const { return BytesToMs(Format, Position); }

// Copies from the current block and asks for the next once it is used up: with 6 bytes left, a
// read of 10 takes those and then 4 of the next block.
int32_t TBlockAudioSource::ReadData(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  auto* Out = static_cast<uint8_t*>(Buffer);
  const int64_t Start = Position;
  // Position moves below only to inform the producer. Read adds the delivered bytes itself, so
  // without this they would count twice.
  ScopeExit Restore([&] { Position = Start; });
  int32_t Done = 0;
  // A negative BlockRemaining, left by a failed block, stops later calls too; after a 0 the next
  // call asks GetNextBlock again.
  while (Done < Count && BlockRemaining >= 0) {
    if (BlockRemaining > 0) {
      const int32_t N = std::min(BlockRemaining, Count - Done);
      std::memcpy(Out + Done, BlockData, static_cast<size_t>(N));
      BlockData += N;
      BlockRemaining -= N;
      Done += N;
      continue;
    }
    // The producer learns where the output stands through Position.
    Position = Start + Done;
    // BlockData points into the producer's memory, which must stay unchanged until BlockRemaining
    // is down to 0.
    BlockRemaining = GetNextBlock(BlockData);
    if (BlockRemaining <= 0) break;
  }
  return Done;
}

bool TAudioSource::PrepareAhead(double) { return false; }

// ---------------------------------------------------------------------------------------------
// WAV

namespace {

uint16_t U16At(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
uint32_t U32At(const uint8_t* P) { return uint32_t(U16At(P)) | uint32_t(U16At(P + 2)) << 16; }
bool IsId(const uint8_t* P, const char* Id) { return std::memcmp(P, Id, 4) == 0; }

int32_t ReadAt(TStream* S, int64_t Pos, uint8_t* Buf, int32_t Count) {
  S->SetPosition(Pos);
  return S->ReadData(Buf, Count);
}

// The header at P; 0 on failure (the caller puts the stream back).
uint16_t ParseWavHeaderAt(TStream* S, int64_t P, TWavInfo& Info) {
  // Fields are read at fixed offsets from P, so the sound may start anywhere in the stream, with
  // the fmt chunk taken to come first. On success the stream stands at the first data byte.
  const int64_t Size = S->GetSize();
  if (Size <= P + 36) return 0;
  uint8_t H[36];
  if (ReadAt(S, P, H, 36) != 36 || !IsId(H, "RIFF")) return 0;
  const uint32_t FmtSize = U32At(H + 16);
  const uint16_t Tag = U16At(H + 20);
  TAudioFormat F;
  switch (U16At(H + 22)) {
    case 1: F.SetLayout(MonoLayout); break;
    case 2: F.SetLayout(StereoLayout); break;
    default: return 0;
  }
  F.SampleRate = static_cast<int32_t>(U32At(H + 24));
  F.BitsPerSample = U16At(H + 34);
  // Samples of 8 bits and less are unsigned in WAV files; wider ones are signed.
  F.SampleFlags = F.BitsPerSample <= 8 ? 0 : asf_Signed;
  // A rate or frame size of 0 would leave nothing to measure time by.
  if (F.SampleRate <= 0 || BlockAlign(F) <= 0) return 0;

  // Every step moves at least 8 bytes on, so the walk ends.
  int64_t Pos = P + 20 + int64_t(FmtSize);
  // With a fmt size of 16 the walk starts at P + 36. The 64-bit sum takes a huge chunk size past
  // the end instead of wrapping.
  while (Pos + 4 < Size) {
    uint8_t C[8];
    const int32_t Got = ReadAt(S, Pos, C, 8);
    if (Got < 8) return 0;
    const uint32_t ChunkSize = U32At(C + 4);
    if (IsId(C, "data")) {
      Info.DataStart = Pos + 8;
      Info.DataSize = ChunkSize;
      // A data chunk claiming more than the stream holds is refused, not shortened; ParseWavHeader
      // then clears the half-filled Info.
      if (Info.DataStart + Info.DataSize > Size) return 0;
      Info.Format = F;
      return Tag;
    }
    // A chunk of odd size is followed by a pad byte.
    Pos += 8 + int64_t(ChunkSize) + (ChunkSize & 1);
  }
  return 0;
}

// One second of sound per block, within bounds that a damaged rate cannot push up.
constexpr int64_t MaxWavBlockBytes = 4 << 20;

}  // namespace

uint16_t ParseWavHeader(TStream* Stream, TWavInfo& Info) {
  Info = TWavInfo();
  if (!Stream) return 0;
  const int64_t P = Stream->GetPosition();
  // PutBack looks at Tag when the scope ends: while it is still 0 the stream goes back, otherwise
  // it stays at the data.
  uint16_t Tag = 0;
  ScopeExit PutBack([&] {
    if (Tag == 0) Stream->SetPosition(P);
  });
  Tag = ParseWavHeaderAt(Stream, P, Info);
  if (Tag == 0) Info = TWavInfo();
  return Tag;
}

TWavAudioSource::TWavAudioSource(RefPtr<TStream> AStream, const TWavInfo& Info, double StartMs)
    : inherited(Info.Format, BytesToMs(Info.Format, Info.DataSize), StartMs), FStream(std::move(AStream)) {
  // A partial frame at the end is left out: 1203 bytes with 4-byte frames are read as 1200.
  const int64_t Whole = Info.DataSize - Info.DataSize % BlockAlign;
  FDataEnd = Info.DataStart + Whole;
  FReadPos = Info.DataStart + std::clamp<int64_t>(MsToBytes(Format, StartMs), 0, Whole);
  // Takes the least of one second, 4 MB in whole frames and the data itself: 300 ms at 44100 Hz
  // with 4-byte frames needs 52920 bytes, not 176400.
  const int64_t Block = std::min({int64_t(BlockAlign) * Format.SampleRate, MaxWavBlockBytes / BlockAlign * BlockAlign,
                                  Whole});
  FBuffer.resize(static_cast<size_t>(std::max<int64_t>(Block, BlockAlign)));
}

int32_t TWavAudioSource::GetNextBlock(const uint8_t*& Data) {
  const int64_t Left = FDataEnd - FReadPos;
  if (Left <= 0) return 0;
  const int32_t Want = static_cast<int32_t>(std::min<int64_t>(Left, static_cast<int64_t>(FBuffer.size())));
  int32_t Got;
  {
    // The place is kept in FReadPos and set for each block, so other users of the stream may move
    // it in between.
    TPositionedSource S(FStream.Get(), FReadPos);
    Got = S->ReadData(FBuffer.data(), Want);
  }
  // A negative result passes on and stops the source in ReadData. A short read moves FReadPos only
  // by what came, so the next block continues there.
  if (Got <= 0) return Got;
  FReadPos += Got;
  Data = FBuffer.data();
  return Got;
}

void TWavAudioSource::Dispose() {
  FStream.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TMono2StereoResampler

namespace {

TAudioFormat StereoFormatOf(const TAudioSource* Inner) {
  APP_ASSERT(Inner && Inner->Format.Channels == 1, u"TMono2StereoResampler needs a mono source");
  TAudioFormat F = Inner->Format;
  F.SetLayout(StereoLayout);
  return F;
}

}  // namespace

// The base is built before Inner takes over the reference, so AInner can still be asked for
// format, duration and position.
TMono2StereoResampler::TMono2StereoResampler(RefPtr<TAudioSource> AInner)
    : inherited(StereoFormatOf(AInner.Get()), AInner->Duration, AInner->GetPositionMs()), Inner(std::move(AInner)) {
  FIn.resize(static_cast<size_t>(BlockFrames) * static_cast<size_t>(Inner->BlockAlign));
  FOut.resize(FIn.size() * 2);
}

int32_t TMono2StereoResampler::GetNextBlock(const uint8_t*& Data) {
  // 1000 bytes of 2-byte frames make 500 frames and 2000 output bytes. An end and a failure of
  // Inner both come out as 0.
  const int32_t Got = Inner->ReadData(FIn.data(), static_cast<int32_t>(FIn.size()));
  if (Got <= 0) return 0;
  const size_t A = static_cast<size_t>(Inner->BlockAlign);
  const size_t Frames = static_cast<size_t>(Got) / A;
  for (size_t F = 0; F < Frames; ++F) {
    std::memcpy(&FOut[2 * F * A], &FIn[F * A], A);
    std::memcpy(&FOut[(2 * F + 1) * A], &FIn[F * A], A);
  }
  Data = FOut.data();
  return static_cast<int32_t>(Frames * 2 * A);
}

void TMono2StereoResampler::Dispose() {
  Inner.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TAudioResampler

bool TAudioResampler::BlockFramesFor(int32_t FromRate, int32_t ToRate, int32_t& In, int32_t& Out) {
  // Finds block lengths that last equally long at both rates, so the time does not drift from
  // block to block.
  In = Out = 0;
  if (FromRate < 1 || ToRate < 1) return false;
  int32_t A = FromRate, B = ToRate;
  ReduceRatio(A, B);
  // The smallest factor giving at least 1024 output frames: 44100 to 48000 reduces to 147 and 160,
  // K is 7, and 1029 input frames make 1120.
  const int64_t K = 1023 / B + 1;
  if (K * A > MaxBlockFrames || K * B > MaxBlockFrames) return false;
  In = static_cast<int32_t>(K * A);
  Out = static_cast<int32_t>(K * B);
  return true;
}

namespace {

TAudioFormat ResampledFormatOf(const TAudioSource* Inner, int32_t NewRate) {
  int32_t In, Out;
  APP_ASSERT(Inner && Inner->Format.BitsPerSample == 16 && Inner->Format.Channels >= 1 &&
                 TAudioResampler::BlockFramesFor(Inner->Format.SampleRate, NewRate, In, Out),
             u"TAudioResampler cannot convert these rates");
  TAudioFormat F = Inner->Format;
  F.SampleRate = NewRate;
  return F;
}

}  // namespace

TAudioResampler::TAudioResampler(RefPtr<TAudioSource> AInner, int32_t NewRate)
    : inherited(ResampledFormatOf(AInner.Get(), NewRate), AInner->Duration, AInner->GetPositionMs()),
      Inner(std::move(AInner)) {
  BlockFramesFor(Inner->Format.SampleRate, NewRate, InFrames, OutFrames);
  FIn.resize(static_cast<size_t>(InFrames) * static_cast<size_t>(BlockAlign));
  FOut.resize(static_cast<size_t>(OutFrames) * static_cast<size_t>(BlockAlign));
}

int32_t TAudioResampler::GetNextBlock(const uint8_t*& Data) {
  // Maps one input block onto one output block by linear interpolation. Each block stands alone:
  // its end frames are copies of the input's end frames, and nothing is carried over.
  const int32_t InBytes = static_cast<int32_t>(FIn.size());
  const int32_t OutBytes = static_cast<int32_t>(FOut.size());
  const int32_t Got = Inner->ReadData(FIn.data(), InBytes);
  if (Got <= 0) return 0;
  // Without the zeros, sound left from the block before would be mixed into the end.
  if (Got < InBytes) std::memset(FIn.data() + Got, 0, static_cast<size_t>(InBytes - Got));

  // Each channel is interpolated on its own, so mono and multi-channel sources resample too.
  const int32_t Channels = BlockAlign / 2;
  // Input frames per output frame, times 256: for 1029 to 1120 it is 1028 * 256 / 1119, about
  // 235.18. Output frame 2 then lies at 470, which is input frame 1 plus 214/256.
  const float Step = OutFrames < 2 ? 0.0f : static_cast<float>(double(InFrames - 1) * 256 / (OutFrames - 1));
  int16_t S0[8], S1[8];
  for (int32_t I = 0; I < OutFrames; ++I) {
    const int64_t P = Round64(double(I) * Step);  // 8.8 fixed point
    int64_t N = P / 256;
    int32_t F = static_cast<int32_t>(P % 256);
    // Interpolation also reads frame N + 1, so the last input frame must be copied as it is or the
    // read would leave FIn.
    if (I == OutFrames - 1 || N >= InFrames - 1) {
      N = InFrames - 1;
      F = 0;
    }
    uint8_t* D = &FOut[static_cast<size_t>(I) * static_cast<size_t>(BlockAlign)];
    const uint8_t* Src = &FIn[static_cast<size_t>(N) * static_cast<size_t>(BlockAlign)];
    if (F == 0) {
      std::memcpy(D, Src, static_cast<size_t>(BlockAlign));
      continue;
    }
    for (int32_t C0 = 0; C0 < Channels; C0 += 8) {
      const int32_t Run = std::min(8, Channels - C0);
      std::memcpy(S0, Src + 2 * C0, static_cast<size_t>(Run) * 2);
      std::memcpy(S1, Src + BlockAlign + 2 * C0, static_cast<size_t>(Run) * 2);
      // Samples 100 and 200 with F at 214 give 183. The result lies between the two, so it fits 16
      // bits.
      for (int32_t C = 0; C < Run; ++C) S0[C] = static_cast<int16_t>(S0[C] + (F * (S1[C] - S0[C])) / 256);
      std::memcpy(D + 2 * C0, S0, static_cast<size_t>(Run) * 2);
    }
  }
  Data = FOut.data();
  if (Got == InBytes) return OutBytes;
  // A short read gives its share of the block, in whole frames.
  int64_t R = (int64_t(Got) * OutBytes + InBytes - 1) / InBytes;
  // Rounds up to frames after rounding up to bytes: 2000 of 4116 input bytes against 4480 output
  // bytes give 2177, then 2180 with 4-byte frames.
  R = (R + BlockAlign - 1) / BlockAlign * BlockAlign;
  return static_cast<int32_t>(std::min<int64_t>(R, OutBytes));
}

void TAudioResampler::Dispose() {
  Inner.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Factory and conversion

RefPtr<TAudioSource> CreateAudioSource(RefPtr<TStream> Stream, const std::u16string& FileName, double StartMs) {
  if (!Stream) return nullptr;
  // Being asked first, the hook can take over any format, WAV included; null falls through to the
  // built-in reader.
  if (CreateAudioSourceHook)
    if (RefPtr<TAudioSource> R = CreateAudioSourceHook(Stream.Get(), FileName, StartMs)) return R;
  const int64_t P = Stream->GetPosition();
  TWavInfo Info;
  const uint16_t Tag = ParseWavHeader(Stream.Get(), Info);
  // Only tag 1, plain PCM, is read here. For tag 0 ParseWavHeader has put the stream back already;
  // for other tags it stands at the data and is put back here.
  if (Tag != 1) {
    if (Tag != 0) Stream->SetPosition(P);
    return nullptr;
  }
  return New<TWavAudioSource>(std::move(Stream), Info, StartMs);
}

RefPtr<TAudioSource> CreateAudioSourceFromFile(const std::u16string& FileName, double StartMs) {
  return CreateAudioSource(kvStream::ReadFile(FileName), FileName, StartMs);
}

bool GetAudioDuration(TStream* Stream, const std::u16string& FileName, double& DurationMs) {
  DurationMs = 0;
  if (!Stream) return false;
  const int64_t P = Stream->GetPosition();
  // Runs on every way out, after the source is released, so the query leaves the position as it
  // was.
  ScopeExit PutBack([&] { Stream->SetPosition(P); });
  RefPtr<TAudioSource> S = CreateAudioSource(RefPtr<TStream>(Stream), FileName, 0);
  if (!S) return false;
  DurationMs = S->Duration;
  S.Reset();
  return true;
}

bool GetAudioFileDuration(const std::u16string& FileName, double& DurationMs) {
  DurationMs = 0;
  RefPtr<TStream> S = kvStream::ReadFile(FileName);
  return GetAudioDuration(S.Get(), FileName, DurationMs);
}

RefPtr<TAudioSource> ConvertAudioSource(RefPtr<TAudioSource> Source, const TAudioFormat& Target) {
  if (!Source) return nullptr;
  if (Source->Format.Channels == 1 && Target.Channels == 2) {
    // Rate and sample format are converted while the sound is still mono, on half the data, and
    // the channel is doubled last. With the source's own channel fields the inner call skips this
    // branch.
    TAudioFormat Mono = Target;
    Mono.Channels = Source->Format.Channels;
    Mono.ChannelMask = Source->Format.ChannelMask;
    RefPtr<TAudioSource> M = ConvertAudioSource(std::move(Source), Mono);
    if (!M) return nullptr;
    return New<TMono2StereoResampler>(std::move(M));
  }
  if (SameAudioFormat(Source->Format, Target)) return Source;
  if (ConvertAudioSourceHook)
    if (RefPtr<TAudioSource> R = ConvertAudioSourceHook(Source.Get(), Target)) return R;
  int32_t In, Out;
  // The built-in resampler changes only the rate of 16-bit sound; other conversions the hook
  // declined end in null.
  if (Source->Format.Channels == Target.Channels && Source->Format.Channels >= 1 &&
      Source->Format.BitsPerSample == 16 && Target.BitsPerSample == 16 &&
      TAudioResampler::BlockFramesFor(Source->Format.SampleRate, Target.SampleRate, In, Out))
    return New<TAudioResampler>(std::move(Source), Target.SampleRate);
  return nullptr;
}

}  // namespace app
