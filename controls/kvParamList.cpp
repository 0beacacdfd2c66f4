/*
 * Appends name and value pairs and looks values up by name. ValueOf goes through IndexOf, which
 * asks BuildIndex for a mask and either walks a hash chain or scans the entries in order. Add
 * clears the index, so code that fills Items directly must clear it too.
 */
#include "controls/kvParamList.h"

#include <algorithm>
#include <bit>

#include "foundation/kvByteStringUtils.h"
#include "foundation/kxExceptions.h"

namespace app {

void TParamInfoList::Add(const TByteString& Name, int32_t Value) {
  const int32_t Used = GetCount();
  // Growth rounds up to a power of two: a fifth entry takes the length from 4 to 8.
  if (static_cast<size_t>(Used) >= Items.size()) Items.resize(std::bit_ceil(std::max<size_t>(Used + 1, 2)));
  Items[static_cast<size_t>(Used)] = {Name, Value};
  Count = Used + 1;
  Index.clear();
}

int32_t TParamInfoList::BuildIndex() {
  if (Index.size() >= 2) return static_cast<int32_t>(Index.size()) - 1;
  if (GetCount() < ParamIndexThreshold) return -1;
  const size_t Capacity = Items.size();
  if (Capacity < 2 || !std::has_single_bit(Capacity) || static_cast<size_t>(Count) > Capacity)
    AssertionFailed(u"The parameter list's length is no power of two", __FILE__, __LINE__);
  Index.assign(Capacity, TLink{});
  const uint32_t Mask = static_cast<uint32_t>(Capacity - 1);
  // Later entries go to the front of their chain.
  for (int32_t I = 0; I < Count; ++I) {
    // The mask picks a bucket only because Capacity is a power of two; Index holds buckets and
    // entry links side by side.
    const size_t B = Items[static_cast<size_t>(I)].Name.HashNoCase() & Mask;
    Index[static_cast<size_t>(I)].Next = Index[B].Head;
    Index[B].Head = I + 1;
  }
  return static_cast<int32_t>(Mask);
}

int32_t TParamInfoList::IndexOf(std::u16string_view Name, int32_t Start, int32_t Length) {
  const int32_t Mask = BuildIndex();
  if (Mask <= 0) {
    for (int32_t I = 0; I < GetCount(); ++I)
      if (Items[static_cast<size_t>(I)].Name.CompareText(Name, Start, Length) == 0) return I;
    return -1;
  }
  // This hash must agree with HashNoCase used in BuildIndex, or names would be sought in the wrong
  // bucket.
  const uint32_t H = HashTextNoCase(Name, Start, Length) & static_cast<uint32_t>(Mask);
  // An index left stale by a filler that forgot to drop it must not lead outside the entries.
  const int32_t Limit = std::min(GetCount(), static_cast<int32_t>(Index.size()));
  for (int32_t P = Index[H].Head; P > 0 && P <= Limit; P = Index[static_cast<size_t>(P - 1)].Next)
    if (Items[static_cast<size_t>(P - 1)].Name.CompareText(Name, Start, Length) == 0) return P - 1;
  return -1;
}

int32_t TParamInfoList::ValueOf(std::u16string_view Name) {
  const int32_t I = IndexOf(Name);
  return I < 0 ? -1 : Items[static_cast<size_t>(I)].Value;
}

}  // namespace app
