// Pixel-format registry, name parser and row converters.
#include "imaging/SysPixelFormat.h"

#include <cstring>

#include "foundation/SysLock.h"
#include "foundation/kvByteString.h"
#include "foundation/kvUTF8.h"
#include "imaging/SysPixelSimd.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// Names

bool ParsePixelFormatName(const std::string& Name, TConvertFormat& Format) {
  // Reads letter-and-width pairs from left to right into Work, where J counts the finished parts
  // and Work[J] is the one being read. A letter opens a part and its number closes it. Format is
  // written only after the whole name has passed, so a false result leaves it untouched.
  std::vector<TPixelPart> Work(16);
  int32_t J = 0;
  bool HasLetter = false;
  const size_t N = Name.size();
  size_t I = 0;
  while (I < N) {
    const uint8_t Ch = static_cast<uint8_t>(Name[I]);
    if (Ch >= '0' && Ch <= '9') {
      // A width needs a letter before it, so "8R" fails here.
      if (!HasLetter) return false;
      int64_t V = 0;
      while (I < N && Name[I] >= '0' && Name[I] <= '9') {
        // V is at most 0x7FFFFFFF before each step, so the multiplication can't overflow 64 bits
        // and the later cast to int32_t loses nothing.
        V = V * 10 + (Name[I] - '0');
        if (V > 0x7FFFFFFF) return false;  // no pixel part is that wide
        ++I;
      }
      // Zero widths are refused, as in "R0", so every stored part moves the bit position forward.
      if (V <= 0) return false;
      Work[size_t(J)].Bits = int32_t(V);
      ++J;
      // Work grows as soon as it is full, because the next letter writes Work[J] without a check
      // of its own.
      if (J >= Length(Work)) Work.resize(Work.size() * 2);
      HasLetter = false;
      continue;
    }
    TPixelPart& P = Work[size_t(J)];
    P.Letter = Ch;
    uint8_t Up = Ch;
    // Lower case marks a premultiplied part, but only for these four letters. A small 'a' or 'x'
    // isn't raised to upper case and so ends in the default case as an error.
    P.Premultiplied = Ch == 'b' || Ch == 'g' || Ch == 'r' || Ch == 'y';
    if (P.Premultiplied) Up = uint8_t(Ch - 32);
    switch (Up) {
      case 'A': P.Kind = 4; break;
      case 'B': P.Kind = 3; break;
      case 'G': P.Kind = 2; break;
      case 'R': P.Kind = 1; break;
      case 'X': P.Kind = 0; break;
      // Luminance shares kind 4 with alpha, so converters carry one into the other; only Letter
      // still tells them apart.
      case 'Y': P.Kind = 4; break;
      default: return false;
    }
    HasLetter = true;
    ++I;
  }
  if (J <= 0) return false;
  Format.Parts.assign(size_t(J), TPixelPart{});
  // The order is turned round so that part 0 lies in the lowest bits: "R5G6B5" is stored as B5,
  // G6, R5, with blue starting at bit 0 and red at bit 11.
  for (int32_t K = 0; K < J; ++K) Format.Parts[size_t(K)] = Work[size_t(J - 1 - K)];
  Format.Count = J;
  return true;
}

TCommonPixelFormat::TCommonPixelFormat(const std::string& AName, const TConvertFormat& Parsed) {
  Name = AName;
  Parts = Parsed;
  for (const TPixelPart& P : Parts.Parts) {
    if (P.Premultiplied) Premultiplied = true;
    // Packed means that some part isn't made of whole bytes. A 16-bit part leaves it false, so the
    // flag alone doesn't prove that parts are single bytes.
    if (P.Bits % 8 != 0) Packed = true;
    if (P.Kind >= 1 && P.Kind <= 3) HasColor = true;
    if (P.Kind == 4) {
      if (P.Letter == 'A') HasAlpha = true;
      else HasGray = true;
    }
    BitsPerPixel += P.Bits;
  }
  // Rounds up to whole bytes: 15 bits give 14 / 8 + 1 = 2, and 16 bits give 15 / 8 + 1 = 2. The
  // parser lets no empty layout or zero width through, so the sum is at least 1 here.
  BytesPerPixel = (BitsPerPixel - 1) / 8 + 1;
}

// Stricter than !Packed: "Y16" isn't packed but fails here, which sends it to the bit converter.
bool TCommonPixelFormat::BytePartsOnly() const {
  for (const TPixelPart& P : Parts.Parts)
    if (P.Bits != 8) return false;
  return true;
}

