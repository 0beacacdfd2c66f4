// The soundtrack scheduler, and the show's clock. A thread of its own wakes every 5 ms, looks
// 5000 ms ahead, creates the channels the show will need in that window and has the channel
// loader open them, then starts and stops them on show time: the show-wide music as play-list
// sequences, each slide's sound as a comment placed on show time.
//
// Threads: the engine calls Create, Start, Stop, SetPlaying, SetTime, GetTime, IsReady and reads
// LastEndTime on the user-interface thread; none of them waits for the scheduler thread (a
// request is posted, the clock it moves is moved at once). Everything else runs on the
// scheduler thread (items, their channels, the window, the start queue); the loader thread
// opens and destroys channels. Lock guards RequestedPlaying with the clock (ClockRunning,
// TimeBase) and every reading of the device clock; Ready, EndTime and LastEndTime are atomic.
// A scheduler or loader thread that fails ends the music: its channels stop, the clock goes on
// without it, and the show plays on silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kxThreads2.h"
#include "media/kxMusic3.h"
#include "player/kvQorMusicLoader2.h"
#include "player/kvQorMusicSource2.h"
#include "player/kvQorThreads.h"

namespace app {

class TQorSource;
class TFileAccessor;
class TQorMusicPlayer;
class TPlaySequence;
class TPlayComment;

// Event ids of the scheduler's list besides the loader's answer.
inline constexpr int32_t mpe_Run = 10;
inline constexpr int32_t mpe_Pause = 11;
inline constexpr int32_t mpe_SetTime = 12;

class TPlayItem : public TRefObject {
  using inherited = TRefObject;

public:
  TQorMusicPlayer* Player = nullptr;  // the owner
  int32_t Id = 0;
  bool Ready = false;    // every channel has been handed back by the loader
  bool Stopped = false;  // finished; freed at the end of the pass

  // Player must not be nil (an assertion); the item joins its list.
  explicit TPlayItem(TQorMusicPlayer* APlayer);

  virtual void Stop(bool Force);
  virtual void ChannelLoaded(TQorChannel* Channel) = 0;
  virtual void Update(double Time, bool Running) = 0;

protected:
  void Dispose() override;
};

// One slide sound on show time.
class TPlayComment : public TPlayItem {
  using inherited = TPlayItem;

public:
  // The channel stops this long before its end, so that nothing past the sound is read.
  static constexpr double EndMarginMs = 10;

  RefPtr<TQorChannel> Channel;
  bool StopOnPause = true;

  using TPlayItem::TPlayItem;

  void OpenChannel(const std::u16string& FileName, int32_t FilePos, double StartTime, double EndTime);
  void Stop(bool Force) override;
  void ChannelLoaded(TQorChannel* AChannel) override;
  void Update(double Time, bool Running) override;

protected:
  void Dispose() override;
};

// A play list played from StartTime on: on show time, or free-running on the audio clock.
class TPlaySequence : public TPlayItem {
  using inherited = TPlayItem;

public:
  std::vector<RefPtr<TQorChannel>> Channels;
  TPlayList* PlayList = nullptr;  // the music source's
  int32_t NextIndex = 0;
  bool Started = false;
  bool FreeRunning = false;
  double ClockStart = 0;
  double StartTime = 0;
  double Offset = 0;

  TPlaySequence(TQorMusicPlayer* APlayer, TPlayList* APlayList, bool AFreeRunning);

  void Stop(bool Force) override;
  void ChannelLoaded(TQorChannel* Channel) override;
  void Update(double Time, bool Running) override;
  // P: the position on the play list. Entries are preloaded by time (those that start within
  // the look-ahead), never more than MaxChannels at once; an entry shorter than
  // ShortestSoundMs is silence for its length.
  void Watch(double P);
  void Preload(const TPlayEntry& Entry, double E);

protected:
  void Dispose() override;
};

// A time request for the scheduler thread; a negative value is not given.
class TTimeData : public TRefObject {
  using inherited = TRefObject;

public:
  double Time = -1;
  double EndTime = -1;
  int32_t Serial = 0;  // of a new time: the request it answers

