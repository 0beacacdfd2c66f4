// Decompressing streams and the one-shot inflater.
#include "foundation/kxZlibUnpack.h"

#include <algorithm>
#include <exception>

namespace app {

namespace {
constexpr int32_t SkipBufSize = 8192;

[[noreturn]] void InvalidOperation() { throw EZDecompressionError(u"Invalid ZStream operation!"); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// TZDecompressionStream

TZDecompressionStream::TZDecompressionStream(TStream* ASource) : inherited(ASource) {}

void TZDecompressionStream::AfterConstruction() {
  inherited::AfterConstruction();
  InitInflate();
}

void TZDecompressionStream::InitInflate() {
  ZState = z_stream{};
  FInitResult = ZInflateInit(ZState);
  FInitialized = FInitResult == Z_OK;
  ZLibCheck(FInitResult);
}

int64_t TZDecompressionStream::GetPosition() { return TotalOut(); }
void TZDecompressionStream::SetPosition(int64_t P) { Seek(P, 0); }
int64_t TZDecompressionStream::GetSize() { return -1; }
void TZDecompressionStream::SetSize(int64_t) {}

int32_t TZDecompressionStream::Write(const void*, int32_t, int32_t, int32_t) { InvalidOperation(); }

int32_t TZDecompressionStream::Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  return DoRead(Buffer, High, Offset, Count);
}

int32_t TZDecompressionStream::DoRead(void* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  ZLibCheck(FInitResult);
  // zlib writes only inside the caller's buffer.
  if (Offset < 0 || Offset > High || Count <= 0) return 0;
  Count = std::min(Count, High + 1 - Offset);
  ZState.next_out = static_cast<Bytef*>(Buffer) + Offset;
  ZState.avail_out = static_cast<uInt>(Count);
  while (ZState.avail_out > 0 && FLastResult != Z_STREAM_END) {
    if (ZState.avail_in == 0) {
      int32_t N = 0;
      {
        const TPositionedSource S(Source, SourcePos);
        N = S->ReadData(InBuf.data(), InBufSize);
      }
      if (N <= 0) return Count - static_cast<int32_t>(ZState.avail_out);
      ZState.next_in = InBuf.data();
      ZState.avail_in = static_cast<uInt>(N);
      SourcePos += N;
      DoProgress();
    }
    FLastResult = ZLibCheck(ZInflate(ZState, Z_NO_FLUSH));
  }
  // Input read past the stream's end is dropped; SourcePos stays after the last refill.
  if (FLastResult == Z_STREAM_END) ZState.avail_in = 0;
  return Count - static_cast<int32_t>(ZState.avail_out);
}

void TZDecompressionStream::Skip(int64_t Distance, bool ToEnd) {
  std::vector<uint8_t> Scratch(SkipBufSize);
  if (ToEnd) {
    while (DoRead(Scratch.data(), SkipBufSize - 1, 0, SkipBufSize) > 0) {
    }
    return;
  }
  while (Distance > 0) {
    const int32_t N = static_cast<int32_t>(std::min<int64_t>(Distance, SkipBufSize));
    if (DoRead(Scratch.data(), SkipBufSize - 1, 0, N) != N) throw EStreamReadError();
    Distance -= N;
  }
}

int64_t TZDecompressionStream::Seek(int64_t Offset, int32_t Origin) {
  const int64_t Cur = TotalOut();
  if (Origin == 0 && Offset == 0) {
    ZLibCheck(FInitResult);
    ZLibCheck(ZInflateReset(ZState));
    ZState.avail_in = 0;
    ZState.next_in = nullptr;
    FLastResult = Z_OK;
    SourcePos = SourceStart;
  } else if (Origin == 1 && Offset >= 0) {
    Skip(Offset, false);
  } else if (Origin == 0 && Offset > Cur) {
    Skip(Offset - Cur, false);
  } else if (Origin == 2 && Offset == 0) {
    Skip(0, true);
  } else {
    InvalidOperation();
  }
  return TotalOut();
}

void TZDecompressionStream::Dispose() {
  if (FInitialized) {
    FInitialized = false;
    ZInflateEnd(ZState);
  }
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TInflateStream

TInflateStream::TInflateStream(TStream* ASource, int64_t ASize) : inherited(ASource), Size(ASize) {}

void TInflateStream::InitInflate() {
  // A failed initialisation surfaces as EZDecompressionError at the first read.
  ZState = z_stream{};
  FInitResult = ZInflateInit2(ZState, -15);
  FInitialized = FInitResult == Z_OK;
}

int64_t TInflateStream::GetSize() { return Size; }
int64_t TInflateStream::GetPosition() { return Position; }

void TInflateStream::SetPosition(int64_t P) {
  if (P == Position) return;
  Seek(P, 0);
  Position = P;
}

void TInflateStream::SetSize(int64_t) { InvalidOperation(); }
int32_t TInflateStream::Write(const void*, int32_t, int32_t, int32_t) { InvalidOperation(); }

int32_t TInflateStream::Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  const int32_t N = DoRead(Buffer, High, Offset, Count);
  Position += N;
  return N;
}

// ---------------------------------------------------------------------------------------------
// TInflator

namespace {
// No exception may cross zlib's frames: the call-backs park it and report failure.
struct TInflateBackCtx {
  TInflator* Self = nullptr;
  std::exception_ptr Error;
};

unsigned InflatorIn(void* Desc, z_const unsigned char** Buf) {
  auto* Ctx = static_cast<TInflateBackCtx*>(Desc);
  try {
    TInflator* S = Ctx->Self;
    const int32_t N = S->Source->ReadData(S->InBuf.data(), TInflator::BufSize);
    if (S->OnProgress) S->OnProgress(S);
    *Buf = S->InBuf.data();
    return N > 0 ? static_cast<unsigned>(N) : 0u;
  } catch (...) {
    Ctx->Error = std::current_exception();
    *Buf = nullptr;
    return 0;
  }
}

int InflatorOut(void* Desc, unsigned char* Buf, unsigned Len) {
  auto* Ctx = static_cast<TInflateBackCtx*>(Desc);
  try {
    TInflator* S = Ctx->Self;
    const int32_t N = S->Dest->WriteData(Buf, static_cast<int32_t>(Len) - 1, static_cast<int32_t>(Len));
    if (S->OnProgress) S->OnProgress(S);
    return N == static_cast<int32_t>(Len) ? 0 : 1;
  } catch (...) {
    Ctx->Error = std::current_exception();
    return 1;
  }
}
}  // namespace

void TInflator::Inflate(TStream* ASource, TStream* ADest) {
  Source = ASource;
  Dest = ADest;
  InBuf.assign(BufSize, 0);
  Window.assign(BufSize, 0);
  ZState = z_stream{};
  bool Initialized = false;
  auto Cleanup = [&] {
    if (Initialized) ZInflateBackEnd(ZState);
    std::vector<uint8_t>().swap(InBuf);
    std::vector<uint8_t>().swap(Window);
  };
  try {
    ZLibCheck(ZInflateBackInit(ZState, 15, Window.data()));
    Initialized = true;
    TInflateBackCtx Ctx{this, nullptr};
    const int32_t R = ZInflateBack(ZState, &InflatorIn, &Ctx, &InflatorOut, &Ctx);
    if (Ctx.Error) std::rethrow_exception(Ctx.Error);
    if (R != Z_OK && R != Z_STREAM_END) ZLibCheck(R);
  } catch (...) {
    Cleanup();
    throw;
  }
  Cleanup();
}

// ---------------------------------------------------------------------------------------------
// InflateToMemory

RefPtr<TMemoryStream> InflateToMemory(TStream* Source, int64_t Limit, bool ZlibWrapped) {
  constexpr int32_t PieceSize = 65536;
  RefPtr<TZDecompressionStream> Inflate =
      ZlibWrapped ? New<TZDecompressionStream>(Source) : New<TInflateStream>(Source, int64_t(-1));
  RefPtr<TMemoryStream> Mem = New<TMemoryStream>();
  std::vector<uint8_t> Piece(PieceSize);
  for (;;) {
    const int32_t N = Inflate->ReadData(Piece.data(), PieceSize);
    if (N <= 0) break;
    if (N > Limit - Mem->GetSize()) throw EZSizeLimitError(u"inflated data too large");
    if (Mem->WriteData(Piece.data(), N) != N) throw EZSizeLimitError(u"inflated data too large");
  }
  // A read that returned nothing before the end means the input ran out.
  if (!Inflate->AtStreamEnd()) throw EZDataTruncatedError(u"unexpected end of compressed data");
  Mem->SetPosition(0);
  return Mem;
}

}  // namespace app