void TCommonPixelFormat::Dispose() {
  // Detaches the whole converter list first, then walks it in a loop; Next has to be read before
  // the node is freed.
  TConvertOperator* C = Converters.exchange(nullptr);
  while (C) {
    TConvertOperator* N = C->Next;
    Free(C);
    C = N;
  }
  // The finalizer frees only the head of each bucket, so the rest of a chain is released from
  // here, one format handing on to the next.
  TCommonPixelFormat* Nx = std::exchange(Next, nullptr);
  Free(Nx);
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Registry

namespace {

constexpr int32_t BucketCount = 16;
// Each bucket heads a list linked through Next, newest format first. The heads are atomic so that
// lookups can walk a list without taking RegistryLock.
constinit std::atomic<TCommonPixelFormat*> Buckets[BucketCount] = {};
constinit void* RegistryLock = nullptr;
constinit bool Initialized = false;

uint32_t NameHash(const std::string& Name) { return TByteString::FromString(Name).Hash(); }

}  // namespace

TCommonPixelFormat* PixelFormatByBytes(const std::string& Name) {
  // The mask 15 belongs to BucketCount 16; both have to change together, and the count must stay a
  // power of two.
  std::atomic<TCommonPixelFormat*>& Bucket = Buckets[NameHash(Name) & 15];
  TCommonPixelFormat* Seen = Bucket.load();
  // The usual case, a known name, is answered without the lock. This works because a format is
  // complete before it is published and its Next stays unchanged until teardown.
  for (TCommonPixelFormat* F = Seen; F; F = F->Next)
    if (F->Name == Name) return F;
  SysLockEnter(RegistryLock);
  ScopeExit Leave([] { SysLockLeave(RegistryLock); });
  TCommonPixelFormat* Head = Bucket.load();
  // Another thread may have added the name between the first walk and the lock. New formats go in
  // front, so only the entries before Seen need checking; without this walk one name could get two
  // format objects.
  for (TCommonPixelFormat* F = Head; F && F != Seen; F = F->Next)
    if (F->Name == Name) return F;
  TConvertFormat Parsed;
  // The parse is the asserted condition itself, so the condition must be evaluated for Parsed to
  // be filled.
  APP_ASSERT(ParsePixelFormatName(Name, Parsed),
             u"Invalid PixelFormat Name \"" + std::u16string(Name.begin(), Name.end()) + u"\"");
  TCommonPixelFormat* F = New<TCommonPixelFormat>(Name, Parsed).Detach();
  // Next and ChainDepth are set before the store, since a reader without the lock can reach F as
  // soon as it is the head. ChainDepth is the number of older entries behind it, 0 for the first.
  F->Next = Head;
  F->ChainDepth = Head ? Head->ChainDepth + 1 : 0;
  Bucket.store(F);
  return F;
}

TPixelFormat* PixelFormatByName(const std::u16string& Name) { return PixelFormatByBytes(UnicodeToUtf8(Name)); }

TCommonPixelFormat* AsCommonPixelFormat(TPixelFormat* Format) {
  if (Format == nullptr) return nullptr;
  if (auto* C = dynamic_cast<TCommonPixelFormat*>(Format)) return C;
  // A format object of another class is replaced by the registry's object of the same name, so
  // that converter lookup can compare formats by pointer.
  return PixelFormatByBytes(Format->Name);
}

// ---------------------------------------------------------------------------------------------
// Converter base

void TConvertOperator::CheckedLine(void* DestBase, int64_t DestSize, int64_t DestOffset,
                                   std::span<const uint8_t> Source, int32_t SourceOffset, int32_t Count) {
  // An empty or negative run returns before the checks, so its offsets and buffers don't matter.
  if (Count <= 0) return;
  // Both sizes stay 0 until the converter is put into a format's list, so one used on its own
  // stops here.
  APP_ASSERT(SrcBytes > 0 && DstBytes > 0, u"PixelConverter not registered");
  // Offsets here are in bytes and the sums are done in 64 bits, so a large Count can't wrap round
  // and pass. Ten 3-byte pixels from byte offset 6 need a destination of at least 36 bytes.
  APP_ASSERT(DestOffset >= 0 && SourceOffset >= 0 && DestOffset + int64_t(Count) * DstBytes <= DestSize &&
                 int64_t(SourceOffset) + int64_t(Count) * SrcBytes <= int64_t(Source.size()),
             u"PixelConverter - Out of Pixel Buffer Bounds");
  ConvertLine(static_cast<uint8_t*>(DestBase) + DestOffset, Source.data() + SourceOffset, Count);
}

// In all five entry points DestIndex counts elements of the destination span while SourceOffset
// counts bytes. The element type only fixes where the run starts; the room it needs comes from
// DstBytes.
void TConvertOperator::ConvertBytes(std::span<uint8_t> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                                    int32_t SourceOffset, int32_t Count) {
  CheckedLine(Dest.data(), int64_t(Dest.size_bytes()), int64_t(DestIndex), Source, SourceOffset, Count);
}
void TConvertOperator::ConvertWords(std::span<uint16_t> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                                    int32_t SourceOffset, int32_t Count) {
  CheckedLine(Dest.data(), int64_t(Dest.size_bytes()), int64_t(DestIndex) * 2, Source, SourceOffset, Count);
}
void TConvertOperator::Convert24(std::span<TFColor> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                                 int32_t SourceOffset, int32_t Count) {
  // The factor 3 has to equal the size of TFColor, or the start would fall inside an element.
  CheckedLine(Dest.data(), int64_t(Dest.size_bytes()), int64_t(DestIndex) * 3, Source, SourceOffset, Count);
}
void TConvertOperator::Convert32(std::span<uint32_t> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                                 int32_t SourceOffset, int32_t Count) {
  CheckedLine(Dest.data(), int64_t(Dest.size_bytes()), int64_t(DestIndex) * 4, Source, SourceOffset, Count);
}
void TConvertOperator::Convert64(std::span<uint64_t> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                                 int32_t SourceOffset, int32_t Count) {
  CheckedLine(Dest.data(), int64_t(Dest.size_bytes()), int64_t(DestIndex) * 8, Source, SourceOffset, Count);
}

// ---------------------------------------------------------------------------------------------
// Generic converters

void TDirectConvertor::ConvertLine(void* Dest, const void* Source, int32_t Count) {
  // memmove allows source and destination to overlap, as when pixels are shifted within one
  // buffer.
  std::memmove(Dest, Source, size_t(Count) * size_t(FBytesPerPixel));
}

// Turns two layouts into lists of byte moves and byte constants. From "A8R8G8B8" (bytes B, G, R,
// A) to "B8G8R8" (bytes R, G, B) the moves are 2 to 0, 1 to 1 and 0 to 2, with strides 4 and 3.
TByteConvertor::TByteConvertor(TCommonPixelFormat* Source, TCommonPixelFormat* Dest) {
  int32_t SrcOfKind[5] = {-1, -1, -1, -1, -1};
  const TPartList& SP = Source->Parts.Parts;
  const TPartList& DP = Dest->Parts.Parts;
  // Maps each part kind to its byte position in the source pixel. Filler is left out, and if a
  // kind occurs twice the later position wins.
  for (int32_t I = 0; I < Length(SP); ++I)
    if (SP[size_t(I)].Kind != 0) SrcOfKind[SP[size_t(I)].Kind] = I;
  for (int32_t K = 0; K < Length(DP); ++K) {
    const uint8_t Kind = DP[size_t(K)].Kind;
    // Parts without a source get a constant: 255 for kind 4, so that added alpha is opaque, and 0
    // for colours and filler.
    if (Kind == 0 || SrcOfKind[Kind] < 0) {
      Rec.ConstIndex.push_back(K);
      Rec.ConstValue.push_back(Kind == 4 ? 255 : 0);
    } else {
      Rec.SrcIndex.push_back(SrcOfKind[Kind]);
      Rec.DstIndex.push_back(K);
    }
  }
  Rec.Count = Length(Rec.SrcIndex);
  Rec.ConstCount = Length(Rec.ConstIndex);
  // The number of parts serves as the pixel size in bytes, which holds only because each part is
  // one byte wide.
  Rec.SrcStride = Length(SP);
  Rec.DstStride = Length(DP);
  // The vector plan is derived from Rec, so it has to be built after all of Rec is filled.
  FShuffle = MakeByteShuffle(Rec);
}

void TByteConvertor::ConvertLine(void* Dest, const void* Source, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dest);
  auto* S = static_cast<const uint8_t*>(Source);
  // The vector path reads ahead of what it writes: only for runs that do not overlap.
  const bool Apart = D + int64_t(Count) * Rec.DstStride <= S || S + int64_t(Count) * Rec.SrcStride <= D;
  int32_t Done = 0;
  if (FShuffle.Usable && Apart && Count > 0) Done = ShuffleBytes(FShuffle, D, S, Count);
  // The scalar loop finishes whatever the vector path left, or does the whole run when Done is
  // still 0.
  ConvertLineScalar(D + int64_t(Done) * Rec.DstStride, S + int64_t(Done) * Rec.SrcStride, Count - Done);
}

