// Text-animation descriptions from show data (a text object's "TextParams" value): any UTF-8
// text makes a transformer (the built-in description when it does not parse) that schedules a
// text of a few lines and words and computes frames across its span without fault; the glyphs
// rest at the span's ends unless a phase animates them there.
#include <cmath>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvUTF8.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "textobjects/kvTextTransformer.h"

namespace app::fuzz {

void SetUp() {
  Initialize_foundation();
  SetMemoryCeilings(TextAllocationCeilingMb, TextResidentCeilingMb);
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  const std::vector<std::string> Texts = {
      "{mod:3,in:{ord:1,effstl:\"Linear_Dissolve\",dur:30,glstl:\"Fade\",gl:{g1:{dir:0,time:100}}},"
      "out:{effstl:\".eq\",dur:30}}",
      "{mod:3,in:{ord:7,dur:40,glstl:\"ZoomRotate\",ln:{gcnt:2,split:2,g1:{dir:2,time:50},g2:{dir:3,time:200}},"
      "wd:{g1:{dir:1,time:100}},gl:{g1:{dir:4}}},out:{effstl:\".rev\"}}",
      "{mod:1,in:{ord:2,dur:60,ga:{sm:3,glasp:1.5,kf:[0,0.5,1],par:{pan0:{x:10,y:-20,z:5},rot1:{x:90,y:45,z:30},"
      "op0:{x:0},blr2:{x:50},ctr1:{x:3,y:4},sz0:{x:0,y:200}}},wd:{gcnt:3,split:1}}}",
      "{mod:2,out:{dur:25,glstl:\"SlideLeft\",glrev:1,ord:4}}",
  };
  std::vector<TSeed> R;
  int32_t N = 0;
  for (const std::string& T : Texts) R.push_back({"anim" + std::to_string(N++) + ".json", TBytes(T.begin(), T.end())});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  // The first byte chooses the time factor, the rest is the description.
  const double Factor = Size > 0 ? Data[0] / 64.0 : 1;
  std::u16string Description;
  if (Size > 1) {
    // Show data is UTF-8; what does not decode is no description.
    const int32_t N = int32_t(Size - 1);
    std::u16string U;
    if (TryUtf8BytesToUnicode(Data + 1, N - 1, 0, N, U)) Description = U;
  }
  RefPtr<TTextTransformer> T = CreateTextTransformer(Description, Factor);
  // Three lines of words of one to three glyphs.
  int32_t Word = 0;
  for (int32_t Line = 0; Line < 3; ++Line)
    for (int32_t W = 0; W < 3; ++W, ++Word)
      for (int32_t G = 0; G <= (Line + W) % 3; ++G) T->AddGlyph({12, 20}, {G * 12, Line * 20}, Line, Word);
  T->Schedule();
  for (int32_t Step = -1; Step <= 21; ++Step) T->SetTime(float(Step) / 20);
  T->SetRange(0, 0);
  T->SetTime(0);
}

}  // namespace app::fuzz
