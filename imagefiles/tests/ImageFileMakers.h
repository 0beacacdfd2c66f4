// Fixture makers of the image-files tests and seeds of the image fuzz targets: BMP files
// assembled byte by byte, JPEG files made with libjpeg's compressor, segment injection, and
// ".kvgfx" files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "foundation/kvStream.h"
#include "imaging/kvBitmap.h"

namespace app::imagefiles_test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& B, uint32_t V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}
inline void Put32(Bytes& B, uint32_t V) {
  Put16(B, V & 0xFFFF);
  Put16(B, V >> 16);
}
inline void Patch32(Bytes& B, size_t At, uint32_t V) {
  for (int I = 0; I < 4; ++I) B[At + size_t(I)] = uint8_t(V >> (8 * I));
}

// A BMP file: file header, 40-byte information header (HeaderSize may claim more; the gap is
// zero-filled), then Colors (4 bytes each), Masks, and Pixels as given (already in stored
// order, rows padded by the caller).
struct TBmpSpec {
  int32_t Width = 1;
  int32_t Height = 1;
  uint16_t BitCount = 24;
  uint32_t Compression = 0;
  uint32_t ColorsUsed = 0;
  uint16_t Planes = 1;
  uint32_t HeaderSize = 40;
  std::vector<uint32_t> Colors;
  std::vector<uint32_t> Masks;
  Bytes Pixels;
};

inline Bytes MakeBmp(const TBmpSpec& S) {
  Bytes B;
  const uint32_t Offset = 14 + S.HeaderSize + uint32_t(S.Colors.size() * 4) +
                          (S.HeaderSize == 40 ? uint32_t(S.Masks.size() * 4) : 0);
  Put16(B, 0x4D42);
  Put32(B, 0);  // patched below
  Put32(B, 0);
  Put32(B, Offset);
  Put32(B, S.HeaderSize);
  Put32(B, uint32_t(S.Width));
  Put32(B, uint32_t(S.Height));
  Put16(B, S.Planes);
  Put16(B, S.BitCount);
  Put32(B, S.Compression);
  Put32(B, uint32_t(S.Pixels.size()));
  Put32(B, 2835);
  Put32(B, 2835);
  Put32(B, S.ColorsUsed);
  Put32(B, 0);
  if (S.HeaderSize > 40) {
    // Longer header versions hold the masks right after the first 40 bytes.
    for (uint32_t M : S.Masks) Put32(B, M);
    B.resize(14 + S.HeaderSize, 0);
  } else {
    for (uint32_t M : S.Masks) Put32(B, M);
  }
  for (uint32_t C : S.Colors) Put32(B, C);
  B.insert(B.end(), S.Pixels.begin(), S.Pixels.end());
  Patch32(B, 2, uint32_t(B.size()));
  return B;
}

inline RefPtr<TStream> StreamOf(const Bytes& B) {
  return New<TStringStream>(std::string(reinterpret_cast<const char*>(B.data()), B.size()));
}

// Pixel (X, Y) of a 24- or 32-bit bitmap as 0xAARRGGBB (alpha 0 for 24 bits).
inline uint32_t PixelAt(TDirectBitmap* Bmp, int32_t X, int32_t Y) {
  const uint8_t* P = Bmp->Rows8(Y) + int64_t(X) * Bmp->PixelFormat->BytesPerPixel;
  uint32_t V = P[0] | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16);
  if (Bmp->PixelFormat->BytesPerPixel == 4) V |= uint32_t(P[3]) << 24;
  return V;
}

// A JPEG made by libjpeg's compressor. Components: 1 (grey), 3 (RGB) or 4 (CMYK, or YCCK when
// Ycck is set); Pixels holds Width x Height x Components samples, rows top down.
struct TJpegSpec {
  int32_t Width = 16;
  int32_t Height = 16;
  int32_t Components = 3;
  int32_t Quality = 90;
  bool Progressive = false;
  int32_t HSamp = 2, VSamp = 2;  // of the first component
  Bytes Pixels;                  // empty: a pattern is made
  Bytes IccProfile;              // written by libjpeg in as many APP2 chunks as it takes
  int32_t RestartInterval = 0;   // MCUs between restart markers, 0 for none
  bool Arithmetic = false;       // arithmetic coding instead of Huffman
  int32_t ChromaHSamp = 1, ChromaVSamp = 1;  // of the other components
  bool ScanPerComponent = false;  // sequential, in a scan of its own for each component
  bool Ycck = false;              // four components coded as YCCK
};

