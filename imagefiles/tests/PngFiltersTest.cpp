// The vector unfiltering of PNG rows against the scalar one: chains of random rows under every
// filter type, pixels of 1 to 8 bytes, every pixel count from 0 to 67, unaligned starts.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imagefiles/SysPngFilters.h"

namespace app::imagefiles_test {

TEST(PngFilters, VectorUnfilterMatchesScalar) {
  std::mt19937 Random(4);
  for (const int32_t Step : {1, 2, 3, 4, 6, 8}) {
    for (const int32_t Offset : {0, 1, 3}) {
      for (int32_t Pixels = 0; Pixels <= 67; ++Pixels) {
        const int32_t Bytes = Pixels * Step;
        const size_t Size = size_t(Offset + Bytes + 1);
        // Each filter type in turn over rows that chain (the previous row is the one just
        // unfiltered); byte values from a few extremes half of the time.
        std::vector<uint8_t> PrevScalar(Size, 0), PrevVector(Size, 0);
        for (int32_t Filter = 0; Filter <= 5; ++Filter) {
          std::vector<uint8_t> Raw(Size);
          for (uint8_t& B : Raw) B = (Random() & 1) ? uint8_t(Random()) : uint8_t((Random() & 1) ? 255 : 0);
          Raw[size_t(Offset)] = uint8_t(Filter);
          std::vector<uint8_t> Scalar = Raw, Vector = Raw;
          UnfilterPngRowScalar(Scalar.data() + Offset, PrevScalar.data() + Offset, Bytes, Step);
          UnfilterPngRowSse2(Vector.data() + Offset, PrevVector.data() + Offset, Bytes, Step);
          ASSERT_EQ(Vector, Scalar) << "step " << Step << " pixels " << Pixels << " offset " << Offset
                                    << " filter " << Filter;
          PrevScalar = Scalar;
          PrevVector = Vector;
        }
      }
    }
  }
}

}  // namespace app::imagefiles_test
