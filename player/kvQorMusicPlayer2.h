// The soundtrack scheduler, and the show's clock. A thread of its own wakes every 5 ms, looks
// 5000 ms ahead, creates the channels the show will need in that window and has the channel
// loader open them, then starts and stops them on show time: the show-wide music as play-list
// sequences, each slide's sound as a comment placed on show time.
//
// Threads: the engine calls Create, Start, Stop, SetPlaying, SetTime, GetTime and reads Ready
// and LastEndTime on the user-interface thread; everything else runs on the scheduler thread
// (items, their channels, the window, the start queue); the loader thread opens and destroys
// channels. Lock guards ClockRunning, TimeBase and every reading of the device clock; Ready,
// EndTime and LastEndTime are atomic.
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
inline constexpr int32_t mpe_ShowPause = 13;
inline constexpr int32_t mpe_ShowRun = 14;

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
  bool Silenced = false;    // free-running, while the user has paused the show
  double SilencedAt = 0;    // device time when it fell silent

  TPlaySequence(TQorMusicPlayer* APlayer, TPlayList* APlayList, bool AFreeRunning);

  void Stop(bool Force) override;
  void ChannelLoaded(TQorChannel* Channel) override;
  void Update(double Time, bool Running) override;
  // P: the position on the play list.
  void Watch(double P);
  void Preload(const TPlayEntry& Entry, double E);

private:
  // Free-running music follows the audio clock, so a clock stop alone (a seek, a slide held
  // until a click) leaves it playing; a pause the user asked for silences it, and running again
  // resumes it where it stopped.
  void FollowShowPause();

protected:
  void Dispose() override;
};

// A time request for the scheduler thread; a negative value is not given.
class TTimeData : public TRefObject {
  using inherited = TRefObject;

public:
  double Time = -1;
  double EndTime = -1;

  TTimeData(double ATime, double AEndTime) : Time(ATime), EndTime(AEndTime) {}
};

class TQorMusicPlayer : public TQorThread {
  using inherited = TQorThread;

public:
  static constexpr double LookAheadMs = 5000;
  static constexpr int32_t PassPauseMs = 5;
  static constexpr double NoEndTime = 2147483647;

  RefPtr<TQorSource> Source;
  RefPtr<TFileAccessor> FileAccessor;
  RefPtr<TQorMusicSource> MusicSource;
  RefPtr<TMusicPlayer> AudioPlayer;  // nil without an output device
  int32_t NextId = 0;
  RefPtr<TMusicLoader> Loader;
  RefPtr<TChannelOperator> StartQueue;
  std::vector<RefPtr<TPlayItem>> Items;
  TPlaySequence* CurrentSequence = nullptr;  // not owned
  TPlayComment* CurrentComment = nullptr;    // not owned
  int32_t CurrentSlide = 0;
  RefPtr<TSafeCriticalSection> Lock;
  std::atomic<bool> RequestedPlaying{false};
  std::atomic<bool> RequestedShowPaused{false};
  bool ShowPaused = false;  // the user's pause, on the scheduler thread
  bool ClockRunning = false;  // written on the scheduler thread under Lock
  double TimeBase = 0;        // under Lock
  double WindowEnd = 0;
  std::atomic<bool> Ready{false};
  std::atomic<double> EndTime{NoEndTime};
  std::atomic<double> LastEndTime{0};

  // Takes over a reference on the show source, which must not be nil.
  explicit TQorMusicPlayer(RefPtr<TQorSource> ASource);

  bool Start() override;
  void Stop() override;
  void SetPlaying(bool Playing);
  // The user's pause of the show (not every stop of the clock): free-running music falls silent
  // while it lasts.
  void SetShowPaused(bool Paused);
  // Time >= 0 moves the clock there (paused); EndTime >= 0 bounds it. Waits until the
  // scheduler thread has applied it.
  void SetTime(double Time, double AEndTime);
  void SetEndTime(double AEndTime) { SetTime(-2147483647, AEndTime); }
  double GetTime();
  float GetVolume();
  void SetVolume(float Volume);

  void HandleEvent(TThreadEventList* Sender, int32_t Id, TRefObject* Data, bool& Handled) override;
  void Process() override;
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
  void SetRunning(bool R);
  void ApplyTime(double T, bool Reset);
  void ScheduleAhead(double From, double To, bool First);
  void ScheduleSequences(double From, double To, bool First, double L);
  void ScheduleComments(double From, double To, bool First);
};

}  // namespace app
