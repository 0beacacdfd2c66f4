// Test tool: a small ZIP writer (stored and raw-deflate data, ZIP64 fields, data descriptors,
// comments, deliberately wrong CRCs) for the ZIP reader's tests and the seeds of its fuzz target.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace app::zipper_test {

// Builds a complete ZIP archive in memory as a string from a list of entry descriptions. MakeZip
// walks the entries once, appending each local record to the output while gathering the directory
// records in a second string, so that a directory record can name the offset where its local
// record began. The directory and the end records follow after the loop. Numbers go through the
// Put helpers, lowest byte first, and RawDeflate packs the data of entries with method 8. Entry
// fields are not checked against each other, so a description may produce an inconsistent archive.
struct TEntrySpec {
  std::string Name;
  std::string Data;
  uint16_t Method = 8;   // 0 stored, 8 deflated, anything else written as stored bytes
  uint16_t Flags = 0;
  uint8_t OS = 0;
  uint32_t External = 0;
  bool Zip64 = false;
  bool Descriptor = false;  // sizes and CRC after the data; zeros in the local header
  int64_t CrcDelta = 0;     // added to the true CRC-32 in both headers
};

// Keeps the low 16 bits of V and drops the rest silently: 0x12345 is written as the bytes 45 23.
inline void Put16(std::string& S, uint32_t V) {
  S.push_back(char(V & 255));
  S.push_back(char((V >> 8) & 255));
}
inline void Put32(std::string& S, uint32_t V) {
  Put16(S, V & 0xFFFF);
  Put16(S, V >> 16);
}
inline void Put64(std::string& S, uint64_t V) {
  Put32(S, uint32_t(V));
  Put32(S, uint32_t(V >> 32));
}

inline std::string RawDeflate(const std::string& In) {
  z_stream Z{};
  // Negative window bits make zlib write a bare deflate stream without its own header and
  // checksum, the form ZIP entries hold.
  deflateInit2(&Z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets the single Z_FINISH call below complete; the unused tail is cut
  // off by total_out.
  std::string Out(deflateBound(&Z, In.size()) + 16, '\0');
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(In.data()));
  Z.avail_in = static_cast<uInt>(In.size());
  Z.next_out = reinterpret_cast<Bytef*>(Out.data());
  Z.avail_out = static_cast<uInt>(Out.size());
  deflate(&Z, Z_FINISH);
  Out.resize(Z.total_out);
  deflateEnd(&Z);
  return Out;
}

constexpr uint16_t DosDate = ((2024 - 1980) << 9) | (5 << 5) | 17;
// Seconds are kept in units of two, so 30 is stored as 15. A fixed time stamp keeps the archive
// bytes from depending on the clock.
constexpr uint16_t DosTime = (13 << 11) | (45 << 5) | (30 / 2);