void TByteConvertor::ConvertLineScalar(void* Dest, const void* Source, int32_t Count) const {
  auto* D = static_cast<uint8_t*>(Dest);
  auto* S = static_cast<const uint8_t*>(Source);
  for (int32_t P = 0; P < Count; ++P) {
    for (int32_t K = 0; K < Rec.Count; ++K) D[Rec.DstIndex[size_t(K)]] = S[Rec.SrcIndex[size_t(K)]];
    for (int32_t L = 0; L < Rec.ConstCount; ++L) D[Rec.ConstIndex[size_t(L)]] = uint8_t(Rec.ConstValue[size_t(L)]);
    S += Rec.SrcStride;
    D += Rec.DstStride;
  }
}

namespace {

// The value of an s-bit part in d bits: cut to the high bits, or widened with the new low
// bits set so that the largest value maps to the largest value.
uint64_t ScaleBits(uint64_t I, int32_t S, int32_t D) {
  // Zero returns before the fill is added; otherwise a 5-bit 0 would become 7 in 8 bits. From 5 to
  // 8 bits, 1 gives 15 and 31 gives 255; from 8 to 5 bits, 200 gives 25.
  if (I == 0 || D == S) return I;
  if (D < S) return (S - D) >= 64 ? 0 : I >> (S - D);
  const int32_t Sh = D - S;
  // Shifting a 64-bit value by 64 or more is undefined in C++, hence the separate cases here and
  // in LowMask.
  const uint64_t Fill = Sh >= 64 ? ~uint64_t(0) : (uint64_t(1) << Sh) - 1;
  return (Sh >= 64 ? 0 : I << Sh) | Fill;
}

uint64_t LowMask(int32_t Bits) { return Bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << Bits) - 1; }

