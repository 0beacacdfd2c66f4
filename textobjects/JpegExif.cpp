/*
 * Finds the Exif block in a JPEG stream and fills the fields of TExif from its two directories.
 * LoadFromStream looks for the APP1 marker, takes the byte order and the first directory's offset
 * from the TIFF header, and hands that directory's entries to StoreMain. The ExifOffset stored
 * there leads to the second directory, whose entries go to StoreExif, so the order of the two
 * passes is fixed. The reads share one cached stream and fail when they do not fit in it. A step
 * that fails ends the loading or leaves its field empty, and what was read before stays.
 */
#include "textobjects/JpegExif.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kvStreamUtils.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxStringUtils.h"

namespace app {

namespace {

// FindApp1 tests this many words, then scans up to ScanLength bytes after them.
constexpr int32_t WordSearchCount = 33;
constexpr int32_t ScanLength = 2000;
// A text with a larger count is given up as empty before memory is allocated for it.
constexpr uint32_t MaxTextLength = 10000;
// Tag 2 bytes, type 2, count 4, value field 4.
constexpr int32_t EntrySize = 12;

enum : uint16_t {
  tagImageDescription = 270,
  tagMake = 271,
  tagModel = 272,
  tagOrientation = 274,
  tagXResolution = 282,
  tagYResolution = 283,
  tagSoftware = 305,
  tagDateTime = 306,
  tagArtist = 315,
  tagCopyright = 33432,
  tagExposureTime = 33434,
  tagFNumber = 33437,
  tagExifOffset = 34665,
  tagExposureProgram = 34850,
  tagISOSpeed = 34855,
  tagDateTimeOriginal = 36867,
  tagDateTimeDigitized = 36868,
  tagCompressedBitsPerPixel = 37122,
  tagShutterSpeed = 37377,
  tagApertureValue = 37378,
  tagExposureBias = 37380,
  tagMeteringMode = 37383,
  tagLightSource = 37384,
  tagFlash = 37385,
  tagFocalLength = 37386,
  tagUserComment = 37510,
  tagExifImageWidth = 40962,
  tagExifImageHeight = 40963,
};

// The two types whose value is taken from less than the whole field; ReadEntry reads the others as
// a 32-bit number.
enum : uint16_t { typeByte = 1, typeShort = 3 };

struct TExifEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint8_t Field[4] = {};  // the value field as stored
  uint32_t Value = 0;     // the value by type: first byte, first 16-bit number or 32-bit field
};

// Reads of the block through the cache, each bounded by the stream's size; a read that does
// not fit fails instead of returning part of the data.
class TExifReader {
public:
  TExifReader(TStream* Stream, bool BigEndian) : FStream(Stream), FBigEndian(BigEndian) {}

  bool ReadAt(int64_t Position, void* Buffer, int32_t Count) {
    // The sum is taken in 64 bits, so an offset near 2^32 from the file cannot wrap round to a
    // small one.
    if (Position < 0 || Count < 0 || Position + Count > FStream->GetSize()) return false;
    FStream->SetPosition(Position);
    return FStream->Read(Buffer, Count - 1, 0, Count) == Count;
  }
  uint16_t Word(const uint8_t* P) const {
    return FBigEndian ? uint16_t(P[0] << 8 | P[1]) : uint16_t(P[1] << 8 | P[0]);
  }
  uint32_t DWord(const uint8_t* P) const {
    // Each byte is widened before its shift: 0x80 or more moved up 24 bits would not fit a signed
    // int.
    return FBigEndian ? uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]
                      : uint32_t(P[3]) << 24 | uint32_t(P[2]) << 16 | uint32_t(P[1]) << 8 | P[0];
  }
  bool ReadWordAt(int64_t Position, uint16_t& V) {
    uint8_t B[2];
    if (!ReadAt(Position, B, 2)) return false;
    V = Word(B);
    return true;
  }
  bool ReadEntry(int64_t Position, TExifEntry& E) {
    uint8_t B[EntrySize];
    if (!ReadAt(Position, B, EntrySize)) return false;
    E.Tag = Word(B);
    E.Type = Word(B + 2);
    E.Count = DWord(B + 4);
    std::memcpy(E.Field, B + 8, 4);
    // A short number fills the field from its first byte in either byte order. The big-endian
    // field 00 06 00 00 gives 6 as a short; read as 32 bits it would be 393216.
    E.Value = E.Type == typeByte ? E.Field[0] : E.Type == typeShort ? Word(E.Field) : DWord(E.Field);
    return true;
  }

private:
  TStream* FStream;
  bool FBigEndian;
};

