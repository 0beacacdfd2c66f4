// Random and mutated inputs (fixed seed) for the INI reader, the JSON reader and the calculator,
// run in the sanitizer build: whatever the bytes, reading never crashes, never hangs and leaves
// no object behind.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/kvCalc.h"
#include "foundation/kvCalcSplines.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvIniParser2.h"
#include "foundation/kvJSON.h"
#include "foundation/kvJSONParser.h"
#include "foundation/kvStream.h"
#include "foundation/tests/LiveObjectsTest.h"

namespace app {
namespace fuzz_test {

// xorshift64*: reproducible across compilers and runs.
struct TFuzzRandom {
  // S must not start at zero: the shifts and XORs would keep it zero, and Next would return 0 for
  // good.
  uint64_t S = 0x9E3779B97F4A7C15ull;
  uint64_t Next() {
    S ^= S >> 12;
    S ^= S << 25;
    S ^= S >> 27;
    return S * 0x2545F4914F6CDD1Dull;
  }
  // Gives 0 to N - 1. For N of zero or less it gives 0 without drawing, so the sequence does not
  // advance.
  int32_t Below(int32_t N) { return N <= 0 ? 0 : static_cast<int32_t>(Next() % static_cast<uint64_t>(N)); }
};

// Mutates Seed: byte changes, inserted pieces of the language's alphabet, deletions, repeated
// chunks and cuts.
std::string Mutate(TFuzzRandom& R, const std::string& Seed, std::string_view Alphabet) {
  std::string S = Seed;
  const int32_t Steps = 1 + R.Below(8);
  for (int32_t I = 0; I < Steps; ++I) {
    const int32_t Len = Length(S);
    // P may equal Len, so pieces can also go in at the very end. It is drawn anew in each step
    // because the step before may have changed the length.
    const int32_t P = R.Below(Len + 1);
    switch (R.Below(6)) {
      case 0:
        if (Len > 0) S[static_cast<size_t>(R.Below(Len))] = static_cast<char>(R.Below(256));
        break;
      case 1: {
        const int32_t N = 1 + R.Below(6);
        // The iterator is taken from S again for each insertion, since growing the string may move
        // its buffer. All go in at P, so the characters end up in reverse order of drawing.
        for (int32_t K = 0; K < N; ++K) S.insert(S.begin() + P, Alphabet[static_cast<size_t>(R.Below(Length(Alphabet)))]);
        break;
      }
      case 2:
        if (Len > 0) S.erase(static_cast<size_t>(R.Below(Len)), static_cast<size_t>(1 + R.Below(8)));
        break;
      case 3: {
        if (Len == 0) break;
        const int32_t From = R.Below(Len);
        const std::string Chunk = S.substr(static_cast<size_t>(From), static_cast<size_t>(1 + R.Below(40)));
        // About one time in four the chunk is repeated up to 300 times, otherwise up to 4, which
        // mixes long runs with small changes.
        const int32_t Times = 1 + R.Below(R.Below(4) == 0 ? 300 : 4);
        // The size is tested before each insertion, so a chunk of at most 40 bytes can take the
        // text to 200039 bytes and no further.
        for (int32_t K = 0; K < Times && S.size() < 200000; ++K) S.insert(static_cast<size_t>(P), Chunk);
        break;
      }
      case 4: S.resize(static_cast<size_t>(P)); break;
      default: S.insert(S.begin() + P, static_cast<char>(R.Below(256))); break;
    }
  }
  return S;
}

std::string RandomText(TFuzzRandom& R, std::string_view Alphabet) {
  std::string S;
  const int32_t N = R.Below(200);
  for (int32_t I = 0; I < N; ++I) S.push_back(Alphabet[static_cast<size_t>(R.Below(Length(Alphabet)))]);
  return S;
}

class ParserFuzzTest : public TLiveObjectsTest<Initialize_kvCalcUtils, Finalize_kvCalcUtils> {};

void ExerciseIni(const std::string& Text, TFuzzRandom& R) {
  RefPtr<TIniFile> F = New<TIniFile>();
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  // An empty text is not written, as the second argument would be -1. The load from the empty
  // stream must still succeed.
  if (!Text.empty()) M->Write(Text.data(), Length(Text) - 1, 0, Length(Text));
  M->SetPosition(0);
  // A failed ASSERT leaves only this function; the loop in the test notices it through
  // HasFatalFailure.
  ASSERT_TRUE(IniLoadFromStream(F, M));
  // The same bytes taken as UTF-8, as the escaped form and through Assign.
  RefPtr<TIniFile> G = New<TIniFile>();
  TIniParserParams State;
  State.Text = TByteString::FromString(Text);
  State.EndPos = State.Text.Length();
  IniParseText(G, State, G);
  RefPtr<TIniFile> H = New<TIniFile>();
  // The result is dropped because either answer is acceptable for arbitrary bytes. Only text made
  // by IniSaveToValueBytes, further down, is required to load.
  IniLoadFromValueBytes(H, State.Text);
  RefPtr<TIniFile> A = New<TIniFile>();
  A->Assign(G);
  RefPtr<TIniObject> O = New<TIniObject>();
  O->Assign(G);
  // Every value and name decodes without raising; lookups by path walk the tree.
  for (TIniFile* D : {F.Get(), G.Get()}) {
    for (int32_t I = 0; I < D->Count; ++I) {
      TIniItem* It = D->GetItem(I);
      It->GetName();
      It->GetString();
      It->GetInteger(0);
      It->GetFloat(0);
      if (auto* L = dynamic_cast<TIniList*>(It))
        for (int32_t K = 0; K < L->Count; ++K) L->GetItem(K)->GetString();
    }
    const int32_t From = R.Below(Length(Text) + 1);
    std::u16string Path;
    // The path is a slice of the input itself, so it has a chance of matching real names. The cast
    // keeps high bytes from being sign-extended: 0xC3 becomes U+00C3, not U+FFC3.
    for (int32_t K = From; K < Length(Text) && K < From + 30; ++K) Path.push_back(static_cast<uint8_t>(Text[static_cast<size_t>(K)]));
    FindPath(D, Path, u':', false);
    FindPath(D, Path, u'.', false);
  }
  G->ForcePath(u"Fuzz:Block::Key");
  const TByteString E = IniSaveToValueBytes(G);
  RefPtr<TIniFile> Back = New<TIniFile>();
  EXPECT_TRUE(IniLoadFromValueBytes(Back, E));
  RefPtr<TMemoryStream> Out = New<TMemoryStream>();
  IniSaveToStream(Back, Out, true);
  DecodeValueText(State.Text);
}

void ExerciseJson(const std::string& Text) {
  std::u16string Error;
  RefPtr<TJSONItem> Root = ParseJSON(TByteString::FromString(Text), &Error);
  // A null root is a normal outcome for malformed text, not a test failure.
  if (!Root) return;
  RefPtr<TJSONItem> C = Root->Clone();
  C->FindPath(u"a.b");
  C->AsString();
  if (C->GetList()) {
    C->ForcePath(u"x.y");
    C->PutPath(u"x.z", NewJSONInteger(1));
  }
}

struct TVars {
  // Only x is known, with the value 0.375; any other name gets null.
  RefPtr<TCalcFunc> Resolve(const TByteString& Text, int32_t Start, int32_t Count) {
    if (Text.CompareTextAt(Start, Count, u"x", 1, 1) == 0) return NewCalcConst(0.375);
    return nullptr;
  }
};

void ExerciseCalc(const std::string& Text) {
  TVars Vars;
  TExpressionParser P;
  P.Text = TByteString::FromString(Text);
  if (!CalcCompile(P, 0, MaxCount, BindMethod<&TVars::Resolve>(&Vars))) {
    // A refused expression must give a reason and leave no half-built commands behind.
    EXPECT_NE(P.ErrorCode, 0);
    EXPECT_EQ(P.Commands.Count, 0);
    return;
  }
  TCalcStack S;
  EXPECT_TRUE(P.Commands.Execute(S));
  // The value is not checked, since a mutated expression has no known result. What must hold is
  // that exactly one value remains; the text is printed so that the failing input can be tried
  // alone.
  EXPECT_EQ(S.Count, 1) << Text;
}

TEST_F(ParserFuzzTest, RandomAndMutatedInputs) {
  RegisterQSplineGraph(u"QSplineGraph");
  // The UTF-16 seed needs its explicit length of 16, or the string would end at the first zero
  // byte. Its literal is split before the 1 because "\01" would be read as a single octal escape.
  const std::vector<std::string> IniSeeds = {
      "; comment\r\n[Main]\r\nTitle = Show\r\nSize=1\r\nsize=2\r\n\r\n[Slide1]\r\nobject Frame:TFrameObj\r\n"
      "  object Image : TImage\r\n    File=a.png\r\n  end\r\n  k=v\r\nend\r\nend\r\n[]\r\n[Main\r\n",
      "\xFF\xFE" + std::string("a\0=\0" "1\0\r\0\n\0[\0S\0]\0", 16),
      "\xEF\xBB\xBFk=\xC3\xA9\rOBJECT x\n\robject\nEnd of list\nendpoint=1\n",
      "a=1\\nb=2\\\\n\\nobject o\\nend",
  };
  const std::vector<std::string> JsonSeeds = {
      "{a: 1, b: [true, NULL, +2, .5, 1e3,], \"c\\u00e9\\q\": {d: [[], {}]}, $e: \"x\\\"y\"}",
      "[1, 2.5e-3, -0.0, \"s\\n\\t\", {\"k\": null}]",
      "{\"a\":{\"b\":{\"c\":[1,2,3]}}}",
  };
  const std::vector<std::string> CalcSeeds = {
      "2*3+x", "-(x/4) - 6/x + Pow(x, 2)", "QSplineGraph(x, 0.42, 0, 0.58, 1)",
      "QSplineGraph(x, x, 0.1, 0.25*x, 1) + Max(1, Lerp(0, 10, x))", "Sin(Pi*x)/Cotan(1e-3) - --x*Rnd",
      "ArcTan2(x, 1) + Hypot(3, 4) * Round(2.5) / Ceil(x)",
  };
  const std::string_view IniAlphabet = "[]=;:object end\r\n \tabcXYZ0129\\\xC3\xA9\xFF\x00";
  const std::string_view JsonAlphabet = "{}[]:,\"\\u0123456789abcdefE+-. \ntrufalsn$_\xC3\xA9";
  const std::string_view CalcAlphabet = "()+-*/,.0123456789eE xSinPowQSplineGraph_";

  // One generator serves all rounds, and ExerciseIni draws from it too, so an added or removed
  // draw changes every later input.
  TFuzzRandom R;
  const auto Start = std::chrono::steady_clock::now();
  const int32_t Rounds = 3000;
  for (int32_t I = 0; I < Rounds; ++I) {
    // Every fifth round uses fresh text, the others a mutated seed: round 7 takes INI seed 3, JSON
    // seed 1 and calculator seed 1. The list sizes 4, 3 and 6 share no factor with 5, so each seed
    // gets its turn; in a list of five, the first would fall on fresh rounds only and never be
    // used.
    const bool Fresh = I % 5 == 0;
    const std::string Ini = Fresh ? RandomText(R, IniAlphabet) : Mutate(R, IniSeeds[static_cast<size_t>(I) % IniSeeds.size()], IniAlphabet);
    ExerciseIni(Ini, R);
    const std::string Json = Fresh ? RandomText(R, JsonAlphabet) : Mutate(R, JsonSeeds[static_cast<size_t>(I) % JsonSeeds.size()], JsonAlphabet);
    ExerciseJson(Json);
    const std::string Calc = Fresh ? RandomText(R, CalcAlphabet) : Mutate(R, CalcSeeds[static_cast<size_t>(I) % CalcSeeds.size()], CalcAlphabet);
    ExerciseCalc(Calc);
    if (HasFatalFailure()) return;
  }
  // Deep nesting of each language, built on purpose.
  ExerciseIni(std::string(180000, 'x'), R);
  std::string DeepIni;
  // No line closes an object, so 140000 bytes of openings must be parsed, copied, saved and
  // released without exhausting the stack.
  for (int32_t I = 0; I < 20000; ++I) DeepIni += "object\n";
  ExerciseIni(DeepIni, R);
  ExerciseJson(std::string(200000, '['));
  ExerciseJson(std::string(200000, '{'));
  ExerciseCalc(std::string(200000, '('));
  // Unlike the open parentheses above, this chain of signs ends in an operand. ExerciseCalc
  // accepts either a refusal with an error code or a run that leaves one value.
  ExerciseCalc(std::string(200000, '-') + "x");
  // How long it took is reported, not checked (a loaded machine may take any time; a hang is
  // ended by the test run's own limit).
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  std::printf("fuzz: %d rounds of three languages in %.1f s\n", Rounds, Seconds);
}

}  // namespace fuzz_test
}  // namespace app
