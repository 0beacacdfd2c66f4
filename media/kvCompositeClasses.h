// The composite audio description: which pieces of which audio files play where on one time
// line, with what volume curves. The soundtrack builds such descriptions and passes their text
// wherever a music file name is expected; the audio player recognises the text by the GUID it
// begins with and plays it through the composite mixer.
//
// The text is the 36 characters of CompositeGUID immediately followed by an INI document in
// the escaped one-line form (a backslash written "\\", a line break "\n"):
//   [Main]        Duration = length of the composition, ms
//   [MainVolume]  FadeCount = number of point sets (only when there is one)
//   [0], [1], ... FileName, TimeLine, BeginTime, Duration (ms), Reverse = 1 (absent otherwise),
//                 FadeCount = number of the item's point sets
//   [Vol_<owner>_<set>_<point>]  0 = time of the point (ms from the start of its owner),
//                 1 = volume in thousandths; the owner is the item's section name or MainVolume.
// Texts from shows are outside input: reading is bounded by the size of the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SysObj.h"

namespace app {

class TIniFile;

inline constexpr std::u16string_view CompositeGUID = u"9213AB40-17BB-458F-9C4C-1806F44BEB65";

// The text is a composite description (not empty, begins with the GUID).
bool IsCompositeFile(std::u16string_view Text);

// A point of a volume curve as the mixer takes it: time in ms from its item's start, volume
// as a factor (1.0 unchanged).
struct TEnvelopePoint {
  float Time = 0;
  float Volume = 0;
  friend bool operator==(const TEnvelopePoint&, const TEnvelopePoint&) = default;
};

class TVolumeItem : public TRefObject {
  using inherited = TRefObject;

public:
  int32_t Time = 0;    // ms from the start of its item (of the composition for MainVolume)
  int32_t Volume = 0;  // thousandths: 1000 is full volume

  TVolumeItem(int32_t ATime, int32_t AVolume) : Time(ATime), Volume(AVolume) {}
};

// One volume curve: points in insertion order.
class TVolumeParams : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TVolumeItem>> Items;

  TVolumeItem* AddPoint(int32_t Time, int32_t Volume);
  int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
  TVolumeItem* GetPoint(int32_t Index) const;
  // One pair per point; the volume is divided by Scale when Scale is 2 or more (the player
  // passes 1000, giving 1.0 for full volume).
  void ToEnvelope(std::vector<TEnvelopePoint>& Points, int32_t Scale) const;

protected:
  void Dispose() override;
};

class TVolumeParamsList : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TVolumeParams>> Items;

  TVolumeParams* Add();
  int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
  TVolumeParams* Get(int32_t Index) const;

protected:
  void Dispose() override;
};

class TCompositeItem : public TRefObject {
  using inherited = TRefObject;

public:
  int32_t BeginTime = 0;                 // where playing starts inside the file, ms
  RefPtr<TVolumeParamsList> VolumeParams;  // always present
  std::u16string FileName;               // itself possibly a composite description
  int32_t TimeLine = 0;                  // where the item starts on the time line, ms
  int32_t Duration = 0;                  // ms
  bool Reverse = false;                  // the span plays backwards

  TCompositeItem();

  TVolumeParams* AddVolumeParams();
  // "position:volume" pairs separated by commas, the position in frames at 44100 per second,
  // the volume in 16.16 fixed point, become one new point set: times in ms less Offset,
  // strictly increasing, volumes in thousandths; the set ends at Duration with the volume
  // interpolated there. A pair without ":" is ignored; a number that does not convert is 0.
  void ParseVolumePoints(std::u16string_view Text, int32_t Offset);

protected:
  void Dispose() override;
};

class TCompositeParams : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TCompositeItem>> Items;
  int32_t Duration = 0;                 // length of the whole composition, ms
  RefPtr<TVolumeParamsList> MainVolume;  // created on demand

  virtual RefPtr<TCompositeItem> CreateItem();

  TCompositeItem* AddItem(const std::u16string& FileName, int32_t TimeLine);
  // Removes the item and releases it; nothing when it is not in the list.
  void RemoveItem(TCompositeItem* Item);
  int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
  TCompositeItem* GetItem(int32_t Index) const;
  TVolumeParams* AddMainVolume();
  void Clear();

  // The description's text; empty when the document cannot be written.
  std::u16string SaveToText();
  // Reads a text that may hold several descriptions one after another: they load as one
  // composition, each later one's items shifted by the durations before it. True when the
  // result lasts at least 1 ms and has at least one item.
  bool LoadFromText(std::u16string_view Text);

protected:
  void Dispose() override;

private:
  void ReadPiece(TIniFile* Doc, int64_t& Sum);
};

}  // namespace app