// The bytes of a text, from the entry itself when they fit there; they decode as UTF-8 when
// they form it, else in the ANSI code page.
std::u16string DecodeText(const uint8_t* Bytes, int32_t Count) {
  while (Count > 0 && Bytes[Count - 1] == 0) --Count;
  // The trailing NULs are already off the count, so a field of nothing but NULs gives an empty
  // text.
  std::u16string S;
  if (Count == 0) return S;
  if (!TryUtf8BytesToUnicode(Bytes, Count - 1, 0, Count, S))
    CodePageToUnicode(S, Bytes, Count - 1, 0, Count, CP_SystemAnsi);
  return TrimRight(S);
}

struct TRational {
  uint32_t Numerator = 0, Denominator = 0;
};

// Reading one directory into the fields of TExif.
class TDirectoryReader {
public:
  // Base is the start of the TIFF header, from which the offsets in the block are counted. Exif
  // and Reader are held by reference and must outlive this object.
  TDirectoryReader(TExif& Exif, TExifReader& Reader, int64_t Base) : X(Exif), R(Reader), FBase(Base) {}

  // Entries from Position until the count is used up, an entry has tag 0 or one lies beyond
  // the stream.
  template <class Store>
  void ReadDirectory(int64_t Position, uint32_t Count, Store StoreEntry) {
    // The entries follow the two-byte entry count at Position.
    int64_t P = Position + 2;
    for (uint32_t I = 0; I < Count; ++I, P += EntrySize) {
      TExifEntry E;
      if (!R.ReadEntry(P, E) || E.Tag == 0) return;
      StoreEntry(E);
    }
  }

  std::u16string Text(const TExifEntry& E) {
    if (E.Count > MaxTextLength) return {};
    // Up to four bytes stand in the value field itself, so "abc" with its NUL is read in place;
    // from five on the field holds an offset from Base.
    if (E.Count <= 4) return DecodeText(E.Field, int32_t(E.Count));
    std::vector<uint8_t> Bytes(E.Count);
    if (!R.ReadAt(FBase + R.DWord(E.Field), Bytes.data(), int32_t(E.Count))) return {};
    return DecodeText(Bytes.data(), int32_t(Bytes.size()));
  }

  std::u16string Comment(const TExifEntry& E) {
    std::u16string S = Text(E);
    // The stored comment can begin with the name of its character code; "ASCII" is cut off when
    // more text follows, and a comment without it is kept whole.
    if (Length(S) > 5 && S.compare(0, 5, u"ASCII") == 0) S = TrimSpaces(S.substr(5));
    return TrimRight(S);
  }

  bool Rational(const TExifEntry& E, TRational& V) {
    uint8_t B[8];
    // Two 32-bit numbers are too long for the value field, so the field holds their offset.
    if (!R.ReadAt(FBase + R.DWord(E.Field), B, 8)) return false;
    V.Numerator = R.DWord(B);
    V.Denominator = R.DWord(B + 4);
    return true;
  }
  std::u16string Fraction(const TExifEntry& E) {
    TRational V;
    // A failed read gives an empty text and not a zero, which also keeps Suffixed from adding a
    // unit.
    return Rational(E, V) ? ExifFractionText(V.Numerator, V.Denominator) : std::u16string();
  }
  std::u16string Decimal(const TExifEntry& E) {
    TRational V;
    return Rational(E, V) ? ExifDecimalText(V.Numerator, V.Denominator) : std::u16string();
  }
  uint32_t NumeratorOf(const TExifEntry& E) {
    TRational V;
    return Rational(E, V) ? V.Numerator : 0;
  }

