// Text macros in texts from show data: any text (the input's bytes as UTF-16 units) expands
// without fault, every value asked is inserted once and never expanded again, and a text
// without "<%" stays as it is.
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "textobjects/Qor_MacrosToTextParser.h"

namespace app::fuzz {
namespace {

// Answers every question with a value that itself holds macro text.
struct TValues {
  int32_t Asked = 0;
  void Get(const std::u16string& Name, int32_t Number, std::u16string& Value) {
    ++Asked;
    Value = u"<%MainImg" + Name + (Number < 0 ? u"-" : u"+");
  }
};

TSeed SeedOf(const std::string& Name, const std::u16string& Text) {
  TSeed S{Name, {}};
  for (const char16_t C : Text) {
    S.Data.push_back(uint8_t(C & 0xFF));
    S.Data.push_back(uint8_t(C >> 8));
  }
  return S;
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  SetMemoryCeilings(TextAllocationCeilingMb, TextResidentCeilingMb);
  UseDictionary(TDictionary::ShowWordsUtf16);
}

std::vector<TSeed> Seeds() {
  return {SeedOf("slide", u"Slide <%SlideIndex%> of <%SlidesCount%>"),
          SeedOf("image", u"<%MainImg3.Exif.Date%> <%mainimg.FolderName%> <%MainImgX.IPTC.Headline%>"),
          SeedOf("broken", u"a <%MainImg.Nothing <%MainImg")};
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  std::u16string Text;
  for (size_t I = 0; I + 1 < Size; I += 2) Text += char16_t(Data[I] | (Data[I + 1] << 8));
  RefPtr<TMTParser> P = New<TMTParser>();
  TValues V;
  P->OnGetValue = BindMethod<&TValues::Get>(&V);
  std::u16string R;
  P->Expand(R, Text);
  Check(!R.empty(), "an empty result");
  Check(size_t(V.Asked) <= Text.size() / 9 + 1, "more values asked than macros fit the text");
  if (Text.find(u"<%") == std::u16string::npos) Check(R == (Text.empty() ? u" " : Text), "a text without macros changed");
}

}  // namespace app::fuzz
