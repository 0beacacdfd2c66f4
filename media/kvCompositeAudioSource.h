// The composite mixer: an audio source that mixes timed items (pieces of other audio files
// placed on a time line, each with a start inside its file, a length, a reversed flag and
// volume envelopes) into one stream of 16-bit stereo. It is how a composite description
// plays. Items are opened lazily, when the mix reaches them, through a caller-supplied opener,
// and converted to the mixer's format.
//
// The mixer runs on the thread that reads it. Another thread may open its next items ahead
// (PrepareAhead: the channel loader, so that the output worker does not stall on a file's
// opening or a reversed span's decoding); an item the read reaches unopened is opened inside
// the read. A mixer is made for one start position: a new position means a new mixer.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "media/kvAudioFilters.h"
#include "media/kvAudioSource.h"
#include "media/kvCompositeClasses.h"

namespace app {

class TCompositeAudioSource;
class TSourceItem;

// A point of an envelope: a byte offset from its item's start and a volume factor.
struct TVolumePoint {
  int64_t Pos = 0;
  float Volume = 0;
};

// A volume envelope of one item, applied in 16.16 fixed point. Where the gain is exactly 1.0
// the samples are left alone.
class TVolumeList : public TRefObject {
  using inherited = TRefObject;

public:
  TSourceItem* Item = nullptr;       // the owner
  std::vector<TVolumePoint> Points;  // sorted by Pos, equal positions in insertion order
  int32_t Hint = 0;                  // the index found last; the search starts there

  explicit TVolumeList(TSourceItem* AItem) : Item(AItem) {}

  int32_t GetCount() const { return static_cast<int32_t>(Points.size()); }
  void Insert(int64_t Pos, float Volume);
  // Count 16-bit samples that lie at byte offset Pos of the item.
  void Apply(int16_t* Samples, int32_t Count, int64_t Pos);

private:
  int32_t Find(int64_t Pos);
  float VolumeAt(int32_t Index, int64_t Pos) const;
};

class TSourceItem : public TRefObject {
  using inherited = TRefObject;

public:
  TCompositeAudioSource* Owner = nullptr;  // not counted
  std::u16string FileName;
  double TimeLine = 0;   // ms: where the item starts on the mixer's time line
  double BeginTime = 0;  // ms: where playing starts inside the file
  double Duration = 0;   // ms
  RefPtr<TAudioFilter> Filters;
  RefPtr<TAudioSource> Source;  // opened lazily
  int64_t StartByte = 0;        // TimeLine in the mixer's bytes
  int64_t LengthBytes = 0;      // bytes of the item once opened
  TSourceItem* Next = nullptr;  // link of the mixer's active list
  bool Closed = false;          // finished or failed to open
  bool Opening = false;         // being opened ahead (under the owner's MixLock)
  bool AheadDone = false;       // its source needs no more work ahead (under MixLock)
  std::vector<RefPtr<TVolumeList>> Envelopes;

  TSourceItem(TCompositeAudioSource* AOwner, std::u16string AFileName, double ATimeLine, double ABeginTime,
              double ADuration);

  // Marks the item to play its span backwards.
  void SetReverse();
  bool IsReversed() const;
  // The first min(Count, MaxCount) points, (ms from the item's start, volume factor), as a
  // new envelope applied after those added before.
  TVolumeList* AddEnvelope(std::span<const TEnvelopePoint> Points, int32_t Count, int32_t MaxCount);
  void Close();

  // Opens the item when the mix first reaches it; false when it cannot play.
  bool Prepare();
  // The item's sound from Skip ms into its span (any thread: it touches no field).
  RefPtr<TAudioSource> OpenSource(double Skip);
  // S (null: it could not be opened) becomes the item's source, Skip ms into its span; false
  // when the item cannot play.
  bool Attach(RefPtr<TAudioSource> S, double Skip);
  // The item's part of the current block into the mixer's buffer; false when it is finished.
  bool Mix();

protected:
  void Dispose() override;
};

class TCompositeAudioSource : public TBlockAudioSource {
  using inherited = TBlockAudioSource;

public:
  // Opens an item's file at a time (ms into the file); null when it cannot.
  using TItemOpener = Method<RefPtr<TAudioSource>(const std::u16string& FileName, double BeginMs)>;

  static constexpr int32_t BlockFrames = 16384;

  std::vector<RefPtr<TSourceItem>> Items;  // sorted by StartByte, equal starts in insertion order
  int32_t NextIndex = 0;                   // Items before it have been activated
  int32_t BlockBytes = 0;
  int32_t SampleCount = 0;
  std::vector<int16_t> MixBuffer;  // the output block and the work area of each item
  std::vector<int32_t> Accumulator;
  TSourceItem* ActiveList = nullptr;  // activated items still playing, most recent first
  TItemOpener ItemOpener;             // optional; files open through the factory otherwise

  // 16-bit signed stereo at SampleRate.
  TCompositeAudioSource(double DurationMs, double StartMs, int32_t SampleRate);

  // Null when the item would end before the mix position.
  TSourceItem* AddItem(const std::u16string& FileName, double TimeLine, double BeginTime, double Duration);
  int32_t GetItemCount() const { return static_cast<int32_t>(Items.size()); }

  // Always a full block; past the last item the blocks are silent.
  int32_t GetNextBlock(const uint8_t*& Data) override;
  // One step: the next item that starts within AheadMs of the mix's position opened, or the
  // next block of an opened one's work done (a reversed span's decoding).
  bool PrepareAhead(double AheadMs) override;

  // The file opened at BeginMs and converted to the mixer's format; null when it cannot be
  // opened or BeginMs lies at or past its end.
  RefPtr<TAudioSource> OpenItemFile(const std::u16string& FileName, double BeginMs);

protected:
  void Dispose() override;

private:
  // Held through a read; PrepareAhead holds it only to pick an item and to attach what it
  // opened, never while a file opens.
  std::mutex MixLock;
  // Item->Mix(); an exception out of the item (a damaged file) is reported and ends the item.
  bool MixItem(TSourceItem* Item);
};

}  // namespace app
