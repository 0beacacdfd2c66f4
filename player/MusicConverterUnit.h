// The music objects of a project as composite audio descriptions: the tracks of a "Music"
// object laid out one after another (pauses, cross-fades, fades, volumes, items pinned to the
// start of a slide), and the voice comment of that object mixed with the sound of the slide's
// clips.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvHashUtils.h"
#include "foundation/kvIni.h"
#include "player/MusicConverterUtils.h"

namespace app {

class TCompositeParams;
class TCompositeItem;

class TMusicOptionsReader : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string MusicText;
  int32_t MusicLength = 0;
  bool Repeat = false;
  std::u16string CommentText;  // empty when there is none
  int32_t CommentLength = 0;
  std::vector<int32_t> LinkedStarts;
  std::vector<int32_t> EndLimits;
  std::vector<int32_t> SyncPositions;  // start of each slide on the music's time line
  int32_t SlideCount = 0;
  TIntHashList LinkedAudio;  // item GUID -> slide index
  int32_t MaxCommentLength = 0;  // below 1: no limit

  // Without a project the linked-audio data stays empty.
  explicit TMusicOptionsReader(TIniFile* Project);

  void Convert(TIniList* MusicObject, std::span<const TClipAudio> Clips);

protected:
  void Dispose() override;

private:
  RefPtr<TCompositeParams> FMusic;
  std::vector<TIniObject*> FEntries;  // nullptr separates tracks
  std::span<const TClipAudio> FClips;
  int32_t FPosition = 0;
  bool FCommentBuilt = false;

  void Collect(TIniList* Node, bool Outermost);
  void BuildComment(TIniObject* Comment);
  int32_t LinkedStart(TIniObject* Item);
  void AddMusicItem(TIniObject* Item, TIniObject* Next, bool First, int32_t I);
};

}  // namespace app