// Bits of a little-endian bit string; parts wider than 64 bits give their low 64 bits.
uint64_t ReadBits(const uint8_t* P, int64_t Pos, int32_t Bits) {
  if (Bits > 64) Bits = 64;
  uint64_t V = 0;
  // Each turn takes the bits up to the next byte boundary. For Pos 5 and Bits 6 it takes 3 bits
  // from the top of byte 0, then 3 from the bottom of byte 1, which land at bit 3 of V.
  for (int32_t I = 0; I < Bits;) {
    const int64_t At = Pos + I;
    const int32_t Sh = int32_t(At & 7);
    const int32_t Take = std::min(8 - Sh, Bits - I);
    V |= uint64_t((P[At >> 3] >> Sh) & ((1u << Take) - 1)) << I;
    I += Take;
  }
  return V;
}

void WriteBits(uint8_t* P, int64_t Pos, int32_t Bits, uint64_t V) {
  for (int32_t I = 0; I < Bits;) {
    const int64_t At = Pos + I;
    const int32_t Sh = int32_t(At & 7);
    const int32_t Take = std::min(8 - Sh, Bits - I);
    const uint32_t Mask = ((1u << Take) - 1) << Sh;
    // Bits past the 64th are written as 0, which also keeps the shift of V below 64. The mask
    // leaves the neighbouring parts in the same byte as they were.
    const uint32_t Part = I < 64 ? uint32_t((V >> I) << Sh) & Mask : 0;
    P[At >> 3] = uint8_t((P[At >> 3] & ~Mask) | Part);
    I += Take;
  }
}

// Tables are built for parts up to this width; wider parts are scaled per pixel.
constexpr int32_t MaxTableBits = 16;

}  // namespace

// Prepares one mapping per part kind, so that ConvertLine only extracts, maps and places values.
TBitConvertor::TBitConvertor(TCommonPixelFormat* Source, TCommonPixelFormat* Dest) {
  Rec.Src = Source->Parts;
  Rec.Dst = Dest->Parts;
  // Whole bytes per pixel, so that formats whose bit sum is not a multiple of 8 still advance
  // by their real pixel size.
  Rec.SrcBytes = Source->BytesPerPixel;
  Rec.DstBytes = Dest->BytesPerPixel;
  // Widths are indexed by kind, and a kind that is absent keeps width 0, which the loop below
  // takes as missing.
  for (const TPixelPart& P : Rec.Src.Parts)
    if (P.Kind != 0) Rec.SrcBits[P.Kind] = P.Bits;
  for (const TPixelPart& P : Rec.Dst.Parts)
    if (P.Kind != 0) Rec.DstBits[P.Kind] = P.Bits;
  Rec.Table.reserve(256);
  // TableOffset tells MapValue what to do: -1 gives the constant, -2 scales each value, and 0 or
  // more is the start of a table inside Table.
  for (int32_t K = 1; K <= 4; ++K) {
    const int32_t S = Rec.SrcBits[K], D = Rec.DstBits[K];
    if (S == 0 || D == 0) {
      Rec.TableOffset[K] = -1;
      // The largest value of the destination part for alpha and luminance, 0 otherwise.
      Rec.ConstValue[K] = K == 4 && D > 0 ? LowMask(std::min(D, 64)) : 0;
      continue;
    }
    // Entries are int32_t, so a destination part may have at most 31 bits. The source limit keeps
    // a single table to 65536 entries.
    if (S > MaxTableBits || D > 31) {
      Rec.TableOffset[K] = -2;
      continue;
    }
    int32_t Reuse = -1;
    // Kinds with the same pair of widths share a table. From "R5G6B5" to "R8G8B8" red gets 32
    // entries at offset 0, green 64 entries at offset 32, and blue reuses offset 0.
    for (int32_t E = 1; E < K; ++E)
      if (Rec.TableOffset[E] >= 0 && Rec.SrcBits[E] == S && Rec.DstBits[E] == D) Reuse = Rec.TableOffset[E];
    if (Reuse >= 0) {
      Rec.TableOffset[K] = Reuse;
      continue;
    }
    Rec.TableOffset[K] = Length(Rec.Table);
    const int32_t N = 1 << S;
    for (int32_t I = 0; I < N; ++I) Rec.Table.push_back(int32_t(ScaleBits(uint64_t(I), S, D)));
  }
}

