// The sound that video and audio objects of a slide carry, as clip records that the music
// options reader mixes with the slide's voice comment. Clips played at another speed, muted,
// silent or animated-GIF clips contribute nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/kvIni.h"

namespace app {

class TQOREffectManager;

// Where a clip's sound lies inside the slide sound and inside its file.
struct TClipAudio {
  std::u16string FileName;  // "LoadFromDisk:" + path for a clip read from disk
  int32_t TimeLine = 0;     // ms: start inside the slide sound
  int32_t BeginTime = 0;    // ms: position in the file
  int32_t Duration = 0;     // ms
  float Volume = 1.0f;      // 1.0: the file's own level
  bool Reverse = false;
};

using TClipAudioArray = std::vector<TClipAudio>;

// The prefix of a file name that is read from disk rather than from the show.
inline constexpr std::u16string_view LoadFromDiskPrefix = u"LoadFromDisk:";

// The clips of slide SlideNo (1-based) and of the slides its custom transition is made of.
void CollectSlideClips(TClipAudioArray& Clips, TIniFile* Project, TQOREffectManager* Effects, TIniList* SlideNode,
                       int32_t SlideNo);
// Appends the clips found under Node (key points excluded); a slide clip's sound is cut at
// Limit ms from the slide's start. A track clip is added once per GUIDs list, and only for the
// first slide that refers to it.
void CollectClipAudio(TIniFile* Project, double SlideStart, double Limit, TIniList* Node, TIniList* Tracks,
                      TClipAudioArray& Clips, std::vector<std::u16string>& GUIDs);
bool IsInList(const std::u16string& S, const std::vector<std::u16string>& List);

}  // namespace app
