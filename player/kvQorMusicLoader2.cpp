#include "player/kvQorMusicLoader2.h"

#include <algorithm>

#include "foundation/Clock.h"
#include "foundation/kxExceptions.h"
#include "foundation/kvLog.h"
#include "player/MusicConverterUtils.h"
#include "show/kvQorFileAccessor2.h"

namespace app {

namespace {

// The loader's trace: nothing it notes is shown or stored.
void Trace(const std::u16string&) {}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQorChannel

void TQorChannel::Start() {
  if (!Loaded || Playing) return;
  Playing = true;
  Queue->Add(this);
}

void TQorChannel::Stop() { Halt(false); }

void TQorChannel::Close() { Halt(true); }

void TQorChannel::Halt(bool ForGood) {
  if (!Playing) return;
  Playing = false;
  if (Queue->Remove(this)) return;
  if (AudioChannel) {
    if (ForGood)
      AudioChannel->Close(StopFadeMs);
    else
      AudioChannel->Stop(StopFadeMs);
  }
  Stopped = true;
}

void TQorChannel::Dispose() {
  if (AudioChannel) {
    // Closed, not stopped: a stopped channel would make an output ready to play on.
    if (Playing && !Stopped) AudioChannel->Close(StopFadeMs);
    AudioChannel.Reset();
  }
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TChannelOperator

bool TChannelOperator::Remove(TQorChannel* Channel) {
  const auto It = std::find(Items.begin(), Items.end(), Channel);
  if (It == Items.end()) return false;
  Items.erase(It);
  return true;
}

void TChannelOperator::StartAll() {
  for (TQorChannel* C : Items) {
    if (!C->AudioChannel) continue;
    C->AudioChannel->Play();
    C->Stopped = false;
  }
  Items.clear();
}

// ---------------------------------------------------------------------------------------------
// TChannelContainer

void TChannelContainer::Dispose() {
  Channel.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TMusicLoader

TMusicLoader::TMusicLoader(RefPtr<TFileAccessor> AFileAccessor, RefPtr<TMusicPlayer> AAudioPlayer,
                           RefPtr<TThreadEventList> AReplyEvents) {
  APP_ASSERT(AFileAccessor != nullptr);
  FileAccessor = std::move(AFileAccessor);
  AudioPlayer = std::move(AAudioPlayer);
  ReplyEvents = std::move(AReplyEvents);
  Opener = New<TShowStreamOpener>(FileAccessor);
  if (AudioPlayer) AudioPlayer->SetStreamOpener(Opener);
}

void TMusicLoader::HandleEvent(TThreadEventList*, int32_t Id, TRefObject* Data, bool& Handled) {
  auto* Container = dynamic_cast<TChannelContainer*>(Data);
  if (Container == nullptr) return;
  Handled = true;
  if (Id == mle_Open && Container->Channel) Open(Container->Channel.Get());
  if (Id == mle_Release) {
    std::erase(OpenChannels, Container->Channel);
    // The channel's last reference usually dies here, with its audio channel.
    Container->Channel.Reset();
  }
}

void TMusicLoader::Open(TQorChannel* C) {
  if (C->OwnerId.load() >= 0 && AudioPlayer) {
    // A sound that cannot be opened stays silent; it must never end the loader.
    try {
      C->AudioChannel = AudioPlayer->OpenChannel(C->FileName, C->FilePos);
    } catch (const Exception& E) {
      Trace(u"Cannot open a sound: " + E.Message);
      C->AudioChannel.Reset();
    }
    if (!C->AudioChannel) Trace(u"No channel for " + C->FileName);
  }
  if (C->AudioChannel) {
    OpenChannels.push_back(RefPtr<TQorChannel>(C));
    // A sound shorter than its slot ends the channel when it ends.
    const double End = double(C->AudioChannel->GetDuration()) - C->FilePos + C->StartTime;
    if (End < C->EndTime.load()) C->EndTime = End;
  }
  ReplyEvents->Post(mpe_ChannelLoaded, New<TChannelContainer>(RefPtr<TQorChannel>(C)));
}

void TMusicLoader::Pass() {
  Events->ProcessEvents();
  PrepareAhead();
}

void TMusicLoader::PrepareAhead() {
  // A channel its owner let go of without a release goes here, as it would have there.
  std::erase_if(OpenChannels, [](const RefPtr<TQorChannel>& C) { return C->RefCount.load() == 1; });
  for (const RefPtr<TQorChannel>& C : OpenChannels) {
    if (!C->AudioChannel) continue;
    // Work ahead that fails leaves the reads to meet the fault; it never ends the loader.
    try {
      C->AudioChannel->PrepareAhead();
    } catch (const Exception& E) {
      Trace(u"Cannot prepare a sound: " + E.Message);
    }
  }
}

void TMusicLoader::Process() {
  Pass();
  SleepMs(PassPauseMs);
}

RefPtr<TStream> TMusicLoader::OpenStream(TMusicPlayer*, const std::u16string& Name) { return Opener->Open(Name); }

void TMusicLoader::ReleasePlayer() {
  // The loader has ended: the channels it still held go with their outputs.
  OpenChannels.clear();
  Opener->Close();
  if (!AudioPlayer) return;
  if (AudioPlayer->GetStreamOpener() == Opener) AudioPlayer->SetStreamOpener(nullptr);
  AudioPlayer.Reset();
}

void TMusicLoader::Dispose() {
  Stop();  // no open may run while the player and the accessor go
  OpenChannels.clear();
  ReleasePlayer();
  Opener.Reset();
  ReplyEvents.Reset();
  FileAccessor.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TShowStreamOpener

RefPtr<TStream> TShowStreamOpener::Open(const std::u16string& Name) {
  std::lock_guard Guard(Lock);
  if (!FileAccessor) return nullptr;
  if (Name.starts_with(LoadFromDiskPrefix)) return FileAccessor->OpenDiskFile(Name.substr(LoadFromDiskPrefix.size()));
  return FileAccessor->OpenFile(Name);
}

void TShowStreamOpener::Close() {
  RefPtr<TFileAccessor> Gone;
  std::lock_guard Guard(Lock);
  Gone = std::move(FileAccessor);
}

void TShowStreamOpener::Dispose() {
  Close();
  inherited::Dispose();
}

}  // namespace app