uint64_t TBitConvertor::MapValue(int32_t Kind, uint64_t V) const {
  const int32_t Off = Rec.TableOffset[Kind];
  if (Off == -1) return Rec.ConstValue[Kind];
  // Widths are cut to 64 because ReadBits delivers no more than the low 64 bits of a part.
  if (Off == -2) return ScaleBits(V, std::min(Rec.SrcBits[Kind], 64), std::min(Rec.DstBits[Kind], 64));
  // V must be below 1 << SrcBits[Kind], otherwise the index runs into the next table or past the
  // end.
  return uint64_t(uint32_t(Rec.Table[size_t(Off) + size_t(V)]));
}

void TBitConvertor::ConvertLine(void* Dest, const void* Source, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dest);
  auto* S = static_cast<const uint8_t*>(Source);
  // Values are passed from source to destination by kind. A kind the source lacks stays 0 here,
  // and MapValue replaces it with its constant.
  uint64_t Value[5] = {0, 0, 0, 0, 0};
  // When both pixels fit in 64 bits they are handled as single integers; larger ones go through
  // ReadBits and WriteBits.
  const bool Fast = Rec.SrcBytes <= 8 && Rec.DstBytes <= 8;
  for (int32_t P = 0; P < Count; ++P) {
    if (Fast) {
      uint64_t In = 0;
      // Starts at the last byte so that S[0] ends up in the lowest bits, whatever the byte order
      // of the machine.
      for (int32_t B = Rec.SrcBytes - 1; B >= 0; --B) In = (In << 8) | S[B];
      int32_t Pos = 0;
      for (const TPixelPart& Pt : Rec.Src.Parts) {
        if (Pt.Kind != 0) Value[Pt.Kind] = (In >> Pos) & LowMask(Pt.Bits);
        Pos += Pt.Bits;
        if (Pos >= 64) break;
      }
      uint64_t Out = 0;
      Pos = 0;
      for (const TPixelPart& Pt : Rec.Dst.Parts) {
        // The mask keeps a value inside its own part, and filler bits stay 0. From "R5G6B5" to
        // "A8R8G8B8" the pixel 0xF800 has red 31, which maps to 255; with the constant alpha Out
        // is 0xFFFF0000, stored as 00 00 FF FF.
        if (Pt.Kind != 0) Out |= (MapValue(Pt.Kind, Value[Pt.Kind]) & LowMask(Pt.Bits)) << Pos;
        Pos += Pt.Bits;
        if (Pos >= 64) break;
      }
      for (int32_t B = 0; B < Rec.DstBytes; ++B) D[B] = uint8_t(Out >> (8 * B));
    } else {
      int64_t Pos = 0;
      for (const TPixelPart& Pt : Rec.Src.Parts) {
        if (Pt.Kind != 0) Value[Pt.Kind] = ReadBits(S, Pos, Pt.Bits);
        Pos += Pt.Bits;
      }
      // WriteBits touches only the bits of its part, so filler and padding have to be cleared
      // first. This comes after the source pixel has been read, which matters if both lie in the
      // same memory.
      std::memset(D, 0, size_t(Rec.DstBytes));
      Pos = 0;
      for (const TPixelPart& Pt : Rec.Dst.Parts) {
        if (Pt.Kind != 0) WriteBits(D, Pos, Pt.Bits, MapValue(Pt.Kind, Value[Pt.Kind]));
        Pos += Pt.Bits;
      }
    }
    S += Rec.SrcBytes;
    D += Rec.DstBytes;
  }
}

