// Hierarchical INI documents: reading tricky texts and writing them back, lookups by name and
// path, tree editing and its invariants, values, and the escaped one-line form.
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvIniParser2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "foundation/BaseUtils.h"
#include "foundation/kvBlockStream.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/tests/LiveObjectsTest.h"
#include "foundation/kvStream.h"
#include "foundation/kvStreamUtils.h"

namespace app {
namespace ini_test {

// Runs INI documents through their whole life: bytes are loaded from a memory stream into a tree,
// the tree is searched and edited, and the saved text is compared as a whole. Load and SaveText
// carry most of this traffic, so a test can state input and output as plain literals. Further
// tests look at single lines, item values, the escaped form, failing streams and the limits on
// depth, size and line count. One test swaps a global stream hook and must put it back before it
// ends.
TByteString BS(std::string_view S) { return TByteString::FromString(S); }

class kvIniTest : public TLiveObjectsTest<> {};

// Write gets the last index, the first index and the byte count. Loading starts at the stream's
// current position, so the stream is rewound first. A failed load is reported here, but the file
// is returned all the same and the calling test goes on.
RefPtr<TIniFile> Load(std::string_view Bytes) {
  RefPtr<TIniFile> F = New<TIniFile>();
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  S->Write(Bytes.data(), Length(Bytes) - 1, 0, Length(Bytes));
  S->SetPosition(0);
  EXPECT_TRUE(IniLoadFromStream(F, S));
  return F;
}

// The length comes from the stream's Size, not from the length of its Data array.
std::string SaveText(TIniFile* F, bool BOM = false) {
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  EXPECT_TRUE(IniSaveToStream(F, S, BOM));
  return std::string(reinterpret_cast<const char*>(S->Data.data()), static_cast<size_t>(S->Size));
}

std::string U8(const std::u16string& S) { return TByteString::FromUnicode(S).ToString(); }

// An empty Value differs from nullopt: "Key=" is found and holds "", while a commented-out key is
// not found at all.
struct TLookup {
  std::u16string_view Path;
  std::optional<std::string_view> Value;  // UTF-8; nullopt: not found
};

// Saved is the normal form of Input: trimmed names and values, lower-case keywords, indented
// blocks and CRLF line ends. Escaped holds the same lines joined into one, with each line end
// written as a backslash and n.
struct TRoundTrip {
  const char* Title;
  std::string_view Input;
  std::vector<TLookup> Lookups;
  std::string_view Saved;
  std::string_view Escaped;
};

// Cases worth knowing: "[Main" without a bracket stays as a text line; "[a]" after "[A]" adds to
// the first section; "\n\r" is one line break but "\n\n" is two. Without a mark the bytes C3 A9
// are read as two characters and saved as four bytes. The UTF-16 text gives its length, 28,
// because its zero bytes would otherwise end the literal early.
const TRoundTrip RoundTrips[] = {
    {"comments and pseudo-comments",
     "; comment\r\n=x\r\n;x=y\r\n  Key Name  =  some value  \r\nKey=\r\n   \r\n",
     {{u"Key Name", "some value"}, {u"Key", ""}, {u"x", std::nullopt}, {u";x", std::nullopt}},
     "; comment\r\n=x\r\n;x=y\r\nKey Name=some value\r\nKey=\r\n\r\n",
     "; comment\\n=x\\n;x=y\\nKey Name=some value\\nKey=\\n\\n"},
    {"unclosed and empty section heads",
     "[Main\r\n[]\r\na=1\r\n[]\r\nb=2\r\n  [ Main ]  trailing\r\nc=3\r\n",
     {{u"Main:c", "3"}, {u":a", std::nullopt}, {u"c", std::nullopt}},
     "[Main\r\n[]\r\na=1\r\n[]\r\nb=2\r\n[Main]\r\nc=3\r\n",
     "[Main\\n[]\\na=1\\n[]\\nb=2\\n[Main]\\nc=3\\n"},
    {"object blocks with types",
     "[Slide1]\r\nTitle=Hi\r\nOBJECT Frame : TFrameObj\r\n  object Image:TImage\r\n    File=a.png\r\n  end\r\n"
     "  k=v\r\nEND\r\nobject a:b:c\r\nend\r\nobject\r\nend\r\nobject :T\r\nend\r\n",
     {{u"Slide1:Frame:Image:File", "a.png"}, {u"Slide1::k", "v"}, {u"Slide1:Title", "Hi"},
      {u"Slide1:Missing:Key", std::nullopt}, {u"Slide1:Frame:k", "v"}},
     "[Slide1]\r\nTitle=Hi\r\nobject Frame:TFrameObj\r\n  object Image:TImage\r\n    File=a.png\r\n  end\r\n"
     "  k=v\r\nend\r\nobject a:b:c\r\nend\r\nobject\r\nend\r\nobject :T\r\nend\r\n",
     "[Slide1]\\nTitle=Hi\\nobject Frame:TFrameObj\\n  object Image:TImage\\n    File=a.png\\n  end\\n"
     "  k=v\\nend\\nobject a:b:c\\nend\\nobject\\nend\\nobject :T\\nend\\n"},
    {"end at the top level and keyword-like keys",
     "end\r\nEND\r\nEnd of list\r\nendpoint=1\r\nend=2\r\nobject=3\r\nobjects=4\r\nobject = 5\r\n",
     {{u"endpoint", "1"}, {u"END", "2"}, {u"object", "5"}, {u"objects", "4"}},
     "end\r\nend\r\nend\r\nendpoint=1\r\nend=2\r\nobject=3\r\nobjects=4\r\nobject=5\r\n",
     "end\\nend\\nend\\nendpoint=1\\nend=2\\nobject=3\\nobjects=4\\nobject=5\\n"},
    {"duplicate keys",
     "[S]\r\nSize=1\r\nsize=2\r\n",
     {{u"S:SIZE", "2"}, {u"s:size", "2"}},
     "[S]\r\nSize=1\r\nsize=2\r\n",
     "[S]\\nSize=1\\nsize=2\\n"},
    {"repeated sections",
     "[A]\r\na=1\r\n[B]\r\nb=1\r\n[a]\r\nc=2\r\n",
     {{u"A:c", "2"}, {u"a:a", "1"}, {u"B:c", std::nullopt}},
     "[A]\r\na=1\r\nc=2\r\n[B]\r\nb=1\r\n",
     "[A]\\na=1\\nc=2\\n[B]\\nb=1\\n"},
    {"mixed line breaks",
     "a=1\rb=2\n\rc=3\n\nd=4",
     {{u"a", "1"}, {u"b", "2"}, {u"c", "3"}, {u"d", "4"}},
     "a=1\r\nb=2\r\nc=3\r\n\r\nd=4\r\n",
     "a=1\\nb=2\\nc=3\\n\\nd=4\\n"},
    {"UTF-16LE with a byte-order mark",
     std::string_view("\xFF\xFE" "a\0=\0" "1\0\r\0\n\0[\0S\0]\0\r\0\n\0k\0=\0\xE9\0", 28),
     {{u"a", "1"}, {u"S:k", "\xC3\xA9"}},
     "a=1\r\n[S]\r\nk=\xC3\xA9\r\n",
     "a=1\\n[S]\\nk=\xC3\xA9\\n"},
    {"ANSI bytes without a mark",
     "k=\xC3\xA9\r\n",
     {{u"k", "\xC3\x83\xC2\xA9"}},
     "k=\xC3\x83\xC2\xA9\r\n",
     "k=\xC3\x83\xC2\xA9\\n"},
    {"UTF-8 with a byte-order mark",
     "\xEF\xBB\xBFk=\xC3\xA9",
     {{u"k", "\xC3\xA9"}},
     "k=\xC3\xA9\r\n",
     "k=\xC3\xA9\\n"},
    {"a block without end ends at a section head",
     "object A\r\nx=1\r\n[S]\r\ny=2\r\n",
     {{u"y", "2"}, {u"x", std::nullopt}, {u"S:y", std::nullopt}},
     "object A\r\n  x=1\r\nend\r\ny=2\r\n",
     "object A\\n  x=1\\nend\\ny=2\\n"},
    {"backslashes in values",
     "p=C:\\dir\\x\r\n",
     {{u"p", "C:\\dir\\x"}},
     "p=C:\\dir\\x\r\n",
     "p=C:\\\\dir\\\\x\\n"},
};

TEST_F(kvIniTest, RoundTripTable) {
  for (const TRoundTrip& R : RoundTrips) {
    SCOPED_TRACE(R.Title);
    RefPtr<TIniFile> F = Load(R.Input);
    for (const TLookup& L : R.Lookups) {
      // The last argument is false, so a failed lookup creates nothing and cannot change the text
      // saved below.
      TIniItem* I = FindPath(F, L.Path, u':', false);
      if (!L.Value) {
        EXPECT_EQ(I, nullptr) << U8(std::u16string(L.Path));
      } else {
        ASSERT_NE(I, nullptr) << U8(std::u16string(L.Path));
        EXPECT_EQ(U8(I->GetString()), *L.Value) << U8(std::u16string(L.Path));
      }
    }
    EXPECT_EQ(SaveText(F), R.Saved);
    // The mark is the only difference between the two saves.
    EXPECT_EQ(SaveText(F, true), "\xEF\xBB\xBF" + std::string(R.Saved));
    const TByteString E = IniSaveToValueBytes(F);
    EXPECT_EQ(E.ToString(), R.Escaped);
    // The escaped form reads back into the same document.
    RefPtr<TIniFile> G = New<TIniFile>();
    // Loads into a fresh document, so nothing left over from F can hide a line lost in the escaped
    // form.
    ASSERT_TRUE(IniLoadFromValueBytes(G, E));
    EXPECT_EQ(SaveText(G), R.Saved);
    // So does a copy made through Assign and through Clone.
    RefPtr<TIniFile> H = New<TIniFile>();
    H->Assign(F);
    EXPECT_EQ(SaveText(H), R.Saved);
    // Clone returns the base item type; the copy of a file is itself a file, which the cast relies
    // on.
    RefPtr<TIniItem> C = F->Clone();
    EXPECT_EQ(SaveText(static_cast<TIniFile*>(C.Get())), R.Saved);
  }
}

// Feeds single lines to the line reader. A keyword counts only as a whole word that is not
// followed by "=": "endpoint=1" and "object = 1" are keys, while "End of list" still closes a
// block. A block head is split at its last colon, and a line with nothing before its "=" is text.
TEST_F(kvIniTest, LineKinds) {
  const struct {
    std::string_view Line;
    int32_t Kind;
    std::string_view Name, Value;
  } Cases[] = {
      {"  [ Main ]  trailing", ilk_Section, "Main", ""},
      {"[Main", ilk_Text, "", "[Main"},
      {"[]", ilk_Section, "", ""},
      {"[  ]", ilk_Section, "", ""},
      {"  Key Name  =  some value  ", ilk_Key, "Key Name", "some value"},
      {"Key=", ilk_Key, "Key", ""},
      {"=x", ilk_Text, "", "=x"},
      {";x=y", ilk_Text, "", ";x=y"},
      {"OBJECT Frame : TFrameObj", ilk_Object, "Frame", "TFrameObj"},
      {"object a:b:c", ilk_Object, "a:b", "c"},
      {"object", ilk_Object, "", ""},
      {"objects=1", ilk_Key, "objects", "1"},
      {"object=1", ilk_Key, "object", "1"},
      {"object = 1", ilk_Key, "object", "1"},
      {"endpoint=1", ilk_Key, "endpoint", "1"},
      {"end=1", ilk_Key, "end", "1"},
      {"End of list", ilk_End, "", ""},
      {"end", ilk_End, "", ""},
      {"   ", ilk_Text, "", ""},
      {"just text  ", ilk_Text, "", "just text"},
  };
  for (const auto& C : Cases) {
    TIniParserParams S;
    S.Text = BS(C.Line);
    S.EndPos = S.Text.Length();
    EXPECT_EQ(IniNextLine(S), C.Kind) << C.Line;
    // The reader must use up the line entirely, ignored trailing text included, or the next call
    // would start in the middle of it.
    EXPECT_EQ(S.Pos, S.EndPos) << C.Line;
    TByteString N, V;
    S.Text.Copy(N, S.NameStart, S.NameLength, false);
    // Section heads and "end" lines have no value to compare, so V stays empty for them.
    if (C.Kind != ilk_Section && C.Kind != ilk_End) S.Text.Copy(V, S.ValueStart, S.ValueLength, false);
    EXPECT_EQ(N.ToString(), C.Name) << C.Line;
    EXPECT_EQ(V.ToString(), C.Value) << C.Line;
  }
}

TEST_F(kvIniTest, KeysInSectionsAndBlocks) {
  RefPtr<TIniFile> F = New<TIniFile>();
  TIniSection* S = F->ForceSection(u"New");
  // Section names are matched without regard to case, so this finds the section just made instead
  // of adding a second one.
  EXPECT_EQ(F->ForceSection(u"new"), S);
  S->FindOrAddKey(u"a")->SetInteger(1);
  S->FindOrAddKey(u"b")->SetInteger(2);
  // A section made in code is saved with an empty line after it. The keys and blocks added later
  // stay in front of that line.
  EXPECT_EQ(SaveText(F), "[New]\r\na=1\r\nb=2\r\n\r\n");
  // A new block goes at KeyEnd (no block yet), the next after the last block; later keys
  // still go in front of all blocks.
  RefPtr<TIniObject> O1 = New<TIniObject>(S, u"Frame", u"TFrameObj");
  O1->WriteString(u"k", u"v");
  RefPtr<TIniObject> O2 = New<TIniObject>(S, u"Second", u"");
  // This block goes inside O2 and has a type but no name; its head is written with the colon
  // first, as "object :T".
  RefPtr<TIniObject> Inner = New<TIniObject>(O2.Get(), u"", u"T");
  S->WriteString(u"c", u"3");
  EXPECT_EQ(SaveText(F),
            "[New]\r\na=1\r\nb=2\r\nc=3\r\nobject Frame:TFrameObj\r\n  k=v\r\nend\r\nobject Second\r\n"
            "  object :T\r\n  end\r\nend\r\n\r\n");
  EXPECT_EQ(S->FirstObject(), O1.Get());
  // NextObject stays on one level: the block inside O2 is not reported as a sibling.
  EXPECT_EQ(S->NextObject(O1), O2.Get());
  EXPECT_EQ(S->NextObject(O2), nullptr);
  EXPECT_EQ(S->FindObjectOfType(u"frame", u"tframeobj"), O1.Get());
  EXPECT_EQ(S->FindObjectOfType(u"frame", u"other"), nullptr);
  EXPECT_EQ(IniReadInteger(F, u"New", u"c", 0), 3);
  // An empty section name stands for the file itself, so the key goes to the top level.
  IniWriteInteger(F, u"", u"top", 7);
  EXPECT_EQ(IniReadInteger(F, u"", u"top", 0), 7);
  EXPECT_EQ(IniReadString(F, u"Missing", u"top", u"def"), u"def");
}

// The reader splits a block head at its last colon, so a name holding a colon must come back
// from a save and a reload whole, with or without a type.
TEST_F(kvIniTest, BlockNamesWithColonsSurviveSaveAndReload) {
  // Head is the line the writer must produce. For the name "a:b" with no type it ends in an extra
  // colon, so the split at the last colon gives back "a:b" and an empty type; "plain" needs no
  // such colon.
  struct Case {
    const char16_t* Name;
    const char16_t* Type;
    const char* Head;
  } Cases[] = {
      {u"a:b", u"", "object a:b:"},
      {u"a:b", u"T", "object a:b:T"},
      {u"a:", u"", "object a::"},
      {u":", u"T", "object ::T"},
      {u"plain", u"", "object plain"},
      {u"", u"T", "object :T"},
  };
  for (const Case& C : Cases) {
    const std::string Label = ExceptionTextToUtf8(std::u16string(C.Name) + u" / " + C.Type);
    RefPtr<TIniFile> F = New<TIniFile>();
    // The constructor places the block in the section it is given; no separate insert is needed.
    RefPtr<TIniObject> O = New<TIniObject>(F->ForceSection(u"S"), C.Name, C.Type);
    O->WriteString(u"k", u"v");
    const std::string Saved = SaveText(F);
    EXPECT_EQ(Saved, "[S]\r\n" + std::string(C.Head) + "\r\n  k=v\r\nend\r\n\r\n") << Label;
    RefPtr<TIniFile> Back = Load(Saved);
    TIniSection* S = Back->FindSection(u"S");
    ASSERT_NE(S, nullptr) << Label;
    TIniObject* B = S->FirstObject();
    ASSERT_NE(B, nullptr) << Label;
    EXPECT_EQ(B->Name.ToUnicodeStr(), C.Name) << Label;
    EXPECT_EQ(B->Value.ToUnicodeStr(), C.Type) << Label;
    EXPECT_EQ(B->ReadString(u"k", u""), u"v") << Label;
    // Saving what was read back gives the same bytes, so repeated saves do not pile up colons.
    EXPECT_EQ(SaveText(Back), Saved) << Label;
  }
}

TEST_F(kvIniTest, DuplicatesRenameAndExtract) {
  RefPtr<TIniFile> F = Load("[S]\r\nSize=1\r\nsize=2\r\n");
  TIniSection* S = F->FindSection(u"s");
  ASSERT_NE(S, nullptr);
  // With two keys of the same name, the lookup gives the later one.
  TIniItem* Second = S->FindKey(u"SIZE");
  EXPECT_EQ(Second->GetString(), u"2");
  // Extract unlinks the item and hands it over. The RefPtr keeps it alive without a parent, and
  // the earlier duplicate becomes visible again.
  RefPtr<TIniItem> Out = S->Extract(Second->Index);
  EXPECT_EQ(Out->Parent, nullptr);
  EXPECT_EQ(S->FindKey(u"SIZE")->GetString(), u"1");
  TIniItem* First = S->FindKey(u"size");
  // A change of case alone leaves the item in its place and findable under any spelling.
  First->SetName(u"SIZE");
  EXPECT_EQ(First->Index, 0);
  EXPECT_EQ(S->FindKey(u"Size"), First);
  // A real rename has to take the item out of the lookup under its old name and enter it under the
  // new one, again without moving it.
  First->SetName(u"Width");
  EXPECT_EQ(First->Index, 0);
  EXPECT_EQ(S->FindKey(u"Size"), nullptr);
  EXPECT_EQ(S->FindKey(u"width"), First);
}

// Lists of a few names are searched item by item and larger ones through their table; either
// way the last of equal names wins, kinds are told apart, and edits are seen at once, also when
// a list grows past the bound or shrinks below it.
TEST_F(kvIniTest, LookupsAgreeInSmallAndLargeLists) {
  // Fill sets the number of extra keys besides three keys and two blocks. The close values 5, 6
  // and 7 test neighbouring list sizes, and 30 a clearly larger one.
  for (const int32_t Fill : {0, 5, 6, 7, 30}) {
    SCOPED_TRACE(Fill);
    std::string Text = "[S]\r\nsize=1\r\nkey7=seven\r\n";
    for (int32_t I = 0; I < Fill; ++I) Text += "f" + std::to_string(I) + "=x\r\n";
    Text += "Size=2\r\n\r\nobject size:Box\r\nend\r\nobject size:Image\r\nend\r\n";
    RefPtr<TIniFile> F = Load(Text);
    TIniSection* S = F->FindSection(u"S");
    ASSERT_NE(S, nullptr);
    TIniItem* Last = S->FindKey(u"SIZE");
    ASSERT_NE(Last, nullptr);
    EXPECT_EQ(Last->GetString(), u"2");
    // Looks up a slice: four bytes from offset 1 of "xsizex" are "size".
    EXPECT_EQ(S->FindKeyBytes(BS("xsizex"), 1, 4), Last);
    // Looks for the name followed by the number in decimal, here "key7".
    EXPECT_EQ(IniGetString(S->FindKeyIndexed(u"KEY", 7)), u"seven");
    EXPECT_EQ(S->FindKeyIndexed(u"KEY", 8), nullptr);
    TIniObject* Image = S->FindObject(u"Size");
    ASSERT_NE(Image, nullptr);
    EXPECT_EQ(Image->Value.ToString(), "Image");
    // Asking for a type as well reaches the first of the two blocks, which FindObject passes over
    // in favour of the last.
    EXPECT_EQ(S->FindObjectOfType(u"size", u"box"), S->Objects->GetObject(0));
    EXPECT_EQ(S->FindFirstObject(u"SIZE"), S->Objects->GetObject(0));
    EXPECT_EQ(S->FindFirstObject(u"key7"), nullptr);
    // FindItem does not tell kinds apart. The last item of that name is the second block, so it
    // wins over the key "Size".
    EXPECT_EQ(S->FindItem(u"size"), Image);
    EXPECT_EQ(S->FindKey(u"f0") != nullptr, Fill > 0);
    // The empty line in the section has no name, yet an empty name must not find it as a key.
    EXPECT_EQ(S->FindKey(u""), nullptr);
    // Removing the last of the equal names brings the one before it back; a key added is found.
    RefPtr<TIniItem> Out = S->Extract(Last->Index);
    // The earlier "size" must be found at once, whether the list is searched directly or through
    // its table.
    EXPECT_EQ(IniGetString(S->FindKey(u"size")), u"1");
    for (int32_t I = 0; I < 12; ++I) S->WriteString(u"g" + IntToStr(I), u"y");
    EXPECT_EQ(IniGetString(S->FindKey(u"G11")), u"y");
    EXPECT_EQ(IniGetString(S->FindKey(u"size")), u"1");
    while (S->Count > 2) S->Extract(S->Count - 1);
    // Only the first two items are left, "size=1" and "key7=seven". Entries for the removed keys
    // and blocks must be gone from the lookups.
    EXPECT_EQ(S->FindKey(u"G11"), nullptr);
    EXPECT_EQ(S->FindObject(u"size"), nullptr);
    EXPECT_EQ(IniGetString(S->FindKey(u"size")), u"1");
  }
}

// Every block of the tree, and whether its arrays hold exactly its children.
void ExpectNoSpareRoom(const TIniList* L, int32_t& Blocks) {
  // The count includes the list passed in, so the caller starts at 0 and gets the size of the
  // whole tree.
  ++Blocks;
  SCOPED_TRACE(L->Name.ToString());
  EXPECT_EQ(Length(L->Items), L->Count);
  // Objects can be null, so it is checked before use.
  if (L->Objects) {
    EXPECT_EQ(Length(L->Objects->Items), L->Objects->Count);
  }
  for (int32_t I = 0; I < L->Count; ++I) {
    // Only children that are lists themselves are followed; for keys and text lines the cast gives
    // null.
    if (const auto* Child = dynamic_cast<const TIniList*>(L->GetItem(I))) ExpectNoSpareRoom(Child, Blocks);
  }
}

// Parsed documents are mostly read and seldom edited: their blocks give back the room kept for
// growth, and an edit afterwards grows them again and keeps lookups right.
TEST_F(kvIniTest, AParsedDocumentKeepsNoSpareRoomAndStillGrows) {
  std::string Text = "top=1\r\n[S]\r\n";
  for (int32_t I = 0; I < 21; ++I) Text += "k" + std::to_string(I) + "=" + std::to_string(I) + "\r\n";
  Text += "object A:T\r\n  a=1\r\n  object B:U\r\n    b=2\r\n  end\r\n  object C\r\n  end\r\nend\r\n";
  Text += "[T]\r\nx=1\r\n[s]\r\nk21=21\r\nobject D\r\nend\r\n[U]\r\n";
  RefPtr<TIniFile> F = Load(Text);
  int32_t Blocks = 0;
  ExpectNoSpareRoom(F, Blocks);
  // "[s]" joins "[S]", so S, T and U make three sections. The blocks are A, B, C and D.
  EXPECT_EQ(Blocks, 8);  // the file, three sections, four objects
  EXPECT_EQ(Length(F->Sections->Items), F->Sections->Count);
  TIniSection* S = F->FindSection(u"S");
  ASSERT_NE(S, nullptr);
  ASSERT_EQ(IniGetString(S->FindKey(u"K7")), u"7");  // the lookup table is made now
  // Added to the full arrays and to the table's chains.
  S->WriteString(u"Added", u"new");
  EXPECT_EQ(IniGetString(S->FindKey(u"ADDED")), u"new");
  EXPECT_EQ(IniGetString(S->FindKey(u"k21")), u"21");
  EXPECT_EQ(IniGetString(S->FindKey(u"k0")), u"0");
  RefPtr<TIniObject> E = New<TIniObject>(S, u"E", u"V");
  EXPECT_EQ(S->FindObject(u"e"), E.Get());
  // A and D came from the text, E is the third.
  EXPECT_EQ(S->Objects->Count, 3);
  // True as the last argument creates what is missing, here the key "c" inside block B. The same
  // path with false then finds it in another case.
  TIniItem* Nested = FindPath(S, u"A:B:c", u':', true);
  ASSERT_NE(Nested, nullptr);
  Nested->SetString(u"3");
  EXPECT_EQ(IniGetString(FindPath(S, u"A:B:C", u':', false)), u"3");
  EXPECT_EQ(IniGetString(FindPath(S, u"A:B:b", u':', false)), u"2");
  // The new section follows S, T and U, which have the indexes 0 to 2.
  EXPECT_EQ(F->ForceSection(u"New")->SectionIndex(), 3);
  // The new key goes right after the last key, k21. Block A was read before k21 and stays ahead of
  // it; block D comes after both.
  EXPECT_NE(SaveText(F).find("k21=21\r\nAdded=new\r\nobject D"), std::string::npos);
}

// Text that is in memory already (an inflated entry) is read in place; the document reads the
// same as from any other stream and keeps its text after the stream is gone.
TEST_F(kvIniTest, TextInMemoryIsReadInPlace) {
  struct Case {
    std::string_view Text;
    std::u16string_view Value;
  };
  // Without a mark the loader takes the text as the system's code page, and reads a copy.
  for (const Case& C : {Case{"\xEF\xBB\xBF[S]\r\na=\xC3\xA9\r\n", u"\u00E9"}, Case{"[S]\r\na=x", u"x"}}) {
    const std::string_view Text = C.Text;
    TByteBlock Block;
    ASSERT_TRUE(Block.Resize(Length(Text)));
    std::memcpy(Block.Data(), Text.data(), Text.size());
    // The block is moved into the stream, so the bytes now belong to the stream and not to the
    // test.
    RefPtr<TBlockStream> Memory = New<TBlockStream>(std::move(Block), Length(Text));
    // Read through a window over it, as show files are.
    RefPtr<TStream> S = New<TPartialStream>(Memory.Get(), int64_t(0), Memory->GetSize(), false);
    TByteString Bytes;
    // Code page 65001 is UTF-8. The result is 3 for the text that starts with a mark and 1 for the
    // other.
    EXPECT_EQ(ReadStreamText(Bytes, S, 65001), Text[0] == '\xEF' ? 3 : 1);
    // The pointer lies inside the stream's own memory, past the three bytes of the mark if there
    // is one, which shows that nothing was copied.
    EXPECT_EQ(Bytes.Data(), Memory->Memory() + (Text[0] == '\xEF' ? 3 : 0));
    EXPECT_EQ(S->GetPosition(), S->GetSize());
    // Reading in place still moves the position to the end, so the load needs a rewind.
    S->SetPosition(0);
    RefPtr<TIniFile> F = New<TIniFile>();
    ASSERT_TRUE(IniLoadFromStreamBounded(F, S, 100, 10));
    // All references held by the test go before the lookup. The value can then come only from
    // memory that the document keeps alive itself.
    S.Reset();
    Memory.Reset();
    Bytes = TByteString();
    EXPECT_EQ(IniReadString(F, u"s", u"A", u""), C.Value);
  }
}

TEST_F(kvIniTest, InsertAtRules) {
  RefPtr<TIniFile> F = Load("[S]\r\na=1\r\nb=2\r\nobject O\r\nobject P\r\nend\r\nend\r\n");
  TIniSection* S = F->FindSection(u"S");
  TIniItem* A = S->FindKey(u"a");
  EXPECT_TRUE(S->InsertAt(0, A));
  // The index is counted with A still in the list. Position 1 is just behind A, so the item ends
  // up where it was, at 0.
  EXPECT_TRUE(S->InsertAt(1, A));
  EXPECT_EQ(A->Index, 0);
  TIniObject* O = S->FindObject(u"O");
  TIniObject* P = O->FindObject(u"P");
  // A block can go neither into itself nor into a block it contains; either would make a loop in
  // the tree.
  EXPECT_FALSE(O->InsertAt(0, O));
  EXPECT_FALSE(P->InsertAt(0, O));
  RefPtr<TIniSection> Loose = New<TIniSection>(false);
  EXPECT_FALSE(P->InsertAt(0, Loose));  // sections live only in files
  // A list of this size has no position 9. Indexes out of range are refused, not clamped.
  EXPECT_FALSE(S->InsertAt(9, A));
  EXPECT_FALSE(S->InsertAt(-1, A));
  // Moving a key into a block keeps every index consistent.
  EXPECT_TRUE(P->InsertAt(0, A));
  EXPECT_EQ(A->Parent, P);
  // A has one parent at a time: the move takes it out of the section's lookup and enters it in the
  // block's.
  EXPECT_EQ(S->FindKey(u"a"), nullptr);
  EXPECT_EQ(FindPath(F, u"S:O:P:a", u':', false), A);
  // O moves up one place among the items when A leaves, but its place among the blocks is still 0.
  EXPECT_EQ(O->ObjectIndex(), 0);
  EXPECT_EQ(S->Objects->GetObject(0), O);
}

TEST_F(kvIniTest, Paths) {
  RefPtr<TIniFile> F = Load("[Main]\r\nTitle=T\r\n");
  // A path that ends in the separator names the section itself.
  EXPECT_EQ(FindPath(F, u"Main:", u':', false), F->FindSection(u"Main"));
  EXPECT_EQ(FindPath(F, u"Main:Missing:Key", u':', false), nullptr);
  // Creates each missing step: the middle name becomes a block and the last one a key with an
  // empty value, as the saved text below shows.
  TIniItem* K = F->ForcePath(u"Main:Missing:Key");
  ASSERT_NE(K, nullptr);
  EXPECT_EQ(FindPath(F, u"Main:Missing:Key", u':', false), K);
  // The separator is the caller's choice and is not stored with the names.
  EXPECT_EQ(FindPath(F, u"Main.Missing.Key", u'.', false), K);
  EXPECT_EQ(F->FindSection(u""), F.Get());
  EXPECT_EQ(SaveText(F), "[Main]\r\nTitle=T\r\nobject Missing\r\n  Key=\r\nend\r\n");
  // The indexed names.
  TIniSection* S = F->FindSection(u"Main");
  S->FindOrAddKeyIndexed(u"Item", 12)->SetString(u"x");
  // A negative number keeps its sign in the name, which becomes "Item-3".
  S->FindOrAddKeyIndexed(u"Item", -3)->SetString(u"y");
  EXPECT_EQ(S->FindKey(u"item12")->GetString(), u"x");
  EXPECT_EQ(S->FindKeyIndexed(u"ITEM", 12)->GetString(), u"x");
  EXPECT_EQ(S->FindKeyIndexed(u"Item", -3)->GetString(), u"y");
  // The whole name must match. "Item12" answers neither to "Item" with 2 nor to "Ite" with 12.
  EXPECT_EQ(S->FindKeyIndexed(u"Item", 2), nullptr);
  EXPECT_EQ(S->FindKeyIndexed(u"Ite", 12), nullptr);
  // Clear empties the section index too.
  F->Clear();
  EXPECT_EQ(F->Sections->GetSection(0), nullptr);
  EXPECT_EQ(F->Count, 0);
}

// The integer default is 99 and the boolean default is true. Leading spaces are accepted, but
// trailing text or spaces, fractions and values above 2147483647 give the default. Only "0" reads
// as false here; "true" is not a number and so gives the default, which happens to be true.
TEST_F(kvIniTest, Values) {
  RefPtr<TIniItem> I = New<TIniItem>();
  const struct {
    std::string_view Value;
    int32_t Int;
    bool Bool;
  } Cases[] = {
      {" -12", -12, true}, {"12 ", 99, true}, {"1.5", 99, true}, {"2147483648", 99, true},
      {"1", 1, true},      {"0", 0, false},   {"1 ", 99, true},  {"true", 99, true}, {"01", 1, true},
  };
  for (const auto& C : Cases) {
    I->Value = BS(C.Value);
    EXPECT_EQ(I->GetInteger(99), C.Int) << C.Value;
    EXPECT_EQ(I->GetBool(true), C.Bool) << C.Value;
  }
  I->Value = BS("1.5e2");
  EXPECT_EQ(I->GetFloat(0), 150.0);
  // Needs more than 32 bits, so a detour through a 32-bit integer would show.
  I->SetInt64(-5000000000);
  EXPECT_EQ(I->GetBytes().ToString(), "-5000000000");
  EXPECT_EQ(I->GetInt64(0), -5000000000);
  I->SetBool(false);
  EXPECT_EQ(I->GetBytes().ToString(), "0");
  I->SetString(u"Red");
  const std::u16string Names[] = {u"green", u"red"};
  // The flag chooses a comparison without case: "Red" matches "red" at index 1. The exact
  // comparison finds nothing and returns the default, -1.
  EXPECT_EQ(I->IndexOfValue(Names, true, -1), 1);
  EXPECT_EQ(I->IndexOfValue(Names, false, -1), -1);
  I->Value = BS("a,b,,c");
  TCommaList L;
  I->GetCommaList(L, ',');
  // The empty field between the two commas counts as an entry.
  EXPECT_EQ(L.Count(), 4);
  // Null items give the defaults.
  EXPECT_EQ(IniGetInteger(nullptr, 5), 5);
  EXPECT_EQ(IniGetString(nullptr), u"");
  // Setting a value on a null item does nothing; the test only has to get past this call.
  IniSetString(nullptr, u"x");
}

TEST_F(kvIniTest, MalformedUtf8NeverRaises) {
  RefPtr<TIniFile> F = New<TIniFile>();
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  // Marked as UTF-8, so the bytes are taken as they are.
  const std::string_view Text = "\xEF\xBB\xBFk\xFF=a\xC3\x28z\r\nt=\xE2\x82\r\n";
  S->Write(Text.data(), Length(Text) - 1, 0, Length(Text));
  S->SetPosition(0);
  ASSERT_TRUE(IniLoadFromStream(F, S));
  TIniItem* K = F->GetItem(0);
  ASSERT_NE(K, nullptr);
  // FF cannot occur in UTF-8, so it becomes one replacement character.
  EXPECT_EQ(K->GetName(), u"k\uFFFD");
  // C3 announces a second byte, but 28 is a plain "(". Only C3 is replaced; the bracket is kept.
  EXPECT_EQ(K->GetString(), u"a\uFFFD(z");
  // A three-byte sequence cut off after two bytes gives a single replacement character, not two.
  EXPECT_EQ(F->ReadString(u"t", u"d"), u"\uFFFD");
  EXPECT_EQ(DecodeValueText(BS("x\xFF")), u"x\uFFFD");
}

TEST_F(kvIniTest, EscapedForm) {
  // The backslash is doubled, CRLF becomes one escape, and the tab is dropped.
  EXPECT_EQ(EncodeValueText(u"a\\b\r\nc\t").ToString(), "a\\\\b\\nc");
  // "\n\r" counts as one break and a lone "\r" as another, so three escapes come out.
  EXPECT_EQ(EncodeValueText(u"x\n\ry\rz\n").ToString(), "x\\ny\\nz\\n");
  RefPtr<TIniFile> F = New<TIniFile>();
  F->WriteString(u"a", u"1");
  F->WriteString(u"b", u"2");
  EXPECT_EQ(IniSaveToValueBytes(F).ToString(), "a=1\\nb=2\\n");
  RefPtr<TIniFile> G = New<TIniFile>();
  // The last line needs no line end after it.
  EXPECT_TRUE(IniLoadFromValueBytes(G, BS("a=1\\nb=2")));
  EXPECT_EQ(G->ReadString(u"b", u""), u"2");
  EXPECT_FALSE(IniLoadFromValueBytes(G, BS("a=1\\xb=2")));
  // G held two keys from the load before. An unknown escape makes the load fail and leaves the
  // document empty, not half replaced.
  EXPECT_EQ(G->Count, 0);
  EXPECT_FALSE(IniLoadFromValueBytes(G, BS("a=1\\")));
  // An escaped line end comes back as CRLF, whatever kind of break was encoded.
  EXPECT_EQ(DecodeValueText(BS("a\\\\b\\nc")), u"a\\b\r\nc");
  // A bad escape gives an empty string, not the part decoded before it.
  EXPECT_EQ(DecodeValueText(BS("a\\q")), u"");
}

TEST_F(kvIniTest, WriterDetails) {
  RefPtr<TBytesTextSaver> S = New<TBytesTextSaver>();
  S->WriteIndent(200);
  S->WriteLine(u"x\U0001F600");
  S->Finish();
  const std::string Out(S->Buffer.begin(), S->Buffer.end());
  // The character is held as two UTF-16 units, and each is written as its own three bytes, so six
  // bytes come out instead of the four of standard UTF-8.
  EXPECT_EQ(Out, std::string(200, ' ') + "x\xED\xA0\xBD\xED\xB8\x80\r\n");
  // A long document crosses the stream saver's buffer many times.
  RefPtr<TIniFile> F = New<TIniFile>();
  for (int32_t I = 0; I < 3000; ++I) F->FindOrAddKeyIndexed(u"Key", I)->SetInteger(I);
  const std::string Text = SaveText(F);
  // Each line has six fixed characters: "Key", "=" and CRLF. The digits appear twice, in the name
  // and in the value: 10 numbers of one digit, 90 of two, 900 of three and 2000 of four. That
  // makes 18000 + 2 * 10890 = 39780 bytes.
  EXPECT_EQ(Text.size(), 3000u * 6 + 2 * (10 * 1 + 90 * 2 + 900 * 3 + 2000 * 4));
  RefPtr<TIniFile> G = Load(Text);
  EXPECT_EQ(G->ReadString(u"Key2999", u""), u"2999");
}

// A writer that is not a list: Assign reads its text back.
class TTextSource : public TTextWriter {
public:
  std::string Text;
  explicit TTextSource(std::string T) : Text(std::move(T)) {}
  void WriteTo(TTextSaver* Saver) override { Saver->WriteAscii(Text); }
};

TEST_F(kvIniTest, AssignFromText) {
  RefPtr<TIniObject> O = New<TIniObject>();
  // Lines before the first block head are skipped, the head is taken as O's own, and reading stops
  // at the matching "end", so "after" is left out. The temporary source lives until the statement
  // ends, which covers the whole call.
  O->Assign(New<TTextSource>("; lead\r\n\r\nobject O:T\r\n  a=1\r\n  object P\r\n  end\r\nend\r\nafter=2\r\n").Get());
  EXPECT_EQ(O->ReadString(u"a", u""), u"1");
  EXPECT_NE(O->FindObject(u"P"), nullptr);
  EXPECT_EQ(O->FindKey(u"after"), nullptr);
  // Without a head the lines go straight into the block, up to an "end" that closes nothing inside
  // it. The earlier contents, such as "a", are replaced.
  O->Assign(New<TTextSource>("x=1\r\ny=2\r\nend\r\nz=3").Get());
  EXPECT_EQ(O->ReadString(u"y", u""), u"2");
  EXPECT_EQ(O->FindKey(u"z"), nullptr);
  EXPECT_EQ(O->FindKey(u"a"), nullptr);
  RefPtr<TIniFile> F = New<TIniFile>();
  // The section head at the start is taken as the file's own, so "a" lands at the top level and no
  // section S exists. The next head makes a section as usual.
  F->Assign(New<TTextSource>("[S]\r\na=1\r\n[T]\r\nb=2\r\n").Get());
  EXPECT_EQ(F->ReadString(u"a", u""), u"1");
  EXPECT_EQ(IniReadString(F, u"T", u"b", u""), u"2");
  EXPECT_EQ(F->FindSection(u"S"), nullptr);
  // A single key item is written as its line and read back as a key.
  RefPtr<TIniItem> K = New<TIniItem>();
  K->SetName(u"k");
  K->SetString(u"v");
  O->Assign(K);
  EXPECT_EQ(O->ReadString(u"k", u""), u"v");
}

// The file writer opens through the stream hook; a memory stream stands in for the file.
RefPtr<TMemoryStream>* HookTarget = nullptr;
// Ignores the name and the flag and hands out the shared stream, so HookTarget must be set for as
// long as this hook is installed.
RefPtr<TStream> MemoryWriteFile(const std::u16string&, bool) { return *HookTarget; }

TEST_F(kvIniTest, SaveToLongerFileLeavesNoTail) {
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  const std::string Old(100, 'z');
  // The 100 old bytes are longer than the 16 bytes saved below. The save has to start at byte 0
  // and cut the size, or 84 old bytes would remain.
  M->Write(Old.data(), 99, 0, 100);
  HookTarget = &M;
  const auto Prev = std::exchange(kvStream::WriteFile, &MemoryWriteFile);
  // Puts the old hook back however the test ends, so that later tests do not write into a stream
  // that is gone.
  ScopeExit Restore([&] { kvStream::WriteFile = Prev; });
  RefPtr<TIniFile> F = Load("[Main]\r\na = 1\r\n");
  EXPECT_TRUE(IniSaveToFile(F, u"x.ini"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(M->Data.data()), static_cast<size_t>(M->Size)),
            "\xEF\xBB\xBF[Main]\r\na=1\r\n");
  // The pointer refers to a local variable and must not outlive it.
  HookTarget = nullptr;
}

// A stream that takes nothing: write errors reach the caller of the save.
class TFullStream : public TStream {
public:
  int64_t GetPosition() override { return 0; }
  void SetPosition(int64_t) override {}
  int64_t GetSize() override { return 0; }
  void SetSize(int64_t) override {}
  int32_t Read(void*, int32_t, int32_t, int32_t) override { return 0; }
  // Accepts no bytes and raises nothing itself; the exception expected below has to come from the
  // code that sees the short count.
  int32_t Write(const void*, int32_t, int32_t, int32_t) override { return 0; }
};

TEST_F(kvIniTest, WriteErrorsReachTheCaller) {
  RefPtr<TIniFile> F = New<TIniFile>();
  // The numbered keys make about 67 KB of text, more than the document above that crosses the
  // saver's buffer many times, so writing fails while the save is still under way.
  for (int32_t I = 0; I < 5000; ++I) F->FindOrAddKeyIndexed(u"Key", I)->SetInteger(I);
  RefPtr<TFullStream> S = New<TFullStream>();
  EXPECT_THROW(IniSaveToStream(F, S, true), EStreamWriteError);
  // A missing stream is reported by the return value, not by an exception.
  EXPECT_FALSE(IniSaveToStream(F, nullptr, true));
}

TEST_F(kvIniTest, NestingIsBounded) {
  std::string Text;
  const int32_t N = 5000;
  for (int32_t I = 0; I < N; ++I) Text += "object o\r\n";
  Text += "k=1\r\n";
  for (int32_t I = 0; I < N; ++I) Text += "end\r\n";
  Text += "top=2\r\n";
  RefPtr<TIniFile> F = Load(Text);
  int32_t Depth = 0;
  TIniList* L = F;
  // Follows the first block on each level. The raw pointers stay valid because F owns the whole
  // chain.
  while (TIniObject* O = L->FirstObject()) {
    L = O;
    ++Depth;
  }
  EXPECT_EQ(Depth, MaxIniObjectDepth);
  // The deepest block keeps the rest as text lines, its own "end" closes it, and the top part
  // goes on after all of them.
  EXPECT_EQ(L->Count, 2 * (N - MaxIniObjectDepth) + 1);
  EXPECT_EQ(F->ReadString(u"top", u""), u"2");
}

TEST_F(kvIniTest, BoundedLoadingCountsLinesFirst) {
  struct Case {
    std::string_view Text;
    int32_t Lines;  // as the reader splits them
  };
  // A line break at the end starts no further line, so "a=1\r\n" counts as one, but two spaces
  // after the last break count as a line. "\r\n\n\r" is two pairs, while "\n\r\n" is a pair and a
  // single break.
  const Case Cases[] = {{"", 0},          {"a=1", 1},           {"a=1\r\n", 1}, {"a=1\r\nb=2", 2},
                        {"\n\n\n", 3}, {"\r\n\n\r", 2}, {"[s]\r\nobject o:t\r\nend\r\n", 3},
                        {"\n\r\n", 2}, {"\r\r", 2},     {"a\r\n  ", 2},    {"[s\r\n]\n", 2}};
  for (const Case& C : Cases) {
    // The limit is inclusive: exactly C.Lines passes and one less is refused.
    EXPECT_TRUE(IniLineCountWithin(BS(C.Text), C.Lines)) << C.Text;
    if (C.Lines > 0) {
      EXPECT_FALSE(IniLineCountWithin(BS(C.Text), C.Lines - 1)) << C.Text;
    }
    RefPtr<TMemoryStream> S = New<TMemoryStream>();
    if (!C.Text.empty()) S->WriteData(C.Text.data(), Length(C.Text));
    S->SetPosition(0);
    RefPtr<TIniFile> F = New<TIniFile>();
    // This key must vanish in the refused load, which shows that old contents do not survive a
    // refusal.
    F->WriteString(u"old", u"x");
    EXPECT_EQ(IniLoadFromStreamBounded(F, S, 100, C.Lines), true) << C.Text;
    // An empty text has no smaller limit to be refused by.
    if (C.Lines == 0) continue;
    S->SetPosition(0);
    EXPECT_FALSE(IniLoadFromStreamBounded(F, S, 100, C.Lines - 1)) << C.Text;
    EXPECT_EQ(F->FindKey(u"old"), nullptr) << "a refused text leaves the document empty";
    EXPECT_EQ(F->FindKey(u"a"), nullptr);
    EXPECT_EQ(F->Sections->GetCount(), 0);
  }
  // Section and object heads have a bound of their own: a block costs about twice a key.
  const TByteString Blocks = BS("[a]\r\n  object x:y\r\nobject=1\r\nobjects\r\n\t[b\r\nend\r\n");
  // The text has six lines, three of which count as heads. The two limits work separately: the
  // next calls lower one at a time, and either is enough to refuse the text.
  EXPECT_TRUE(IniLineCountWithin(Blocks, 6, 3));
  EXPECT_FALSE(IniLineCountWithin(Blocks, 6, 2));
  EXPECT_FALSE(IniLineCountWithin(Blocks, 5, 3));
  {
    RefPtr<TMemoryStream> S = New<TMemoryStream>();
    S->WriteData(Blocks.Data(), Blocks.Length());
    S->SetPosition(0);
    RefPtr<TIniFile> F = New<TIniFile>();
    EXPECT_FALSE(IniLoadFromStreamBounded(F, S, 100, 6, 2));
    // The refused attempt may have moved the position, so the stream is rewound before the second
    // one.
    S->SetPosition(0);
    EXPECT_TRUE(IniLoadFromStreamBounded(F, S, 100, 6, 3));
  }
  // The size bound counts from the stream's position.
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  S->WriteData("xxxxa=1\r\nb=2", 12);
  S->SetPosition(4);
  RefPtr<TIniFile> F = New<TIniFile>();
  // Eight bytes follow position 4, "a=1\r\nb=2", so a limit of 7 refuses them and 8 lets them
  // through. The four bytes before the position are neither counted nor read.
  EXPECT_FALSE(IniLoadFromStreamBounded(F, S, 7, 10));
  S->SetPosition(4);
  EXPECT_TRUE(IniLoadFromStreamBounded(F, S, 8, 10));
  EXPECT_EQ(F->ReadString(u"b", u""), u"2");
  // A null stream or a null document gives false.
  EXPECT_FALSE(IniLoadFromStreamBounded(F, nullptr, 8, 10));
  EXPECT_FALSE(IniLoadFromStreamBounded(nullptr, S, 8, 10));
}

}  // namespace ini_test
}  // namespace app
