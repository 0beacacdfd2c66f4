// Undoing PNG's row filters. The scalar routine is the reference; the SSE2 one works a pixel at a
// time in vector lanes for 3- and 4-byte pixels (the filters chain from pixel to pixel, so the
// lanes are the channels) and gives exactly its bytes.
#pragma once

#include <cstdint>

namespace app {

// Row[0] is the row's filter type and Row[1 .. Bytes] its data, unfiltered in place; Prev is the
// previous row unfiltered (all zero before the first row), laid out the same way. Step is the
// filter's pixel distance in bytes. Unknown filter types leave the row as it is.
void UnfilterPngRowScalar(uint8_t* Row, const uint8_t* Prev, int32_t Bytes, int32_t Step);
void UnfilterPngRowSse2(uint8_t* Row, const uint8_t* Prev, int32_t Bytes, int32_t Step);
// The fastest of the two this build has.
void UnfilterPngRow(uint8_t* Row, const uint8_t* Prev, int32_t Bytes, int32_t Step);

}  // namespace app
