/*
 * Pulls the IPTC block out of a JPEG stream, splits it into tags and turns their raw bytes into
 * texts, dates and codes on request. Loading runs from the JPEG segments to the Photoshop resource
 * inside APP13 and then through LoadFromStream, which files each dataset under its record's
 * section. Tags keep their bytes undecoded; AsString decodes at the time of the call and asks,
 * through section and owner, whether the data are UTF-8. These back pointers are not counted, so a
 * tag taken out of its section has its pointer cleared first.
 */
#include "textobjects/ExifIPTC.h"

#include <algorithm>
#include <cstring>

#include "foundation/BaseUtils.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxStringUtils.h"

namespace app {

namespace {

constexpr uint8_t TagMarker = 0x1C;
constexpr uint16_t IptcResource = 0x0404;
constexpr uint8_t App13 = 0xED;

// The datasets that hold numbers rather than text.
bool IsNumberDataset(int32_t Record, uint8_t ID) {
  if (Record == 1) return ID == 0 || ID == 20 || ID == 22 || ID == 120 || ID == 122;
  return Record == 2 && ID == 0;
}

std::u16string DecodeText(const std::vector<uint8_t>& Data, bool Utf8) {
  std::u16string S;
  if (Data.empty()) return S;
  const int32_t N = static_cast<int32_t>(Data.size());
  // Bytes that claim UTF-8 but are none read in the ANSI code page rather than not at all.
  if (Utf8 && TryUtf8BytesToUnicode(Data.data(), N - 1, 0, N, S)) return S;
  CodePageToUnicode(S, Data.data(), N - 1, 0, N, CP_SystemAnsi);
  return S;
}

// The first byte ends up highest: 01 02 gives 0x0102, which is 258. Count must not exceed 4, as a
// fifth byte would push the first out of the 32 bits.
uint32_t BigEndianAt(const uint8_t* P, int32_t Count) {
  uint32_t V = 0;
  for (int32_t I = 0; I < Count; ++I) V = V << 8 | P[I];
  return V;
}

// A byte range of a segment, read without passing its end.
class TByteReader {
public:
  TByteReader(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
  size_t Remaining() const { return FSize - FPos; }
  bool Take(size_t N, const uint8_t*& P) {
    // Comparing N with what is left, rather than adding it to FPos, keeps a huge N from
    // overflowing. On failure neither P nor the position changes.
    if (N > Remaining()) return false;
    P = FData + FPos;
    FPos += N;
    return true;
  }
  bool Skip(size_t N) {
    const uint8_t* P;
    return Take(N, P);
  }

private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// The IPTC resource among the Photoshop image resources of an APP13 segment. Blocks are read
// while at least 12 bytes remain; a block's data are cut to what the segment holds.
bool FindIptcResource(const std::vector<uint8_t>& Segment, std::vector<uint8_t>& Block) {
  static const char Identifier[] = "Photoshop 3.0";  // with its NUL: 14 bytes
  TByteReader R(Segment.data(), Segment.size());
  const uint8_t* P;
  if (!R.Take(sizeof Identifier, P) || std::memcmp(P, Identifier, sizeof Identifier) != 0) return false;
  // Twelve bytes are the smallest block: signature 4, ID 2, empty name with its filler 2, size 4.
  while (R.Remaining() >= 12) {
    if (!R.Take(6, P) || std::memcmp(P, "8BIM", 4) != 0) return false;
    const uint32_t ID = BigEndianAt(P + 4, 2);
    // The name: a length byte and its characters, filled to an even length.
    if (!R.Take(1, P)) return false;
    const size_t NameLength = P[0];
    // The length byte counts towards the even total. A name of 4 skips 5 bytes, 6 with the length
    // byte; a name of 3 skips just 3; an empty name still skips one filler byte.
    if (!R.Skip(NameLength + ((NameLength + 1) % 2))) return false;
    if (!R.Take(4, P)) return false;
    const size_t Size = BigEndianAt(P, 4);
    const size_t Kept = std::min(Size, R.Remaining());
    R.Take(Kept, P);
    if (ID == IptcResource) {
      // A resource cut short by the segment's end still counts as found; one of size 0 gives true
      // and an empty Block.
      Block.assign(P, P + Kept);
      return true;
    }
    // Data of odd size are followed by one filler byte. After a block that was cut there is
    // nothing left to read.
    if (Size > Kept || !R.Skip(Size % 2)) return false;
  }
  return false;
}

// Walks the segments of a JPEG stream up to the start of its picture data; for each APP13
// segment asks FindIptcResource. Every segment length is checked against the stream.
bool FindIptcBlock(TStream* S, std::vector<uint8_t>& Block) {
  const int64_t Size = S->GetSize();
  S->SetPosition(0);
  uint8_t B[4];
  if (S->ReadData(B, 2) != 2 || B[0] != 0xFF || B[1] != 0xD8) return false;
  int64_t P = 2;
  while (P + 2 <= Size) {
    S->SetPosition(P);
    if (S->ReadData(B, 2) != 2 || B[0] != 0xFF) return false;
    const uint8_t Marker = B[1];
    if (Marker == 0xFF) {  // fill byte before a marker
      // One byte only, since the second FF may itself begin the marker: in FF FF ED the next round
      // reads FF ED.
      P += 1;
      continue;
    }
    P += 2;
    if (Marker == 0xD9 || Marker == 0xDA) return false;  // end of image, start of scan
    // These markers carry no length field, so P already stands at the next marker.
    if (Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD7)) continue;
    if (S->ReadData(B, 2) != 2) return false;
    const int64_t Length = BigEndianAt(B, 2);
    // The length counts its own two bytes, hence the minimum of 2. P stands at the length field,
    // so with P at 4 and a length of 16 the next marker is at 20.
    if (Length < 2 || P + Length > Size) return false;
    if (Marker == App13) {
      std::vector<uint8_t> Segment(static_cast<size_t>(Length - 2));
      if (!Segment.empty() && S->ReadData(Segment.data(), int32_t(Segment.size())) != int32_t(Segment.size()))
        return false;
      // An APP13 segment without the resource does not end the search; a later one may hold it.
      if (FindIptcResource(Segment, Block)) return true;
    }
    P += Length;
  }
  return false;
}

std::u16string Trimmed(const std::u16string& S) {
  size_t First = 0, Last = S.size();
  while (First < Last && S[First] <= u' ') ++First;
  while (Last > First && S[Last - 1] <= u' ') --Last;
  return S.substr(First, Last - First);
}

}  // namespace

// -------------------------------------------------------------------------------------------

std::u16string TIPTCTag::AsString() const {
  // A tag without a section counts as record 0, which has no number datasets, and decodes in the
  // ANSI code page.
  const int32_t Record = Section ? Section->RecordNumber : 0;
  const int32_t N = DataSize();
  // A number dataset of another size falls through to text. The bytes 00 04 give "4"; widening to
  // 64 bits keeps four-byte values from 2^31 up positive.
  if (IsNumberDataset(Record, ID) && (N == 1 || N == 2 || N == 4))
    return IntToStr(int64_t(BigEndianAt(Data.data(), N)));
  return DecodeText(Data, Section && Section->Owner && Section->Owner->UTF8Encoded);
}

// Leaves Sorted and Modified alone; LoadFromStream sets both once its tags are in. The returned
// pointer is not counted, the entry in Tags keeps the tag alive.
TIPTCTag* TIPTCSection::Add(uint8_t ID) {
  RefPtr<TIPTCTag> T = New<TIPTCTag>();
  T->Section = this;
  T->ID = ID;
  Tags.push_back(T);
  return T.Get();
}

void TIPTCSection::Remove(TIPTCTag* Tag) {
  const auto It = std::find_if(Tags.begin(), Tags.end(), [Tag](const RefPtr<TIPTCTag>& T) { return T.Get() == Tag; });
  if (It == Tags.end()) return;
  // Must come before the erase, which may drop the last reference and destroy the tag.
  Tag->Section = nullptr;
  Tags.erase(It);
}

void TIPTCSection::Clear() {
  for (const RefPtr<TIPTCTag>& T : Tags) T->Section = nullptr;
  Tags.clear();
}

TIPTCTag* TIPTCSection::Find(uint8_t ID) const {
  for (const RefPtr<TIPTCTag>& T : Tags) {
    if (T->ID == ID) return T.Get();
    if (Sorted && T->ID > ID) break;
  }
  return nullptr;
}

std::u16string TIPTCSection::GetString(uint8_t ID) const {
  const TIPTCTag* T = Find(ID);
  return T ? T->AsString() : std::u16string();
}

// Walks the whole list whatever Sorted says, so repeated datasets come back in their stored order.
std::vector<std::u16string> TIPTCSection::GetStrings(uint8_t ID) const {
  std::vector<std::u16string> R;
  for (const RefPtr<TIPTCTag>& T : Tags)
    if (T->ID == ID) R.push_back(T->AsString());
  return R;
}

void TIPTCSection::Dispose() {
  Clear();
  inherited::Dispose();
}

// -------------------------------------------------------------------------------------------

TIPTCData::TIPTCData() {
  for (int32_t R = 1; R <= 9; ++R) Sections[R - 1] = New<TIPTCSection>(this, R);
}

void TIPTCData::Dispose() {
  for (RefPtr<TIPTCSection>& S : Sections) {
    // Emptied before the reference goes, so that the tags are detached even if the section is
    // still held elsewhere.
    if (S) S->Clear();
    S.Reset();
  }
  inherited::Dispose();
}

void TIPTCData::Clear() {
  for (const RefPtr<TIPTCSection>& S : Sections) S->Clear();
}

void TIPTCData::LoadFromJPEG(TStream* Stream) {
  std::vector<uint8_t> Block;
  if (!FindIptcBlock(Stream, Block)) {
    Clear();
    return;
  }
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  if (!Block.empty()) M->WriteData(Block.data(), int32_t(Block.size()));
  // LoadFromStream reads from the current position, which the write has moved to the end.
  M->SetPosition(0);
  LoadFromStream(M.Get());
}

void TIPTCData::LoadFromStream(TStream* Stream) {
  Clear();
  const bool WasUtf8 = UTF8Encoded;
  UTF8Encoded = AlwaysAssumeUTF8Encoding;
  bool AnyRead = false;
  const int64_t Size = Stream->GetSize();
  // Five bytes are the smallest dataset: marker, record, number and a two-byte size.
  while (Stream->GetPosition() <= Size - 5) {
    if (Stream->ReadByte() != TagMarker) {
      // A byte that starts no dataset ends the reading without an error, and the position goes
      // back onto it.
      Stream->SetPosition(Stream->GetPosition() - 1);
      break;
    }
    const int32_t Record = Stream->ReadByte();
    if (Record < 1 || Record > 9)
      throw EInvalidIPTCData(FormatArgs(u"Invalid IPTC record number (%1)", std::vector{IntToStr(Record)}));
    const uint8_t ID = Stream->ReadByte();
    int64_t DataSize = Stream->ReadWordBE();
    // With the top bit set, the low 15 bits tell how many bytes the real size takes: 80 04 means
    // that the next four bytes hold it.
    if (DataSize & 0x8000) {
      const int32_t FieldLength = int32_t(DataSize & 0x7FFF);
      if (FieldLength == 1)
        DataSize = Stream->ReadByte();
      else if (FieldLength == 2)
        DataSize = Stream->ReadWordBE();
      else if (FieldLength == 4)
        DataSize = Stream->ReadDWordBE();
      else
        throw EInvalidIPTCData(FormatArgs(u"Invalid IPTC tag size field (%1)", std::vector{IntToStr(FieldLength)}));
    }
    // Data running past the block keep the bytes that exist; a size of gigabytes holds no
    // more than the block has.
    const int64_t Kept = std::clamp<int64_t>(Size - Stream->GetPosition(), 0, DataSize);
    TIPTCTag* Tag = Section(Record)->Add(ID);
    Tag->Data.resize(static_cast<size_t>(Kept));
    if (Kept > 0) Stream->ReadData(Tag->Data.data(), int32_t(Kept));
    AnyRead = true;
    // Dataset 90 of record 1 names the character set, and ESC % G stands for UTF-8. As tags are
    // decoded only when asked, the flag also holds for tags read before this one.
    if (Record == 1 && ID == 90 && Tag->Data.size() == 3 && std::memcmp(Tag->Data.data(), "\x1B%G", 3) == 0)
      UTF8Encoded = true;
  }
  // A stream without a single dataset says nothing about the encoding, so the earlier flag comes
  // back.
  if (!AnyRead) UTF8Encoded = WasUtf8;
  for (const RefPtr<TIPTCSection>& S : Sections) {
    S->Modified = false;
    S->Sorted = true;
    for (size_t I = 1; I < S->Tags.size(); ++I)
      if (S->Tags[I]->ID < S->Tags[I - 1]->ID) S->Sorted = false;
  }
}

std::u16string TIPTCData::GetAppString(uint8_t Dataset) const { return Section(2)->GetString(Dataset); }

std::vector<std::u16string> TIPTCData::GetAppStrings(uint8_t Dataset) const { return Section(2)->GetStrings(Dataset); }

TDateTime TIPTCData::DateOf(int32_t Record, uint8_t Dataset) const {
  const std::u16string S = Section(Record)->GetString(Dataset);
  if (S.size() != 8 || !std::all_of(S.begin(), S.end(), [](char16_t C) { return C >= u'0' && C <= u'9'; })) return 0;
  TSystemTime T;
  T.Year = uint16_t(StrToInt(S.substr(0, 4)));
  T.Month = uint16_t(StrToInt(S.substr(4, 2)));
  T.Day = uint16_t(StrToInt(S.substr(6, 2)));
  static const int32_t Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (T.Year < 1 || T.Month < 1 || T.Month > 12 || T.Day < 1) return 0;
  // 20240229 passes with 28 + 1 days; 20230229 gives 0.
  if (T.Day > Days[T.Month - 1] + (T.Month == 2 && IsLeapYear(T.Year) ? 1 : 0)) return 0;
  return SystemTimeToDateTime(T);
}

// The codes run against the digits: '1' is ipHighest, '5' ipNormal, '8' ipLowest. A missing tag, a
// size other than one byte or a non-digit gives ipTagMissing.
TIPTCPriority TIPTCData::PriorityOf(int32_t Record, uint8_t Dataset) const {
  const TIPTCTag* T = Section(Record)->Find(Dataset);
  if (!T || T->DataSize() != 1) return ipTagMissing;
  static const TIPTCPriority ByDigit[] = {ipReserved, ipHighest, ipVeryHigh, ipHigh,   ipNormalHigh,
                                          ipNormal,   ipLow,     ipVeryLow,  ipLowest, ipUserDefined};
  const uint8_t C = T->Data[0];
  return C >= '0' && C <= '9' ? ByDigit[C - '0'] : ipTagMissing;
}

TIPTCActionAdvised TIPTCData::ActionAdvised() const {
  const int32_t V = StrToIntDef(GetAppString(42), 0);
  // Text that is no number has become 0 and ends as iaTagMissing, as does anything above 99.
  return V >= 1 && V <= 99 ? V : iaTagMissing;
}

char16_t TIPTCData::ImageOrientation() const {
  const TIPTCTag* T = Section(2)->Find(131);
  if (!T || T->DataSize() != 1) return 0;
  const uint8_t C = T->Data[0];
  return C >= 'a' && C <= 'z' ? char16_t(C - 'a' + 'A') : char16_t(C);
}

std::u16string FirstStringOrEmpty(std::span<const std::u16string> Strings) {
  return Strings.empty() ? std::u16string() : Trimmed(Strings[0]);
}

}  // namespace app
