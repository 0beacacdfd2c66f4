// What the soundtrack of one show plays, prepared once when the show opens: the play list of
// the show-wide music and, per slide, its times and its slide sound (the voice comment mixed
// with the sound of the slide's clips) as a composite description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvIni.h"

namespace app {

class TQorSource;
class TMusicOptionsReader;

struct TPlayEntry {
  std::u16string FileName;  // a file of the show or a composite description
  double Start = 0;         // ms on the list's time line
  double FilePos = 0;       // ms into the file where the entry starts playing
  double Duration = 0;      // ms
};

// A timed list of entries that can be read as endlessly repeated. Entries are never removed.
class TPlayList : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<TPlayEntry> Entries;  // its size is the capacity, at least Count
  int32_t Count = 0;
  double TotalLength = 0;  // the largest Start + Duration added
  bool Repeat = false;

  explicit TPlayList(bool ARepeat) : Repeat(ARepeat) {}

  int32_t AddEntry(const TPlayEntry& Entry);
  // An entry that starts where the list ends so far.
  int32_t AddItem(const std::u16string& FileName, double Duration);
  // Index >= 0 (an assertion otherwise); indices past Count continue into later rounds of the
  // list, each later by TotalLength. An empty list gives an empty entry.
  TPlayEntry GetEntry(int32_t Index);
  void Clear() { Count = 0; }
};

class TSlideMusicInfo : public TRefObject {
  using inherited = TRefObject;

public:
  double SlideStart = 0;
  double SlideEnd = 0;
  double InDuration = 0;
  double OutDuration = 0;
  std::u16string CommentFile;  // the slide sound; empty when the slide has none
  double CommentOffset = 0;
  double CommentLength = 0;
};

class TQorMusicSource : public TRefObject {
  using inherited = TRefObject;

public:
  TQorSource* Source = nullptr;  // not owned
  TIniFile* Project = nullptr;   // not owned
  bool Enabled = false;
  bool SyncMode = false;
  bool StopAtSlideEnd = false;
  std::vector<RefPtr<TSlideMusicInfo>> SlideInfos;
  RefPtr<TPlayList> MainList;

  // Source must not be nil (an assertion). A slide whose section is missing or whose sound
  // has a negative length plays without sound; the reason goes to the log.
  explicit TQorMusicSource(TQorSource* ASource);

  int32_t SlideCount() const { return static_cast<int32_t>(SlideInfos.size()); }
  TSlideMusicInfo* GetSlideInfo(int32_t Index) const;
  double ShowLength() const;

protected:
  void Dispose() override;

private:
  // Per slide index: the first index at or after it whose slide has a voice comment of its
  // own, or the slide count.
  std::vector<int32_t> FNextCommented;

  void BuildSlideSound(TMusicOptionsReader* Reader, int32_t SlideNo, TSlideMusicInfo* Info);
  void FindCommentedSlides();
  // The record of the slide before the next slide (after slide number SlideNo) that has a
  // voice comment, or of the last slide.
  const TSlideMusicInfo* FindCommentEnd(int32_t SlideNo);
};

// The first child object of Node (nil allowed) whose type is Type, without case; or nil.
TIniObject* FirstObjectOfType(TIniList* Node, std::u16string_view Type);
// The first object of type "Music" under Node, or nil.
TIniObject* FindMusicObject(TIniList* Node);

}  // namespace app
