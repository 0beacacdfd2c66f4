// TParamInfoList: a small map of names (case-insensitive) to integer values. Short lists are
// searched in order; from six entries on, the first lookup builds a hash index over them,
// which later lookups reuse.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/kvByteString.h"

namespace app {

struct TParamInfo {
  TByteString Name;  // UTF-8
  int32_t Value = 0;
};

using TParamInfoArray = std::vector<TParamInfo>;

// Below this many entries a list is searched in order and gets no index.
inline constexpr int32_t ParamIndexThreshold = 6;

struct TParamInfoList {
  // Items.size() is the allocated length; only the first Count entries are in use. The
  // length is a power of two once the index is used.
  TParamInfoArray Items;
  int32_t Count = 0;
  // (Head, Next) pairs, 1-based positions, 0 = none: Head of bucket b heads its chain, Next
  // of entry i links it to the next entry of its bucket. Empty until the first indexed lookup.
  struct TLink {
    int32_t Head = 0;
    int32_t Next = 0;
  };
  std::vector<TLink> Index;

  int32_t GetCount() const { return Items.empty() ? 0 : Count; }
  // Appends an entry, keeping the allocated length a power of two, and drops the index so the
  // next lookup rebuilds it over the new entry.
  void Add(const TByteString& Name, int32_t Value);
  // The index mask, building the index when the list is long enough; -1 when it has none.
  int32_t BuildIndex();
  // The 0-based position of the first entry named like Name's stretch (1-based Start, Length
  // units), ignoring case; -1 when none. A whole name: Start 1 and Length MaxCount.
  int32_t IndexOf(std::u16string_view Name, int32_t Start = 1, int32_t Length = MaxCount);
  // The value of the entry named Name, -1 when none.
  int32_t ValueOf(std::u16string_view Name);
};

}  // namespace app
