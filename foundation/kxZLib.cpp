// zlib pass-through calls, result checking and the zlib stream base.
#include "foundation/kxZLib.h"

namespace app {

int32_t ZInflateInit(z_stream& Strm) { return inflateInit_(&Strm, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))); }

int32_t ZInflateInit2(z_stream& Strm, int32_t WindowBits) {
  return inflateInit2_(&Strm, WindowBits, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
}

int32_t ZInflate(z_stream& Strm, int32_t Flush) { return inflate(&Strm, Flush); }
int32_t ZInflateEnd(z_stream& Strm) { return inflateEnd(&Strm); }
int32_t ZInflateReset(z_stream& Strm) { return inflateReset(&Strm); }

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

TCustomZStream::TCustomZStream(TStream* ASource) : Source(ASource), InBuf(InBufSize) {
  APP_ASSERT(ASource != nullptr);
  SourceStart = Source->GetPosition();
  SourcePos = SourceStart;
}

void TCustomZStream::DoProgress() {
  if (OnProgress) OnProgress(this);
}

}  // namespace app
