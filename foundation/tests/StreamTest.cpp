// Framework streams, stream adapters and the zlib streams: a container entry read back through
// window, cipher and inflate; position rules; block loading of the cache; adapters sharing one
// source; damaged input and the bounded inflate.
#include "foundation/kvStream.h"
#include "foundation/kvStreamUtils.h"
#include "foundation/kxZlibUnpack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/tests/SharedSourceTestSupport.h"

namespace app {
namespace stream_test {

// The same N gives the same bytes on each run, so a failing comparison can be repeated. A shorter
// payload is a prefix of a longer one.
std::vector<uint8_t> MakePayload(int32_t N) {
  std::vector<uint8_t> P(static_cast<size_t>(N));
  uint32_t X = 12345;
  for (int32_t I = 0; I < N; ++I) {
    // Unsigned arithmetic wraps by definition, which the generator relies on. The top byte is used
    // because the low bits of such a generator repeat after short periods.
    X = X * 1103515245u + 12345u;
    // Mostly text-like so deflate has something to do, with some noise.
    P[static_cast<size_t>(I)] = static_cast<uint8_t>((I % 7 == 0) ? (X >> 24) : ('a' + (I / 13) % 26));
  }
  return P;
}

// Raw deflate (no zlib header), made with zlib itself.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& In, int WindowBits = -15) {
  // Zeroing the structure leaves the allocator hooks null, which makes zlib use its own. Negative
  // window bits mean raw deflate, and 15 adds the zlib header and the check value at the end.
  z_stream Z{};
  EXPECT_EQ(deflateInit2(&Z, 9, Z_DEFLATED, WindowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size, so the single call with Z_FINISH has room to end the
  // stream. The vector is then cut to total_out.
  std::vector<uint8_t> Out(deflateBound(&Z, static_cast<uLong>(In.size())));
  // zlib declares its input pointer without const by default, though deflate does not write
  // through it.
  Z.next_in = const_cast<Bytef*>(In.data());
  Z.avail_in = static_cast<uInt>(In.size());
  Z.next_out = Out.data();
  Z.avail_out = static_cast<uInt>(Out.size());
  EXPECT_EQ(deflate(&Z, Z_FINISH), Z_STREAM_END);
  Out.resize(Z.total_out);
  deflateEnd(&Z);
  return Out;
}

RefPtr<TMemoryStream> MemoryOf(const std::vector<uint8_t>& Bytes) {
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  // An empty vector may have a null data pointer, so nothing is written for it. Writing moves the
  // position to the end, hence the rewind before the stream is handed out.
  if (!Bytes.empty()) M->WriteData(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  M->SetPosition(0);
  return M;
}

std::vector<uint8_t> Contents(TMemoryStream* M) {
  // Only the first Size bytes are content, since the storage may have spare room behind them.
  return std::vector<uint8_t>(M->Data.begin(), M->Data.begin() + M->Size);
}

std::vector<uint8_t> Contents(TBlockStream* S) {
  // An empty stream is answered before Memory() is asked for, so the function does no arithmetic
  // on a pointer that may be null.
  if (S->GetSize() == 0) return {};
  return std::vector<uint8_t>(S->Memory(), S->Memory() + S->GetSize());
}

// The last byte is above 127, so the code that applies the key casts it to uint8_t. Otherwise a
// signed char would widen to a negative number.
const std::string Key = "K3y\x01\xFE";
constexpr int32_t PrefixLen = 1000;

// A container: a prefix, then the enciphered raw-deflate payload. The cipher position counts
// from the start of the entry's window.
std::vector<uint8_t> MakeContainer(const std::vector<uint8_t>& Compressed) {
  // The filler before and after the entry differs from the payload, so a reader that strays out of
  // its window gets wrong bytes instead of passing unnoticed.
  std::vector<uint8_t> File(PrefixLen, 0xAA);
  for (size_t I = 0; I < Compressed.size(); ++I)
    File.push_back(static_cast<uint8_t>(Compressed[I] ^ static_cast<uint8_t>(Key[I % Key.size()])));
  File.insert(File.end(), 77, 0x55);  // something after the entry
  return File;
}

// The chain keeps a reference to each stream the tests touch, so the lower ones outlive the calls
// made through Inflate.
struct Chain {
  RefPtr<TStream> File;
  RefPtr<TCryptStream> Crypt;
  RefPtr<TInflateStream> Inflate;
};

// Reads go from the inflater through the cipher and the window to the file. The window's length is
// the stored, compressed one, which stops the inflater before the trailing filler. Size is the
// unpacked length, or -1 if it is not known.
Chain OpenEntry(RefPtr<TStream> File, int64_t CompLen, int64_t Size) {
  Chain C;
  C.File = File;
  // The cipher owns the window, as the container reader sets it up.
  RefPtr<TPartialStream> Window = New<TPartialStream>(File.Get(), PrefixLen, CompLen, true);
  C.Crypt = New<TCryptStream>(Window.Get(), true, Key);
  C.Inflate = New<TInflateStream>(C.Crypt.Get(), Size);
  return C;
}

TEST(StreamChainTest, ContainerEntryReadsBackByteIdentical) {
  const std::vector<uint8_t> Payload = MakePayload(100000);
  const std::vector<uint8_t> Comp = Deflate(Payload);
  // With -1 the loader cannot reserve by size and has to read until the inflater delivers no more.
  // Both ways must give the same bytes.
  for (const int64_t Size : {int64_t(100000), int64_t(-1)}) {
    Chain C = OpenEntry(MemoryOf(MakeContainer(Comp)), static_cast<int64_t>(Comp.size()), Size);
    RefPtr<TMemoryStream> Out = New<TMemoryStream>();
    Out->LoadFromStream(C.Inflate.Get());
    EXPECT_EQ(Contents(Out.Get()), Payload) << "size " << Size;
  }
}

// Deflate data can only be decoded forwards. A move ahead therefore decodes and drops bytes, a
// move to 0 starts again, and other backward moves are refused.
TEST(StreamChainTest, InflatePositionRules) {
  const std::vector<uint8_t> Payload = MakePayload(100000);
  const std::vector<uint8_t> Comp = Deflate(Payload);
  Chain C = OpenEntry(MemoryOf(MakeContainer(Comp)), static_cast<int64_t>(Comp.size()), 100000);
  TInflateStream* S = C.Inflate.Get();
  std::vector<uint8_t> Buf(60000);
  ASSERT_EQ(S->ReadData(Buf.data(), 60000), 60000);
  EXPECT_EQ(S->GetPosition(), 60000);
  // Forward skip.
  S->SetPosition(70000);
  EXPECT_EQ(S->GetPosition(), 70000);
  EXPECT_EQ(S->ReadByte(), Payload[70000]);
  // An invalid backward move.
  try {
    // The position is 70001 after the byte read above, so 50000 lies behind it and is not the
    // permitted 0.
    S->SetPosition(50000);
    FAIL() << "backward move accepted";
  } catch (const EZDecompressionError& E) {
    EXPECT_EQ(E.GetMessage(), u"Invalid ZStream operation!");
  }
  // Back to 0 restarts from the first byte.
  S->SetPosition(0);
  EXPECT_EQ(S->GetPosition(), 0);
  ASSERT_EQ(S->ReadData(Buf.data(), 16), 16);
  EXPECT_EQ(std::memcmp(Buf.data(), Payload.data(), 16), 0);
  // Past the end of the compressed data a read returns 0.
  S->SetPosition(100000);
  EXPECT_EQ(S->ReadData(Buf.data(), 10), 0);
  // The stream only reads: resizing and writing throw, while reading at the end just returns 0.
  EXPECT_THROW(S->SetSize(5), EZDecompressionError);
  EXPECT_THROW(S->WriteData(Buf.data(), 1), EZDecompressionError);
}

TEST(StreamChainTest, ZlibWrappedDataAndSeekToEnd) {
  const std::vector<uint8_t> Payload = MakePayload(20000);
  RefPtr<TMemoryStream> Src = MemoryOf(Deflate(Payload, 15));
  RefPtr<TZDecompressionStream> Z = New<TZDecompressionStream>(Src.Get());
  std::vector<uint8_t> Buf(20000);
  EXPECT_EQ(Z->ReadData(Buf.data(), 20000), 20000);
  EXPECT_EQ(Buf, Payload);
  // Zlib data does not state its unpacked length, so the size is reported as -1 even after the
  // whole stream has been read.
  EXPECT_EQ(Z->GetSize(), -1);
  Z->SetPosition(0);
  // Origin 2 means from the end. The end is found by decoding up to it, and the result is the
  // unpacked length. Another offset from the end would need a move back, which is refused.
  EXPECT_EQ(Z->Seek(0, 2), 20000);
  EXPECT_THROW(Z->Seek(-1, 2), EZDecompressionError);
}

// Counts the bytes the cache asks of its source.
class TCountingStream : public TMemoryStream {
public:
  std::vector<std::pair<int64_t, int32_t>> Reads;  // position, bytes delivered
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override {
    // The position is taken before the read, because reading advances it. Each entry thus tells
    // where a transfer began and how much it really brought.
    const int64_t P = GetPosition();
    const int32_t N = TMemoryStream::Read(Buffer, High, Offset, Count);
    Reads.push_back({P, N});
    return N;
  }
};

TEST(StreamChainTest, CacheLoadsOnlyTouchedBlocks) {
  // A 200-byte entry read through window and cipher, cached with a block size of 10 (64).
  std::vector<uint8_t> Plain(200);
  for (int32_t I = 0; I < 200; ++I) Plain[static_cast<size_t>(I)] = static_cast<uint8_t>(I * 3);
  RefPtr<TCountingStream> File = New<TCountingStream>();
  const std::vector<uint8_t> Image = MakeContainer(Plain);
  File->WriteData(Image.data(), static_cast<int32_t>(Image.size()));
  RefPtr<TPartialStream> Window = New<TPartialStream>(File.Get(), PrefixLen, 200, false);
  RefPtr<TCryptStream> Crypt = New<TCryptStream>(Window.Get(), false, Key);
  RefPtr<TCachedReadStream> Cache = New<TCachedReadStream>(Crypt.Get(), false, 10);
  // The requested block size of 10 is raised to 64, so the 200 bytes make three full blocks and
  // one of 8 bytes.
  EXPECT_EQ(Cache->BlockSize, 64);
  Cache->SetPosition(70);
  // The log is cleared just before the read, so it holds only what this one byte costs.
  File->Reads.clear();
  EXPECT_EQ(Cache->ReadByte(), Plain[70]);
  // Position 70 lies in the second block, 64 to 127. Storage grows to the end of that block, and
  // the file sees one read of 64 bytes at 1000 + 64. The first block stays unloaded, which
  // BlockFill shows as 0.
  EXPECT_EQ(Cache->FCapacity, 128);
  ASSERT_EQ(File->Reads.size(), 1u);
  EXPECT_EQ(File->Reads[0].first, PrefixLen + 64);
  EXPECT_EQ(File->Reads[0].second, 64);
  EXPECT_EQ(Cache->BlockFill, (std::vector<int32_t>{0, 64}));
  // A block already loaded is not read again.
  Cache->SetPosition(100);
  EXPECT_EQ(Cache->ReadByte(), Plain[100]);
  EXPECT_EQ(File->Reads.size(), 1u);
  // A read that would pass the source's end returns the bytes up to the end.
  Cache->SetPosition(190);
  uint8_t Buf[32];
  // The read starts in the third block, crosses into the short fourth one and ends with byte 199,
  // so 10 of the 32 bytes come back.
  EXPECT_EQ(Cache->ReadData(Buf, 32), 10);
  EXPECT_EQ(std::memcmp(Buf, Plain.data() + 190, 10), 0);
  Cache->SetPosition(0);
  std::vector<uint8_t> All(200);
  // Now the untouched first block has to be loaded as well, and its bytes must join up with those
  // of the blocks cached earlier.
  EXPECT_EQ(Cache->ReadData(All.data(), 200), 200);
  EXPECT_EQ(All, Plain);
}

// Claims more bytes than it can deliver, like a file cut short under a reader.
class TShortStream : public TMemoryStream {
public:
  // With 150 bytes written the stream reports 250, so a cache that trusted the size would hand out
  // 100 bytes that were not read.
  int64_t GetSize() override { return TMemoryStream::GetSize() + 100; }
};

TEST(StreamChainTest, CacheReportsOnlyBytesItLoaded) {
  RefPtr<TShortStream> Src = New<TShortStream>();
  const std::vector<uint8_t> Bytes = MakePayload(150);
  Src->WriteData(Bytes.data(), 150);
  RefPtr<TCachedReadStream> Cache = New<TCachedReadStream>(Src.Get(), false, 64);
  // The 0xEE filling shows whether the cache writes past the bytes it reports: Buf[150] must still
  // hold it.
  std::vector<uint8_t> Buf(250, 0xEE);
  EXPECT_EQ(Cache->ReadData(Buf.data(), 250), 150);
  EXPECT_EQ(std::vector<uint8_t>(Buf.begin(), Buf.begin() + 150), Bytes);
  EXPECT_EQ(Buf[150], 0xEE);
  // Inside a block that could only partly be loaded, nothing past the loaded bytes comes back.
  Cache->SetPosition(140);
  // Position 140 lies in the block from 128 to 191, of which only 22 bytes could be loaded, so 10
  // remain.
  EXPECT_EQ(Cache->ReadData(Buf.data(), 50), 10);
  // Nothing is left after that read. A typed reader has no way to return a short count, so it
  // throws instead.
  EXPECT_THROW(Cache->ReadDWord(), EStreamReadError);
}

TEST(StreamAdapterTest, WindowRules) {
  RefPtr<TMemoryStream> Src = MemoryOf(MakePayload(100));
  // Windows reaching beyond either end of their source, also where start + length would wrap.
  const struct {
    // A test of the form Offset + Size > 100 would overflow for the rows with INT64_MAX, and a
    // wrapped, negative sum would look as if it fitted.
    int64_t Offset, Size;
  } Outside[] = {{95, 10},        {-1, 10},       {0, -1},    {101, 0},
                 {INT64_MAX, 1},  {1, INT64_MAX}, {INT64_MAX, INT64_MAX}, {50, INT64_MAX - 10}};
  for (const auto& C : Outside) {
    try {
      New<TPartialStream>(Src.Get(), C.Offset, C.Size, false);
      FAIL() << C.Offset << " " << C.Size;
    } catch (const EStreamError& E) {
      EXPECT_EQ(E.GetMessage(), u"Insufficient Source Size");
    }
  }
  // Starting exactly at the source's end is valid as long as the window is empty.
  EXPECT_EQ(New<TPartialStream>(Src.Get(), 100, 0, false)->GetSize(), 0);
  RefPtr<TPartialStream> W = New<TPartialStream>(Src.Get(), 20, 10, false);
  EXPECT_EQ(W->GetPosition(), 0);
  W->SetPosition(8);
  uint8_t Buf[5];
  // From position 8 of a 10-byte window only 2 bytes can be read, although the source goes on
  // behind it.
  EXPECT_EQ(W->ReadData(Buf, 5), 2);
  // Positions 0 to 10 are valid, the end included. Outside them a window throws, unlike a memory
  // stream, which moves the position to the nearest end.
  for (const int64_t P : {int64_t(-1), int64_t(11)}) {
    try {
      W->SetPosition(P);
      FAIL() << P;
    } catch (const EStreamError& E) {
      EXPECT_EQ(E.GetMessage(), u"Incorrect Position");
    }
  }
  try {
    W->SetSize(5);
    FAIL();
  } catch (const EStreamError& E) {
    EXPECT_EQ(E.GetMessage(), u"Stream Cannot be resized");
  }
  struct Sink {
    int32_t Calls = 0;
    void OnChunk(TPartialStream*) { ++Calls; }
  } S;
  // With a callback the requested chunk size is kept between 256 and 1048576. Without one the
  // request is ignored and 32768 is used.
  const struct {
    bool WithCallback;
    int32_t Asked, Used;
  } Chunks[] = {{true, 100, 256}, {true, 2000000, 1048576}, {false, 100, 32768}, {true, 4096, 4096}};
  for (const auto& C : Chunks) {
    W->SetChunkCallback(C.WithCallback ? BindMethod<&Sink::OnChunk>(&S) : TChunkCallback(), C.Asked);
    EXPECT_EQ(W->ChunkSize, C.Used);
    EXPECT_EQ(static_cast<int32_t>(W->Buffer.size()), C.Used);
  }
  W->SetPosition(0);
  EXPECT_EQ(W->ReadData(Buf, 5), 5);
  // The callback from the table's last row is still set. Only a minimum is checked, because how
  // often it is called for one read is not fixed here.
  EXPECT_GE(S.Calls, 1);
}

TEST(StreamAdapterTest, CipherUsesSourcePositions) {
  RefPtr<TMemoryStream> Src = MemoryOf(std::vector<uint8_t>(8, 0));
  // The explicit length makes a two-byte key. Over a source of zeros the deciphered bytes are the
  // key bytes themselves, so reading from position 1 gives Key[1], Key[0], Key[1].
  RefPtr<TCryptStream> C = New<TCryptStream>(Src.Get(), false, std::string("\x11\x22", 2));
  C->SetPosition(1);
  uint8_t B[3];
  ASSERT_EQ(C->ReadData(B, 3), 3);
  EXPECT_EQ(B[0], 0x22);
  EXPECT_EQ(B[1], 0x11);
  EXPECT_EQ(B[2], 0x22);
  C->SetPosition(1);
  // Writing enciphers by position as well: the same key bytes cancel out (0x22 ^ 0x22 is 0), and
  // the source is all zeros again.
  EXPECT_EQ(C->WriteData(B, 3), 3);
  EXPECT_EQ(Contents(Src.Get()), std::vector<uint8_t>(8, 0));
  // The key index is taken modulo the key's length, so an empty key must be refused on creation.
  EXPECT_THROW(New<TCryptStream>(Src.Get(), false, std::string()), EAssertionFailed);
}

TEST(StreamAdapterTest, PlatformAdapterSeeks) {
  TPlatformStreamAdapter A(MemoryOf(MakePayload(100)));
  // The seeks build on one another: 10, then 5 further is 15, then 20 before the end of 100 is 80.
  // The last one would land at -120 and is held at 0.
  const struct {
    int64_t Offset;
    int32_t Origin;
    int64_t Want;
  } Seeks[] = {{10, 0, 10}, {5, 1, 15}, {-20, 2, 80}, {0, 1, 80}, {-200, 1, 0}};
  for (const auto& S : Seeks) EXPECT_EQ(A.Seek(S.Offset, S.Origin), S.Want);
  uint8_t B[4];
  A.Seek(98, 0);
  EXPECT_EQ(A.Read(B, 4), 2);
  // The read above ended at 100, so writing there extends the stream by two bytes.
  EXPECT_EQ(A.Write("xy", 2), 2);
  EXPECT_EQ(A.GetSize(), 102);
  A.SetSize32(50);
  EXPECT_EQ(A.GetSize(), 50);
}

TEST(StreamDamageTest, TruncatedDeflateFails) {
  const std::vector<uint8_t> Payload = MakePayload(100000);
  std::vector<uint8_t> Comp = Deflate(Payload);
  // Half of the compressed data still decodes to a good beginning. The failure shows only when the
  // input runs out before the final block is complete.
  Comp.resize(Comp.size() / 2);
  Chain C = OpenEntry(MemoryOf(MakeContainer(Comp)), static_cast<int64_t>(Comp.size()), 100000);
  RefPtr<TMemoryStream> Out = New<TMemoryStream>();
  // The loader was promised 100000 bytes and throws when the stream gives fewer, while ReadData
  // below merely returns a smaller count.
  EXPECT_THROW(Out->LoadFromStream(C.Inflate.Get()), EStreamError);
  // Read directly, the stream reports only what it produced.
  C.Inflate->SetPosition(0);
  std::vector<uint8_t> Buf(100000);
  const int32_t N = C.Inflate->ReadData(Buf.data(), 100000);
  EXPECT_GT(N, 0);
  EXPECT_LT(N, 100000);
  // What was delivered before the cut must be correct, and the next read gives 0 instead of
  // repeating or inventing bytes.
  EXPECT_EQ(std::memcmp(Buf.data(), Payload.data(), static_cast<size_t>(N)), 0);
  EXPECT_EQ(C.Inflate->ReadData(Buf.data(), 10), 0);
  // The one-shot inflater names zlib's error.
  RefPtr<TInflator> Inf = New<TInflator>();
  // This source holds the cut deflate data itself, without cipher or prefix, because the one-shot
  // inflater reads it directly.
  RefPtr<TMemoryStream> Src = MemoryOf(Comp);
  try {
    Inf->Inflate(Src.Get(), Out.Get());
    FAIL();
  } catch (const EZDecompressionError& E) {
    EXPECT_EQ(E.GetMessage(), u"buffer error");
  }
}

TEST(StreamDamageTest, CorruptDeflateFails) {
  std::vector<uint8_t> Comp = Deflate(MakePayload(5000));
  // In binary 0x07 is 111: the lowest bit marks the final block and the next two give type 3.
  // Decoding thus fails at the very first block.
  Comp[0] = 0x07;  // final block of the reserved type 3
  Chain C = OpenEntry(MemoryOf(MakeContainer(Comp)), static_cast<int64_t>(Comp.size()), 5000);
  RefPtr<TMemoryStream> Out = New<TMemoryStream>();
  try {
    Out->LoadFromStream(C.Inflate.Get());
    FAIL();
  } catch (const EZDecompressionError& E) {
    // This is zlib's own text for Z_DATA_ERROR, and it must come through the cipher chain and the
    // loader unchanged.
    EXPECT_EQ(E.GetMessage(), u"data error");
  }
  RefPtr<TMemoryStream> Src = MemoryOf(Comp);
  EXPECT_THROW(New<TInflator>()->Inflate(Src.Get(), Out.Get()), EZDecompressionError);
}

TEST(StreamDamageTest, InflatorRoundTrip) {
  const std::vector<uint8_t> Payload = MakePayload(70000);
  RefPtr<TMemoryStream> Src = MemoryOf(Deflate(Payload));
  RefPtr<TMemoryStream> Out = New<TMemoryStream>();
  New<TInflator>()->Inflate(Src.Get(), Out.Get());
  EXPECT_EQ(Contents(Out.Get()), Payload);
}

// Noise: deflate keeps it at about its size, so inflaters refill many times.
std::vector<uint8_t> Noise(int32_t N, uint32_t Seed) {
  // The seed fixes the bytes. Two seeds give two different parts, so a reader that picks up the
  // other part's data is noticed.
  std::vector<uint8_t> B(static_cast<size_t>(N));
  for (uint8_t& V : B) {
    Seed = Seed * 1664525u + 1013904223u;
    V = static_cast<uint8_t>(Seed >> 24);
  }
  return B;
}

using shared_source_test::TOpenReader;
using shared_source_test::TReader;

// One source holding two parts after a prefix, and two readers of one adapter kind, each
// onto its own part. Made on the test's thread; a thread's rounds read the same reader again.
struct TSharedSource {
  // The adapters are created from a plain pointer to the source, so the structure keeps the source
  // alive along with them.
  RefPtr<TMemoryStream> Source;
  std::vector<TReader> Readers;
  std::vector<TOpenReader> Open() const {
    std::vector<TOpenReader> R;
    // The reader is captured by value, but the copy refers to the same stream object. Opening it
    // again therefore continues with a used stream, and the caller has to set the position to
    // Start first.
    for (const TReader& Reader : Readers) R.push_back([Reader] { return Reader; });
    return R;
  }
};

using TStoredForm = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;
// Makes the reader of the part at Offset (Length stored bytes) whose content is Plain.
using TMakeReader = std::function<TReader(TStream* Source, int64_t Offset, int64_t Length, const std::vector<uint8_t>& Plain)>;

TSharedSource MakeSharedSource(const TStoredForm& Store, const TMakeReader& Make) {
  const std::vector<uint8_t> Plain[2] = {Noise(150000, 1), Noise(230000, 2)};
  std::vector<uint8_t> Bytes(100, 0xAA);
  int64_t Offset[2], Length[2];
  for (int32_t I = 0; I < 2; ++I) {
    const std::vector<uint8_t> Stored = Store(Plain[I]);
    // The offset is taken before the part is appended, so the first part starts at 100, right
    // after the filler.
    Offset[I] = static_cast<int64_t>(Bytes.size());
    Length[I] = static_cast<int64_t>(Stored.size());
    Bytes.insert(Bytes.end(), Stored.begin(), Stored.end());
  }
  Bytes.insert(Bytes.end(), 50, 0x55);
  TSharedSource S;
  S.Source = MemoryOf(Bytes);
  for (int32_t I = 0; I < 2; ++I) {
    // Inflaters set directly on the source have no offset argument and start where the source
    // stands on their creation. Without this step the second would not find its own part.
    S.Source->SetPosition(Offset[I]);
    S.Readers.push_back(Make(S.Source.Get(), Offset[I], Length[I], Plain[I]));
  }
  return S;
}

TEST(SharedSourceTest, AdaptersOverOneSourceKeepToTheirOwnBytes) {
  const TStoredForm AsIs = [](const std::vector<uint8_t>& P) { return P; };
  const TStoredForm RawDeflate = [](const std::vector<uint8_t>& P) { return Deflate(P); };
  const TStoredForm ZlibDeflate = [](const std::vector<uint8_t>& P) { return Deflate(P, 15); };
  const struct {
    const char* Name;
    TStoredForm Store;
    TMakeReader Make;
  } Cases[] = {
      {"windows", AsIs,
       [](TStream* S, int64_t Off, int64_t Len, const std::vector<uint8_t>& P) {
         return TReader{New<TPartialStream>(S, Off, Len, false), 0, P, nullptr};
       }},
      {"ciphers", AsIs,
       [](TStream* S, int64_t Off, int64_t, const std::vector<uint8_t>& P) {
         std::vector<uint8_t> Want = P;
         for (size_t I = 0; I < Want.size(); ++I) Want[I] ^= static_cast<uint8_t>(Key[(Off + I) % Key.size()]);
         return TReader{New<TCryptStream>(S, false, Key), Off, Want, nullptr};
       }},
      {"caches", AsIs,
       [](TStream* S, int64_t Off, int64_t, const std::vector<uint8_t>& P) {
         // A cache uses its source's positions, so this reader also starts at Off, whereas windows
         // and inflaters count their own bytes from 0.
         return TReader{New<TCachedReadStream>(S, false, 4096), Off, P, nullptr};
       }},
      {"raw inflaters", RawDeflate,
       [](TStream* S, int64_t, int64_t, const std::vector<uint8_t>& P) {
         return TReader{New<TInflateStream>(S, int64_t(-1)), 0, P, nullptr};
       }},
      {"zlib inflaters", ZlibDeflate,
       [](TStream* S, int64_t, int64_t, const std::vector<uint8_t>& P) {
         return TReader{New<TZDecompressionStream>(S), 0, P, nullptr};
       }},
      {"inflaters over windows", RawDeflate,
       [](TStream* S, int64_t Off, int64_t Len, const std::vector<uint8_t>& P) {
         RefPtr<TPartialStream> W = New<TPartialStream>(S, Off, Len, false);
         // The inflater does not own its window. Returning the window as Under keeps it alive for
         // as long as the reader is used.
         return TReader{New<TInflateStream>(W.Get(), int64_t(-1)), 0, P, W};
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TSharedSource S = MakeSharedSource(C.Store, C.Make);
    // The same readers serve both runs. Taking turns on one thread shows whether an adapter
    // restores its place in the source, and the threads then add real overlap.
    shared_source_test::ExpectInterleavedReadsKeepApart(S.Open());
    shared_source_test::ExpectConcurrentReadsKeepApart(S.Open(), 10);
  }
}

TEST(StreamDamageTest, InflateToMemoryTakesTheWholeStreamOrNothing) {
  const std::vector<uint8_t> Payload = MakePayload(200000);
  const std::vector<uint8_t> Raw = Deflate(Payload), Wrapped = Deflate(Payload, 15);
  // The vector is taken by value, so cutting it leaves Raw and Wrapped whole for the other rows.
  const auto Cut = [](std::vector<uint8_t> B, size_t Keep) {
    B.resize(Keep);
    return B;
  };
  std::vector<uint8_t> Corrupt = Raw;
  Corrupt[0] = 0x07;  // a final block of the reserved type 3
  std::vector<uint8_t> Trailing = Raw;
  Trailing.insert(Trailing.end(), 1000, 0x5A);  // what follows the stream is not the data's
  // The outcomes are exclusive: the complete content is returned, or one kind of exception is
  // thrown and the caller gets no partial result.
  enum TWant { Whole, Truncated, TooLarge, Corrupted };
  // A limit equal to the unpacked size is still enough, and one byte less is too small. The row
  // without the check value has its content complete, yet counts as cut short because the last
  // four bytes of a zlib stream belong to it.
  const struct {
    const char* Name;
    std::vector<uint8_t> Data;
    bool ZlibWrapped;
    int64_t Limit;
    TWant Want;
  } Cases[] = {
      {"raw", Raw, false, 200000, Whole},
      {"zlib-wrapped", Wrapped, true, 1 << 20, Whole},
      {"data after the stream", Trailing, false, 1 << 20, Whole},
      {"raw cut in the middle", Cut(Raw, Raw.size() / 2), false, 1 << 20, Truncated},
      {"raw without its last byte", Cut(Raw, Raw.size() - 1), false, 1 << 20, Truncated},
      {"no data", {}, false, 1 << 20, Truncated},
      {"zlib-wrapped without its check value", Cut(Wrapped, Wrapped.size() - 4), true, 1 << 20, Truncated},
      {"one byte over the limit", Raw, false, 199999, TooLarge},
      {"corrupt", Corrupt, false, 1 << 20, Corrupted},
  };
  // What the caller expects changes where the output grows, never what comes out: unknown, the
  // exact size, far less, more, and so much more that taking it at once could not succeed (the
  // block is taken at the limit instead).
  const int64_t Expected[] = {-1, int64_t(Payload.size()), 1000, int64_t(Payload.size()) + 4096, int64_t(1) << 50};
  for (const auto& C : Cases) {
    for (const int64_t E : Expected) {
      SCOPED_TRACE(std::string(C.Name) + ", expecting " + std::to_string(E));
      // Reading moves the source's position, so each run gets a new source.
      RefPtr<TMemoryStream> Src = MemoryOf(C.Data);
      try {
        RefPtr<TBlockStream> Out = InflateToMemory(Src.Get(), C.Limit, C.ZlibWrapped, E);
        // Getting here means that nothing was thrown, which is right only for the rows marked
        // Whole.
        EXPECT_EQ(C.Want, Whole);
        EXPECT_EQ(Out->GetPosition(), 0);
        EXPECT_EQ(Contents(Out.Get()), Payload);
      } catch (const EZDataTruncatedError&) {
        EXPECT_EQ(C.Want, Truncated);
      } catch (const EZSizeLimitError&) {
        EXPECT_EQ(C.Want, TooLarge);
      } catch (const EZDecompressionError& Err) {
        // The two more specific errors are caught before this one, so what arrives here stands for
        // damage alone.
        EXPECT_EQ(C.Want, Corrupted);
        EXPECT_EQ(Err.GetMessage(), u"data error");
      }
    }
  }
}

TEST(StreamDamageTest, InflateToMemoryAtAndAroundTheLimit) {
  // The sizes lie on and just past 65536, the first block, and a limit that is reached after
  // growing. Content that ends exactly at the limit must not be mistaken for content that goes on.
  const struct {
    const char* Name;
    int64_t Size, Limit;
    bool Whole;
  } Cases[] = {
      {"nothing, limit 0", 0, 0, true},
      {"one byte, limit 0", 1, 0, false},
      {"exactly the first block", 65536, 65536, true},
      {"one byte past the first block", 65537, 65536, false},
      {"a grown block at the limit", 300000, 300000, true},
      {"one byte past a grown block", 300001, 300000, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // For size 0 the compressed data is not empty: deflate still writes a final block, so this is
    // a complete stream with no content.
    const std::vector<uint8_t> Payload = MakePayload(static_cast<int32_t>(C.Size));
    RefPtr<TMemoryStream> Src = MemoryOf(Deflate(Payload));
    if (C.Whole) {
      RefPtr<TBlockStream> Out = InflateToMemory(Src.Get(), C.Limit);
      EXPECT_EQ(Contents(Out.Get()), Payload);
    } else {
      EXPECT_THROW(InflateToMemory(Src.Get(), C.Limit), EZSizeLimitError);
    }
  }
}

// The inflater's output: read and positioned like memory, never written or resized.
TEST(BlockStreamTest, ReadsItsBytesAndTakesNone) {
  TByteBlock Block;
  ASSERT_TRUE(Block.Resize(100));
  for (int32_t I = 0; I < 100; ++I) Block.Data()[I] = uint8_t(I);
  ASSERT_TRUE(Block.Resize(10));  // what is kept survives the shrink
  // The block holds 10 bytes but the stream is told 8, so its size follows the second argument and
  // not the block. The block is moved in and must not be used afterwards.
  RefPtr<TBlockStream> S = New<TBlockStream>(std::move(Block), 8);
  EXPECT_EQ(S->GetSize(), 8);
  uint8_t B[16] = {};
  // The arguments are the buffer, its highest index, the offset into it and the count. The 8
  // available bytes land in B[2] to B[9], and B[0] and B[1] stay untouched.
  EXPECT_EQ(S->Read(B, 15, 2, 16), 8);
  EXPECT_EQ(B[2], 0);
  EXPECT_EQ(B[9], 7);
  EXPECT_EQ(S->Read(B, 15, 0, 1), 0);
  S->SetPosition(-5);
  EXPECT_EQ(S->GetPosition(), 0);
  S->SetPosition(100);
  EXPECT_EQ(S->GetPosition(), 8);
  S->SetPosition(6);
  EXPECT_EQ(S->Read(B, 15, 0, 16), 2);
  EXPECT_EQ(B[0], 6);
  // The plain write reports 0 bytes taken, whereas WriteByte needs its byte stored and so turns
  // that into an exception.
  EXPECT_EQ(S->Write(B, 15, 0, 4), 0);
  EXPECT_THROW(S->WriteByte(1), EStreamWriteError);
  EXPECT_THROW(S->SetSize(20), EStreamError);
  EXPECT_EQ(S->GetSize(), 8);
  // Its bytes as a string read them in place, clipped to the content, and keep them alive after
  // the stream is gone.
  const TByteString Part = S->SharedBytes(2, 100);
  EXPECT_EQ(Part.Length(), 6);
  // The equal address proves that the bytes are shared and not copied.
  EXPECT_EQ(Part.Data(), S->Memory() + 2);
  EXPECT_TRUE(S->SharedBytes(8, 1).IsEmpty());
  // A negative start moves to 0 and leaves the count at 2, so index 1 exists and holds 1.
  EXPECT_EQ(S->SharedBytes(-3, 2).ByteAt(1), 1);
  // The stream's reference is dropped here, and the string still reads its last byte: 2 + 5 is
  // position 7.
  S.Reset();
  EXPECT_EQ(Part.ByteAt(5), 7);
}

// zlib data whose header asks for a preset dictionary: 0x78 0x20 (the dictionary flag, check
// bits valid), a dictionary id, then a stored block.
std::vector<uint8_t> DictionaryData() { return {0x78, 0x20, 0x12, 0x34, 0x56, 0x78, 0x01, 0x01, 0x00, 0xFE, 0xFF, 'x'}; }

// Every decompressor reads through TInflateCore: each way a read can end, for reads of
// several sizes and inputs that hand out their bytes in several piece sizes.
TEST(InflateCoreTest, AReadSaysWhyItEnded) {
  const std::vector<uint8_t> Payload = MakePayload(100000);
  const std::vector<uint8_t> Raw = Deflate(Payload), Wrapped = Deflate(Payload, 15);
  std::vector<uint8_t> Cut = Raw;
  Cut.resize(Raw.size() / 2);
  std::vector<uint8_t> Trailing = Wrapped;
  Trailing.insert(Trailing.end(), 500, 0x5A);
  std::vector<uint8_t> Corrupt = Raw;
  Corrupt[0] = 0x07;  // a final block of the reserved type 3
  using TFormat = TInflateCore::TFormat;
  enum TWant { Whole, CutShort, Dictionary, TooLarge, Damaged };
  const struct {
    const char* Name;
    std::vector<uint8_t> Data;
    TFormat Format;
    // NoLimit switches the size check off. The wrapped row sets its limit to exactly the payload's
    // 100000 bytes, which must still pass.
    int64_t Limit;
    TWant Want;
  } Cases[] = {
      {"raw", Raw, TFormat::Raw, TInflateCore::NoLimit, Whole},
      {"zlib-wrapped", Wrapped, TFormat::Zlib, 100000, Whole},
      {"data after the stream", Trailing, TFormat::Zlib, TInflateCore::NoLimit, Whole},
      {"cut in the middle", Cut, TFormat::Raw, TInflateCore::NoLimit, CutShort},
      {"nothing", {}, TFormat::Raw, TInflateCore::NoLimit, CutShort},
      {"a preset dictionary", DictionaryData(), TFormat::Zlib, TInflateCore::NoLimit, Dictionary},
      {"one byte over the limit", Raw, TFormat::Raw, 99999, TooLarge},
      {"corrupt", Corrupt, TFormat::Raw, TInflateCore::NoLimit, Damaged},
  };
  // An input that hands out the data in pieces of a fixed size.
  class TPieces final : public TInflateInput {
  public:
    // Only a reference to the data is kept, so the vector must outlive the input. Here it belongs
    // to the table.
    TPieces(const std::vector<uint8_t>& Data, int32_t Piece) : FData(Data), FPiece(Piece) {}
    int32_t Next(const uint8_t*& Data) override {
      // Once the data is used up N becomes 0, which is how an input tells the inflater that no
      // more will come.
      const int32_t N = std::min<int32_t>(FPiece, static_cast<int32_t>(FData.size() - FAt));
      Data = FData.data() + FAt;
      FAt += static_cast<size_t>(N);
      return N;
    }

  private:
    const std::vector<uint8_t>& FData;
    int32_t FPiece;
    size_t FAt = 0;
  };
  for (const auto& C : Cases)
    for (const int32_t InPiece : {1, 4096, 1 << 20})
      for (const int32_t OutPiece : {7, 65536}) {
        SCOPED_TRACE(testing::Message() << C.Name << ", input pieces " << InPiece << ", reads " << OutPiece);
        TInflateCore Core(C.Format, C.Limit);
        TPieces In(C.Data, InPiece);
        std::vector<uint8_t> Out, Piece(static_cast<size_t>(OutPiece));
        try {
          // The bound keeps a read that makes no progress from hanging the test. Even 7-byte reads
          // need only about 14300 rounds for 100000 bytes.
          for (int32_t Guard = 0; Guard < 1000000; ++Guard) {
            const int32_t N = Core.Read(In, Piece.data(), OutPiece);
            // The output is kept before the reason is checked, because the read that ends the
            // stream may still deliver bytes.
            Out.insert(Out.end(), Piece.begin(), Piece.begin() + N);
            if (Core.Stop() != TInflateStop::None) break;
            // As long as no reason to stop is given, a read must fill the whole buffer. A short
            // count alone does not mean the end.
            ASSERT_EQ(N, OutPiece) << "a read that stops for no reason";
          }
        } catch (const EZSizeLimitError&) {
          EXPECT_EQ(C.Want, TooLarge);
          continue;
        } catch (const EZDecompressionError& E) {
          EXPECT_EQ(C.Want, Damaged);
          EXPECT_EQ(E.GetMessage(), u"data error");
          // Detail gives zlib's precise message, while the exception carries only the general text
          // for the error code.
          EXPECT_STREQ(Core.Detail(), "invalid block type");
          continue;
        }
        switch (C.Want) {
          case Whole:
            EXPECT_TRUE(Core.AtEnd());
            EXPECT_EQ(Out, Payload);
            EXPECT_EQ(Core.TotalOut(), 100000);
            // The end is sticky: later reads give nothing.
            EXPECT_EQ(Core.Read(In, Piece.data(), OutPiece), 0);
            EXPECT_TRUE(Core.AtEnd());
            break;
          case CutShort:
            EXPECT_EQ(Core.Stop(), TInflateStop::InputEnded);
            EXPECT_LT(Out.size(), Payload.size());
            // The output of a cut stream must be a true beginning of the payload, whatever the
            // piece sizes.
            EXPECT_TRUE(std::equal(Out.begin(), Out.end(), Payload.begin()));
            break;
          case Dictionary:
            EXPECT_EQ(Core.Stop(), TInflateStop::NeedsDictionary);
            EXPECT_TRUE(Out.empty());
            break;
          default:
            // The rows marked TooLarge and Damaged should have left through a handler above.
            ADD_FAILURE() << "no exception";
        }
      }
}

TEST(InflateCoreTest, RestartAndSkip) {
  const std::vector<uint8_t> Payload = MakePayload(50000);
  const std::vector<uint8_t> Raw = Deflate(Payload);
  TInflateCore Core(TInflateCore::TFormat::Raw);
  RefPtr<TMemoryStream> Src = MemoryOf(Raw);
  TSourceInflateInput In(Src.Get(), 1000);
  // Skipping decodes the bytes and drops them, and returns how many there were. The third argument
  // is not the count and does not show in the result.
  EXPECT_EQ(Core.Skip(In, 30000, 8192), 30000);
  uint8_t B[10];
  ASSERT_EQ(Core.Read(In, B, 10), 10);
  EXPECT_EQ(std::memcmp(B, Payload.data() + 30000, 10), 0);
  // 30000 skipped and 10 read leave 19990 of the 50000 bytes, so the skip returns less than it was
  // asked for.
  EXPECT_EQ(Core.Skip(In, 1000000, 8192), 50000 - 30010);  // stops at the end
  EXPECT_TRUE(Core.AtEnd());
  Core.Restart();
  // Core and input restart together: the core forgets its decoding state and the input goes back
  // to the first compressed byte. With only one of them restarted the two would no longer match.
  In.Restart();
  EXPECT_EQ(Core.TotalOut(), 0);
  ASSERT_EQ(Core.Read(In, B, 10), 10);
  EXPECT_EQ(std::memcmp(B, Payload.data(), 10), 0);
}

// zlib answers a dictionary request again and again without taking input: a stream that asked
// for one read on for ever. Now it is damage (InflateToMemory) or the end of what a stream
// gives.
TEST(StreamDamageTest, DataAskingForADictionaryEndsTheRead) {
  RefPtr<TMemoryStream> Src = MemoryOf(DictionaryData());
  try {
    InflateToMemory(Src.Get(), 1 << 20, true);
    ADD_FAILURE() << "no exception";
  } catch (const EZDataTruncatedError&) {
    ADD_FAILURE() << "reported as cut short";
  } catch (const EZDecompressionError& E) {
    // This is zlib's text for Z_NEED_DICT. It is reported as damage and not as cut short, because
    // more input would not help.
    EXPECT_EQ(E.GetMessage(), u"need dictionary");
  }
  // The failed call above has moved the source, so it is rewound before the second reader is set
  // on it.
  Src->SetPosition(0);
  RefPtr<TZDecompressionStream> Z = New<TZDecompressionStream>(Src.Get());
  uint8_t B[16];
  EXPECT_EQ(Z->ReadData(B, 16), 0);
  // A count of 0 alone looks like a normal end. AtStreamEnd tells that the stream was not
  // completed.
  EXPECT_FALSE(Z->AtStreamEnd());
}

TEST(MemoryStreamTest, GrowthAndPositions) {
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  // Capacity grows by 16 up to 48, then by 64 up to 304, and the 305th byte doubles it to 608,
  // which is enough for 400.
  const int32_t Expected[] = {16, 32, 48, 112, 176, 240, 304, 608};
  std::vector<int32_t> Seen;
  for (int32_t I = 0; I < 400; ++I) {
    M->WriteByte(1);
    // A capacity is noted only when it changes, so the list shows the growth steps and not the 400
    // writes.
    if (Seen.empty() || Seen.back() != M->Capacity()) Seen.push_back(M->Capacity());
  }
  EXPECT_EQ(Seen, std::vector<int32_t>(std::begin(Expected), std::end(Expected)));
  M->SetSize(10);
  M->SetPosition(100);
  EXPECT_EQ(M->GetPosition(), 10);
  M->SetPosition(-5);
  EXPECT_EQ(M->GetPosition(), 0);
  M->SetPosition(8);
  // Cutting the stream to 3 bytes also pulls the position back from 8 to the new end.
  M->SetSize(3);
  EXPECT_EQ(M->GetSize(), 3);
  EXPECT_EQ(M->GetPosition(), 3);
}

TEST(MemoryStreamTest, TypedReadersAndWriters) {
  RefPtr<TMemoryStream> M = MemoryOf({0x12, 0x34, 0xFF, 0xFE, 0x01});
  EXPECT_EQ(M->ReadWordBE(), 0x1234);
  // The bytes FF FE read as 0xFFFE, which is -2 as a signed 16-bit number. One byte then remains,
  // too few for the word read next.
  EXPECT_EQ(M->ReadSmallIntBE(), -2);
  EXPECT_THROW(M->ReadWord(), EStreamReadError);
  try {
    M->ReadDWord();
  } catch (const EStreamReadError& E) {
    EXPECT_EQ(E.GetMessage(), u"Tarvel Exception: \"EStreamReadError\"");
  }
  RefPtr<TMemoryStream> W = New<TMemoryStream>();
  // The start is 1-based and clipped as in Clip1: 0 counts as the first character, and start 2
  // with count 100 writes just "yz".
  W->WriteAnsiChars("abcdefgh", 0, 5);
  W->WriteAnsiChars("xyz", 2, 100);
  W->WriteUnicodeString(u"\u0416");
  W->WriteDWord(0x01020304);
  EXPECT_EQ(Contents(W.Get()),
            (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'y', 'z', 0x16, 0x04, 4, 3, 2, 1}));
  W->SetPosition(5);
  // The string needs its full length beforehand, since the reader fills existing characters from
  // the 1-based position 1. The bytes of "yz", 0x79 and 0x7A, form the little-endian unit 0x7A79.
  std::u16string U(2, u' ');
  EXPECT_EQ(W->ReadUnicodeChars(U, 1, 2), 2);
  EXPECT_EQ(U, u"\u7A79\u0416");
}

// A source that claims more than a memory stream may hold.
class THugeStream : public TMemoryStream {
public:
  int64_t GetSize() override { return int64_t(1) << 29; }
};

TEST(MemoryStreamTest, CopyFromRefusesGrowthItCannotHave) {
  RefPtr<THugeStream> Src = New<THugeStream>();
  Src->WriteData("abc", 3);
  Src->SetPosition(0);
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  // The request is refused before storage is taken or a byte copied, so the target stays empty
  // with capacity 0.
  EXPECT_THROW(M->CopyFrom(Src.Get(), INT64_MAX), EStreamWriteError);
  EXPECT_EQ(M->GetSize(), 0);
  EXPECT_EQ(M->Capacity(), 0);
}

// A stream whose size cannot be told.
class TUnsizedStream : public TMemoryStream {
public:
  int64_t GetSize() override { return -1; }
};

TEST(MemoryStreamTest, LoadFromUnsizedSourceAndStringStream) {
  RefPtr<TUnsizedStream> Src = New<TUnsizedStream>();
  const std::vector<uint8_t> Bytes = MakePayload(70000);
  Src->WriteData(Bytes.data(), 70000);
  Src->SetPosition(123);
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  // The whole source is loaded, not just what follows position 123. Afterwards the source is back
  // at 123 and the target stands at 0, ready to be read.
  M->LoadFromStream(Src.Get());
  EXPECT_EQ(Contents(M.Get()), Bytes);
  EXPECT_EQ(Src->GetPosition(), 123);
  EXPECT_EQ(M->GetPosition(), 0);

  RefPtr<TStringStream> S = New<TStringStream>(std::string("0123456789"));
  S->SetPosition(5);
  RefPtr<TMemoryStream> From = MemoryOf({'a', 'b', 'c', 'd', 'e', 'f', 'g'});
  // The seven bytes overwrite "56789" and extend the string by two, from 10 to 12 characters.
  EXPECT_EQ(S->CopyFrom(From.Get(), 7), 7);
  EXPECT_EQ(S->DataString(), "01234abcdefg");
}

}  // namespace stream_test
}  // namespace app