  // Unlisted tags are ignored. When a tag comes twice the later entry wins, except for the user
  // comment.
  void StoreMain(const TExifEntry& E) {
    switch (E.Tag) {
      case tagImageDescription: X.ImageDescription = Text(E); break;
      case tagMake: X.Make = Text(E); break;
      case tagModel: X.Model = Text(E); break;
      case tagOrientation:
        X.Orientation = uint8_t(E.Value);
        X.OrientationText = ExifOrientationText(X.Orientation);
        break;
      case tagCopyright: X.CopyrightText = Text(E); break;
      case tagDateTime: X.DateTime = Text(E); break;
      case tagUserComment:
        // Only fills an empty comment, while StoreExif, which runs later, overwrites it without
        // this test.
        if (X.UserComment.empty()) X.UserComment = Comment(E);
        break;
      case tagXResolution: X.XResolution = NumeratorOf(E); break;
      case tagYResolution: X.YResolution = NumeratorOf(E); break;
      case tagSoftware: X.Software = Text(E); break;
      case tagArtist: X.Artist = Text(E); break;
      // LoadFromStream reads this after the pass to find the second directory; it stays 0 when no
      // such entry comes.
      case tagExifOffset: X.ExifOffset = E.Value; break;
      default: break;
    }
  }

  void StoreExif(const TExifEntry& E) {
    switch (E.Tag) {
      case tagDateTimeOriginal: X.DateTimeOriginal = Text(E); break;
      case tagDateTimeDigitized: X.DateTimeDigitized = Text(E); break;
      case tagUserComment: X.UserComment = Comment(E); break;
      case tagExposureTime: X.ExposureTime = Suffixed(Fraction(E), u" seconds"); break;
      case tagFocalLength: X.FocalLength = Suffixed(Fraction(E), u" mm"); break;
      case tagFNumber: X.FNumber = Decimal(E); break;
      case tagShutterSpeed: {
        TRational V;
        X.ShutterSpeed = Rational(E, V) ? ExifShutterSpeedText(V.Numerator, V.Denominator) : std::u16string();
        break;
      }
      case tagApertureValue: X.ApertureValue = Decimal(E); break;
      case tagExposureBias: X.ExposureBias = Decimal(E); break;
      case tagExposureProgram:
        X.ExposureProgram = uint8_t(E.Value);
        X.ExposureProgramText = ExifExposureProgramText(X.ExposureProgram);
        break;
      // Width and height may be stored as 16-bit or 32-bit numbers; Value has already settled
      // which.
      case tagExifImageWidth: X.ExifImageWidth = E.Value; break;
      case tagExifImageHeight: X.ExifImageHeight = E.Value; break;
      case tagMeteringMode:
        X.MeteringMode = uint8_t(E.Value);
        X.MeteringModeText = ExifMeteringModeText(X.MeteringMode);
        break;
      case tagLightSource:
        X.LightSource = uint8_t(E.Value);
        X.LightSourceText = ExifLightSourceText(X.LightSource);
        break;
      case tagFlash:
        X.Flash = uint8_t(E.Value);
        X.FlashText = ExifFlashText(X.Flash);
        break;
      case tagISOSpeed: X.ISOSpeed = uint16_t(E.Value); break;
      case tagCompressedBitsPerPixel: X.CompressedBitsPerPixel = Decimal(E); break;
      default: break;
    }
  }

private:
  // A value without its number keeps no unit either.
  static std::u16string Suffixed(const std::u16string& S, const char16_t* Unit) {
    return S.empty() ? S : S + Unit;
  }

  TExif& X;
  TExifReader& R;
  int64_t FBase;
};