// ---------------------------------------------------------------------------------------------
// Hand-written converters

void TAYtoRGBConvertor::ConvertLine(void* Dest, const void* Source, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dest);
  auto* S = static_cast<const uint8_t*>(Source);
  // All three bytes are equal, so the same converter serves both "B8G8R8" and "R8G8B8".
  for (int32_t P = 0; P < Count; ++P, D += 3) D[0] = D[1] = D[2] = S[P];
}

TAYtoRGB16Convertor::TAYtoRGB16Convertor(TCommonPixelFormat* Dest) {
  // The grey of each byte value, laid out as the destination's bit converter would write it.
  RefPtr<TBitConvertor> Bits = New<TBitConvertor>(PixelFormatByBytes("R8G8B8"), Dest);
  for (int32_t V = 0; V < 256; ++V) {
    const uint8_t Grey[3] = {uint8_t(V), uint8_t(V), uint8_t(V)};
    uint8_t Out[8] = {};
    Bits->ConvertLine(Out, Grey, 1);
    // Only two bytes are kept, so Dest has to be a 2-byte format. For "B5G6R5", V = 128 gives
    // parts 16, 32 and 16, which make 0x8410.
    FTable[V] = uint16_t(Out[0] | (Out[1] << 8));
  }
}

void TAYtoRGB16Convertor::ConvertLine(void* Dest, const void* Source, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dest);
  auto* S = static_cast<const uint8_t*>(Source);
  for (int32_t P = 0; P < Count; ++P, D += 2) {
    const uint16_t V = FTable[S[P]];
    // Writes the low byte first by hand, matching the order in which the table was read from Out.
    D[0] = uint8_t(V);
    D[1] = uint8_t(V >> 8);
  }
}

void TRGBToRGBA::ConvertLine(void* Dest, const void* Source, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dest);
  auto* S = static_cast<const uint8_t*>(Source);
  for (int32_t P = 0; P < Count; ++P, D += 4, S += 3) {
    D[0] = S[0];
    D[1] = S[1];
    D[2] = S[2];
    // Full alpha suits premultiplied destinations too, because it leaves the colours unchanged;
    // "A8r8g8b8" is therefore registered with this converter as well.
    D[3] = 255;
  }
}

void TRGBAToRGB::ConvertLine(void* Dest, const void* Source, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dest);
  auto* S = static_cast<const uint8_t*>(Source);
  for (int32_t P = 0; P < Count; ++P, D += 3, S += 4) {
    // The colour bytes are copied as they are and alpha is dropped, with no blending against a
    // background.
    D[0] = S[0];
    D[1] = S[1];
    D[2] = S[2];
  }
}

void TR5G6B5ToBGR8::ConvertLine(void* Dest, const void* Source, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dest);
  auto* S = static_cast<const uint8_t*>(Source);
  for (int32_t P = 0; P < Count; ++P, D += 3, S += 2) {
    const uint32_t V = uint32_t(S[0]) | (uint32_t(S[1]) << 8);
    // Parts are only shifted up and their low bits stay 0, so 31 gives 248 and a green 63 gives
    // 252, whereas ScaleBits would give 255 for both.
    D[0] = uint8_t((V & 31) << 3);
    D[1] = uint8_t(((V >> 5) & 63) << 2);
    // V has 16 bits, so the shift by 11 leaves just the 5 red bits and needs no mask.
    D[2] = uint8_t((V >> 11) << 3);
  }
}

void TX1R5G5B5ToBGR8::ConvertLine(void* Dest, const void* Source, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dest);
  auto* S = static_cast<const uint8_t*>(Source);
  for (int32_t P = 0; P < Count; ++P, D += 3, S += 2) {
    const uint32_t V = uint32_t(S[0]) | (uint32_t(S[1]) << 8);
    D[0] = uint8_t((V & 31) << 3);
    D[1] = uint8_t(((V >> 5) & 31) << 3);
    // The mask removes the filler bit above red, which may hold anything.
    D[2] = uint8_t(((V >> 10) & 31) << 3);
  }
}

