// MD5 against the test suite of RFC 1321 and against known digests of inputs whose length sits
// on the padding's edges (one tail block or two, several whole blocks).
#include "foundation/kvMD5.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace md5_test {

std::string Hex(const TMD5Digest& D) {
  static const char Digits[] = "0123456789abcdef";
  std::string S;
  for (uint8_t B : D) {
    S += Digits[B >> 4];
    S += Digits[B & 15];
  }
  return S;
}

TMD5Digest DigestOf(const std::string& Text) {
  return MD5(std::span(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
}

struct DigestCase {
  std::string Text;
  const char* Digest;
};

TEST(MD5, Rfc1321TestSuite) {
  const DigestCase Cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const DigestCase& C : Cases) EXPECT_EQ(Hex(DigestOf(C.Text)), C.Digest) << '"' << C.Text << '"';
}

TEST(MD5, LengthsAtThePaddingEdges) {
  const DigestCase Cases[] = {
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},   // the length still fits the block
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},   // the length needs a block of its own
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},   // one whole block, padding alone
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
  };
  for (const DigestCase& C : Cases) EXPECT_EQ(Hex(DigestOf(C.Text)), C.Digest) << C.Text.size();
}

TEST(MD5, WordsAreTheDigestReadLittleEndian) {
  const std::string Text = "abc";
  const TMD5Words W = MD5Words(std::span(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
  EXPECT_EQ(W, (TMD5Words{0x98500190u, 0xb04fd23cu, 0x7d3f96d6u, 0x727fe128u}));
}

}  // namespace md5_test
}  // namespace app
