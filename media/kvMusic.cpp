// The audio player, its channels and the show clock.
#include "media/kvMusic.h"

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/kxExceptions.h"
#include "media/kvCompositeClasses.h"

namespace app {

namespace {

// The clock re-bases itself this often, so that the elapsed time stays small.
constexpr int64_t ClockRebaseMs = 1000000000;
// Envelopes of a composite item are not cut short.
constexpr int32_t EnvelopeLimit = 2147483647;

// A mix whose items open through an object that must outlive it.
class TKeepingMixSource : public TCompositeAudioSource {
  using inherited = TCompositeAudioSource;

public:
  // Owns the object behind ItemOpener. The binding is made from a raw pointer, so this reference
  // is what keeps its target alive after CreateSource has returned.
  RefPtr<TRefObject> Keep;

  TKeepingMixSource(double DurationMs, double StartMs, int32_t SampleRate, RefPtr<TRefObject> AKeep)
      : inherited(DurationMs, StartMs, SampleRate), Keep(std::move(AKeep)) {}

protected:
  void Dispose() override {
    Keep.Reset();
    inherited::Dispose();
  }
};

// What a mix opens its items through: the player and the opener of the channel that plays it,
// both kept for as long as the mix may open an item.
class TMixItemOpener : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TAudioPlayer> Player;
  RefPtr<TStreamOpener> Opener;
  TMixItemOpener(RefPtr<TAudioPlayer> APlayer, RefPtr<TStreamOpener> AOpener)
      : Player(std::move(APlayer)), Opener(std::move(AOpener)) {}
  // Goes back through the player's CreateSource, so an item whose file name is itself a composite
  // description becomes a nested mix with the same opener.
  RefPtr<TAudioSource> Open(const std::u16string& FileName, double StartMs) {
    return Player->CreateSource(FileName, StartMs, Opener);
  }

protected:
  void Dispose() override {
    Opener.Reset();
    Player.Reset();
    inherited::Dispose();
  }
};

// Zero leaves the device's own sample rate in place; a positive rate would override it.
RefPtr<TMusicPlayer> CreateDefaultPlayer() { return New<TAudioPlayer>(0); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Composite sources

RefPtr<TAudioSource> OpenCompositeSource(const std::u16string& FileName, double StartMs, int32_t SampleRate,
                                         TCompositeAudioSource::TItemOpener ItemOpener,
                                         RefPtr<TRefObject> OpenerOwner) {
  if (!IsCompositeFile(FileName)) return nullptr;
  RefPtr<TCompositeParams> Params = New<TCompositeParams>();
  // A start at or past the end gives no source: with a duration of 5000, 4999.5 is accepted and
  // 5000 is not. The negated comparison refuses NaN too.
  if (!Params->LoadFromText(FileName) || !(StartMs < Params->Duration)) return nullptr;
  RefPtr<TCompositeAudioSource> Mix =
      New<TKeepingMixSource>(Params->Duration, StartMs, SampleRate, std::move(OpenerOwner));
  Mix->ItemOpener = ItemOpener;
  std::vector<TEnvelopePoint> Points;
  for (const RefPtr<TCompositeItem>& Item : Params->Items) {
    TSourceItem* Added = Mix->AddItem(Item->FileName, Item->TimeLine, Item->BeginTime, Item->Duration);
    if (!Added) continue;
    if (Item->Reverse) Added->SetReverse();
    for (int32_t I = 0; I < Item->VolumeParams->GetCount(); ++I) {
      // Points is reused for every curve, since ToEnvelope clears it first. A stored volume of 250
      // arrives in the mix as 0.25.
      Item->VolumeParams->Get(I)->ToEnvelope(Points, 1000);
      Added->AddEnvelope(Points, static_cast<int32_t>(Points.size()), EnvelopeLimit);
    }
  }
  Params.Reset();
  return Mix;
}

// ---------------------------------------------------------------------------------------------
// TDumbSource

int32_t TDumbSource::ReadData(void*, int32_t Count) { return std::max(Count, 0); }

// ---------------------------------------------------------------------------------------------
// TAudioPlayer

TAudioPlayer::TAudioPlayer(int32_t SampleRate) : Device(GetWaveOut()) {
  // Without a device the player still exists, but OpenChannel then returns null and the clock runs
  // on milliseconds alone.
  if (Device) {
    Device->GetFormat(Format);
    if (SampleRate > 0) Format.SampleRate = SampleRate;
  }
  ListLock = New<TCriticalSection>();
  inherited::SetVolume(1.0f);
}

bool TAudioPlayer::IsAvailable() { return Device != nullptr; }

// Channels multiply this volume with their own: 0.5 here and 0.8 there give 0.4. ApplyVolume takes
// a channel's OutputLock while ListLock is held, so code holding an OutputLock must not ask for
// ListLock, or the two can deadlock.
void TAudioPlayer::SetVolume(float V) {
  if (Volume == V) return;
  inherited::SetVolume(V);
  ScopedEnter<TCriticalSection> Guard(*ListLock);
  for (TAudioChannel* C : ChannelList) C->ApplyVolume();
}

RefPtr<TChannel> TAudioPlayer::OpenChannel(const std::u16string& FileName, int64_t StartMs) {
  if (!Device) return nullptr;
  return New<TAudioChannel>(this, FileName, StartMs);
}

RefPtr<TAudioSource> TAudioPlayer::CreateSource(const std::u16string& FileName, double StartMs) {
  return CreateSource(FileName, StartMs, GetStreamOpener());
}

RefPtr<TAudioSource> TAudioPlayer::CreateSource(const std::u16string& FileName, double StartMs,
                                                RefPtr<TStreamOpener> Opener) {
  // A description that yields no mix falls through and is tried as an ordinary file name.
  if (IsCompositeFile(FileName)) {
    RefPtr<TMixItemOpener> Items = New<TMixItemOpener>(RefPtr<TAudioPlayer>(this), Opener);
    // Fetched beforehand, because Items is moved away in the same call that binds the method.
    TMixItemOpener* Raw = Items.Get();
    if (RefPtr<TAudioSource> Mix = OpenCompositeSource(FileName, StartMs, Format.SampleRate,
                                                       BindMethod<&TMixItemOpener::Open>(Raw), std::move(Items)))
      return Mix;
  }
  RefPtr<TStream> Stream = Opener ? Opener->Open(FileName) : kvStream::ReadFile(FileName);
  if (!Stream) return nullptr;
  return CreateAudioSource(std::move(Stream), FileName, StartMs);
}

int32_t TAudioPlayer::GetChannelCount() {
  ScopedEnter<TCriticalSection> Guard(*ListLock);
  return static_cast<int32_t>(ChannelList.size());
}

// The list does not keep channels alive; a channel takes itself out at the start of its Dispose.
void TAudioPlayer::AddChannel(TAudioChannel* Channel) {
  ScopedEnter<TCriticalSection> Guard(*ListLock);
  if (ChannelList.size() == ChannelList.capacity())
    ChannelList.reserve(std::max<size_t>(8, 2 * ChannelList.size()));
  ChannelList.push_back(Channel);
}

void TAudioPlayer::RemoveChannel(TAudioChannel* Channel) {
  ScopedEnter<TCriticalSection> Guard(*ListLock);
  const auto It = std::find(ChannelList.begin(), ChannelList.end(), Channel);
  if (It != ChannelList.end()) ChannelList.erase(It);
}

// Starts an output over a TDumbSource, which reports every requested byte as delivered and so does
// not run dry. Its play position is what GetTime later compares the millisecond clock with.
void TAudioPlayer::StartClockChannel() {
  if (Device) {
    RefPtr<TWaveOutChannel> C = New<TWaveOutChannel>(Device.Get(), Format, New<TDumbSource>(Format));
    if (C->Running) {
      // The first fill is not waited for: the clock is read on the engine's thread, which a
      // device that hangs must not hold. The ring plays once it is filled; until the clock
      // calibrates it runs on the millisecond clock anyway.
      C->SetPlaying(true);
      ClockChannel = std::move(C);
      ClockStart = GetClockMs();
      ClockState = acs_Started;
      return;
    }
    C->Stop(1);
  }
  ClockStart = GetClockMs();
  ClockState = acs_NoDevice;
}

double TAudioPlayer::DevicePositionMs() { return static_cast<double>(ClockChannel->GetPositionMs()); }

// Show time is the millisecond clock, steered slowly towards the device's play position once
// calibrated. No lock guards the clock fields, so calls must not overlap.
double TAudioPlayer::GetTime() {
  if (!ClockChannel && ClockState >= 0) StartClockChannel();
  // A device that cannot give the clock a ring is no device for the clock: it would hold show
  // time at a position that never moves. The worker found it out and ended without a fill (its
  // end, read first, publishes what it wrote).
  if (ClockState == acs_Started && ClockChannel->State == ams_Done && !ClockChannel->Prebuffered) {
    // ClockStart stays as it is, so time continues from the same origin without a jump.
    ClockChannel.Reset();
    ClockState = acs_NoDevice;
  }
  int64_t Elapsed = GetClockMs() - ClockStart;
  if (!ClockChannel) return static_cast<double>(Elapsed);

  double T = static_cast<double>(Elapsed);
  if (ClockState == acs_Started) {
    if (Elapsed > CalibrateAfterMs) {
      // Records how far the device is from show time. With T at 5000 and the device at 4950 the
      // offset is -50, and a later device position of 9950 then stands for 10000.
      DeviceOffset = DevicePositionMs() - T;
      LastTime = T;
      ClockState = acs_Calibrated;
    }
  } else if (ClockState == acs_Calibrated) {
    if (Elapsed > ClockRebaseMs) {
      // Moves a whole step from Elapsed into ClockOffset, leaving their sum unchanged: 1000000005
      // becomes 5 plus an offset larger by 1000000000.
      ClockStart += ClockRebaseMs;
      Elapsed -= ClockRebaseMs;
      ClockOffset += ClockRebaseMs;
    }
    T = static_cast<double>(Elapsed) + ClockOffset;
    // A device whose worker ended no longer moves: the clock goes on without it.
    if (ClockChannel->State == ams_Running) {
      // After a long pause between readings the present difference becomes the new reference, so
      // whatever drift arose meanwhile is accepted instead of corrected.
      if (T >= LastTime + RecalibrateGapMs) {
        DeviceOffset = DevicePositionMs() - T;
        LastTime = T;
      } else {
        // The device position on the show time scale. If T is 20000, D is 20060 and that gap
        // reaches the tolerance, the offset grows by 1 ms, so the gap closes over many readings
        // without a visible jump.
        const double D = DevicePositionMs() - DeviceOffset;
        // The nudge shows from the next reading on.
        if (std::abs(T - D) >= DriftToleranceMs) ClockOffset += D < T ? -1 : 1;
      }
    }
  }
  // A backward nudge can put T just below the last value: after 500, an unchanged clock gives 499.
  // The reading holds at 500 until the clock catches up.
  if (T < LastTime) return LastTime;
  LastTime = T;
  return T;
}

void TAudioPlayer::AddOutput(RefPtr<TWaveOutChannel> Output) {
  if (!Output || !Output->Running) return;
  ScopedEnter<TCriticalSection> Guard(*ListLock);
  // Finished outputs are dropped here, so that repeated seeks, which add an output each time, do
  // not make the list grow without limit.
  std::erase_if(Outputs, [](const RefPtr<TWaveOutChannel>& O) { return O->State == ams_Done; });
  Outputs.push_back(std::move(Output));
}

int32_t TAudioPlayer::LiveOutputCount() {
  ScopedEnter<TCriticalSection> Guard(*ListLock);
  return static_cast<int32_t>(
      std::count_if(Outputs.begin(), Outputs.end(), [](const RefPtr<TWaveOutChannel>& O) { return O->State != ams_Done; }));
}

void TAudioPlayer::Shutdown() {
  if (ClockChannel) {
    ClockChannel->Stop(1);
    // Listed with the others while it is still Running, so that the wait below covers it too.
    AddOutput(ClockChannel);
  }
  std::vector<RefPtr<TWaveOutChannel>> Waiting;
  {
    ScopedEnter<TCriticalSection> Guard(*ListLock);
    // Taken out under the lock but waited for outside it, so other threads can use the lists
    // meanwhile.
    Waiting.swap(Outputs);
  }
  // One deadline for all workers together: time spent on the first is missing for the next, and
  // the first timeout ends the waiting.
  const int64_t End = GetClockMs() + ShutdownWaitMs;
  for (const RefPtr<TWaveOutChannel>& O : Waiting) {
    const int64_t Left = End - GetClockMs();
    // A worker that does not end in time keeps itself alive and ends later; it reaches
    // nothing that goes with the player (its sources hold what they read from).
    if (!O->WaitForTimeout(static_cast<int32_t>(std::clamp<int64_t>(Left, 0, ShutdownWaitMs)))) break;
  }
}

// A channel holds its player until it has left ChannelList, so RemoveChannel is not called by a
// channel after ListLock is gone.
void TAudioPlayer::Dispose() {
  if (ClockChannel) ClockChannel->Stop(1);
  ClockChannel.Reset();
  Outputs.clear();
  Device.Reset();
  ListLock.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TAudioChannel

TAudioChannel::TAudioChannel(TAudioPlayer* APlayer, std::u16string AFileName, int64_t AStartMs)
    : Player(APlayer), FileName(std::move(AFileName)), StartMs(AStartMs) {
  APP_ASSERT(APlayer != nullptr);
  OutputLock = New<TCriticalSection>();
  // Fixed for the channel's lifetime: later seeks reopen the file through this opener even if the
  // player has been given another.
  Opener = APlayer->GetStreamOpener();
}

// A file that does not open still leaves a usable channel object; it has no output, and Play
// returns false.
void TAudioChannel::AfterConstruction() {
  inherited::AfterConstruction();
  Player->AddChannel(this);
  OpenOutput(StartMs);
  if (RefPtr<TWaveOutChannel> O = GetOutput()) O->WaitReady();
}

TMusicPlayer* TAudioChannel::GetPlayer() { return Player.Get(); }

std::u16string TAudioChannel::GetFileName() { return FileName; }

float TAudioChannel::GetVolume() { return Volume; }

void TAudioChannel::SetVolume(float V) {
  if (Volume == V) return;
  Volume = V;
  ApplyVolume();
}

int64_t TAudioChannel::GetDuration() { return DurationMs; }

int32_t TAudioChannel::GetPosition() {
  RefPtr<TWaveOutChannel> O = GetOutput();
  if (!O) return static_cast<int32_t>(StartMs);
  // The output counts from where it was opened: opened at 30000 with 1500 ms played, the position
  // is 31500.
  return static_cast<int32_t>(StartMs + O->GetPositionMs());
}

bool TAudioChannel::SetPosition(int64_t Ms) {
  // Asked first, because OpenOutput replaces the output and the new one is not playing yet.
  const bool WasPlaying = IsPlaying();
  const bool Opened = OpenOutput(Ms);
  if (WasPlaying) return Play();
  return Opened;
}

bool TAudioChannel::Play() {
  RefPtr<TWaveOutChannel> O = GetOutput();
  if (!O || O->Playing) return false;
  O->WaitReady();
  O->SetPlaying(true);
  return true;
}

bool TAudioChannel::Stop(int32_t FadeMs) {
  if (!IsPlaying()) return false;
  // Read before closing; without an output GetPosition would fall back to StartMs and the place
  // reached would be lost.
  const int64_t Position = GetPosition();
  CloseOutput(FadeMs);
  // Short of the end a fresh output is prepared at the same place, so that Play resumes there. At
  // the end just the position is kept.
  if (Position < DurationMs)
    OpenOutput(Position);
  else
    StartMs = Position;
  return true;
}

void TAudioChannel::Close(int32_t FadeMs) {
  // Permanent: OpenOutput refuses from here on, so a later SetPosition merely changes StartMs.
  Closed = true;
  CloseOutput(FadeMs);
}

bool TAudioChannel::IsPlaying() {
  RefPtr<TWaveOutChannel> O = GetOutput();
  return O && O->Playing;
}

bool TAudioChannel::PrepareAhead() {
  const RefPtr<TWaveOutChannel> O = GetOutput();
  return O && O->PrepareAhead(PrepareAheadMs);
}

void TAudioChannel::ApplyVolume() {
  if (RefPtr<TWaveOutChannel> O = GetOutput()) O->SetVolume(Volume * Player->Volume);
}

// Returns a counted reference, so callers can work on the output without the lock even if another
// thread detaches it meanwhile.
RefPtr<TWaveOutChannel> TAudioChannel::GetOutput() {
  ScopedEnter<TCriticalSection> Guard(*OutputLock);
  return Output;
}

bool TAudioChannel::OpenOutput(int64_t Ms) {
  CloseOutput(CloseFadeMs);
  // Stored before anything can fail, so GetPosition reports the requested place even when no
  // output results.
  StartMs = Ms;
  if (Closed) return false;
  RefPtr<TAudioSource> Source = Player->CreateSource(FileName, static_cast<double>(Ms), Opener);
  if (!Source) return false;
  const double Duration = Source->Duration;
  RefPtr<TWaveOutChannel> O = New<TWaveOutChannel>(Player->Device.Get(), Player->Format, std::move(Source));
  // The player's reference lets a replaced output finish its fade after the channel has dropped
  // it, and lets Shutdown wait for it.
  Player->AddOutput(O);
  {
    ScopedEnter<TCriticalSection> Guard(*OutputLock);
    Output = std::move(O);
  }
  // Must follow the assignment of Output, because ApplyVolume finds its target through GetOutput.
  ApplyVolume();
  DurationMs = Trunc64(Duration);
  return true;
}

// Detaches under the lock and stops outside it, so that readers of Output are not held up by Stop.
// Without an output it does nothing.
void TAudioChannel::CloseOutput(int32_t FadeMs) {
  RefPtr<TWaveOutChannel> O;
  {
    ScopedEnter<TCriticalSection> Guard(*OutputLock);
    O = std::move(Output);
  }
  if (O) O->Stop(FadeMs);
}

void TAudioChannel::Dispose() {
  // Leaving the list comes first: the player's SetVolume reaches channels through it and would
  // otherwise call ApplyVolume on one whose Player is gone. OutputLock has to last until
  // CloseOutput has used it.
  if (Player) Player->RemoveChannel(this);
  Player.Reset();
  CloseOutput(CloseFadeMs);
  OutputLock.Reset();
  Opener.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------

void Initialize_kvMusic() {
  Initialize_kvWaveOut();
  // Players made through this hook ask for the wave output device in their constructor, hence the
  // initialization before it.
  CreateMusicPlayerHook = &CreateDefaultPlayer;
}

}  // namespace app