// Where the APP1 marker stands: first among the words after the start-of-image marker, then
// anywhere in the 2000 bytes after them; -1 when neither holds it.
int64_t FindApp1(TExifReader& R, TStream* S) {
  const int64_t Size = S->GetSize();
  int64_t P = 2;
  // The words tested start at offsets 2 to 66. With an APP0 segment of length 16 at offset 2, the
  // APP1 marker behind it stands at 20 and is found at I = 9.
  for (int32_t I = 0; I < WordSearchCount && P + 2 <= Size; ++I, P += 2) {
    uint8_t W[2];
    if (!R.ReadAt(P, W, 2)) break;
    if (W[0] == 0xFF && W[1] == 0xE1) return P;
  }
  // The scan goes on where the word loop stopped, at 68 after all 33 words, and moves by single
  // bytes, so it finds odd offsets too. Near the end of the stream the count shrinks to what is
  // left.
  const int32_t Count = int32_t(std::min<int64_t>(ScanLength, Size - P));
  if (Count < 2) return -1;
  std::vector<uint8_t> Bytes(static_cast<size_t>(Count));
  if (!R.ReadAt(P, Bytes.data(), Count)) return -1;
  for (int32_t I = 0; I < Count - 2; ++I)
    if (Bytes[size_t(I)] == 0xFF && Bytes[size_t(I) + 1] == 0xE1) return P + I;
  return -1;
}

std::u16string TableText(uint32_t Value, std::initializer_list<std::pair<uint32_t, const char16_t*>> Table,
                         const char16_t* Default) {
  // The first matching row wins; a value without a row gives Default.
  for (const auto& [Key, Text] : Table)
    if (Key == Value) return Text;
  return Default;
}

std::u16string UnsignedText(uint32_t V) {
  // Numbers of 2^31 and above read as the signed 32-bit numbers they are stored as.
  return IntToStr(static_cast<int32_t>(V));
}

}  // namespace

// 6 gives "Rotated 90 right"; 0 and numbers above 8 give "Unknown".
std::u16string ExifOrientationText(uint32_t Value) {
  return TableText(Value,
                   {{1, u"Normal"},
                    {2, u"Mirrored"},
                    {3, u"Rotated 180"},
                    {4, u"Rotated 180, mirrored"},
                    {5, u"Rotated 90 left, mirrored"},
                    {6, u"Rotated 90 right"},
                    {7, u"Rotated 90 right, mirrored"},
                    {8, u"Rotated 90 left"}},
                   u"Unknown");
}

std::u16string ExifExposureProgramText(uint32_t Value) {
  return TableText(Value,
                   {{0, u"Unknown"},
                    {1, u"Manual Control"},
                    {2, u"Normal Program"},
                    {3, u"Aperture Priority"},
                    {4, u"Shutter Priority"},
                    {5, u"Creative Program"},
                    {6, u"Action Program"},
                    {7, u"Portrait Mode"},
                    {8, u"Landscape Mode"}},
                   u"Unknown");
}

std::u16string ExifMeteringModeText(uint32_t Value) {
  return TableText(Value,
                   {{0, u"Unknown"},
                    {1, u"Average"},
                    {2, u"Center Weighted Average"},
                    {3, u"Spot"},
                    {4, u"Multi Spot"},
                    {5, u"Pattern"},
                    {6, u"Partial"},
                    {7, u"Other"}},
                   u"Unknown");
}

std::u16string ExifLightSourceText(uint32_t Value) {
  return TableText(Value,
                   {{0, u"Unknown"},
                    {1, u"Daylight"},
                    {2, u"Flourescent"},
                    {3, u"Tungsten"},
                    {10, u"Flash"},
                    {17, u"Standard Light A"},
                    {18, u"Standard Light B"},
                    {19, u"Standard Light C"},
                    {20, u"D55"},
                    {21, u"D65"},
                    {22, u"D75"},
                    {255, u"Other"}},
                   u"Unknown");
}

std::u16string ExifFlashText(uint32_t Value) {
  return TableText(Value,
                   {{0, u"No Flash"}, {1, u"Flash"}, {5, u"Flash No Strobe"}, {7, u"Flash Strobe"}, {25, u"Flash (Auto)"}},
                   u"No Flash");
}

std::u16string ExifFractionText(uint32_t Numerator, uint32_t Denominator) {
  if (Denominator == 1000000) return u"0";
  // Reduces only to a numerator of 1: 10/1250 becomes 1/125, while 3/10 and 50/1 stay as they are.
  // The test for 0 comes first because the remainder divides by Numerator.
  if (Numerator != 0 && Denominator % Numerator == 0) {
    Denominator /= Numerator;
    Numerator = 1;
  }
  return UnsignedText(Numerator) + u"/" + UnsignedText(Denominator);
}

