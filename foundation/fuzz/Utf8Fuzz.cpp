// UTF-8 from outside (every text document and file name the program reads): the validator and
// the decoders agree on which bytes are text and how long it is, decoded text survives encoding
// and decoding again, and a text hashes alike in its UTF-8 and UTF-16 forms.
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvByteString.h"
#include "foundation/kvByteStringUtils.h"
#include "foundation/kvIni.h"
#include "foundation/kvUTF8.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {

void SetUp() { Initialize_foundation(); }

std::vector<TSeed> Seeds() {
  const std::u16string Mixed = u"ASCII, caf\u00E9, \u65E5\u672C\u8A9E, \U0001F600 and \U00010400.";
  const std::string Cesu = UnicodeToUtf8(Mixed);  // the encoder's own form: pairs as two triples
  return {
      {"encoder-form.txt", BytesOf(Cesu)},
      {"four-byte-form.txt", BytesOf("\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xF0\x90\x90\x80")},
      {"malformed.txt", BytesOf("\xC3\x28 \xE2\x82 \xF8\x88\x80\x80\x80 \xF4\x90\x80\x80 \x80 \xC0\x80 \xED\xA0\x80x")},
      {"ascii.txt", BytesOf("plain text\r\n")},
  };
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const int32_t N = static_cast<int32_t>(Size);
  int32_t Pos = 0, Units = 0;
  const int32_t Scan = ScanUtf8(Data, N - 1, Pos, Units, N);
  Check(Pos >= 0 && Pos <= N, "the validator left its position outside the data");
  std::u16string S;
  const bool Decoded = TryUtf8BytesToUnicode(Data, N - 1, 0, N, S);
  const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  const std::u16string Tolerant = Utf8ToUnicodeTolerant(TByteString::FromString(Bytes));
  if (Scan == us_Empty || Scan == us_Ascii || Scan == us_Valid) {
    Check(Decoded, "the decoder refused what the validator accepted");
    Check(Pos == N, "the validator stopped early on valid text");
    // The validator counts two units for every 4-byte form, also for an overlong one of a value
    // that needs one: its count is the room the decoders need, not always what they give.
    Check(Units >= static_cast<int32_t>(S.size()), "the decoder gave more units than the validator counted");
    Check(Tolerant == S, "the tolerant decoder differs from the strict one on valid text");
    std::u16string Strict;
    Utf8ToUnicode(Strict, Bytes);
    Check(Strict == S, "the two strict decoders differ");
  } else {
    Check(!Decoded, "the decoder accepted what the validator refused");
  }
  if (!Decoded) return;

  const std::string Encoded = UnicodeToUtf8(S);
  Check(Utf8LengthOfUnicode(S, 1, static_cast<int32_t>(S.size())) == static_cast<int32_t>(Encoded.size()),
        "the encoder's byte count differs from its output");
  std::u16string Again;
  Check(TryUtf8BytesToUnicode(reinterpret_cast<const uint8_t*>(Encoded.data()),
                              static_cast<int32_t>(Encoded.size()) - 1, 0, static_cast<int32_t>(Encoded.size()), Again),
        "encoded text does not decode");
  Check(Again == S, "encoding and decoding changed the text");
  const TByteString B = TByteString::FromString(Bytes);
  Check(B.HashNoCase() == HashTextNoCase(S), "the UTF-8 and UTF-16 forms hash differently");
  Check(TByteString::FromString(Encoded).HashNoCase() == B.HashNoCase(), "the two byte forms hash differently");
  Check(B.CompareTextWith(TByteString::FromString(Encoded), 0, MaxCount) == 0, "the two byte forms compare unequal");
}

}  // namespace app::fuzz