inline Bytes MakeJpeg(TJpegSpec S) {
  if (S.Pixels.empty()) {
    S.Pixels.resize(size_t(S.Width) * S.Height * S.Components);
    for (int32_t Y = 0; Y < S.Height; ++Y)
      for (int32_t X = 0; X < S.Width; ++X)
        for (int32_t C = 0; C < S.Components; ++C)
          S.Pixels[(size_t(Y) * S.Width + X) * S.Components + C] = uint8_t((X * 7 + Y * 3 + C * 60 + ((X ^ Y) & 16) * 4) & 0xFF);
  }
  jpeg_compress_struct C{};
  jpeg_error_mgr Err{};
  C.err = jpeg_std_error(&Err);
  jpeg_create_compress(&C);
  unsigned char* Out = nullptr;
  unsigned long OutSize = 0;
  jpeg_mem_dest(&C, &Out, &OutSize);
  C.image_width = JDIMENSION(S.Width);
  C.image_height = JDIMENSION(S.Height);
  C.input_components = S.Components;
  C.in_color_space = S.Components == 1 ? JCS_GRAYSCALE : S.Components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&C);
  jpeg_set_quality(&C, S.Quality, TRUE);
  if (S.Components == 4 && S.Ycck) jpeg_set_colorspace(&C, JCS_YCCK);
  if (S.Components >= 3) {
    C.comp_info[0].h_samp_factor = S.HSamp;
    C.comp_info[0].v_samp_factor = S.VSamp;
    for (int32_t I = 1; I < S.Components; ++I) {
      C.comp_info[I].h_samp_factor = S.ChromaHSamp;
      C.comp_info[I].v_samp_factor = S.ChromaVSamp;
    }
  }
  if (S.Progressive) jpeg_simple_progression(&C);
  jpeg_scan_info Scans[MAX_COMPONENTS] = {};
  if (S.ScanPerComponent && !S.Progressive) {
    for (int32_t I = 0; I < S.Components; ++I) {
      Scans[I].comps_in_scan = 1;
      Scans[I].component_index[0] = I;
      Scans[I].Se = DCTSIZE2 - 1;
    }
    C.scan_info = Scans;
    C.num_scans = S.Components;
  }
  C.restart_interval = unsigned(S.RestartInterval);
  C.arith_code = S.Arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&C, TRUE);
  if (!S.IccProfile.empty()) jpeg_write_icc_profile(&C, S.IccProfile.data(), unsigned(S.IccProfile.size()));
  while (C.next_scanline < C.image_height) {
    JSAMPROW Row = S.Pixels.data() + size_t(C.next_scanline) * S.Width * S.Components;
    jpeg_write_scanlines(&C, &Row, 1);
  }
  jpeg_finish_compress(&C);
  Bytes R(Out, Out + OutSize);
  jpeg_destroy_compress(&C);
  std::free(Out);
  return R;
}

// The JPEG with the segments (marker, payload) inserted right after its start-of-image marker.
inline Bytes InjectSegments(const Bytes& Jpeg, const std::vector<std::pair<uint8_t, Bytes>>& Segments) {
  Bytes R(Jpeg.begin(), Jpeg.begin() + 2);
  for (const auto& [Marker, Payload] : Segments) {
    R.push_back(0xFF);
    R.push_back(Marker);
    const size_t L = Payload.size() + 2;
    R.push_back(uint8_t(L >> 8));
    R.push_back(uint8_t(L));
    R.insert(R.end(), Payload.begin(), Payload.end());
  }
  R.insert(R.end(), Jpeg.begin() + 2, Jpeg.end());
  return R;
}

// The offset of the first segment with marker Marker, walking the segments from the start of the
// file; the size when there is none before the first scan.
inline size_t JpegSegmentAt(const Bytes& Jpeg, uint8_t Marker) {
  size_t P = 2;
  while (P + 4 <= Jpeg.size() && Jpeg[P] == 0xFF) {
    if (Jpeg[P + 1] == Marker) return P;
    if (Jpeg[P + 1] == 0xDA) break;
    P += 2 + ((size_t(Jpeg[P + 2]) << 8) | Jpeg[P + 3]);
  }
  return Jpeg.size();
}

// The offset of the JPEG's frame header (a start-of-frame segment of any process), or its size.
inline size_t JpegFrameAt(const Bytes& Jpeg) {
  for (uint8_t M = 0xC0; M <= 0xCF; ++M)
    if (M != 0xC4 && M != 0xC8 && M != 0xCC)
      if (const size_t P = JpegSegmentAt(Jpeg, M); P < Jpeg.size()) return P;
  return Jpeg.size();
}

