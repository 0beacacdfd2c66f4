/*
 * Keeps the show's clock and turns show time into sound. Each Pass handles posted events, creates
 * sequences and comments for the time that has newly come within the look-ahead, updates the live
 * items and drops the finished ones. An item posts its channels to the loader and gets them back
 * through HandleEvent, which matches OwnerId with the item's Id; stopped items post their channels
 * back for release. Items owns the items, while CurrentSequence and CurrentComment are plain
 * pointers which the items' Dispose clears. The clock is the pair ClockRunning and TimeBase,
 * changed under Lock.
 */
#include "player/kvQorMusicPlayer2.h"

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"
#include "show/kvQorFileAccessor2.h"
#include "show/kvQorSource2.h"
#include "show/kvQorUtils.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// TPlayItem

TPlayItem::TPlayItem(TQorMusicPlayer* APlayer) {
  APP_ASSERT(APlayer != nullptr);
  Player = APlayer;
  Id = Player->AllocItemId();
  // The list holds a reference from here on, so the schedulers may let their own pointer go at the
  // end of a loop round.
  Player->Items.push_back(RefPtr<TPlayItem>(this));
}

void TPlayItem::Stop(bool) { Stopped = true; }

void TPlayItem::Dispose() {
  Stop(true);
  // Finds nothing when Pass, Silence or the player's Stop has already taken the item off the list.
  Player->RemoveItem(this);
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TPlayComment

void TPlayComment::OpenChannel(const std::u16string& FileName, int32_t FilePos, double StartTime, double EndTime) {
  APP_ASSERT(!Channel);
  Channel = New<TQorChannel>(Player->StartQueue.Get());
  Channel->OwnerId = Id;
  Channel->FileName = FileName;
  Channel->FilePos = FilePos;
  Channel->StartTime = StartTime;
  Channel->EndTime = EndTime;
  // Posted last, with every field set, as the loader thread may work on the channel from here on.
  Player->LoadChannel(Channel.Get());
}

void TPlayComment::ChannelLoaded(TQorChannel* AChannel) {
  APP_ASSERT(AChannel == Channel.Get());
  Channel->Loaded = true;
  Ready = true;
}

void TPlayComment::Update(double Time, bool Running) {
  // A comment still loading is left alone even when its end has passed; the first pass after the
  // loader's answer ends it.
  if (Stopped || !Ready) return;
  APP_ASSERT(Channel);
  // A sound that ends at 8000 is stopped from 7990 on.
  if (Time >= Channel->EndTime.load() - EndMarginMs) {
    Stop(true);
    return;
  }
  if (!Channel->Playing) {
    if (Running && Channel->StartTime <= Time) {
      Channel->Start();
      Player->CurrentComment = this;
    }
  } else if (!Running && StopOnPause) {
    Channel->Stop();
  }
}

void TPlayComment::Stop(bool Force) {
  inherited::Stop(Force);
  if (!Channel) return;
  // A channel that is not playing may still be with the loader. Item ids start at 0, so the owner
  // -1 matches no item and a late answer is not delivered.
  if (Channel->Playing)
    Channel->Close();
  else
    Channel->OwnerId = -1;
  // The move leaves Channel nil, so the second Stop that comes from Dispose returns early.
  Player->ReleaseChannel(std::move(Channel));
}

void TPlayComment::Dispose() {
  if (Player->CurrentComment == this) Player->CurrentComment = nullptr;
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TPlaySequence

TPlaySequence::TPlaySequence(TQorMusicPlayer* APlayer, TPlayList* APlayList, bool AFreeRunning)
    : TPlayItem(APlayer), PlayList(APlayList), FreeRunning(AFreeRunning) {
  // An empty list asks for no channel, so no loader answer would ever set Ready.
  Ready = PlayList->Count == 0;
}

void TPlaySequence::Update(double Time, bool Running) {
  if (Stopped) return;
  if (Started) {
    // On pause a sequence bound to show time falls back to the state before its start and goes on
    // below as a preloading one. Show time stands still meanwhile, so the position is the same
    // when it starts again.
    if (!Running && !FreeRunning) {
      for (const RefPtr<TQorChannel>& C : Channels)
        if (C->Playing) C->Stop();
      Started = false;
    }
    // With StartTime 10000 and Offset 500, show time 12000 is position 2500 on the list. A
    // free-running list counts from ClockStart on the device clock instead, so jumps of show time
    // do not move it.
    if (Started) Watch(FreeRunning ? Player->DeviceTime() - ClockStart + Offset : Time - StartTime + Offset);
  }
  // Tested again because Watch stops the sequence once the list has run out.
  if (Stopped || Started) return;
  if (Time >= StartTime) {
    if (Running) {
      Started = true;
      if (FreeRunning) ClockStart = Player->DeviceTime();
    }
    Watch(FreeRunning ? Offset : Time - StartTime + Offset);
    if ((Running || !FreeRunning) && Player->CurrentSequence != this) {
      // Forced, since a free-running sequence ignores a plain Stop. The old one leaves the list at
      // the end of this pass; its Dispose then finds the new pointer here and does not clear it.
      if (Player->CurrentSequence != nullptr) Player->CurrentSequence->Stop(true);
      Player->CurrentSequence = this;
    }
  } else {
    Watch(Offset);  // preloading only
  }
}

void TPlaySequence::Watch(double P) {
  int32_t Limit;
  if (!PlayList->Repeat) {
    if (PlayList->TotalLength <= P) {
      Stop(true);
      return;
    }
    Limit = PlayList->Count;
  } else {
    // A list without length would repeat its entries at one moment for ever.
    if (PlayList->Count == 0 || PlayList->TotalLength <= 0) return;
    // GetEntry maps an index beyond Count onto a later loop, so the walk simply counts on.
    Limit = 2147483647;
  }
  // A repeating list too short to sound at all has nothing to preload, however far it repeats.
  if (PlayList->Repeat && PlayList->TotalLength < TQorMusicPlayer::ShortestSoundMs) return;
  int32_t I = NextIndex;
  // The walk resumes at NextIndex, so an entry is taken once. At position 3000 it opens entries
  // that start before 8000, and when all channels are in use it stops and goes on in a later pass.
  while (I < Limit && Channels.size() < TQorMusicPlayer::MaxChannels) {
    const TPlayEntry E = PlayList->GetEntry(I);
    // Negated so that a start that is not a number ends the walk too.
    if (!(E.Start < P + TQorMusicPlayer::LookAheadMs)) break;
    // Entries already over or too short get no channel but are still counted, which is how a new
    // sequence with an Offset skips to its place.
    if (P < E.Start + E.Duration && E.Duration >= TQorMusicPlayer::ShortestSoundMs)
      Preload(E, std::max(P - E.Start, 0.0));
    ++I;
  }
  NextIndex = I;
  if (!Started) return;
  // K moves on only past a channel that stays; after an erase the next one stands at K.
  for (size_t K = 0; K < Channels.size();) {
    TQorChannel* C = Channels[K].Get();
    if (C->EndTime.load() > P) {
      if (C->Loaded && !C->Playing && C->StartTime <= P) C->Start();
      ++K;
      continue;
    }
    RefPtr<TQorChannel> Gone = std::move(Channels[K]);
    Channels.erase(Channels.begin() + static_cast<std::ptrdiff_t>(K));
    if (Gone->Playing)
      Gone->Close();
    else
      Gone->OwnerId = -1;  // the loader will not open it
    Player->ReleaseChannel(std::move(Gone));
  }
}

void TPlaySequence::Preload(const TPlayEntry& Entry, double E) {
  if (!(E <= Entry.Duration)) return;
  RefPtr<TQorChannel> C = New<TQorChannel>(Player->StartQueue.Get());
  C->OwnerId = Id;
  C->FileName = Entry.FileName;
  // E is how far into the entry the sound begins. An entry with Start 1000, Duration 4000 and
  // FilePos 0, met at position 3000, has E 2000: it is read from 2000 and sounds from 3000 to
  // 5000.
  C->FilePos = Trunc32(Entry.FilePos + E);
  C->StartTime = Entry.Start + E;
  C->EndTime = Entry.Start + Entry.Duration;
  Channels.push_back(C);
  Player->LoadChannel(C.Get());
}

void TPlaySequence::ChannelLoaded(TQorChannel* Channel) {
  const auto It = std::find_if(Channels.begin(), Channels.end(), [&](const auto& C) { return C.Get() == Channel; });
  // Holds because a channel dropped before it played has lost its OwnerId, and HandleEvent looks
  // at that only when it handles the answer.
  APP_ASSERT(It != Channels.end());
  Channel->Loaded = true;
  Ready = std::all_of(Channels.begin(), Channels.end(), [](const auto& C) { return C->Loaded; });
}

void TPlaySequence::Stop(bool Force) {
  // ApplyTime stops items without Force, so free-running music plays on through a jump in show
  // time.
  if (Stopped || (FreeRunning && !Force)) return;
  inherited::Stop(Force);
  std::vector<RefPtr<TQorChannel>> Gone;
  Gone.swap(Channels);
  for (RefPtr<TQorChannel>& C : Gone) {
    if (C->Playing)
      C->Close();
    else
      C->OwnerId = -1;
    Player->ReleaseChannel(std::move(C));
  }
}

void TPlaySequence::Dispose() {
  Stop(true);
  if (Player->CurrentSequence == this) Player->CurrentSequence = nullptr;
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TQorMusicPlayer

TQorMusicPlayer::TQorMusicPlayer(RefPtr<TQorSource> ASource) {
  APP_ASSERT(ASource != nullptr, u"No QorSource for QorMusicPlayer");
  Source = std::move(ASource);
  Lock = New<TSafeCriticalSection>();
  FileAccessor = Source->Accessor->Clone();
  MusicSource = New<TQorMusicSource>(Source.Get());
  AudioPlayer = CreateMusicPlayer();
  // Without a usable device the player is nil: the clock then runs on GetClockMs, the volume reads
  // 0 and SetVolume does nothing.
  if (AudioPlayer && !AudioPlayer->IsAvailable()) AudioPlayer.Reset();
  Loader = New<TMusicLoader>(FileAccessor, AudioPlayer, Events);
  StartQueue = New<TChannelOperator>();
  if (MusicSource->MainList) {
    RefPtr<TPlaySequence> S = New<TPlaySequence>(this, MusicSource->MainList.Get(), !MusicSource->SyncMode);
    CurrentSequence = S.Get();
  }
  // Schedules the first window while the thread is not yet running. The items post to
  // Loader->Events and create channels on StartQueue, so both must exist by now.
  ApplyTime(0, false);
}

bool TQorMusicPlayer::Start() {
  Loader->Start();
  return inherited::Start();
}

void TQorMusicPlayer::Stop() {
  if (Loader) Loader->Stop();
  inherited::Stop();
  // Both threads have ended: the channels go here, and with them their outputs.
  std::vector<RefPtr<TPlayItem>> Detached;
  // Swapped out first, because each item's Dispose calls RemoveItem, which would otherwise change
  // the vector while it is being cleared.
  Detached.swap(Items);
  Detached.clear();
  CurrentSequence = nullptr;
  CurrentComment = nullptr;
  // No output may open a file of the show any more; then every output worker is waited for.
  if (Loader) Loader->ReleasePlayer();
  RefPtr<TMusicPlayer> Gone;
  {
    ScopedEnter<TSafeCriticalSection> Guard(*Lock);
    Gone = std::move(AudioPlayer);  // GetTime may read it on another thread
  }
  // Called after Lock is let go, so a thread that reads the clock does not wait for the output
  // workers.
  if (Gone) Gone->Shutdown();
}

void TQorMusicPlayer::Dispose() {
  Stop();
  inherited::Dispose();
  // Items post their channels to Loader->Events when they go, so they must go before Loader.
  Items.clear();
  Loader.Reset();
  MusicSource.Reset();
  FileAccessor.Reset();
  StartQueue.Reset();
  Lock.Reset();
  Source.Reset();
}

void TQorMusicPlayer::SetPlaying(bool Playing) {
  if (Playing == RequestedPlaying.load()) return;
  {
    ScopedEnter<TSafeCriticalSection> Guard(*Lock);
    RequestedPlaying = Playing;
    // Without the scheduler thread the clock follows the request at once.
    if (Failed) SetClockRunning(Playing);
  }
  if (!Failed) Events->Post(Playing ? mpe_Run : mpe_Pause, nullptr);
}

void TQorMusicPlayer::SetTime(double Time, double AEndTime) {
  if (AEndTime >= 0) {
    LastEndTime = AEndTime;
    EndTime = AEndTime;
  }
  int32_t Serial = 0;
  if (Time >= 0) {
    // From here until the scheduler stores this serial in TimeApplied, IsReady answers false.
    Serial = ++TimeRequests;
    StopClockAt(Time);
  }
  if (!Failed) Events->Post(mpe_SetTime, New<TTimeData>(Time, AEndTime, Serial));
}

void TQorMusicPlayer::StopClockAt(double T) {
  ScopedEnter<TSafeCriticalSection> Guard(*Lock);
  // A new time also withdraws a pending run request: after SetPlaying(true) and SetTime(20000),
  // the mpe_Run still in the list finds false here and leaves the clock paused at 20000.
  RequestedPlaying = false;
  ClockRunning = false;
  TimeBase = T;
}

bool TQorMusicPlayer::IsReady() {
  if (Failed) return true;
  // Read in this order: the scheduler clears Ready before it marks a new time applied.
  const int32_t Applied = TimeApplied.load();
  return Ready.load() && Applied == TimeRequests.load();
}

double TQorMusicPlayer::GetTime() {
  double T;
  {
    ScopedEnter<TSafeCriticalSection> Guard(*Lock);
    T = ClockRunning ? ReadDeviceClock() - TimeBase : TimeBase;
  }
  // Only the reading is bounded; the clock itself runs on past EndTime.
  return std::min(T, EndTime.load());
}

float TQorMusicPlayer::GetVolume() { return AudioPlayer ? AudioPlayer->Volume.load() : 0.0f; }

void TQorMusicPlayer::SetVolume(float Volume) {
  if (AudioPlayer) AudioPlayer->SetVolume(Volume);
}

void TQorMusicPlayer::HandleEvent(TThreadEventList*, int32_t Id, TRefObject* Data, bool& Handled) {
  Handled = true;
  switch (Id) {
    case mpe_ChannelLoaded: {
      auto* Container = dynamic_cast<TChannelContainer*>(Data);
      TQorChannel* C = Container != nullptr ? Container->Channel.Get() : nullptr;
      if (C == nullptr) return;
      const int32_t Owner = C->OwnerId.load();
      for (const RefPtr<TPlayItem>& Item : Items)
        if (Item->Id == Owner) {
          Item->ChannelLoaded(C);
          return;
        }
      // Abandoned: handed back, so that its audio channel goes on the loader thread too.
      ReleaseChannel(std::move(Container->Channel));
      return;
    }
    case mpe_Run:
    case mpe_Pause: {
      // The clock follows the last request, whatever came between its post and now.
      ScopedEnter<TSafeCriticalSection> Guard(*Lock);
      SetClockRunning(RequestedPlaying);
      return;
    }
    case mpe_SetTime: {
      auto* D = dynamic_cast<TTimeData*>(Data);
      APP_ASSERT(D != nullptr);
      if (D->EndTime >= 0) EndTime = D->EndTime;
      if (D->Time >= 0) {
        Ready = false;
        ApplyTime(D->Time, true);
        // Stored after the scheduling. If a newer request has come in meanwhile, its serial
        // differs and IsReady stays false until that one is applied.
        TimeApplied = D->Serial;
      }
      return;
    }
    default:
      APP_ASSERT(false, u"Unknown EventID");
  }
}

void TQorMusicPlayer::Pass() {
  Events->ProcessEvents();
  // With EndTime 60000 the items see at most 59999, so a sound placed exactly at the end does not
  // start.
  const double D = std::min(GetTime(), EndTime.load() - 1);
  if (ClockRunning) {
    // Windows adjoin: with WindowEnd at 5000 and D at 12, only 5000 to 5012 is scheduled. A paused
    // clock needs no new window.
    ScheduleAhead(WindowEnd, D + LookAheadMs, false);
    WindowEnd = D + LookAheadMs;
  }
  // Items only join the list while scheduling, so the count is fixed for the walk.
  const size_t N = Items.size();
  for (size_t I = 0; I < N; ++I) {
    TPlayItem* Item = Items[I].Get();
    // An item earlier in the walk may have stopped this one, as a new sequence does with the
    // current one.
    if (!Item->Stopped) Item->Update(D, ClockRunning);
  }
  StartQueue->StartAll();
  bool AllReady = true;
  for (size_t I = Items.size(); I-- > 0;) {
    if (Items[I]->Stopped) {
      RefPtr<TPlayItem> Gone = std::move(Items[I]);
      Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(I));
      Gone.Reset();
    }
  }
  for (const RefPtr<TPlayItem>& Item : Items) AllReady = AllReady && Item->Ready;
  Ready = AllReady || ClockRunning;
}

void TQorMusicPlayer::Process() {
  // A loader that failed answers no channel any more: the music cannot go on.
  if (Loader->Failed) {
    // Set before Silence takes Lock: a SetPlaying that gets the lock earlier is picked up by
    // Silence, and a later one sees Failed and moves the clock itself.
    Failed = true;
    Events->Close();
    Silence();
    Terminate();
    return;
  }
  Pass();
  SleepMs(PassPauseMs);
}

void TQorMusicPlayer::ThreadFailed() { Silence(); }

void TQorMusicPlayer::Silence() {
  std::vector<RefPtr<TPlayItem>> Detached;
  Detached.swap(Items);
  for (RefPtr<TPlayItem>& Item : Detached) {
    try {
      // One item that fails to stop must not keep the others sounding.
      Item->Stop(true);
    } catch (...) {
    }
  }
  Detached.clear();
  CurrentSequence = nullptr;
  CurrentComment = nullptr;
  // Nobody posts to the clock any more: it takes the last request now.
  ScopedEnter<TSafeCriticalSection> Guard(*Lock);
  SetClockRunning(RequestedPlaying);
}

int32_t TQorMusicPlayer::AllocItemId() {
  const int32_t Result = NextId;
  // After 2147483647 comes 0, never a negative id, which keeps -1 free for abandoned channels.
  NextId = NextId == 2147483647 ? 0 : NextId + 1;
  return Result;
}

void TQorMusicPlayer::LoadChannel(TQorChannel* Channel) {
  if (Channel == nullptr) return;
  // The container holds its own reference, so the channel outlives an item that is dropped while
  // the loader works on it.
  Loader->Events->Post(mle_Open, New<TChannelContainer>(RefPtr<TQorChannel>(Channel)));
}

void TQorMusicPlayer::ReleaseChannel(RefPtr<TQorChannel> Channel) {
  if (!Channel) return;
  RefPtr<TChannelContainer> Container = New<TChannelContainer>(std::move(Channel));
  Loader->Events->Post(mle_Release, std::move(Container));
}

double TQorMusicPlayer::DeviceTime() {
  ScopedEnter<TSafeCriticalSection> Guard(*Lock);
  return ReadDeviceClock();
}

double TQorMusicPlayer::ReadDeviceClock() { return AudioPlayer ? AudioPlayer->GetTime() : double(GetClockMs()); }

void TQorMusicPlayer::RemoveItem(TPlayItem* Item) {
  const auto It = std::find_if(Items.begin(), Items.end(), [&](const auto& I) { return I.Get() == Item; });
  if (It != Items.end()) Items.erase(It);
}

void TQorMusicPlayer::SetClockRunning(bool R) {
  if (ClockRunning == R) return;
  // Paused, TimeBase is the show time; running, it is device clock minus show time. The same
  // subtraction converts both ways: paused at 2000 with the device at 50000 it becomes 48000, and
  // pausing at 51000 gives 3000.
  TimeBase = ReadDeviceClock() - TimeBase;
  ClockRunning = R;
}

void TQorMusicPlayer::ApplyTime(double T, bool Reset) {
  // A new time has moved the clock already, when it was asked for.
  if (!Reset) StopClockAt(T);
  if (Reset) {
    const size_t N = Items.size();
    for (size_t I = 0; I < N; ++I) Items[I]->Stop(false);
  }
  WindowEnd = T + LookAheadMs;
  ScheduleAhead(T, T + LookAheadMs, true);
}

void TQorMusicPlayer::ScheduleAhead(double From, double To, bool First) {
  if (!MusicSource->Enabled) return;
  // A show without length has no time line to place sounds on.
  const double L = MusicSource->ShowLength();
  if (!(L > 0)) return;
  if (MusicSource->SyncMode && MusicSource->MainList) ScheduleSequences(From, To, First, L);
  ScheduleComments(From, To, First);
}

void TQorMusicPlayer::ScheduleSequences(double From, double To, bool First, double L) {
  // A show of 60000 entered at 62000 has K0 1: that loop began at 60000, so its sequence starts at
  // 62000 with Offset 2000. Later windows begin one loop further on, as the loop holding From has
  // its sequence already.
  const int64_t K0 = Trunc64(From / L) + (First ? 0 : 1);
  const int64_t KLast = Source->RepeatMode == rm_Repeat ? Trunc64(To / L) : 0;
  for (int64_t K = K0; K <= KLast; ++K) {
    const double S = double(K) * L;
    RefPtr<TPlaySequence> Q = New<TPlaySequence>(this, MusicSource->MainList.Get(), false);
    if (S <= From) {
      Q->Offset = From - S;
      Q->StartTime = From;
    } else {
      Q->StartTime = S;
    }
  }
}

void TQorMusicPlayer::ScheduleComments(double From, double To, bool First) {
  const int32_t N = MusicSource->SlideCount();
  if (N == 0) return;
  const int32_t C = SlideIndexAt(From);
  CurrentSlide = C;
  // The first window reaches back one whole show, as a comment may run on over later slides; those
  // already over are dropped below. Later windows begin after the slide that holds From.
  const int32_t K0 = First ? std::max(C - N, 0) : C + 1;
  const int32_t KLast = SlideIndexAt(To);
  for (int32_t K = K0; K <= KLast; ++K) {
    double S = 0;
    TSlideMusicInfo* R = GetSlideMusic(K, S);
    if (R == nullptr || R->CommentFile.empty()) continue;
    double D = 0;
    double T = S;
    // A comment of 8000 on a slide that starts at 10000, entered at 12000, is read 2000 further in
    // and lasts until 18000.
    if (From > S) {
      D = From - S;
      T = From;
    }
    if (!(D < R->CommentLength)) continue;
    RefPtr<TPlayComment> Comment = New<TPlayComment>(this);
    Comment->OpenChannel(R->CommentFile, Round32(R->CommentOffset + D), T, T + R->CommentLength - D);
  }
}

int32_t TQorMusicPlayer::SlideIndexAt(double T) {
  if (std::isnan(T)) return -1;
  TSlideTime R;
  int32_t I = CurrentSlide;
  Source->GetSlideTime(I, R);
  // A jump across loops of the show starts the walk near the answer instead of slide by slide.
  if (T >= 0 && std::fabs(T - R.Start) > MusicSource->ShowLength()) {
    I = std::max(Source->FindSlideAt(T), 0);
    Source->GetSlideTime(I, R);
  }
  // A slide's end belongs to the next slide: at T 10000 a slide ending at 10000 is passed over.
  // The index counts on through later loops of the show.
  if (R.Start <= T) {
    while (R.End <= T && I < 2147483647) Source->GetSlideTime(++I, R);
    return I;
  }
  while (I >= 0) {
    Source->GetSlideTime(--I, R);
    if (I >= 0 && R.Start <= T) return I;
  }
  return -1;
}

TSlideMusicInfo* TQorMusicPlayer::GetSlideMusic(int32_t K, double& Start) {
  const int32_t N = MusicSource->SlideCount();
  // With 10 slides and a show of 60000, K 23 is slide index 3 in loop 2, whose start is moved by
  // 120000. There must be at least one slide when K is not negative, or this divides by zero.
  const int32_t Loops = K >= N ? K / N : 0;
  TSlideMusicInfo* R = MusicSource->GetSlideInfo(K - Loops * N);
  Start = Loops * MusicSource->ShowLength() + (R != nullptr ? R->SlideStart : 0);
  return R;
}

}  // namespace app