// The archive bytes: local records, central directory, optional ZIP64 end records, end record.
inline std::string MakeZip(const std::vector<TEntrySpec>& Entries, const std::string& Comment = std::string(),
                    bool Zip64End = false) {
  std::string Z, Central;
  for (const TEntrySpec& E : Entries) {
    // The sum is made in 64 bits and then wraps to 32, so a negative CrcDelta works too. A
    // descriptor repeats the same altered value.
    const uint32_t Crc =
        uint32_t(int64_t(crc32(0, reinterpret_cast<const Bytef*>(E.Data.data()), uInt(E.Data.size()))) + E.CrcDelta);
    const std::string Packed = E.Method == 8 ? RawDeflate(E.Data) : E.Data;
    // Must be read before the local record is appended, since the directory entry points at its
    // first byte.
    const uint64_t Offset = Z.size();
    std::string LocalExtra;
    if (E.Zip64) {
      Put16(LocalExtra, 1);
      Put16(LocalExtra, 16);
      // The extra block puts the unpacked size first, the reverse of the header fields below.
      Put64(LocalExtra, E.Data.size());
      Put64(LocalExtra, Packed.size());
    }
    Put32(Z, 0x04034B50);
    Put16(Z, 45);
    Put16(Z, E.Flags | (E.Descriptor ? 8 : 0));
    Put16(Z, E.Method);
    Put16(Z, DosTime);
    Put16(Z, DosDate);
    Put32(Z, E.Descriptor ? 0 : Crc);
    // Descriptor takes precedence over Zip64: with both set the field is zero, not the all-ones
    // marker.
    Put32(Z, E.Descriptor ? 0 : (E.Zip64 ? 0xFFFFFFFFu : uint32_t(Packed.size())));
    Put32(Z, E.Descriptor ? 0 : (E.Zip64 ? 0xFFFFFFFFu : uint32_t(E.Data.size())));
    Put16(Z, uint32_t(E.Name.size()));
    Put16(Z, uint32_t(LocalExtra.size()));
    Z += E.Name + LocalExtra + Packed;
    if (E.Descriptor) {
      Put32(Z, 0x08074B50);
      Put32(Z, Crc);
      Put32(Z, uint32_t(Packed.size()));
      Put32(Z, uint32_t(E.Data.size()));
    }
    std::string CentralExtra;
    if (E.Zip64) {
      Put16(CentralExtra, 1);
      Put16(CentralExtra, 24);
      Put64(CentralExtra, E.Data.size());
      Put64(CentralExtra, Packed.size());
      Put64(CentralExtra, Offset);
    }
    Put32(Central, 0x02014B50);
    Put16(Central, (uint32_t(E.OS) << 8) | 45);
    Put16(Central, 45);
    Put16(Central, E.Flags | (E.Descriptor ? 8 : 0));
    Put16(Central, E.Method);
    Put16(Central, DosTime);
    Put16(Central, DosDate);
    Put32(Central, Crc);
    Put32(Central, E.Zip64 ? 0xFFFFFFFFu : uint32_t(Packed.size()));
    Put32(Central, E.Zip64 ? 0xFFFFFFFFu : uint32_t(E.Data.size()));
    Put16(Central, uint32_t(E.Name.size()));
    Put16(Central, uint32_t(CentralExtra.size()));
    Put16(Central, 0);
    Put16(Central, 0);
    Put16(Central, 0);
    Put32(Central, E.External);
    Put32(Central, E.Zip64 ? 0xFFFFFFFFu : uint32_t(Offset));
    Central += E.Name + CentralExtra;
  }
  const uint64_t DirOffset = Z.size();
  Z += Central;
  if (Zip64End) {
    const uint64_t EndAt = Z.size();
    Put32(Z, 0x06064B50);
    // Counts the record's bytes after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44. It has to change
    // with the fields below.
    Put64(Z, 44);
    Put16(Z, 45);
    Put16(Z, 45);
    Put32(Z, 0);
    Put32(Z, 0);
    Put64(Z, Entries.size());
    Put64(Z, Entries.size());
    Put64(Z, Central.size());
    Put64(Z, DirOffset);
    Put32(Z, 0x07064B50);
    Put32(Z, 0);
    Put64(Z, EndAt);
    Put32(Z, 1);
  }
  Put32(Z, 0x06054B50);
  Put16(Z, 0);
  Put16(Z, 0);
  // The all-ones counts and directory offset send a reader to the ZIP64 records above; the
  // directory size keeps its real value.
  Put16(Z, Zip64End ? 0xFFFF : uint32_t(Entries.size()));
  Put16(Z, Zip64End ? 0xFFFF : uint32_t(Entries.size()));
  Put32(Z, uint32_t(Central.size()));
  Put32(Z, Zip64End ? 0xFFFFFFFFu : uint32_t(DirOffset));
  // The length field has 16 bits, so it matches only comments of up to 65535 bytes.
  Put16(Z, uint32_t(Comment.size()));
  return Z + Comment;
}

}  // namespace app::zipper_test
