// The channel loader: the soundtrack scheduler describes every sound it will need as a
// TQorChannel and hands it to this thread, which opens the real channel (headers, decoders, an
// output ring: it can take long), hands it back, and later destroys it. Meanwhile each pass does
// one step of every open channel's work ahead (a mix's next items opened, a reversed span
// decoded), so that their output workers do not stall on it. Channels travel between
// the two threads inside containers that hold a reference, through the threads' event lists.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "media/kxMusic3.h"
#include "player/kvQorThreads.h"

namespace app {

class TFileAccessor;
class TChannelOperator;

// Event ids of the loader's list (the data is a TChannelContainer).
inline constexpr int32_t mle_Open = 1;
inline constexpr int32_t mle_Release = 3;
// The scheduler's answer to an open.
inline constexpr int32_t mpe_ChannelLoaded = 2;

class TQorChannel : public TRefObject {
  using inherited = TRefObject;

public:
  // A channel stops with this fade when its owner stops it.
  static constexpr int32_t StopFadeMs = 10;

  TChannelOperator* Queue = nullptr;  // not owned
  RefPtr<TChannel> AudioChannel;      // created and destroyed on the loader thread
  bool Stopped = false;
  // The owner's item id, -1 once abandoned. The scheduler writes it while the loader may be
  // reading it for the open.
  std::atomic<int32_t> OwnerId{0};
  bool Loaded = false;
  bool Playing = false;
  std::u16string FileName;
  int32_t FilePos = 0;
  double StartTime = 0;
  // The loader shortens it while the scheduler may already compare it.
  std::atomic<double> EndTime{0};

  explicit TQorChannel(TChannelOperator* AQueue) : Queue(AQueue) {}

  // Queues a loaded channel to start at the end of the pass.
  void Start();
  // A queued channel only leaves the queue; a sounding one fades out (ready to play on).
  void Stop();
  // As Stop, for a channel that is done with: its sound is closed, nothing made ready to play.
  void Close();

protected:
  void Dispose() override;

private:
  void Halt(bool ForGood);
};

// The channels to start together at the end of a scheduler pass. Holds no references: a
// channel leaves it before anybody can release it.
class TChannelOperator : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<TQorChannel*> Items;

  void Add(TQorChannel* Channel) { Items.push_back(Channel); }
  bool Remove(TQorChannel* Channel);
  // Starts every queued channel that has an audio channel, then empties the queue.
  void StartAll();
};

class TChannelContainer : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TQorChannel> Channel;

  explicit TChannelContainer(RefPtr<TQorChannel> AChannel) : Channel(std::move(AChannel)) {}

protected:
  void Dispose() override;
};

// Opens the files of one show for its sound: "LoadFromDisk:" (exactly so) and a path is that
// disk file, any other name a file of the show. Output workers open through it too (a mix opens
// its items as it reaches them); Close, at the soundtrack's end, lets the show's files go.
class TShowStreamOpener : public TStreamOpener {
  using inherited = TStreamOpener;

public:
  explicit TShowStreamOpener(RefPtr<TFileAccessor> AFileAccessor) : FileAccessor(std::move(AFileAccessor)) {}
  RefPtr<TStream> Open(const std::u16string& Name) override;
  void Close() override;

protected:
  void Dispose() override;

private:
  std::mutex Lock;  // held while a file opens, so that Close waits for it
  RefPtr<TFileAccessor> FileAccessor;  // under Lock; null once closed
};

class TMusicLoader : public TQorThread {
  using inherited = TQorThread;

public:
  static constexpr int32_t PassPauseMs = 10;

  // Held until ReleasePlayer: the loader opens channels on it.
  RefPtr<TMusicPlayer> AudioPlayer;
  RefPtr<TThreadEventList> ReplyEvents;
  RefPtr<TFileAccessor> FileAccessor;
  // Given to the audio player: what its channels open the show's files through.
  RefPtr<TShowStreamOpener> Opener;

  // FileAccessor must not be nil (an assertion).
  TMusicLoader(RefPtr<TFileAccessor> AFileAccessor, RefPtr<TMusicPlayer> AAudioPlayer,
               RefPtr<TThreadEventList> AReplyEvents);

  void HandleEvent(TThreadEventList* Sender, int32_t Id, TRefObject* Data, bool& Handled) override;
  void Process() override;
  // One pass without the pause (the thread's pass, and the tests' step).
  void Pass();
  // "LoadFromDisk:" (exactly so) and a path: that disk file; any other name: a file of the show.
  RefPtr<TStream> OpenStream(TMusicPlayer* Sender, const std::u16string& Name);
  // Closes the opener (no file of the show opens any more, whoever asks) and lets the player go.
  void ReleasePlayer();
  // One step of the work ahead of every open channel.
  void PrepareAhead();

  // The channels opened and not yet released (the loader thread's; dropped at ReleasePlayer).
  std::vector<RefPtr<TQorChannel>> OpenChannels;

protected:
  void Dispose() override;

private:
  void Open(TQorChannel* C);
};

}  // namespace app
