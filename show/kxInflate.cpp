/*
 * Serves raw deflate data as a read-only stream. The inflater core pulls compressed bytes from
 * Input, and Position counts the bytes it has produced, so a seek means inflating and discarding,
 * from the very start when it goes back.
 */
#include "show/kxInflate.h"

#include <algorithm>
#include <vector>

namespace app::kxInflate {

constinit const TUnpackStreamClass TInflateStream::Class{
    u"TInflateStream", &TUnpackStream::Class, &MetaNew<TInflateStream, TUnpackStream, TStream*, int64_t>};

TInflateStream::TInflateStream(TStream* ASource, int64_t ASize)
    : inherited(ASource, ASize), Input(ASource, InflateBufferSize),
      FCore(std::make_unique<TInflateCore>(TInflateCore::TFormat::Raw)) {
  ZLibCheck(FCore->InitResult());
}

int32_t TInflateStream::Read(void* ABuffer, int32_t High, int32_t Offset, int32_t Count) {
  // zlib writes only inside the caller's buffer.
  if (Offset < 0 || Offset > High || Count <= 0) return 0;
  // High is the buffer's last valid index: with High 9 and Offset 4 at most 6 bytes are written.
  Count = std::min(Count, High + 1 - Offset);
  const int32_t Produced = FCore->Read(Input, static_cast<uint8_t*>(ABuffer) + Offset, Count);
  if (FCore->Stop() == TInflateStop::InputEnded) throw EZDataTruncatedError(u"buffer error");
  Position += Produced;
  DoChunk();
  return Produced;
}

void TInflateStream::SetPosition(int64_t P) {
  if (P == Position) return;
  if (P < Position) {
    FCore->Restart();
    Input.Restart();
    Position = 0;
  }
  std::vector<uint8_t> Discard;
  // Moving forward by 2.5 MiB takes three reads, of 1, 1 and 0.5 MiB. A target beyond the data
  // ends the loop with Position at the end of the output.
  while (Position < P && !FCore->AtEnd()) {
    const int32_t Piece = static_cast<int32_t>(std::min<int64_t>(P - Position, InflateBufferSize));
    if (Discard.size() < static_cast<size_t>(Piece)) Discard.resize(static_cast<size_t>(Piece));
    if (Read(Discard.data(), Piece - 1, 0, Piece) <= 0) break;
  }
}

void TInflateStream::Dispose() {
  FCore.reset();
  Input.Buffer = {};
  inherited::Dispose();
}

}  // namespace app::kxInflate

namespace app {
void Initialize_kxInflate() {
  if (FindUnpackMethod(u"Inflate") == nullptr) RegisterUnpackMethod(u"Inflate", &kxInflate::TInflateStream::Class);
}
}  // namespace app
