// Helpers that walk the project description: the object root of a slide, media library clips,
// which slides use a file, and the main image of a slide.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kvIni.h"

namespace app {

// One found image or video object.
class TIniObjectWrapper {
public:
  TIniObject* Node = nullptr;
  TIniObject* ClipNode = nullptr;
  std::u16string FileName;
  int32_t ImageIndex = 0;
};

// The child object of type "Root"; created as "Container" of type "Root" when absent.
TIniObject* GetObjectRoot(TIniList* SlideNode);
TIniObject* FindVideoClipNode(TIniList* LibraryNode, const std::u16string& GUID);
// GUID nil (null pointer) matches any video or audio object.
bool ObjectTreeUsesFile(TIniList* Node, const std::u16string* GUID, bool WithFfmpegImages);
double FindFileStartTime(TIniFile* Project, const std::u16string& GUID);
std::u16string GetMainImageName(TIniList* SlideNode, TIniList* LibraryNode);
std::u16string MakeIndexedName(const std::u16string& Text, int32_t Number);
void TextAfterFirstColon(const std::u16string& Text, std::u16string& Output);

}  // namespace app
