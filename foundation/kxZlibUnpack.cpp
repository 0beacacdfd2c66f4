// Decompressing streams and the one-shot inflater, over TInflateCore.
#include "foundation/kxZlibUnpack.h"

#include <algorithm>

namespace app {

namespace {
constexpr int32_t SkipBufSize = 8192;

[[noreturn]] void InvalidOperation() { throw EZDecompressionError(u"Invalid ZStream operation!"); }

// zlib's text for data that ends before its deflate stream does.
const char16_t* const BufferErrorText = u"buffer error";
}  // namespace

// ---------------------------------------------------------------------------------------------
// TZDecompressionStream

TZDecompressionStream::TZDecompressionStream(TStream* ASource) : inherited(ASource) {}

void TZDecompressionStream::AfterConstruction() {
  inherited::AfterConstruction();
  InitInflate();
}

void TZDecompressionStream::InitInflate() {
  FCore = std::make_unique<TInflateCore>(TInflateCore::TFormat::Zlib);
  ZLibCheck(FCore->InitResult());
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
  // zlib writes only inside the caller's buffer.
  if (Offset < 0 || Offset > High || Count <= 0) {
    ZLibCheck(FCore->InitResult());
    return 0;
  }
  Count = std::min(Count, High + 1 - Offset);
  return FCore->Read(Input, static_cast<uint8_t*>(Buffer) + Offset, Count);
}

int64_t TZDecompressionStream::Seek(int64_t Offset, int32_t Origin) {
  const int64_t Cur = TotalOut();
  int64_t Distance = -1;
  if (Origin == 0 && Offset == 0) {
    FCore->Restart();
    Input.Restart();
  } else if (Origin == 1 && Offset >= 0) {
    Distance = Offset;
  } else if (Origin == 0 && Offset > Cur) {
    Distance = Offset - Cur;
  } else if (Origin == 2 && Offset == 0) {
    FCore->Skip(Input, INT64_MAX, SkipBufSize);
  } else {
    InvalidOperation();
  }
  if (Distance >= 0 && FCore->Skip(Input, Distance, SkipBufSize) != Distance) throw EStreamReadError();
  return TotalOut();
}

void TZDecompressionStream::Dispose() {
  FCore.reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TInflateStream

TInflateStream::TInflateStream(TStream* ASource, int64_t ASize) : inherited(ASource), Size(ASize) {}

void TInflateStream::InitInflate() {
  // A failed initialisation surfaces as EZDecompressionError at the first read.
  FCore = std::make_unique<TInflateCore>(TInflateCore::TFormat::Raw);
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
// Reads Source from where it stands, as the one-shot inflater always has.
class TInflatorInput final : public TInflateInput {
public:
  explicit TInflatorInput(TInflator* Owner) : FOwner(Owner) {}
  int32_t Next(const uint8_t*& Data) override {
    const int32_t N = FOwner->Source->ReadData(FOwner->InBuf.data(), TInflator::BufSize);
    if (FOwner->OnProgress) FOwner->OnProgress(FOwner);
    Data = FOwner->InBuf.data();
    return std::max(N, 0);
  }

private:
  TInflator* FOwner;
};
}  // namespace

void TInflator::Inflate(TStream* ASource, TStream* ADest) {
  Source = ASource;
  Dest = ADest;
  InBuf.assign(BufSize, 0);
  Window.assign(BufSize, 0);
  ScopeExit Free([this] {
    std::vector<uint8_t>().swap(InBuf);
    std::vector<uint8_t>().swap(Window);
  });
  TInflateCore Core(TInflateCore::TFormat::Raw);
  TInflatorInput In(this);
  for (;;) {
    const int32_t N = Core.Read(In, Window.data(), BufSize);
    if (N > 0) {
      if (Dest->WriteData(Window.data(), N) != N) throw EZDecompressionError(BufferErrorText);
      if (OnProgress) OnProgress(this);
    }
    if (Core.AtEnd()) return;
    if (Core.Stop() != TInflateStop::None) throw EZDataTruncatedError(BufferErrorText);
  }
}

// ---------------------------------------------------------------------------------------------
// InflateToMemory

namespace {
// The first block when nothing is expected, and the least step of growth.
constexpr int64_t FirstBlockSize = 65536;

[[noreturn]] void TooLarge() { throw EZSizeLimitError(u"inflated data too large"); }
}  // namespace

int64_t InflateIntoBlock(TInflateCore& Core, TInflateInput& In, int64_t Limit, int64_t ExpectedSize,
                         TByteBlock& Block) {
  const int64_t Ceiling = std::max<int64_t>(Limit, 0);
  if (!Block.Resize(std::min(Ceiling, std::max(ExpectedSize, FirstBlockSize)))) TooLarge();
  int64_t Used = 0;
  while (Core.Stop() == TInflateStop::None) {
    if (Used == Block.Capacity()) {
      if (Used >= Ceiling) {
        // A full block at the limit: one more byte either finds the end or passes the limit.
        uint8_t Probe = 0;
        if (Core.Read(In, &Probe, 1) > 0) TooLarge();
        break;
      }
      if (!Block.Resize(std::min(Ceiling, Used + std::max(Used, FirstBlockSize)))) TooLarge();
    }
    const int64_t Room = std::min<int64_t>(Block.Capacity() - Used, INT32_MAX);
    Used += Core.Read(In, Block.Data() + Used, static_cast<int32_t>(Room));
  }
  return Used;
}

RefPtr<TBlockStream> InflateToMemory(TStream* Source, int64_t Limit, bool ZlibWrapped, int64_t ExpectedSize) {
  // zlib copies the last 32 KB of its output into its window at the end of every call: input in
  // large pieces makes fewer calls (64 KB pieces cost about 1 % more time).
  constexpr int32_t InputSize = 262144;
  TInflateCore Core(ZlibWrapped ? TInflateCore::TFormat::Zlib : TInflateCore::TFormat::Raw, Limit);
  ZLibCheck(Core.InitResult());
  TSourceInflateInput In(Source, InputSize);
  TByteBlock Block;
  const int64_t Used = InflateIntoBlock(Core, In, Limit, ExpectedSize, Block);
  if (Core.Stop() == TInflateStop::NeedsDictionary) throw EZDecompressionError(u"need dictionary");
  // Nothing shorter than the data: a stream that stopped before its end was cut short.
  if (!Core.AtEnd()) throw EZDataTruncatedError(u"unexpected end of compressed data");
  // Shrinking keeps the block where it is; should it fail, the block simply stays larger.
  Block.Resize(Used);
  return New<TBlockStream>(std::move(Block), Used);
}

}  // namespace app