  TTimeData(double ATime, double AEndTime, int32_t ASerial = 0) : Time(ATime), EndTime(AEndTime), Serial(ASerial) {}
};

class TQorMusicPlayer : public TQorThread {
  using inherited = TQorThread;

public:
  static constexpr double LookAheadMs = 5000;
  static constexpr int32_t PassPauseMs = 5;
  static constexpr double NoEndTime = 2147483647;
  // A sequence holds at most this many channels (each an output thread with its ring): a list
  // of very short entries must not open a channel for every entry in the look-ahead.
  static constexpr size_t MaxChannels = 4;
  // Entries shorter than this are silence: no channel is worth opening for them.
  static constexpr double ShortestSoundMs = 10;

  // Set by the constructor and let go by Dispose; any thread reads them.
  RefPtr<TQorSource> Source;
  RefPtr<TFileAccessor> FileAccessor;
  RefPtr<TQorMusicSource> MusicSource;
  RefPtr<TMusicLoader> Loader;
  RefPtr<TChannelOperator> StartQueue;
  RefPtr<TSafeCriticalSection> Lock;

  // Under Lock. AudioPlayer (nil without an output device) is set by the constructor and taken
  // away by Stop on the user-interface thread under Lock: that thread reads it freely, the
  // others only under Lock.
  RefPtr<TMusicPlayer> AudioPlayer;
  std::atomic<bool> RequestedPlaying{false};  // written under Lock, read without it
  bool ClockRunning = false;
  double TimeBase = 0;

  // Scheduler thread only (and the caller of Pass in the tests, which is then that thread).
  int32_t NextId = 0;
  std::vector<RefPtr<TPlayItem>> Items;
  TPlaySequence* CurrentSequence = nullptr;  // not owned
  TPlayComment* CurrentComment = nullptr;    // not owned
  int32_t CurrentSlide = 0;
  double WindowEnd = 0;

  // Any thread, atomic.
  std::atomic<bool> Ready{false};  // of the last applied new time (see IsReady)
  std::atomic<double> EndTime{NoEndTime};
  std::atomic<double> LastEndTime{0};
  std::atomic<int32_t> TimeRequests{0};  // new times asked for
  std::atomic<int32_t> TimeApplied{0};   // the last of them the scheduler has scheduled

  // Takes over a reference on the show source, which must not be nil.
  explicit TQorMusicPlayer(RefPtr<TQorSource> ASource);

  bool Start() override;
  // Stops the loader and the scheduler and waits for both, drops the channels, closes the
  // stream opener and waits for the output workers of the audio player to end.
  void Stop() override;
  // Posted; the scheduler thread runs or pauses the clock as last requested.
  void SetPlaying(bool Playing);
  // Time >= 0 moves the clock there at once (paused); EndTime >= 0 bounds it at once. The
  // sounds for the new time are scheduled by the scheduler thread: the caller does not wait,
  // IsReady tells when they are loaded.
  void SetTime(double Time, double AEndTime);
  void SetEndTime(double AEndTime) { SetTime(-2147483647, AEndTime); }
  double GetTime();
  float GetVolume();
  void SetVolume(float Volume);
  // The sound for the current position is loaded (or the clock runs); after a new time only
  // once the scheduler has scheduled it. Always true once the music has failed: the show goes
  // on without it.
  bool IsReady();

  void HandleEvent(TThreadEventList* Sender, int32_t Id, TRefObject* Data, bool& Handled) override;
  void Process() override;
  void ThreadFailed() override;
  // One pass without the pause (the thread's pass, and the tests' step).
  void Pass();

  int32_t AllocItemId();
  void LoadChannel(TQorChannel* Channel);
  void ReleaseChannel(RefPtr<TQorChannel> Channel);
  // The audio player's clock (the millisecond clock without one). Read under Lock: the engine
  // and the scheduler thread both read it, and the audio player's clock has room for one
  // reader at a time.
  double DeviceTime();
  void RemoveItem(TPlayItem* Item);

  // The slide index whose time holds T, searched from CurrentSlide; -1 before the show.
  int32_t SlideIndexAt(double T);
  // The record of slide k (later loops repeat the slides) and its start on show time.
  TSlideMusicInfo* GetSlideMusic(int32_t K, double& Start);

protected:
  void Dispose() override;

private:
  double ReadDeviceClock();  // under Lock
  void SetClockRunning(bool R);  // under Lock
  void StopClockAt(double T);
  void ApplyTime(double T, bool Reset);
  // Stops every item and lets the channels go: the music is over for this player.
  void Silence();
  void ScheduleAhead(double From, double To, bool First);
  void ScheduleSequences(double From, double To, bool First, double L);
  void ScheduleComments(double From, double To, bool First);
};

}  // namespace app
