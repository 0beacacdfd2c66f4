/*
 * Builds photograph metadata blocks as byte strings, from the inside out. For Exif, entries become
 * directories, WriteTestTiff joins them with their overflow values, and WriteTestExifJpeg wraps
 * the result in a JPEG segment. For IPTC, datasets are joined by the caller, wrapped in a
 * Photoshop resource and then in an APP13 segment. Only the TIFF part follows a chosen byte order;
 * segment lengths and IPTC sizes are big-endian throughout. The strings hold NUL bytes, so
 * literals that contain them are built with an explicit length.
 */
#include "testsupport/TestMetadataWriter.h"

namespace app::test {

namespace {

class TOrderedWriter {
public:
  explicit TOrderedWriter(bool BigEndian) : FBigEndian(BigEndian) {}
  void Word(std::string& S, uint32_t V) const {
    if (FBigEndian) {
      S += char(V >> 8);
      S += char(V);
    } else {
      S += char(V);
      S += char(V >> 8);
    }
  }
  void DWord(std::string& S, uint32_t V) const {
    if (FBigEndian) {
      Word(S, V >> 16);
      Word(S, V & 0xFFFF);
    } else {
      Word(S, V & 0xFFFF);
      Word(S, V >> 16);
    }
  }

private:
  bool FBigEndian;
};

// Type 3 gives two bytes per number and any other type four. Bytes come first, unconverted, when
// an entry has both.
std::string ValueBytes(const TOrderedWriter& W, const TTestIfdEntry& E) {
  std::string V = E.Bytes;
  for (const uint32_t N : E.Numbers) {
    if (E.Type == 3)
      W.Word(V, N);
    else
      W.DWord(V, N);
  }
  return V;
}

// The count is in units of the type, not in bytes: a RATIONAL with two numbers counts as 1. An
// explicit Count, 0 included, wins and leaves the written value as it is.
uint32_t CountOf(const TTestIfdEntry& E) {
  if (E.Count >= 0) return uint32_t(E.Count);
  if (E.Type == 5) return uint32_t(E.Numbers.size() / 2);
  if (E.Type == 3 || E.Type == 4) return uint32_t(E.Numbers.size());
  return uint32_t(E.Bytes.size());
}

// Directories at Offset; values too long for their entry go into Extra, whose offset in the
// file is ExtraOffset.
std::string Directory(const TOrderedWriter& W, const std::vector<TTestIfdEntry>& Entries, uint32_t ExtraOffset,
                      std::string& Extra) {
  std::string D;
  W.Word(D, uint32_t(Entries.size()));
  for (const TTestIfdEntry& E : Entries) {
    W.Word(D, E.Tag);
    W.Word(D, E.Type);
    W.DWord(D, CountOf(E));
    std::string V = ValueBytes(W, E);
    // Four bytes or fewer sit in the entry itself, left-aligned in either byte order: a big-endian
    // SHORT 1 becomes 00 01 00 00. "abc" with its NUL just fits, while "abcd" goes to Extra.
    if (V.size() <= 4) {
      V.resize(4, '\0');
      D += V;
    } else {
      W.DWord(D, ExtraOffset + uint32_t(Extra.size()));
      Extra += V;
      // The fill keeps the next value at an even offset. It is not part of the entry's count.
      if (Extra.size() % 2) Extra += '\0';
    }
  }
  // A next-directory offset of 0 ends the chain; the Exif directory is reached through its tag
  // instead.
  W.DWord(D, 0);
  return D;
}

// Entry count (2), 12 bytes per entry and the next-directory offset (4). It must match what
// Directory writes, since offsets are computed from it beforehand.
uint32_t DirectorySize(size_t Entries) { return uint32_t(2 + 12 * Entries + 4); }

std::string Segment(uint8_t Marker, const std::string& Payload) {
  std::string S = "\xFF";
  S += char(Marker);
  // The length counts its own two bytes but not the marker, so the 16-bit field has room for a
  // payload of up to 65533 bytes.
  const uint32_t L = uint32_t(Payload.size() + 2);
  S += char(L >> 8);
  S += char(L);
  return S + Payload;
}

void BigEndianDWord(std::string& S, uint32_t V) {
  for (int Shift = 24; Shift >= 0; Shift -= 8) S += char(V >> Shift);
}

}  // namespace

TTestIfdEntry TTestIfdEntry::Ascii(uint16_t Tag, const std::string& Text) {
  return TTestIfdEntry{Tag, 2, {}, Text + '\0'};
}
TTestIfdEntry TTestIfdEntry::Undefined(uint16_t Tag, const std::string& Bytes) {
  return TTestIfdEntry{Tag, 7, {}, Bytes};
}
TTestIfdEntry TTestIfdEntry::Short(uint16_t Tag, uint32_t V) { return TTestIfdEntry{Tag, 3, {V}, {}}; }
TTestIfdEntry TTestIfdEntry::Long(uint16_t Tag, uint32_t V) { return TTestIfdEntry{Tag, 4, {V}, {}}; }
TTestIfdEntry TTestIfdEntry::Rational(uint16_t Tag, uint32_t Numerator, uint32_t Denominator) {
  return TTestIfdEntry{Tag, 5, {Numerator, Denominator}, {}};
}

std::string WriteTestTiff(bool BigEndian, const std::vector<TTestIfdEntry>& Ifd0,
                          const std::vector<TTestIfdEntry>& ExifIfd) {
  const TOrderedWriter W(BigEndian);
  std::vector<TTestIfdEntry> First = Ifd0;
  // Counts the Exif pointer before it is added, because its value depends on the size of the
  // directory that will hold it. With one entry in each list, IFD0 has two entries and takes 30
  // bytes, so ExifAt is 38 and ExtraAt is 56.
  const size_t FirstCount = First.size() + (ExifIfd.empty() ? 0 : 1);
  const uint32_t ExifAt = 8 + DirectorySize(FirstCount);
  const uint32_t ExtraAt = ExifAt + (ExifIfd.empty() ? 0 : DirectorySize(ExifIfd.size()));
  if (!ExifIfd.empty()) First.push_back(TTestIfdEntry::Long(34665, ExifAt));

  std::string S = BigEndian ? "MM" : "II";
  W.Word(S, 42);
  W.DWord(S, 8);
  std::string Extra;
  S += Directory(W, First, ExtraAt, Extra);
  // Both directories share Extra, so the offsets of the second continue behind the values of the
  // first.
  if (!ExifIfd.empty()) S += Directory(W, ExifIfd, ExtraAt, Extra);
  return S + Extra;
}

std::string WriteTestExifJpeg(const std::string& Tiff, int32_t App0Length) {
  std::string S = "\xFF\xD8";
  if (App0Length > 0) {
    std::string Jfif = std::string("JFIF\0", 5);
    // Segment adds the two length bytes back: App0Length 16 gives a payload of 14. A nonzero
    // length must be at least 2, and below 7 it cuts the "JFIF" mark short.
    Jfif.resize(size_t(App0Length - 2), '\0');
    S += Segment(0xE0, Jfif);
  }
  S += Segment(0xE1, std::string("Exif\0\0", 6) + Tiff);
  return S + "\xFF\xD9";
}

std::string IptcDataset(uint8_t Record, uint8_t Dataset, const std::string& Data, bool Extended) {
  std::string S = "\x1C";
  S += char(Record);
  S += char(Dataset);
  // The top bit of the 16-bit size marks the extended form, so 32767 is the largest plain size.
  // The low bits of 0x8004 say that four size bytes follow.
  if (Extended || Data.size() > 0x7FFF) {
    S += "\x80\x04";
    BigEndianDWord(S, uint32_t(Data.size()));
  } else {
    S += char(Data.size() >> 8);
    S += char(Data.size());
  }
  return S + Data;
}

std::string PhotoshopIptcResource(const std::string& Iptc) {
  std::string S = "8BIM\x04\x04";
  S += std::string("\0\0", 2);  // empty name, filled to even length
  BigEndianDWord(S, uint32_t(Iptc.size()));
  S += Iptc;
  // The fill byte is left out of the size written above.
  if (Iptc.size() % 2) S += '\0';
  return S;
}

std::string WriteTestApp13Jpeg(const std::string& Payload) {
  return "\xFF\xD8" + Segment(0xED, Payload) + "\xFF\xD9";
}

std::string WriteTestIptcJpeg(const std::string& Datasets) {
  return WriteTestApp13Jpeg(std::string("Photoshop 3.0\0", 14) + PhotoshopIptcResource(Datasets));
}

}  // namespace app::test
