// One text, every form: the UTF-16 string, the encoder's UTF-8 bytes and the other UTF-8 form
// a decoder accepts must decode, fold, hash and compare alike. The INI, JSON and map tables
// rely on this across the UTF-8/UTF-16, case-folding and byte-string modules.
#include <gtest/gtest.h>

#include "foundation/kvByteString.h"
#include "foundation/kvByteStringUtils.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvUTF8.h"
#include "foundation/kvUnicodeConverter.h"
#include "foundation/kxStringUtils.h"
#include "foundation/tests/TextTestSupport.h"

namespace app {
namespace textforms_test {

const uint8_t* U8(const std::string& S) { return reinterpret_cast<const uint8_t*>(S.data()); }
int Sign(int32_t V) { return V < 0 ? -1 : (V > 0 ? 1 : 0); }

struct TFormCase {
  const char* Name;
  std::u16string Text;    // UTF-16
  std::string Utf8;       // what the encoder writes (each unit by itself)
  std::string Alt;        // another accepted UTF-8 form (4-byte sequences), or the same
  std::u16string Folded;  // FoldCase
  std::u16string Other;   // compared with CompareText
  int OtherSign;          // sign of Text against Other, ignoring case
};

const TFormCase Forms[] = {
    {"ASCII", u"Key", "Key", "Key", u"key", u"kEY", 0},
    {"e acute", u"\u00E9", "\xC3\xA9", "\xC3\xA9", u"\u00E9", u"\u00C9", 0},
    {"euro", u"\u20AC", "\xE2\x82\xAC", "\xE2\x82\xAC", u"\u20AC", u"\u20ACa", -1},
    {"U+1F600", u"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80", u"\xD83D\xDE00",
     u"\xD83D\xDE01", -1},
    {"Dz title case", u"\u01C5", "\xC7\x85", "\xC7\x85", u"\u01C6", u"\u01C4", 0},
    {"capital sharp s", u"\u1E9E", "\xE1\xBA\x9E", "\xE1\xBA\x9E", u"\u00DF", u"\u00DF", 0},
    {"sharp s", u"\u00DF", "\xC3\x9F", "\xC3\x9F", u"\u00DF", u"ss", 1},
    {"U+037F (Unicode 7.0)", u"\u037F", "\xCD\xBF", "\xCD\xBF", u"\u037F", u"\u03F3", -1},
    {"U+10400", u"\xD801\xDC00", "\xED\xA0\x81\xED\xB0\x80", "\xF0\x90\x90\x80", u"\xD801\xDC28",
     u"\xD801\xDC28", 0},
    {"Strasse", u"Stra\u00DFe", "Stra\xC3\x9F" "e", "Stra\xC3\x9F" "e", u"stra\u00DFe", u"STRASSE", 1},
};

class TextFormsTest : public TextTest, public ::testing::WithParamInterface<TFormCase> {};

TEST_P(TextFormsTest, EncodesDecodesFoldsHashesAndComparesAlike) {
  const TFormCase& C = GetParam();
  // Encoded bytes.
  EXPECT_EQ(UnicodeToUtf8(C.Text), C.Utf8);
  // Decoding, strict and tolerant, from both UTF-8 forms.
  for (const std::string& Form : {C.Utf8, C.Alt}) {
    std::u16string S;
    Utf8ToUnicode(S, Form);
    EXPECT_EQ(S, C.Text);
    EXPECT_TRUE(TryUtf8BytesToUnicode(U8(Form), Length(Form) - 1, 0, Length(Form), S));
    EXPECT_EQ(S, C.Text);
    int32_t Pos = 0;
    EXPECT_TRUE(ConvertUtf8ToUnicode(U8(Form), Length(Form) - 1, Pos, Length(Form), S));
    EXPECT_EQ(S, C.Text);
    EXPECT_EQ(Pos, Length(Form));
  }
  // Folding.
  EXPECT_EQ(FoldCase(C.Text), C.Folded);
  // No-case hashes: UTF-16, both UTF-8 forms, the folded text in both forms, the upper-case
  // variant of the comparison partner when it compares equal.
  const uint32_t H = HashTextNoCase(C.Text);
  EXPECT_EQ(TByteString::FromString(C.Utf8).HashNoCase(), H);
  EXPECT_EQ(TByteString::FromString(C.Alt).HashNoCase(), H);
  EXPECT_EQ(HashUtf8NoCase(U8(C.Alt), Length(C.Alt) - 1, 0, Length(C.Alt)), H);
  EXPECT_EQ(HashTextNoCase(C.Folded), H);
  EXPECT_EQ(TByteString::FromString(UnicodeToUtf8(C.Folded)).HashNoCase(), H);
  if (C.OtherSign == 0) {
    EXPECT_EQ(HashTextNoCase(C.Other), H);
    EXPECT_EQ(TByteString::FromString(UnicodeToUtf8(C.Other)).HashNoCase(), H);
  }
  // Case-sensitive hashes agree across the UTF-8 forms too.
  EXPECT_EQ(TByteString::FromString(C.Utf8).Hash(), TByteString::FromString(C.Alt).Hash());
  // CompareText sign: byte string against UTF-16, byte string against byte string, and the
  // UTF-16 comparison of the string lists.
  const TByteString OtherBytes = TByteString::FromString(UnicodeToUtf8(C.Other));
  for (const std::string& Form : {C.Utf8, C.Alt}) {
    const TByteString B = TByteString::FromString(Form);
    EXPECT_EQ(Sign(B.CompareText(C.Other)), C.OtherSign);
    EXPECT_EQ(Sign(B.CompareTextWith(OtherBytes)), C.OtherSign);
    EXPECT_EQ(B.CompareText(C.Text), 0);
    EXPECT_EQ(B.CompareStr(C.Text), 0);
  }
  EXPECT_EQ(Sign(CompareStr(C.Text, C.Other, true)), C.OtherSign);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextFormsTest, ::testing::ValuesIn(Forms),
                         [](const ::testing::TestParamInfo<TFormCase>& I) {
                           std::string N;
                           for (char Ch : std::string(I.param.Name))
                             if (std::isalnum(static_cast<unsigned char>(Ch))) N += Ch;
                           return N;
                         });

// Malformed UTF-8 goes through every reader without a crash; the strict decoders raise, and
// only with their own texts.
TEST_F(TextTest, MalformedUtf8NeverCrashesAReader) {
  const std::string Inputs[] = {
      "\x80",         "\xBF\xBF",         "\xC3",          "\xE2\x82",         "\xF0\x9F\x98",
      "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80", "\xFE\xFF",
      "a\xC3(b",      "\xED\xA0\xBD",     "\xED\xB8\x80\xED\xA0\xBD", "\xC0\x80\xC1\xBF", "\xE2\x82\xACz\xE2",
  };
  for (const std::string& In : Inputs) {
    SCOPED_TRACE(::testing::PrintToString(In));
    const int32_t High = Length(In) - 1;
    const TByteString B = TByteString::FromString(In);
    int32_t Pos = 0;
    int32_t Guard = 0;
    while (Pos <= High && ++Guard < 100) DecodeUtf8Char(U8(In), High, Pos);
    EXPECT_LT(Guard, 100);
    (void)B.HashNoCase();
    (void)B.Hash();
    (void)B.CompareText(u"abc");
    (void)B.CompareStr(u"\xD83D");
    (void)B.CompareTextWith(B);
    (void)B.ToIntDef(0);
    (void)B.ToFloatDef(0);
    std::u16string S;
    (void)TryUtf8BytesToUnicode(U8(In), High, 0, Length(In), S);
    Pos = 0;
    (void)ConvertUtf8ToUnicode(U8(In), High, Pos, Length(In), S);
    int32_t Units = 0;
    Pos = 0;
    (void)ScanUtf8(U8(In), High, Pos, Units, Length(In));
    try {
      B.ToUnicode(S);
    } catch (const EAssertionFailed& E) {
      const std::string Msg = E.what();
      EXPECT_TRUE(Msg.rfind("Invalid UTF8 Char (kvUTF8.cpp, line ", 0) == 0 ||
                  Msg.rfind("Not Enought UTF8 Data (kvUTF8.cpp, line ", 0) == 0)
          << Msg;
    }
  }
}

}  // namespace textforms_test
}  // namespace app
