// The audio player on the global output device: one player per soundtrack, one channel per
// playing file or composite description, and the show clock, which follows the play position
// of a silent channel of the player's own.
//
// Threads: the soundtrack calls players and channels from its threads, the engine reads the
// clock on the UI thread (the clock's fields have that one reader). ListLock guards the
// channel list; a channel's own lock guards only which output it has, so that the player can
// reach the output from another thread. Every output runs its worker (kvWaveOut): a channel
// stops its output when it moves, stops or goes, the player stops the clock's when it goes.
// Only the workers call into the device; a channel waits for its output's first fill at most
// TWaveOutChannel::ReadyWaitMs and the clock not at all, so a device that hangs holds neither
// the engine's thread nor the soundtrack's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/kxThreads2.h"
#include "media/kvAudioSource.h"
#include "media/kvCompositeAudioSource.h"
#include "media/kvWaveOut.h"
#include "media/kxMusic3.h"

namespace app {

class TAudioChannel;

// States of the clock.
inline constexpr int32_t acs_NoDevice = -1;  // the plain millisecond clock since the first reading
inline constexpr int32_t acs_NotStarted = 0;
inline constexpr int32_t acs_Started = 1;     // on the millisecond clock until calibrated
inline constexpr int32_t acs_Calibrated = 2;  // following the device

class TAudioPlayer : public TMusicPlayer {
  using inherited = TMusicPlayer;

public:
  // The clock runs on the millisecond clock alone this long before it calibrates against the
  // device, and re-calibrates after a pause in its readings this long.
  static constexpr double CalibrateAfterMs = 2000;
  static constexpr double RecalibrateGapMs = 1000;
  // Drift between clock and device below which the clock is left alone.
  static constexpr double DriftToleranceMs = 10;

  RefPtr<TWaveOut> Device;  // null when there is none
  TAudioFormat Format;      // the device format, at the requested rate when one was given
  std::vector<TAudioChannel*> ChannelList;  // live channels (they add and remove themselves)
  RefPtr<TCriticalSection> ListLock;

  RefPtr<TWaveOutChannel> ClockChannel;  // the silent channel; null until the first reading
  int32_t ClockState = acs_NotStarted;
  int64_t ClockStart = 0;  // GetClockMs when the clock started
  double ClockOffset = 0;   // correction added to the elapsed time, ms
  double DeviceOffset = 0;  // device position minus clock time at calibration, ms
  double LastTime = 0;      // last time returned, ms

  // SampleRate 0: the device's rate.
  explicit TAudioPlayer(int32_t SampleRate);

  // Stopped outputs are waited for this long in all at the player's shutdown.
  static constexpr uint32_t ShutdownWaitMs = 3000;

  bool IsAvailable() override;
  void SetVolume(float V) override;
  double GetTime() override;
  RefPtr<TChannel> OpenChannel(const std::u16string& FileName, int64_t StartMs) override;
  // The sound of a file or composite description from StartMs on; null when nothing decodes it.
  // Files open through Opener (the player's current one in the first form).
  virtual RefPtr<TAudioSource> CreateSource(const std::u16string& FileName, double StartMs);
  RefPtr<TAudioSource> CreateSource(const std::u16string& FileName, double StartMs, RefPtr<TStreamOpener> Opener);
  // Stops the clock's output and waits, at most ShutdownWaitMs in all, for every output the
  // player's channels made to end (their owners have stopped them).
  void Shutdown() override;

  int32_t GetChannelCount();
  void AddChannel(TAudioChannel* Channel);
  void RemoveChannel(TAudioChannel* Channel);
  // An output of one of the player's channels, so that the shutdown waits for its worker.
  void AddOutput(RefPtr<TWaveOutChannel> Output);
  // Outputs whose worker has not ended yet.
  int32_t LiveOutputCount();

protected:
  void Dispose() override;

private:
  std::vector<RefPtr<TWaveOutChannel>> Outputs;  // under ListLock; pruned as they end
  void StartClockChannel();
  double DevicePositionMs();
};

class TAudioChannel : public TChannel {
  using inherited = TChannel;

public:
  // The fade of an output that is replaced or dropped.
  static constexpr int32_t CloseFadeMs = 30;

  RefPtr<TAudioPlayer> Player;
  std::u16string FileName;
  std::atomic<int64_t> StartMs{0};     // position in the file where the current output began
  std::atomic<int64_t> DurationMs{0};  // of the opened source, whole ms
  RefPtr<TWaveOutChannel> Output;  // null when nothing could be opened; swapped under OutputLock
  std::atomic<float> Volume{1.0f};
  RefPtr<TCriticalSection> OutputLock;
  // What the channel's sounds open their files through, the mixes' items on the output worker
  // included: the player's opener when the channel was made.
  RefPtr<TStreamOpener> Opener;
  std::atomic<bool> Closed{false};  // over: no output is opened any more

  // Player must not be null (an assertion failure). The channel opens paused at AStartMs.
  TAudioChannel(TAudioPlayer* APlayer, std::u16string AFileName, int64_t AStartMs);
  void AfterConstruction() override;

  TMusicPlayer* GetPlayer() override;
  std::u16string GetFileName() override;
  float GetVolume() override;
  void SetVolume(float V) override;
  int64_t GetDuration() override;
  int32_t GetPosition() override;
  bool SetPosition(int64_t Ms) override;
  bool Play() override;
  bool Stop(int32_t FadeMs) override;
  bool IsPlaying() override;
  void Close(int32_t FadeMs) override;

  // The output's volume: the channel's times the player's.
  void ApplyVolume();
  // Work ahead reaches this far past what the output has read (a ring's two seconds ahead of
  // what plays).
  static constexpr double PrepareAheadMs = 5000;
  bool PrepareAhead() override;
  // The current output with a reference; null when there is none.
  RefPtr<TWaveOutChannel> GetOutput();

protected:
  void Dispose() override;

private:
  bool OpenOutput(int64_t Ms);
  void CloseOutput(int32_t FadeMs);
};

// Endless silence: reports every read as done without writing; the output hands it memory
// that is already zero.
class TDumbSource : public TAudioSource {
  using inherited = TAudioSource;

public:
  explicit TDumbSource(const TAudioFormat& AFormat) : inherited(AFormat, 0, 0) {}
  int32_t ReadData(void* Buffer, int32_t Count) override;
};

// The mix of a composite description from StartMs on at SampleRate, its items opened through
// ItemOpener; null when FileName is not a description that loads, or StartMs is not before
// its end. OpenerOwner, when given, is kept alive as long as the mix, because the output may
// still read the mix (and open items) after everybody else let go of the opener.
RefPtr<TAudioSource> OpenCompositeSource(const std::u16string& FileName, double StartMs, int32_t SampleRate,
                                         TCompositeAudioSource::TItemOpener ItemOpener,
                                         RefPtr<TRefObject> OpenerOwner = nullptr);

// Installs the player factory: a player on the device's own rate.
void Initialize_kvMusic();

}  // namespace app
