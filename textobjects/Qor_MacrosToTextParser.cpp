#include "textobjects/Qor_MacrosToTextParser.h"

#include "foundation/kvStringUtils.h"
#include "foundation/kvVirtFileResSys.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxStringUtils.h"

namespace app {

namespace {

constexpr const char16_t* SuffixTexts[mis_Count] = {
    u".PathNameExt%>",
    u".FileNameExt%>",
    u".PathName%>",
    u".FileName%>",
    u".FolderPath%>",
    u".FolderName%>",
    u".Width%>",
    u".Height%>",
    u".Exif.Date%>",
    u".Exif.Time%>",
    u".Exif.Comment%>",
    u".Exif.Description%>",
    u".IPTC.DocumentTitle%>",
    u".IPTC.SpecialInstructions%>",
    u".IPTC.AuthorByline%>",
    u".IPTC.AuthorTitle%>",
    u".IPTC.City%>",
    u".IPTC.Sublocation%>",
    u".IPTC.ProvinceState%>",
    u".IPTC.Country%>",
    u".IPTC.OTR%>",
    u".IPTC.Headline%>",
    u".IPTC.Credits%>",
    u".IPTC.Source%>",
    u".IPTC.Copyright%>",
    u".IPTC.CaptionDescription%>",
    u".IPTC.CaptionWriter%>",
};

constexpr char16_t MainImageMacro[] = u"<%mainimg";
constexpr size_t MainImageMacroLength = 9;

size_t LastSeparator(const std::u16string& Path) { return Path.find_last_of(u"\\/"); }

std::u16string LastPathElement(const std::u16string& Path) {
  const size_t S = LastSeparator(Path);
  return S == std::u16string::npos ? Path : Path.substr(S + 1);
}

// The path without the extension of its last element.
std::u16string WithoutExtension(const std::u16string& Path) {
  const size_t Dot = Path.rfind(u'.');
  const size_t S = LastSeparator(Path);
  if (Dot == std::u16string::npos || (S != std::u16string::npos && Dot < S)) return Path;
  return Path.substr(0, Dot);
}

// The characters between the last and the second-to-last separator.
std::u16string FolderName(const std::u16string& Path) {
  const size_t Last = LastSeparator(Path);
  if (Last == std::u16string::npos || Last == 0) return {};
  const size_t Before = Path.find_last_of(u"\\/", Last - 1);
  if (Before == std::u16string::npos) return {};
  return Path.substr(Before + 1, Last - Before - 1);
}

std::u16string DerivedValue(int32_t Suffix, const std::u16string& Value) {
  const size_t Blank = Value.find(u' ');
  switch (Suffix) {
    case mis_FileNameExt: return LastPathElement(Value);
    case mis_PathName: return WithoutExtension(Value);
    case mis_FileName: return WithoutExtension(LastPathElement(Value));
    case mis_FolderPath: return ExtractParentPath(Value, true);
    case mis_FolderName: return FolderName(Value);
    case mis_ExifDate: return Blank == std::u16string::npos ? Value : Value.substr(0, Blank);
    case mis_ExifTime: return Blank == std::u16string::npos ? std::u16string() : Value.substr(Blank + 1);
    default: return Value;
  }
}

bool AllDigits(const std::u16string& S) {
  if (S.empty()) return false;
  for (const char16_t C : S)
    if (C < u'0' || C > u'9') return false;
  return true;
}

}  // namespace

std::u16string MainImageSuffix(int32_t Number) {
  return Number >= 0 && Number < mis_Count ? SuffixTexts[Number] : std::u16string();
}

int32_t MainImageSuffixNumber(const std::u16string& Suffix) {
  const std::u16string L = LowerCase(Suffix);
  for (int32_t I = 0; I < mis_Count; ++I)
    if (LowerCase(SuffixTexts[I]) == L) return I;
  return -1;
}

TMTParser::TMTParser() {
  Suffixes = New<TStringList>();
  for (const char16_t* S : SuffixTexts) Suffixes->Add(S);
}

void TMTParser::Dispose() {
  Suffixes.Reset();
  inherited::Dispose();
}

void TMTParser::Expand(std::u16string& Result, const std::u16string& Text) {
  APP_ASSERT(OnGetValue);
  Result = Text;
  // Every macro opens with "<%": a text without it is itself (texts are expanded line by line,
  // and again at each layout).
  if (Text.find(u"<%") == std::u16string::npos) {
    if (Result.empty()) Result = u" ";
    return;
  }
  ExpandSlideMacro(Result, SlideIndexMacro);
  ExpandSlideMacro(Result, SlidesCountMacro);
  ExpandMainImageMacros(Result);
  if (Result.empty()) Result = u" ";
}

void TMTParser::ExpandSlideMacro(std::u16string& Result, const std::u16string& Macro) {
  // One walk over the text: every value goes in as it is found, and what was inserted is never
  // searched again.
  const std::u16string Key = LowerCase(Macro);
  const std::u16string Lower = LowerCase(Result);
  size_t P = Lower.find(Key);
  if (P == std::u16string::npos || Key.empty()) return;
  std::u16string Out;
  size_t From = 0;
  for (; P != std::u16string::npos; P = Lower.find(Key, From)) {
    Out.append(Result, From, P - From);
    std::u16string Value;
    OnGetValue(Macro, 1, Value);
    Out += Value;
    From = P + Key.size();
  }
  Out.append(Result, From, std::u16string::npos);
  Result = std::move(Out);
}

void TMTParser::ExpandMainImageMacros(std::u16string& Result) {
  const std::u16string Lower = LowerCase(Result);
  size_t P = Lower.find(MainImageMacro);
  // Texts are expanded line by line: a line without the macro costs one search, not the suffixes.
  if (P == std::u16string::npos) return;
  std::vector<std::u16string> Keys;
  for (int32_t I = 0; I < Suffixes->Count(); ++I) Keys.push_back(LowerCase(Suffixes->Get(I)));
  // One walk over the text: each macro is replaced by its value as it is found and what was
  // inserted is never searched again, so the text is read in the positions it had. The next
  // place of each suffix is kept and only searched anew once the walk has passed it.
  constexpr size_t Unsearched = std::u16string::npos - 1;
  std::vector<size_t> Next(Keys.size(), Unsearched);
  std::u16string Out;
  size_t From = 0;
  for (; P != std::u16string::npos; P = Lower.find(MainImageMacro, From)) {
    Out.append(Result, From, P - From);
    const size_t After = P + MainImageMacroLength;
    From = After;
    // The nearest suffix after the macro; on equal places the lower number.
    int32_t Suffix = -1;
    size_t At = std::u16string::npos;
    for (size_t I = 0; I < Keys.size(); ++I) {
      if (Next[I] == Unsearched || (Next[I] != std::u16string::npos && Next[I] < After))
        Next[I] = Keys[I].empty() ? After : Lower.find(Keys[I], After);
      if (Next[I] < At) {
        At = Next[I];
        Suffix = static_cast<int32_t>(I);
      }
    }
    if (Suffix < 0) continue;
    const std::u16string NumberText = Result.substr(After, At - After);
    const int32_t Number = AllDigits(NumberText) ? StrToIntDef(NumberText, -1) : -1;
    const bool FromPath = Suffix >= mis_FileNameExt && Suffix <= mis_FolderName;
    std::u16string Value;
    OnGetValue(FromPath ? Suffixes->Get(mis_PathNameExt) : Suffixes->Get(Suffix), Number, Value);
    Out += DerivedValue(Suffix, Value);
    From = At + Keys[size_t(Suffix)].size();
  }
  Out.append(Result, From, std::u16string::npos);
  Result = std::move(Out);
}

}  // namespace app
