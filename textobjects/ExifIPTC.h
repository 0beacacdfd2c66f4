// The IPTC metadata of a JPEG file: the datasets of the IPTC block (Photoshop image resource
// 0x0404 in an APP13 segment) sorted into the nine records, and the published fields as texts,
// lists, dates and codes. Photographs come from anywhere: segment, resource and dataset sizes
// are checked against the data before anything is read, and no size makes the reader hold more
// than the file has. Nothing is written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/DateUtils.h"
#include "foundation/SysObj.h"
#include "foundation/kvStream.h"

namespace app {

class EInvalidIPTCData : public TCommonException {
  using TCommonException::TCommonException;
};

class TIPTCData;
class TIPTCSection;

class TIPTCTag : public TRefObject {
  using inherited = TRefObject;

public:
  TIPTCSection* Section = nullptr;  // not counted: the section holds the tag
  uint8_t ID = 0;
  std::vector<uint8_t> Data;

  int32_t DataSize() const { return static_cast<int32_t>(Data.size()); }
  // Numbers of the record's number datasets in decimal, text otherwise (UTF-8 when the data
  // say so, else the ANSI code page), untrimmed.
  std::u16string AsString() const;
};

class TIPTCSection : public TRefObject {
  using inherited = TRefObject;

public:
  TIPTCData* Owner = nullptr;  // not counted
  int32_t RecordNumber = 0;
  bool Sorted = true;
  bool Modified = false;
  std::vector<RefPtr<TIPTCTag>> Tags;

  TIPTCSection(TIPTCData* AOwner, int32_t ARecordNumber) : Owner(AOwner), RecordNumber(ARecordNumber) {}

  int32_t Count() const { return static_cast<int32_t>(Tags.size()); }
  TIPTCTag* Add(uint8_t ID);
  void Remove(TIPTCTag* Tag);
  void Clear();
  // The first tag with the number; a sorted section stops at the first higher number.
  TIPTCTag* Find(uint8_t ID) const;
  std::u16string GetString(uint8_t ID) const;
  std::vector<std::u16string> GetStrings(uint8_t ID) const;

protected:
  void Dispose() override;
};

enum TIPTCPriority : uint8_t {
  ipTagMissing,
  ipLowest,
  ipVeryLow,
  ipLow,
  ipNormal,
  ipNormalHigh,
  ipHigh,
  ipVeryHigh,
  ipHighest,
  ipUserDefined,
  ipReserved,
};

using TIPTCActionAdvised = int32_t;
inline constexpr TIPTCActionAdvised iaTagMissing = 0;

class TIPTCData : public TRefObject {
  using inherited = TRefObject;

public:
  bool AlwaysAssumeUTF8Encoding = false;
  bool UTF8Encoded = true;
  RefPtr<TIPTCSection> Sections[9];  // records 1 to 9

  TIPTCData();

  // Record 1 to 9.
  TIPTCSection* Section(int32_t Record) const { return Sections[Record - 1].Get(); }
  void Clear();
  // The first IPTC block of the file; none clears the data. A malformed block raises
  // EInvalidIPTCData (or the stream's read error for a cut-off size field).
  void LoadFromJPEG(TStream* Stream);
  // The datasets of an IPTC block from the stream's position to its end.
  void LoadFromStream(TStream* Stream);

  std::u16string GetAppString(uint8_t Dataset) const;
  std::vector<std::u16string> GetAppStrings(uint8_t Dataset) const;

  std::u16string Destination() const { return Section(1)->GetString(5); }
  std::u16string ServiceIdentifier() const { return Section(1)->GetString(30); }
  std::u16string EnvelopeNumberString() const { return Section(1)->GetString(40); }
  std::u16string ProductID() const { return Section(1)->GetString(50); }
  std::u16string UNOCode() const { return Section(1)->GetString(100); }
  std::u16string ObjectTypeRef() const { return GetAppString(3); }
  std::u16string ObjectAttributeRef() const { return GetAppString(4); }
  std::u16string ObjectName() const { return GetAppString(5); }
  std::u16string EditStatus() const { return GetAppString(7); }
  std::u16string CategoryCode() const { return GetAppString(15); }
  std::u16string FixtureIdentifier() const { return GetAppString(22); }
  std::u16string SpecialInstructions() const { return GetAppString(40); }
  std::u16string OriginatingProgram() const { return GetAppString(65); }
  std::u16string ProgramVersion() const { return GetAppString(70); }
  std::u16string ObjectCycleCode() const { return GetAppString(75); }
  std::u16string City() const { return GetAppString(90); }
  std::u16string SubLocation() const { return GetAppString(92); }
  std::u16string ProvinceOrState() const { return GetAppString(95); }
  std::u16string CountryCode() const { return GetAppString(100); }
  std::u16string CountryName() const { return GetAppString(101); }
  std::u16string OriginalTransmissionRef() const { return GetAppString(103); }
  std::u16string Headline() const { return GetAppString(105); }
  std::u16string Credit() const { return GetAppString(110); }
  std::u16string Source() const { return GetAppString(115); }
  std::u16string CopyrightNotice() const { return GetAppString(116); }
  std::u16string CaptionOrAbstract() const { return GetAppString(120); }
  std::u16string ImageTypeCode() const { return GetAppString(130); }
  std::u16string LanguageIdentifier() const { return GetAppString(135); }
  std::u16string AudioTypeCode() const { return GetAppString(150); }

  std::vector<std::u16string> SubjectRefs() const { return GetAppStrings(12); }
  std::vector<std::u16string> SupplementaryCategories() const { return GetAppStrings(20); }
  std::vector<std::u16string> Keywords() const { return GetAppStrings(25); }
  std::vector<std::u16string> ContentLocationCodes() const { return GetAppStrings(26); }
  std::vector<std::u16string> ContentLocationNames() const { return GetAppStrings(27); }
  std::vector<std::u16string> Bylines() const { return GetAppStrings(80); }
  std::vector<std::u16string> BylineTitles() const { return GetAppStrings(85); }
  std::vector<std::u16string> Contacts() const { return GetAppStrings(118); }
  std::vector<std::u16string> WritersOrEditors() const { return GetAppStrings(122); }

  // Dates stored as YYYYMMDD; 0 when missing or invalid.
  TDateTime DateSent() const { return DateOf(1, 70); }
  TDateTime ReleaseDate() const { return DateOf(2, 30); }
  TDateTime ExpirationDate() const { return DateOf(2, 37); }
  TDateTime DateCreated() const { return DateOf(2, 55); }
  TDateTime DigitalCreationDate() const { return DateOf(2, 62); }

  TIPTCPriority EnvelopePriority() const { return PriorityOf(1, 60); }
  TIPTCPriority Urgency() const { return PriorityOf(2, 10); }
  TIPTCActionAdvised ActionAdvised() const;
  // An upper-cased one-byte value; 0 otherwise.
  char16_t ImageOrientation() const;

protected:
  void Dispose() override;

private:
  TDateTime DateOf(int32_t Record, uint8_t Dataset) const;
  TIPTCPriority PriorityOf(int32_t Record, uint8_t Dataset) const;
};

// The first element with characters up to U+0020 removed at both ends; empty for none.
std::u16string FirstStringOrEmpty(std::span<const std::u16string> Strings);

}  // namespace app
