// Fixture makers of the PNG, GIF and container tests and seeds of their fuzz targets: a small PNG
// writer over zlib (every colour type, bit depth, Adam7, chunk splitting and extra chunks), a GIF
// writer with a plain LZW coder, and raw deflate for container payloads.
#pragma once

#include <zlib.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "imagefiles/tests/ImageFileMakers.h"

namespace app::imagefiles_test {

inline void PutBE32(Bytes& B, uint32_t V) {
  for (int S = 24; S >= 0; S -= 8) B.push_back(uint8_t(V >> S));
}

inline void AddChunk(Bytes& Png, const std::string& Type, const Bytes& Data, bool BadCrc = false) {
  PutBE32(Png, uint32_t(Data.size()));
  const size_t Start = Png.size();
  Png.insert(Png.end(), Type.begin(), Type.end());
  Png.insert(Png.end(), Data.begin(), Data.end());
  uint32_t Crc = uint32_t(crc32(0, Png.data() + Start, uInt(Png.size() - Start)));
  if (BadCrc) Crc ^= 0xDEADBEEF;
  PutBE32(Png, Crc);
}

inline Bytes ZlibCompress(const Bytes& Raw, int Level = 6) {
  uLongf N = compressBound(uLong(Raw.size()));
  Bytes Out(N);
  compress2(Out.data(), &N, Raw.data(), uLong(Raw.size()), Level);
  Out.resize(N);
  return Out;
}

inline Bytes RawDeflate(const Bytes& Raw) {
  z_stream Z{};
  deflateInit2(&Z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes Out(deflateBound(&Z, uLong(Raw.size())) + 16);
  Z.next_in = const_cast<uint8_t*>(Raw.data());
  Z.avail_in = uInt(Raw.size());
  Z.next_out = Out.data();
  Z.avail_out = uInt(Out.size());
  deflate(&Z, Z_FINISH);
  Out.resize(Z.total_out);
  deflateEnd(&Z);
  return Out;
}

// An image as PNG samples: Samples[y][x * channels + c], each sample 0 .. 2^depth - 1.
struct TPngSpec {
  int32_t Width = 7;
  int32_t Height = 5;
  uint8_t ColorType = 2;
  uint8_t BitDepth = 8;
  bool Interlace = false;
  std::vector<std::vector<uint32_t>> Samples;
  Bytes Palette;  // RGB triples (colour type 3)
  Bytes Trns;     // raw tRNS data; empty: no chunk
  int64_t Gamma = -1;  // gAMA value; -1: no chunk
  Bytes IccProfile;    // iCCP payload before compression; empty: no chunk
  std::string ZtxtKeyword, ZtxtText;
  int32_t IdatPieces = 1;   // the compressed data split over this many chunks
  bool EmptyIdat = false;   // an IDAT of length 0 between the pieces
  int32_t Filter = -1;      // -1: cycle through all five filters row by row
};

inline int32_t Channels(uint8_t ColorType) {
  switch (ColorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// Samples of a pattern that reaches every value of the depth.
inline void FillPattern(TPngSpec& S, uint32_t Seed = 1) {
  const int32_t C = Channels(S.ColorType);
  const uint32_t Max = S.ColorType == 3 ? uint32_t(S.Palette.size() / 3 - 1) : (S.BitDepth == 16 ? 65535u : (1u << S.BitDepth) - 1);
  S.Samples.assign(size_t(S.Height), std::vector<uint32_t>(size_t(S.Width) * C));
  uint32_t V = Seed * 2654435761u;
  for (auto& Row : S.Samples)
    for (auto& X : Row) {
      V = V * 1103515245u + 12345u;
      X = (V >> 8) % (Max + 1);
    }
}

inline Bytes PackRow(const TPngSpec& S, int32_t Y, int32_t X0, int32_t DX) {
  const int32_t C = Channels(S.ColorType);
  Bytes Row;
  uint32_t Acc = 0;
  int32_t NBits = 0;
  for (int32_t X = X0; X < S.Width; X += DX)
    for (int32_t K = 0; K < C; ++K) {
      const uint32_t V = S.Samples[size_t(Y)][size_t(X) * C + K];
      if (S.BitDepth == 16) {
        Row.push_back(uint8_t(V >> 8));
        Row.push_back(uint8_t(V));
      } else if (S.BitDepth == 8) {
        Row.push_back(uint8_t(V));
      } else {
        Acc = (Acc << S.BitDepth) | V;
        NBits += S.BitDepth;
        if (NBits == 8) {
          Row.push_back(uint8_t(Acc));
          Acc = 0;
          NBits = 0;
        }
      }
    }
  if (NBits > 0) Row.push_back(uint8_t(Acc << (8 - NBits)));
  return Row;
}

inline int32_t Paeth(int32_t A, int32_t B, int32_t C) {
  const int32_t P = A + B - C, Pa = std::abs(P - A), Pb = std::abs(P - B), Pc = std::abs(P - C);
  return (Pa <= Pb && Pa <= Pc) ? A : (Pb <= Pc ? B : C);
}

// The filtered scanlines of one pass (or of the whole image).
inline void AddFilteredRows(const TPngSpec& S, Bytes& Raw, int32_t X0, int32_t DX, int32_t Y0, int32_t DY, int32_t& RowNo) {
  const int32_t Bpp = std::max(1, Channels(S.ColorType) * S.BitDepth / 8);
  Bytes Prev;
  for (int32_t Y = Y0; Y < S.Height; Y += DY) {
    const Bytes Row = PackRow(S, Y, X0, DX);
    if (Row.empty()) return;
    if (Prev.empty()) Prev.assign(Row.size(), 0);
    const int32_t F = S.Filter >= 0 ? S.Filter : RowNo % 5;
    ++RowNo;
    Raw.push_back(uint8_t(F));
    for (size_t I = 0; I < Row.size(); ++I) {
      const int32_t A = I >= size_t(Bpp) ? Row[I - Bpp] : 0, B = Prev[I], C = I >= size_t(Bpp) ? Prev[I - Bpp] : 0;
      int32_t P = 0;
      switch (F) {
        case 1: P = A; break;
        case 2: P = B; break;
        case 3: P = (A + B) / 2; break;
        case 4: P = Paeth(A, B, C); break;
      }
      Raw.push_back(uint8_t(Row[I] - P));
    }
    Prev = Row;
  }
}

inline Bytes MakePng(const TPngSpec& S) {
  Bytes Png = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes H;
  PutBE32(H, uint32_t(S.Width));
  PutBE32(H, uint32_t(S.Height));
  H.push_back(S.BitDepth);
  H.push_back(S.ColorType);
  H.push_back(0);
  H.push_back(0);
  H.push_back(S.Interlace ? 1 : 0);
  AddChunk(Png, "IHDR", H);
  if (S.Gamma >= 0) {
    Bytes G;
    PutBE32(G, uint32_t(S.Gamma));
    AddChunk(Png, "gAMA", G);
  }
  if (!S.IccProfile.empty()) {
    Bytes D = {'T', 'e', 's', 't', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
    const Bytes Z = ZlibCompress(S.IccProfile);
    D.insert(D.end(), Z.begin(), Z.end());
    AddChunk(Png, "iCCP", D);
  }
  if (!S.Palette.empty()) AddChunk(Png, "PLTE", S.Palette);
  if (!S.Trns.empty()) AddChunk(Png, "tRNS", S.Trns);
  if (!S.ZtxtKeyword.empty()) {
    Bytes D(S.ZtxtKeyword.begin(), S.ZtxtKeyword.end());
    D.push_back(0);
    D.push_back(0);
    const Bytes Z = ZlibCompress(Bytes(S.ZtxtText.begin(), S.ZtxtText.end()));
    D.insert(D.end(), Z.begin(), Z.end());
    AddChunk(Png, "zTXt", D);
  }
  Bytes Raw;
  int32_t RowNo = 0;
  if (!S.Interlace) {
    AddFilteredRows(S, Raw, 0, 1, 0, 1, RowNo);
  } else {
    static constexpr int32_t SX[7] = {0, 4, 0, 2, 0, 1, 0}, SY[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int32_t DX[7] = {8, 8, 4, 4, 2, 2, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int32_t P = 0; P < 7; ++P) AddFilteredRows(S, Raw, SX[P], DX[P], SY[P], DY[P], RowNo);
  }
  const Bytes Z = ZlibCompress(Raw);
  const size_t Piece = (Z.size() + S.IdatPieces - 1) / S.IdatPieces;
  for (int32_t P = 0; P < S.IdatPieces; ++P) {
    const size_t A = std::min(Z.size(), P * Piece), B = std::min(Z.size(), A + Piece);
    AddChunk(Png, "IDAT", Bytes(Z.begin() + A, Z.begin() + B));
    if (S.EmptyIdat && P == 0) AddChunk(Png, "IDAT", {});
  }
  AddChunk(Png, "IEND", {});
  return Png;
}

// ---------------------------------------------------------------------------------------------
// GIF

struct TGifFrame {
  int32_t Left = 0, Top = 0, Width = 1, Height = 1;
  bool Interlaced = false;
  bool WithGce = true;
  int32_t Delay = 0;
  int32_t Disposal = 0;
  int32_t TransparentIndex = -1;  // -1: none
  Bytes Indices;                   // rows top down
  Bytes LocalTable;                // RGB triples; empty: the global table
  bool EndEarly = false;           // the end code comes one pixel early
  bool Compressed = false;         // real LZW compression (long strings) instead of literals
};

struct TGifSpec {
  int32_t Width = 4, Height = 4;
  Bytes GlobalTable;  // RGB triples, a power of two entries (2 .. 256)
  int32_t Background = 0;
  int32_t Loop = -1;  // -1: no NETSCAPE2.0 extension
  std::vector<TGifFrame> Frames;
  const char* Version = "89a";
};

inline int32_t TableBits(size_t Entries) {
  int32_t N = 0;
  while ((2u << N) < Entries) ++N;
  return N;
}

// Data as GIF sub-blocks of at most 255 bytes, then the zero terminator.
inline void PutSubBlocks(Bytes& Out, const Bytes& Data) {
  for (size_t I = 0; I < Data.size(); I += 255) {
    const size_t L = std::min<size_t>(255, Data.size() - I);
    Out.push_back(uint8_t(L));
    Out.insert(Out.end(), Data.begin() + I, Data.begin() + I + L);
  }
  Out.push_back(0);
}

// LZW data with minimum code size 8: every index as a literal, a clear code before the table
// would make the codes wider.
inline Bytes LzwEncode(const Bytes& Indices, bool EndEarly) {
  Bytes Out = {8};
  Bytes Data;
  uint32_t Acc = 0;
  int32_t NBits = 0;
  auto Put = [&](uint32_t Code) {
    Acc |= Code << NBits;
    NBits += 9;
    while (NBits >= 8) {
      Data.push_back(uint8_t(Acc));
      Acc >>= 8;
      NBits -= 8;
    }
  };
  Put(256);
  int32_t SinceClear = 0;
  const size_t N = EndEarly ? Indices.size() - 1 : Indices.size();
  for (size_t I = 0; I < N; ++I) {
    if (SinceClear == 254) {
      Put(256);
      SinceClear = 0;
    }
    Put(Indices[I]);
    ++SinceClear;
  }
  Put(257);
  if (NBits > 0) Data.push_back(uint8_t(Acc));
  PutSubBlocks(Out, Data);
  return Out;
}

// LZW data as encoders write it (minimum code size 8): strings grow through the code table, so
// runs of one index become codes of hundreds of indices; the table is cleared when full.
inline Bytes LzwCompress(const Bytes& Indices) {
  Bytes Out = {8};
  Bytes Data;
  uint32_t Acc = 0;
  int32_t NBits = 0, Width = 9, Next = 258;
  auto Put = [&](uint32_t Code) {
    Acc |= Code << NBits;
    NBits += Width;
    while (NBits >= 8) {
      Data.push_back(uint8_t(Acc));
      Acc >>= 8;
      NBits -= 8;
    }
  };
  std::map<std::pair<int32_t, uint8_t>, int32_t> Table;
  Put(256);
  int32_t Prefix = -1;
  for (uint8_t C : Indices) {
    if (Prefix < 0) {
      Prefix = C;
      continue;
    }
    const auto It = Table.find({Prefix, C});
    if (It != Table.end()) {
      Prefix = It->second;
      continue;
    }
    Put(uint32_t(Prefix));
    if (Next < 4096) {
      Table[{Prefix, C}] = Next++;
      // The decoder widens its codes once the table reaches 2^Width entries.
      if (Next > (1 << Width) && Width < 12) ++Width;
    } else {
      Put(256);
      Table.clear();
      Next = 258;
      Width = 9;
    }
    Prefix = C;
  }
  if (Prefix >= 0) Put(uint32_t(Prefix));
  Put(257);
  if (NBits > 0) Data.push_back(uint8_t(Acc));
  PutSubBlocks(Out, Data);
  return Out;
}

inline Bytes MakeGif(const TGifSpec& S) {
  Bytes G = {'G', 'I', 'F', uint8_t(S.Version[0]), uint8_t(S.Version[1]), uint8_t(S.Version[2])};
  Put16(G, uint32_t(S.Width));
  Put16(G, uint32_t(S.Height));
  G.push_back(S.GlobalTable.empty() ? 0 : uint8_t(0x80 | TableBits(S.GlobalTable.size() / 3)));
  G.push_back(uint8_t(S.Background));
  G.push_back(0);
  G.insert(G.end(), S.GlobalTable.begin(), S.GlobalTable.end());
  if (S.Loop >= 0) {
    G.insert(G.end(), {0x21, 0xFF, 11});
    for (char C : std::string("NETSCAPE2.0")) G.push_back(uint8_t(C));
    G.insert(G.end(), {3, 1});
    Put16(G, uint32_t(S.Loop));
    G.push_back(0);
  }
  for (const TGifFrame& F : S.Frames) {
    if (F.WithGce) {
      G.insert(G.end(), {0x21, 0xF9, 4});
      G.push_back(uint8_t((F.Disposal << 2) | (F.TransparentIndex >= 0 ? 1 : 0)));
      Put16(G, uint32_t(F.Delay));
      G.push_back(uint8_t(F.TransparentIndex >= 0 ? F.TransparentIndex : 0));
      G.push_back(0);
    }
    G.push_back(0x2C);
    Put16(G, uint32_t(F.Left));
    Put16(G, uint32_t(F.Top));
    Put16(G, uint32_t(F.Width));
    Put16(G, uint32_t(F.Height));
    uint8_t Packed = F.Interlaced ? 0x40 : 0;
    if (!F.LocalTable.empty()) Packed |= uint8_t(0x80 | TableBits(F.LocalTable.size() / 3));
    G.push_back(Packed);
    G.insert(G.end(), F.LocalTable.begin(), F.LocalTable.end());
    // Interlaced images store their rows in pass order.
    Bytes Stored;
    if (F.Interlaced) {
      static constexpr int32_t St[4] = {0, 4, 2, 1}, Sp[4] = {8, 8, 4, 2};
      for (int32_t P = 0; P < 4; ++P)
        for (int32_t Y = St[P]; Y < F.Height; Y += Sp[P])
          Stored.insert(Stored.end(), F.Indices.begin() + Y * F.Width, F.Indices.begin() + (Y + 1) * F.Width);
    } else {
      Stored = F.Indices;
    }
    const Bytes L = F.Compressed ? LzwCompress(Stored) : LzwEncode(Stored, F.EndEarly);
    G.insert(G.end(), L.begin(), L.end());
  }
  G.push_back(0x3B);
  return G;
}

inline Bytes Greys(int32_t N) {
  Bytes T;
  for (int32_t I = 0; I < N; ++I) T.insert(T.end(), {uint8_t(I * 16), uint8_t(I * 16 + 1), uint8_t(I * 16 + 2)});
  return T;
}

// A GIF of Width x Height indices of a pattern of squares of 64 pixels in 16 greys, every index a
// literal code (quick to write at any size).
inline Bytes SquaresGif(int32_t Width, int32_t Height, bool Interlaced) {
  TGifSpec S;
  S.Width = Width;
  S.Height = Height;
  S.GlobalTable = Greys(16);
  TGifFrame F;
  F.Width = Width;
  F.Height = Height;
  F.Interlaced = Interlaced;
  F.Indices.resize(size_t(Width) * size_t(Height));
  for (int32_t Y = 0; Y < Height; ++Y)
    for (int32_t X = 0; X < Width; ++X) F.Indices[size_t(Y) * size_t(Width) + size_t(X)] = uint8_t((X / 64 + Y / 64) % 16);
  S.Frames.push_back(std::move(F));
  return MakeGif(S);
}

}  // namespace app::imagefiles_test
