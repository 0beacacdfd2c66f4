// zlib pass-through calls, result checking, the inflater and the zlib stream base.
#include "foundation/kxZLib.h"

#include <algorithm>

namespace app {

// Inflates deflate and zlib data piece by piece. TInflateCore::Read asks a TInflateInput for
// compressed bytes whenever zlib has run out, inflates them straight into the caller's memory and
// turns zlib's error codes into exceptions through ZLibCheck. The input comes from a memory block
// or from a shared stream, and TCustomZStream ties the refills of the latter to a progress call. A
// core keeps unused input between reads, so successive reads must go on with the same input.
int32_t ZInflateInit(z_stream& Strm) { return inflateInit_(&Strm, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))); }

int32_t ZInflateInit2(z_stream& Strm, int32_t WindowBits) {
  return inflateInit2_(&Strm, WindowBits, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
}

int32_t ZInflate(z_stream& Strm, int32_t Flush) { return inflate(&Strm, Flush); }
int32_t ZInflateEnd(z_stream& Strm) { return inflateEnd(&Strm); }
int32_t ZInflateReset(z_stream& Strm) { return inflateReset(&Strm); }
int32_t ZInflateCopy(z_stream& Dest, z_stream& Source) { return inflateCopy(&Dest, &Source); }

int32_t ZInflateBackInit(z_stream& Strm, int32_t WindowBits, uint8_t* Window) {
  return inflateBackInit_(&Strm, WindowBits, Window, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
}

int32_t ZInflateBack(z_stream& Strm, in_func In, void* InDesc, out_func Out, void* OutDesc) {
  return inflateBack(&Strm, In, InDesc, Out, OutDesc);
}

int32_t ZInflateBackEnd(z_stream& Strm) { return inflateBackEnd(&Strm); }

std::u16string GetZLibVersion() { return u"1.2.11"; }

int32_t ZLibCheck(int32_t Code) {
  if (Code >= 0) return Code;
  std::u16string Msg;
  for (const char* P = zError(Code); P && *P; ++P) Msg.push_back(static_cast<char16_t>(static_cast<uint8_t>(*P)));
  throw EZDecompressionError(Msg);
}

// ---------------------------------------------------------------------------------------------
// Inputs

int32_t TBufferInflateInput::Next(const uint8_t*& Data) {
  // The block goes out once: FSize drops to 0, so the next call reports the end. A negative size
  // counts as empty.
  const int32_t N = std::max(FSize, 0);
  Data = FData;
  FSize = 0;
  return N;
}

TSourceInflateInput::TSourceInflateInput(TStream* ASource, int32_t BufferSize)
    : Source(ASource), Buffer(static_cast<size_t>(BufferSize)) {
  APP_ASSERT(ASource != nullptr);
  Start = Source->GetPosition();
  Position = Start;
}

int32_t TSourceInflateInput::Next(const uint8_t*& Data) {
  int32_t N = 0;
  {
    // The inner scope gives the source back before OnRefill runs, so the handler is not called
    // while this input holds it.
    const TPositionedSource S(Source, Position);
    N = S->ReadData(Buffer.data(), Length(Buffer));
  }
  // At the end Position stays put and OnRefill is not called.
  if (N <= 0) return 0;
  Position += N;
  if (OnRefill) OnRefill();
  Data = Buffer.data();
  return N;
}

// ---------------------------------------------------------------------------------------------
// TInflateCore

TInflateCore::TInflateCore(TFormat Format, int64_t Limit) : FLimit(Limit) {
  // Negative window bits tell zlib to expect raw deflate without header or checksum; 15 stands for
  // a 32 KB window. A failure is only recorded here.
  FInitResult = Format == TFormat::Raw ? ZInflateInit2(FZ, -15) : ZInflateInit(FZ);
}

TInflateCore::~TInflateCore() {
  if (FInitResult == Z_OK) ZInflateEnd(FZ);
}

int32_t TInflateCore::Read(TInflateInput& Input, uint8_t* Out, int32_t Count) {
  ZLibCheck(FInitResult);
  // Once the stream has ended, further reads give 0 until Restart clears the stop reason.
  if (Count <= 0 || AtEnd()) return 0;
  FStop = TInflateStop::None;
  FZ.next_out = Out;
  FZ.avail_out = static_cast<uInt>(Count);
  bool InputEnded = false;
  while (FZ.avail_out > 0) {
    if (FZ.avail_in == 0 && !InputEnded) {
      const uint8_t* Data = nullptr;
      const int32_t N = Input.Next(Data);
      if (N > 0) {
        FZ.next_in = const_cast<Bytef*>(Data);
        FZ.avail_in = static_cast<uInt>(N);
      } else {
        // zlib may still hold output for which it needs no more input: one more call takes it.
        InputEnded = true;
      }
    }
    const uint32_t Room = FZ.avail_out;
    const int32_t R = ZInflate(FZ, Z_NO_FLUSH);
    // Counts what this call produced: Room 100 with 40 left afterwards adds 60.
    FTotalOut += Room - FZ.avail_out;
    // Output of exactly FLimit bytes passes; the first byte beyond it raises.
    if (FTotalOut > FLimit) throw EZSizeLimitError(u"inflated data too large");
    if (R == Z_STREAM_END) {
      // What the input holds after the stream is not the stream's.
      FZ.avail_in = 0;
      FStop = TInflateStop::StreamEnd;
      break;
    }
    if (R == Z_NEED_DICT) {
      FStop = TInflateStop::NeedsDictionary;
      break;
    }
    // No progress is possible only without input: here, once the input has ended.
    if (R == Z_BUF_ERROR && InputEnded) {
      FStop = TInflateStop::InputEnded;
      break;
    }
    // Z_BUF_ERROR is negative too, so the test for ended input has to come before this check, or
    // cut-short data would raise instead of stopping with InputEnded.
    ZLibCheck(R);
  }
  return Count - static_cast<int32_t>(FZ.avail_out);
}

int64_t TInflateCore::Skip(TInflateInput& Input, int64_t Distance, int32_t ScratchSize) {
  if (Distance <= 0) return 0;
  std::vector<uint8_t> Scratch(static_cast<size_t>(std::min<int64_t>(Distance, ScratchSize)));
  int64_t Done = 0;
  while (Done < Distance) {
    // The last piece is cut to what remains: a Distance of 10000 with 4096 bytes of scratch reads
    // 4096, 4096 and 1808.
    const int32_t Want = static_cast<int32_t>(std::min<int64_t>(Distance - Done, Length(Scratch)));
    const int32_t Got = Read(Input, Scratch.data(), Want);
    Done += Got;
    if (Got < Want) break;
  }
  return Done;
}

void TInflateCore::CopyStateOf(const TInflateCore& Source) {
  ZLibCheck(Source.FInitResult);
  // The present state must be ended before FZ is overwritten, or its memory would leak.
  if (FInitResult == Z_OK) ZInflateEnd(FZ);
  FZ = z_stream{};
  // zlib reads the source without changing it.
  FInitResult = ZInflateCopy(FZ, const_cast<z_stream&>(Source.FZ));
  ZLibCheck(FInitResult);
  // The copied stream still points into Source's input buffer, which the next refill may
  // overwrite. If Source's input stands at 5000 with 200 bytes pending, the caller resumes the
  // copy at 4800.
  FZ.next_in = nullptr;
  FZ.avail_in = 0;
  FLimit = Source.FLimit;
  FTotalOut = Source.FTotalOut;
  FStop = Source.FStop;
}

void TInflateCore::Restart() {
  ZLibCheck(FInitResult);
  // Resets zlib's state without allocating a new one. The input is not rewound here; the caller
  // does that. FLimit stays, and its count starts again from 0.
  ZLibCheck(ZInflateReset(FZ));
  FZ.next_in = nullptr;
  FZ.avail_in = 0;
  FTotalOut = 0;
  FStop = TInflateStop::None;
}

// ---------------------------------------------------------------------------------------------
// TCustomZStream

TCustomZStream::TCustomZStream(TStream* ASource) : Input(ASource, InBufSize) {
  // Input calls back into this object after each refill that brought data, which is how a read
  // reaches OnProgress.
  Input.OnRefill = BindMethod<&TCustomZStream::DoProgress>(this);
}

void TCustomZStream::DoProgress() {
  if (OnProgress) OnProgress(this);
}

}  // namespace app
