/*
 * Answers questions about a show project by walking the nested blocks of its INI sections: which
 * files a slide uses, when a file first appears, which picture stands for a slide, and whether the
 * trees stay within size bounds. The private walkers recurse through the blocks and the public
 * functions handle absent nodes and pick the section to start from. Nearly everything here only
 * reads the project, but GetObjectRoot may add a block to it. Returned block pointers are borrowed
 * from the tree.
 */
#include "show/kvQorUtils.h"

#include <limits>

#include "foundation/BaseUtils.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kxFileUtils.h"

namespace app {

namespace {

// Marks a block without a usable ImageIndex; a block that stores this very number is passed over
// as well.
constexpr int32_t NoImageIndex = -2147483647;

bool IsType(TIniObject* O, std::u16string_view Type) { return O->Value.CompareText(Type) == 0; }

bool SameNoCase(const std::u16string& A, const std::u16string& B) { return FoldCase(A) == FoldCase(B); }

// A null GUID matches the first video or audio block found, while a given one must equal the
// block's ClipGUID, ignoring case. Key frames are skipped with all that lies below them.
bool UsesFile(TIniList* Node, const std::u16string* GUID, bool WithFfmpegImages) {
  for (TIniObject* O = Node->FirstObject(); O != nullptr; O = Node->NextObject(O)) {
    if (IsType(O, u"KeyPoint")) continue;
    if (IsType(O, u"Video") || IsType(O, u"Audio")) {
      if (GUID == nullptr) return true;
      if (TIniItem* K = O->FindKey(u"ClipGUID"); K != nullptr && SameNoCase(K->GetString(), *GUID)) return true;
    } else if (WithFfmpegImages && IsType(O, u"Image")) {
      const std::u16string Ext = FoldCase(ExtractFileExt(O->ReadString(u"ImageName", u"")));
      if (Ext == u".tif" || Ext == u".tiff" || Ext == u".webp") return true;
    }
    // A clip or picture that does not match may still hold a block that does, so the search goes
    // below it too.
    if (UsesFile(O, GUID, WithFfmpegImages)) return true;
  }
  return false;
}

// Keeps the lowest ImageIndex of the whole tree, since Best and BestIndex carry over into each
// nested call. With indices 3, 1, 1 in walking order, the second 1 ends up as Best.
void CollectMain(TIniList* Node, TIniObject*& Best, int32_t& BestIndex) {
  for (TIniObject* O = Node->FirstObject(); O != nullptr; O = Node->NextObject(O)) {
    if (IsType(O, u"KeyPoint")) continue;
    if (IsType(O, u"Image") || IsType(O, u"Video")) {
      TIniItem* K = O->FindKey(u"ImageIndex");
      const int32_t I = K != nullptr ? K->GetInteger(NoImageIndex) : NoImageIndex;
      // The last of equal indices wins.
      if (I != NoImageIndex && (Best == nullptr || I <= BestIndex)) {
        Best = O;
        BestIndex = I;
      }
    }
    CollectMain(O, Best, BestIndex);
  }
}

bool StartsWithText(const TByteString& Name, std::u16string_view Prefix) {
  const int32_t N = Length(Prefix);
  return Name.Length() >= N && Name.CompareTextAt(0, N, Prefix, 1, N) == 0;
}

// Counts the blocks below Node that are no key frame and lie in none into Objects; false when
// they pass the bound or a block has too many key frames.
bool TreeWithinBounds(TIniList* Node, int32_t& Objects) {
  // Key frames are counted per parent block, whereas Objects runs on through the entire section.
  int32_t KeyFrames = 0;
  for (TIniObject* O = Node->FirstObject(); O != nullptr; O = Node->NextObject(O)) {
    if (IsType(O, u"KeyPoint")) {
      if (++KeyFrames > MaxObjectKeyFrames) return false;
      continue;
    }
    // Counting before descending also limits the recursion depth, as each level uses up one
    // object.
    if (++Objects > MaxSlideObjects || !TreeWithinBounds(O, Objects)) return false;
  }
  return true;
}

}  // namespace

// Passing this also limits how deep UsesFile and CollectMain can recurse in the checked sections.
// A null project has nothing to exceed and passes.
bool ObjectTreesWithinBounds(TIniFile* Project) {
  if (Project == nullptr || !Project->Sections) return true;
  for (int32_t I = 0; I < Project->Sections->GetCount(); ++I) {
    TIniSection* S = Project->Sections->GetSection(I);
    if (!StartsWithText(S->Name, u"Slide") && !StartsWithText(S->Name, u"effect_") &&
        !StartsWithText(S->Name, u"dialog_"))
      continue;
    // The section's own blocks are the slide's root and its transition: what lies below them
    // are its objects.
    int32_t Objects = 0;
    for (TIniObject* O = S->FirstObject(); O != nullptr; O = S->NextObject(O))
      if (!TreeWithinBounds(O, Objects)) return false;
  }
  return true;
}

// A slide without a root gets an empty one, so this lookup can change the project and needs the
// same locking as a write.
TIniObject* GetObjectRoot(TIniList* SlideNode) {
  for (TIniObject* O = SlideNode->FirstObject(); O != nullptr; O = SlideNode->NextObject(O))
    if (IsType(O, u"Root")) return O;
  RefPtr<TIniObject> Root = New<TIniObject>(SlideNode, u"Container", u"Root");
  return Root.Get();  // the slide node holds it now
}

// Looks only at direct children of the library. A clip without ClipGUID reads as empty and so
// matches an empty GUID.
TIniObject* FindVideoClipNode(TIniList* LibraryNode, const std::u16string& GUID) {
  if (LibraryNode == nullptr) return nullptr;
  for (TIniObject* O = LibraryNode->FirstObject(); O != nullptr; O = LibraryNode->NextObject(O))
    if (IsType(O, u"VideoClip") && SameNoCase(O->ReadString(u"ClipGUID", u""), GUID)) return O;
  return nullptr;
}

bool ObjectTreeUsesFile(TIniList* Node, const std::u16string* GUID, bool WithFfmpegImages) {
  return Node != nullptr && UsesFile(Node, GUID, WithFfmpegImages);
}

// Gives -1 when the file is not found or the project lacks its Main or Times section. The search
// ends at the first missing slide number, so slides after a gap are not seen.
double FindFileStartTime(TIniFile* Project, const std::u16string& GUID) {
  if (Project == nullptr || Project->FindSection(u"Main") == nullptr) return -1;
  TIniSection* Times = Project->FindSection(u"Times");
  if (Times == nullptr) return -1;
  for (int32_t I = 1;; ++I) {
    TIniSection* Slide = Project->FindSection(u"Slide" + IntToStr(I));
    if (Slide == nullptr) return -1;
    if (!ObjectTreeUsesFile(Slide, &GUID, false)) continue;
    if (I == 1) return 0;
    // A slide starts where the one before it ends.
    TIniItem* K = Times->FindKeyIndexed(u"opt_synchpos", I - 1);
    // For a file first used in Slide3 this is entry 2 of opt_synchpos; a missing entry gives 0, as
    // -1 means not found.
    return K != nullptr ? K->GetFloat(0) : 0;
  }
}

std::u16string GetMainImageName(TIniList* SlideNode, TIniList* LibraryNode) {
  if (SlideNode == nullptr) return u"";
  TIniObject* Best = nullptr;
  int32_t BestIndex = 0;
  CollectMain(SlideNode, Best, BestIndex);
  if (Best == nullptr) return u"";
  if (IsType(Best, u"Image")) return Best->ReadString(u"ImageName", u"");
  TIniObject* Clip = FindVideoClipNode(LibraryNode, Best->ReadString(u"ClipGUID", u""));
  // The block's own FileName counts only when the library has no such clip; a clip found without a
  // name gives an empty result.
  return Clip != nullptr ? Clip->ReadString(u"FileName", u"") : Best->ReadString(u"FileName", u"");
}

std::u16string MakeIndexedName(const std::u16string& Text, int32_t Number) { return IntToStr(Number) + u":" + Text; }

uint8_t GetRepeatMode(TIniList* MainSection) {
  // The position in this list is the returned mode, so its order must match the rm_ constants.
  static const std::u16string Modes[] = {u"repeat", u"close", u"stop"};
  if (MainSection == nullptr) return rm_Repeat;
  return static_cast<uint8_t>(IniIndexOfValue(MainSection->FindKey(u"opt_repeat"), Modes, true, rm_Repeat));
}

// Undoes MakeIndexedName: "5:C:\a.jpg" gives "C:\a.jpg", because only the first colon splits.
// Without a colon Output keeps its old value.
void TextAfterFirstColon(const std::u16string& Text, std::u16string& Output) {
  const size_t P = Text.find(u':');
  if (P != std::u16string::npos) Output = Text.substr(P + 1);
}

}  // namespace app
