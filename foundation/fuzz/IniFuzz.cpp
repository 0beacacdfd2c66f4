// INI documents from outside (show descriptions, style sheets, skins, the effect library): any
// bytes load, and what the writer saves reads back as the same document, in the plain and in the
// escaped one-line form.
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

RefPtr<TStream> StreamOf(const uint8_t* Data, size_t Size) {
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  if (Size > 0) S->WriteData(Data, static_cast<int32_t>(Size));
  S->SetPosition(0);
  return S;
}

std::string SaveText(TIniFile* F, bool BOM) {
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  Check(IniSaveToStream(F, S.Get(), BOM), "the writer refused a document the reader made");
  return std::string(reinterpret_cast<const char*>(S->Data.data()), static_cast<size_t>(S->Size));
}

RefPtr<TIniFile> Reload(const std::string& Text) {
  RefPtr<TIniFile> F = New<TIniFile>();
  RefPtr<TStream> S = StreamOf(reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
  Check(IniLoadFromStream(F.Get(), S.Get()), "saved text does not load");
  return F;
}

// A show description in the authoring side's layout, built through the document's own API.
RefPtr<TIniFile> SampleDocument() {
  RefPtr<TIniFile> F = New<TIniFile>();
  TIniSection* Main = F->ForceSection(u"Main");
  Main->WriteString(u"QorVersion", u"9");
  Main->WriteString(u"Title", u"Caf\u00E9 \u65E5\u672C \U0001F600");
  Main->FindOrAddKey(u"Width")->SetInteger(1920);
  Main->FindOrAddKey(u"Loop")->SetBool(true);
  TIniSection* Slide = F->ForceSection(u"Slide1");
  Slide->WriteString(u"Duration", u"5000.5");
  RefPtr<TIniObject> Frame = New<TIniObject>(Slide, u"Frame", u"TFrameObj");
  RefPtr<TIniObject> Image = New<TIniObject>(Frame.Get(), u"Image", u"TImage");
  Image->WriteString(u"File", u"C:\\Media\\photo[1].jpg");
  Image->WriteString(u"Keys", u"0,0.5,1;100,200,300");
  RefPtr<TIniObject> Untyped = New<TIniObject>(Slide, u"Text", u"");
  Untyped->WriteString(u"Text", u"line one, line two");
  F->ForceSection(u"FileMap")->WriteString(u"a.png", u"b.png");
  return F;
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  RefPtr<TIniFile> F = SampleDocument();
  const std::string Text = SaveText(F.Get(), false);
  std::vector<TSeed> R = {
      {"show.ini", BytesOf(Text)},
      {"show-bom.ini", BytesOf(SaveText(F.Get(), true))},
      {"show-escaped.txt", BytesOf(IniSaveToValueBytes(F.Get()).ToString())},
      {"line-kinds.ini", BytesOf("; comment\r\n=x\r\n  Key Name  =  v  \r\n[Main\r\n[]\r\nend\r\n"
                                 "OBJECT a : b:c\r\nEND\r\nobject\r\n[S]\r\nk=1\rn=2\n\r")},
  };
  // The same document as UTF-16LE with its byte-order mark.
  std::u16string Wide;
  Utf8ToUnicode(Wide, Text);
  TBytes W = {0xFF, 0xFE};
  for (char16_t C : Wide) {
    W.push_back(static_cast<uint8_t>(C));
    W.push_back(static_cast<uint8_t>(C >> 8));
  }
  R.push_back({"show-utf16.ini", W});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TIniFile> F = New<TIniFile>();
  RefPtr<TStream> S = StreamOf(Data, Size);
  if (!IniLoadFromStream(F.Get(), S.Get())) return;
  (void)FindPath(F.Get(), u"Main:Frame:Image:File", u':', false);

  // What is saved once is the document: saving its reload gives the same text. (A text without a
  // byte-order mark reads in the system's code page, so the saved form carries the mark.)
  const std::string Saved = SaveText(F.Get(), true);
  CheckSame(Saved, SaveText(Reload(Saved).Get(), true), "save and reload changed the document");

  RefPtr<TIniFile> G = New<TIniFile>();
  Check(IniLoadFromValueBytes(G.Get(), IniSaveToValueBytes(F.Get())), "the escaped form does not load");
  CheckSame(Saved, SaveText(G.Get(), true), "the escaped form reads back differently");

  RefPtr<TIniFile> H = New<TIniFile>();
  H->Assign(F.Get());
  CheckSame(Saved, SaveText(H.Get(), true), "a copy saves differently");
}

}  // namespace app::fuzz
