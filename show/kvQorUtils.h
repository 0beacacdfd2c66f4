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

// The most slides a show may have. "opt_slidescount" is a number in the project text; a show's
// per-slide records are sized by it before any slide is read, so a count no show has (a few
// thousand slides are a very long show) is damage, not a show. A show of this many slides, each
// with its transition, opens in about 0.4 s and holds about 90 MB.
inline constexpr int32_t MaxSlideCount = 50000;

// The most objects one slide (or dialog, or custom transition's slide) may have, and the most
// key frames of one object. Real slides have tens of objects of a few key frames; a slide of
// this many objects opens in about 0.1 s, an object of this many key frames in a few
// milliseconds. Beyond them the show is damage.
inline constexpr int32_t MaxSlideObjects = 10000;
inline constexpr int32_t MaxObjectKeyFrames = 10000;
// Whether every slide, dialog and custom transition's slide of the project is within the bounds
// above (the blocks below a section's own blocks that are no key frame and lie in none, and the
// key frames of each). One walk over the project.
bool ObjectTreesWithinBounds(TIniFile* Project);

// What follows the last slide, from [Main] "opt_repeat" ("repeat", "close", "stop" without
// case): 0 repeat, 1 close, 2 stop. Absent, any other value or no section: 0.
inline constexpr uint8_t rm_Repeat = 0;
inline constexpr uint8_t rm_Close = 1;
inline constexpr uint8_t rm_Stop = 2;
uint8_t GetRepeatMode(TIniList* MainSection);

}  // namespace app
