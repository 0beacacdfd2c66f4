// Command lines (outside input: whatever started the program, or a show's "run presentation"
// action). Properties: no argument keeps a double quote; every option named in the list is
// stored under its lower-case name; every plain argument became exactly one value; the start
// position is never negative.
#include <set>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxStringUtils.h"
#include "player/kxCommandLine.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {

void SetUp() { Initialize_foundation(); }

std::vector<TSeed> Seeds() {
  return {{"quoted", BytesOf("player.exe \"C:\\My Shows\\a.exe\" -slide 3")},
          {"options", BytesOf("p -ICC AdobeRGB -time 5000 -display 2 -desktopalign -NOMOUSE /s")},
          {"inner", BytesOf("ab\"c d\"e \"\" \"open")}};
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const std::u16string Text = Utf8ToUnicodeStr(std::string(reinterpret_cast<const char*>(Data), Size));
  RefPtr<TStringList> List = New<TStringList>();
  RefPtr<TCommandsStorage> Storage = New<TCommandsStorage>();
  ParseCommandLine(Text, List.Get(), Storage.Get());

  std::set<std::u16string> Names;
  int32_t Plain = 0;
  for (int32_t I = 0; I < List->Count(); ++I) {
    const std::u16string A = List->Get(I);
    Check(A.find(u'"') == std::u16string::npos, "a quote left in an argument");
    if (!A.empty() && A[0] == u'-') {
      const std::u16string Name = LowerCase(std::u16string_view(A).substr(1));
      Check(Storage->Find(Name) != nullptr, "an option that was not stored");
      Names.insert(Name);
    } else {
      ++Plain;
    }
  }
  Names.insert(std::u16string());
  int32_t Values = 0;
  for (const std::u16string& N : Names)
    if (TCommand* C = Storage->Find(N)) Values += C->GetCount();
  Check(Values == Plain, "plain arguments and stored values differ");
  Check(GetStartPosition(Storage.Get()).Position >= 0, "a negative start position");
}

}  // namespace app::fuzz