void TBGRAToPremulBGRA::ConvertLine(void* Dest, const void* Source, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dest);
  auto* S = static_cast<const uint8_t*>(Source);
  for (int32_t P = 0; P < Count; ++P, D += 4, S += 4) {
    const uint32_t A = S[3];
    // Opaque pixels are copied because the shift by 8 divides by 256, not 255: 255 * 255 >> 8
    // would give 254.
    if (A == 255) {
      std::memmove(D, S, 4);
    } else if (A == 0) {
      D[0] = D[1] = D[2] = D[3] = 0;
    } else {
      // With A = 128 a colour of 255 becomes 32640 >> 8 = 127.
      D[0] = uint8_t((S[0] * A) >> 8);
      D[1] = uint8_t((S[1] * A) >> 8);
      D[2] = uint8_t((S[2] * A) >> 8);
      D[3] = uint8_t(A);
    }
  }
}

void TPremulBGRAToBGRA::ConvertLine(void* Dest, const void* Source, int32_t Count) {
  auto* D = static_cast<uint8_t*>(Dest);
  auto* S = static_cast<const uint8_t*>(Source);
  for (int32_t P = 0; P < Count; ++P, D += 4, S += 4) {
    const uint32_t A = S[3];
    // Alpha 0 has to be taken out before the division below, and opaque pixels need no change.
    if (A == 0 || A == 255) {
      std::memmove(D, S, 4);
    } else {
      // 65280 is 255 * 256, so F is 255 / A with 8 fraction bits. For A = 128, F is 510 and a
      // colour of 127 comes back as 253, not 255. Colours must not exceed alpha, or the result
      // passes 255 and is cut to its low byte.
      const uint32_t F = 65280 / A;
      D[0] = uint8_t((S[0] * F) >> 8);
      D[1] = uint8_t((S[1] * F) >> 8);
      D[2] = uint8_t((S[2] * F) >> 8);
      D[3] = uint8_t(A);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Lookup and registration

TConvertOperator* GetPixelConverter(TPixelFormat* Dest, TPixelFormat* Source) {
  TCommonPixelFormat* D = AsCommonPixelFormat(Dest);
  TCommonPixelFormat* S = AsCommonPixelFormat(Source);
  if (D == nullptr || S == nullptr) return nullptr;
  TConvertOperator* Seen = S->Converters.load();
  // Follows the same pattern as the format registry: a walk without the lock, then a second look
  // at the newer entries under it. The newest entry comes first, so the latest registration for a
  // destination is the one found.
  for (TConvertOperator* C = Seen; C; C = C->Next)
    if (C->DestFormat == D) return C;
  // The lock belongs to the source format, so creating converters for different sources doesn't
  // wait on one another.
  std::lock_guard<std::mutex> Guard(S->Lock);
  TConvertOperator* Head = S->Converters.load();
  for (TConvertOperator* C = Head; C && C != Seen; C = C->Next)
    if (C->DestFormat == D) return C;
  RefPtr<TConvertOperator> Made;
  // Formats are unique per name, so equal pointers mean equal layouts and a plain copy will do.
  // Otherwise the byte converter needs single-byte parts on both sides; "Y16" to "Y8" therefore
  // gets the bit converter.
  if (D == S) Made = New<TDirectConvertor>(S->BytesPerPixel);
  else if (S->Packed || D->Packed || !S->BytePartsOnly() || !D->BytePartsOnly()) Made = New<TBitConvertor>(S, D);
  else Made = New<TByteConvertor>(S, D);
  TConvertOperator* C = Made.Detach();
  // The key, the sizes and the link have to be in place before the store below, because other
  // threads can then find and use C at once.
  C->DestFormat = D;
  C->SrcBytes = S->BytesPerPixel;
  C->DstBytes = D->BytesPerPixel;
  C->Next = Head;
  C->ChainDepth = Head ? Head->ChainDepth + 1 : 0;
  S->Converters.store(C);
  return C;
}

static TPixelConverter* PixelConverterLookupFn(TPixelFormat* Dest, TPixelFormat* Source) {
  return GetPixelConverter(Dest, Source);
}

void RegisterPixelConverter(TPixelFormat* Dest, TPixelFormat* Source, RefPtr<TConvertOperator> Converter) {
  // A converter that already has a DestFormat sits in some list. Its single Next can't serve two
  // lists, so each registration needs its own object.
  APP_ASSERT(Converter != nullptr && Converter->DestFormat == nullptr && Dest != nullptr && Source != nullptr);
  TCommonPixelFormat* D = AsCommonPixelFormat(Dest);
  TCommonPixelFormat* S = AsCommonPixelFormat(Source);
  std::lock_guard<std::mutex> Guard(S->Lock);
  TConvertOperator* C = Converter.Detach();
  C->DestFormat = D;
  C->SrcBytes = S->BytesPerPixel;
  C->DstBytes = D->BytesPerPixel;
  TConvertOperator* Head = S->Converters.load();
  // No search is made for an existing entry. A new converter hides an older one for the same
  // destination, which stays in the list until the source format is disposed of, so pointers
  // already handed out remain valid.
  C->Next = Head;
  C->ChainDepth = Head ? Head->ChainDepth + 1 : 0;
  S->Converters.store(C);
}

static void RegisterStandardConverters() {
  auto F = [](const char* Name) { return PixelFormatByBytes(Name); };
  for (const char* Src : {"A8", "Y8"}) {
    RegisterPixelConverter(F("B8G8R8"), F(Src), New<TAYtoRGBConvertor>());
    RegisterPixelConverter(F("R8G8B8"), F(Src), New<TAYtoRGBConvertor>());
    RegisterPixelConverter(F("B5G6R5"), F(Src), New<TAYtoRGB16Convertor>(F("B5G6R5")));
    RegisterPixelConverter(F("B5G5R5X1"), F(Src), New<TAYtoRGB16Convertor>(F("B5G5R5X1")));
  }
  // Names run from the highest part to the lowest, so a leading A8 is the last byte in memory, the
  // one TRGBToRGBA writes as D[3].
  RegisterPixelConverter(F("A8B8G8R8"), F("B8G8R8"), New<TRGBToRGBA>());
  RegisterPixelConverter(F("A8R8G8B8"), F("R8G8B8"), New<TRGBToRGBA>());
  RegisterPixelConverter(F("A8r8g8b8"), F("R8G8B8"), New<TRGBToRGBA>());
  RegisterPixelConverter(F("A8b8g8r8"), F("B8G8R8"), New<TRGBToRGBA>());
  RegisterPixelConverter(F("B8G8R8"), F("A8B8G8R8"), New<TRGBAToRGB>());
  RegisterPixelConverter(F("R8G8B8"), F("A8R8G8B8"), New<TRGBAToRGB>());
  // "R8G8B8" lies in memory as blue, green, red, which is the order this converter writes.
  RegisterPixelConverter(F("R8G8B8"), F("R5G6B5"), New<TR5G6B5ToBGR8>());
  RegisterPixelConverter(F("R8G8B8"), F("X1R5G5B5"), New<TX1R5G5B5ToBGR8>());
  // 'r' and 'R' have the same kind, so a generic byte converter would copy the colours without any
  // alpha arithmetic. These four pairs are registered to do that multiplication and its reversal.
  RegisterPixelConverter(F("A8r8g8b8"), F("A8R8G8B8"), New<TBGRAToPremulBGRA>());
  RegisterPixelConverter(F("A8b8g8r8"), F("A8B8G8R8"), New<TBGRAToPremulBGRA>());
  RegisterPixelConverter(F("A8R8G8B8"), F("A8r8g8b8"), New<TPremulBGRAToBGRA>());
  RegisterPixelConverter(F("A8B8G8R8"), F("A8b8g8r8"), New<TPremulBGRAToBGRA>());
}

void Initialize_SysPixelFormat() {
  // A repeated call does nothing, so the standard converters are registered once per
  // initialization.
  if (Initialized) return;
  Initialized = true;
  Initialize_SysLock();
  // The lock has to exist before RegisterStandardConverters, whose lookups enter it to create
  // formats. The finalizer leaves it in place, so a later initialization finds and reuses it.
  if (RegistryLock == nullptr) SysLockCreate(RegistryLock);
  PixelConverterLookup = &PixelConverterLookupFn;
  PixelFormatLookup = &PixelFormatByName;
  ResolveNamedPixelFormats();
  RegisterStandardConverters();
  RegisterModuleFinalizer(&Finalize_SysPixelFormat);
}

void Finalize_SysPixelFormat() {
  if (!Initialized) return;
  Initialized = false;
  // Emptying a bucket releases its whole chain, and with each format the converters it owns, so no
  // pointer from a lookup may be used after this.
  for (auto& B : Buckets) Free(B.exchange(nullptr));
  PixelConverterLookup = nullptr;
  PixelFormatLookup = nullptr;
  // The named globals are cleared so that none keeps pointing at a format the registry has just
  // released.
  for (TPixelFormat** G : {&PixelFormatY8, &PixelFormatA8, &PixelFormatY16, &PixelFormatR8G8B8, &PixelFormatA8R8G8B8,
                           &PixelFormatA16R16G16B16, &PixelFormatB8G8R8, &PixelFormatA8B8G8R8, &PixelFormatB5G6R5,
                           &PixelFormatB5G5R5X1, &PixelFormatX8B8G8R8, &PixelFormatA8r8g8b8, &PixelFormatA8b8g8r8,
                           &PixelFormatR5G6B5, &PixelFormatX1R5G5B5})
    *G = nullptr;
}

}  // namespace app
