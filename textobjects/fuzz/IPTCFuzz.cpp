// IPTC blocks of photographs from anywhere: any bytes, as a whole file and as the datasets of
// an IPTC resource, are read or refused with the reader's own errors; what was read answers
// every published field.
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "testsupport/TestMetadataWriter.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "textobjects/ExifIPTC.h"

namespace app::fuzz {

void SetUp() {
  Initialize_foundation();
  SetMemoryCeilings(TextAllocationCeilingMb, TextResidentCeilingMb);
}

std::vector<TSeed> Seeds() {
  using test::IptcDataset;
  const std::string Sets = IptcDataset(1, 90, "\x1B%G") + IptcDataset(1, 0, std::string("\0\4", 2)) +
                           IptcDataset(2, 5, "Title") + IptcDataset(2, 30, "20240229") + IptcDataset(2, 80, "Ann") +
                           IptcDataset(2, 80, "Bob") + IptcDataset(2, 10, "3") + IptcDataset(2, 120, "Caption", true);
  return {{"iptc.jpg", BytesOf(test::WriteTestIptcJpeg(Sets))}, {"datasets.bin", BytesOf(Sets)}};
}

void Query(TIPTCData* D) {
  for (int32_t R = 1; R <= 9; ++R)
    for (int32_t ID = 0; ID <= 255; ++ID) D->Section(R)->GetStrings(uint8_t(ID));
  D->DateSent();
  D->DateCreated();
  D->Urgency();
  D->ActionAdvised();
  D->ImageOrientation();
  FirstStringOrEmpty(D->Bylines());
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  RefPtr<TIPTCData> D = New<TIPTCData>();
  for (const std::string& File : {Bytes, test::WriteTestIptcJpeg(Bytes)}) {
    RefPtr<TStringStream> S = New<TStringStream>(File);
    try {
      D->LoadFromJPEG(S.Get());
    } catch (const EInvalidIPTCData&) {
    } catch (const EStreamReadError&) {
    }
    Query(D.Get());
  }
}

}  // namespace app::fuzz