std::u16string ExifDecimalText(uint32_t Numerator, uint32_t Denominator) {
  if (Denominator == 0) return {};
  const double V = double(Numerator) / double(Denominator);
  // The largest quotient, 4294967295, takes 13 characters with its two decimals, so the conversion
  // cannot run out of room.
  char Buf[32];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::fixed, 2);
  std::u16string S(Buf, R.ptr);
  // At most one zero goes, so one decimal remains: 28/10 is written as 2.80 and becomes 2.8, 4/1
  // becomes 4.0, and 5/4 stays 1.25.
  if (!S.empty() && S.back() == u'0') S.pop_back();
  return S;
}

// The stored value is a base-2 exponent and not a time: the exposure lasts 1/2^X seconds. 7/1
// gives 2^7 = 128 and so "1/128 seconds"; a zero denominator counts as X = 0 and gives "1/1
// seconds".
std::u16string ExifShutterSpeedText(uint32_t Numerator, uint32_t Denominator) {
  const double X = Denominator == 0 ? 0.0 : double(Numerator) / double(Denominator);
  if (X > 16000 && X < 65535) return {};
  if (X >= 65535) return u"1 seconds";
  // 2^63 and above has no 64-bit integer: such a time is no time anyone exposes for.
  const double T = std::exp2(X);
  // The negated comparison also turns away the infinity that exp2 returns from X = 1024 on, so
  // Round64 gets a number that fits.
  if (!(T < 9223372036854775808.0)) return {};
  return u"1/" + IntToStr(Round64(T)) + u" seconds";
}

// Assigning a fresh object resets every field, so one added later needs no line here.
void TExif::Clear() { *this = TExif(); }

void TExif::LoadFromStream(TStream* Stream) {
  Clear();
  RefPtr<TCachedReadStream> S = New<TCachedReadStream>(Stream, false, 1024);
  // Serves for raw bytes only, as the byte order is not known yet.
  TExifReader Probe(S.Get(), false);
  uint8_t Soi[2];
  if (!Probe.ReadAt(0, Soi, 2) || Soi[0] != 0xFF || Soi[1] != 0xD8) return;
  const int64_t App1 = FindApp1(Probe, S.Get());
  if (App1 < 0) return;
  // Marker, segment length and the identifier "Exif" with its NUL; one more filler byte.
  uint8_t Head[9];
  if (!Probe.ReadAt(App1, Head, 9)) return;
  // Set before the TIFF header is read, so it stays true when a later step returns early.
  ExifFound = true;
  // Marker 2, length 2, "Exif" 4, NUL 1 and filler 1 make ten bytes: an APP1 marker at 20 puts
  // Base at 30.
  const int64_t Base = App1 + 9 + 1;

  uint8_t Tiff[8];
  if (!Probe.ReadAt(Base, Tiff, 8)) return;
  // Only "MM" selects big-endian; any other mark is read as little-endian.
  BigEndian = Tiff[0] == 'M' && Tiff[1] == 'M';
  TExifReader R(S.Get(), BigEndian);
  TDirectoryReader D(*this, R, Base);

  // The header's last four bytes hold the first directory's offset: a value of 8, right behind the
  // header, gives Base + 8.
  const int64_t Ifd0 = Base + R.DWord(Tiff + 4);
  uint16_t Count = 0;
  if (!R.ReadWordAt(Ifd0, Count)) return;
  // A count of 0 is not taken at its word: up to 100 entries are tried, and ReadDirectory stops at
  // the first tag 0 or at the stream's end.
  D.ReadDirectory(Ifd0, Count == 0 ? 100 : Count, [&](const TExifEntry& E) { D.StoreMain(E); });

  // Filled by StoreMain in the pass above; 0 means there is no second directory. Here a count of 0
  // is taken as it stands and reads nothing.
  if (ExifOffset != 0) {
    const int64_t ExifIfd = Base + ExifOffset;
    if (!R.ReadWordAt(ExifIfd, Count)) return;
    D.ReadDirectory(ExifIfd, Count, [&](const TExifEntry& E) { D.StoreExif(E); });
  }
}

}  // namespace app
