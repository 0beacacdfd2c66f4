#include "show/kxInflate.h"

#include <algorithm>

namespace app::kxInflate {

constinit const TUnpackStreamClass TInflateStream::Class{
    u"TInflateStream", &TUnpackStream::Class, &MetaNew<TInflateStream, TUnpackStream, TStream*, int64_t>};

TInflateStream::TInflateStream(TStream* ASource, int64_t ASize) : inherited(ASource, ASize) {
  APP_ASSERT(ASource != nullptr);
  Source = ASource;
  Start = ASource->GetPosition();
  Buffer.resize(InflateBufferSize);
  ZLibCheck(ZInflateInit2(ZState, -15));
  FInitialized = true;
}

int32_t TInflateStream::Read(void* ABuffer, int32_t High, int32_t Offset, int32_t Count) {
  // zlib writes only inside the caller's buffer.
  if (Offset < 0 || Offset > High || Count <= 0) return 0;
  Count = std::min(Count, High + 1 - Offset);
  ZState.next_out = static_cast<Bytef*>(ABuffer) + Offset;
  ZState.avail_out = static_cast<uInt>(Count);
  while (ZState.avail_out > 0 && !Ended) {
    if (ZState.avail_in == 0) {
      int32_t N = 0;
      {
        const TPositionedSource S(Source, Start + SourceRead);
        N = S->ReadData(Buffer.data(), InflateBufferSize);
      }
      ZState.next_in = Buffer.data();
      ZState.avail_in = static_cast<uInt>(std::max(N, 0));
      SourceRead += std::max(N, 0);
    }
    // Source data that ends before the deflate stream does surfaces as zlib's buffer error.
    if (ZLibCheck(ZInflate(ZState, Z_SYNC_FLUSH)) == Z_STREAM_END) Ended = true;
  }
  const int32_t Produced = Count - static_cast<int32_t>(ZState.avail_out);
  Position += Produced;
  DoChunk();
  return Produced;
}

void TInflateStream::SetPosition(int64_t P) {
  if (P == Position) return;
  if (P < Position) {
    ZLibCheck(ZInflateReset(ZState));
    ZState.avail_in = 0;
    SourceRead = 0;
    Position = 0;
    Ended = false;
  }
  std::vector<uint8_t> Discard;
  while (Position < P && !Ended) {
    const int32_t Piece = static_cast<int32_t>(std::min<int64_t>(P - Position, InflateBufferSize));
    if (Discard.size() < static_cast<size_t>(Piece)) Discard.resize(static_cast<size_t>(Piece));
    if (Read(Discard.data(), Piece - 1, 0, Piece) <= 0) break;
  }
}

void TInflateStream::Dispose() {
  if (FInitialized) ZInflateEnd(ZState);
  FInitialized = false;
  Buffer = {};
  inherited::Dispose();
}

}  // namespace app::kxInflate

namespace app {
void Initialize_kxInflate() {
  if (FindUnpackMethod(u"Inflate") == nullptr) RegisterUnpackMethod(u"Inflate", &kxInflate::TInflateStream::Class);
}
}  // namespace app