// The JPEG with the size its frame header announces changed (the data stays as it is).
inline Bytes WithJpegFrameSize(Bytes Jpeg, uint16_t Width, uint16_t Height) {
  const size_t P = JpegFrameAt(Jpeg);
  if (P + 9 > Jpeg.size()) return Jpeg;
  Jpeg[P + 5] = uint8_t(Height >> 8);
  Jpeg[P + 6] = uint8_t(Height);
  Jpeg[P + 7] = uint8_t(Width >> 8);
  Jpeg[P + 8] = uint8_t(Width);
  return Jpeg;
}

// The JPEG with its frame header's marker changed to Marker: 0xC1 makes a baseline file an
// extended sequential one (the same data; its tables fit both).
inline Bytes WithJpegFrameMarker(Bytes Jpeg, uint8_t Marker) {
  const size_t P = JpegFrameAt(Jpeg);
  if (P + 2 <= Jpeg.size()) Jpeg[P + 1] = Marker;
  return Jpeg;
}

// The offset of the entropy-coded data of the JPEG's first scan, or its size when it has none.
inline size_t JpegScanDataAt(const Bytes& Jpeg) {
  const size_t P = JpegSegmentAt(Jpeg, 0xDA);
  if (P + 4 > Jpeg.size()) return Jpeg.size();
  return std::min(Jpeg.size(), P + 2 + ((size_t(Jpeg[P + 2]) << 8) | Jpeg[P + 3]));
}

// The JPEG with its (first) scan's data cut after Keep bytes and Tail put after them: an end
// marker by default, nothing for a file that just stops.
inline Bytes WithJpegScanCut(const Bytes& Jpeg, size_t Keep, const Bytes& Tail = {0xFF, 0xD9}) {
  const size_t Data = JpegScanDataAt(Jpeg);
  if (Data >= Jpeg.size()) return Jpeg;
  Bytes R(Jpeg.begin(), Jpeg.begin() + std::min(Jpeg.size(), Data + Keep));
  R.insert(R.end(), Tail.begin(), Tail.end());
  return R;
}

// The number of bytes of entropy-coded data of the JPEG's first scan up to its next marker
// (restart markers included in it).
inline size_t JpegScanBytes(const Bytes& Jpeg) {
  const size_t Data = JpegScanDataAt(Jpeg);
  size_t E = Data;
  auto EndsData = [](uint8_t M) { return M != 0 && (M < 0xD0 || M > 0xD7); };
  while (E + 1 < Jpeg.size() && !(Jpeg[E] == 0xFF && EndsData(Jpeg[E + 1]))) ++E;
  return E - Data;
}

// The JPEG with its first scan's entropy-coded data (up to its next marker, restart markers
// included) replaced by Data.
inline Bytes WithJpegScanData(const Bytes& Jpeg, const Bytes& Data) {
  const size_t Start = JpegScanDataAt(Jpeg);
  if (Start >= Jpeg.size()) return Jpeg;
  const size_t End = Start + JpegScanBytes(Jpeg);
  Bytes R(Jpeg.begin(), Jpeg.begin() + Start);
  R.insert(R.end(), Data.begin(), Data.end());
  R.insert(R.end(), Jpeg.begin() + End, Jpeg.end());
  return R;
}

inline Bytes ExifPayload() {
  Bytes P = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
  return P;
}

// A camera's multi-picture index: an APP2 segment that is not a colour profile.
inline Bytes MpfPayload() {
  Bytes P = {'M', 'P', 'F', 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 0xB0, 7, 0, 4, 0, 0, 0, '0', '1', '0', '0', 0, 0, 0, 0};
  return P;
}

inline Bytes IccPayload(const Bytes& Profile, uint8_t Chunk = 1, uint8_t Chunks = 1) {
  Bytes P = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, Chunk, Chunks};
  P.insert(P.end(), Profile.begin(), Profile.end());
  return P;
}

// A ".kvgfx" file: the tag, the count and the name-value pairs as length-prefixed strings, then
// the payload (a deflated BMP in the files the authoring side writes).
using TFields = std::vector<std::pair<std::string, std::string>>;

inline void PutString(Bytes& B, const std::string& S) {
  Put16(B, uint32_t(S.size()));
  B.insert(B.end(), S.begin(), S.end());
}

inline Bytes MakeGfx(const TFields& Fields, const Bytes& Payload) {
  Bytes B = {'K', 'V', 'G', 'F'};
  Put16(B, uint32_t(Fields.size()));
  for (const auto& [N, V] : Fields) {
    PutString(B, N);
    PutString(B, V);
  }
  B.insert(B.end(), Payload.begin(), Payload.end());
  return B;
}

}  // namespace app::imagefiles_test
