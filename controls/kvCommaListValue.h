// The value of a "key:value" item in a list of such items (effect options, style lists).
#pragma once

#include "foundation/kvByteString.h"
#include "foundation/kvByteStringLists.h"

namespace app {

// The text between the first and a second ':' of the first item whose part before its first
// ':' equals Key ignoring case; empty when no item matches or the matching item has no ':'.
// Neither items nor key are trimmed.
TByteString GetCommaListValue(const TCommaList& List, const TByteString& Key);

}  // namespace app
