// The music-player interface.
#include "media/kxMusic3.h"

namespace app {

// Supplies the parts of a music player that do not depend on its backend: creation through a
// replaceable hook, and the opening of streams. OpenStream uses the installed opener, or reads the
// file directly when there is none.
constinit TCreateMusicPlayerHook CreateMusicPlayerHook = nullptr;

void TMusicPlayer::SetVolume(float V) { Volume = V; }

namespace {

class TEventStreamOpener : public TStreamOpener {
public:
  TOpenStreamEvent Event;
  explicit TEventStreamOpener(TOpenStreamEvent AEvent) : Event(AEvent) {}
  RefPtr<TStream> Open(const std::u16string& FileName) override { return Event(nullptr, FileName); }
};

}  // namespace

RefPtr<TStreamOpener> StreamOpenerOf(TOpenStreamEvent Event) { return New<TEventStreamOpener>(Event); }

void TMusicPlayer::SetStreamOpener(RefPtr<TStreamOpener> Opener) {
  // Declared before the guard, so it is destroyed after the lock is released: the old opener's
  // destructor does not run under OpenerLock.
  RefPtr<TStreamOpener> Old;
  std::lock_guard Guard(OpenerLock);
  Old = std::exchange(StreamOpener, std::move(Opener));
}

RefPtr<TStreamOpener> TMusicPlayer::GetStreamOpener() {
  std::lock_guard Guard(OpenerLock);
  return StreamOpener;
}

RefPtr<TStream> TMusicPlayer::OpenStream(const std::u16string& FileName) {
  if (RefPtr<TStreamOpener> O = GetStreamOpener()) return O->Open(FileName);
  return kvStream::ReadFile(FileName);
}

RefPtr<TMusicPlayer> CreateMusicPlayer() { return CreateMusicPlayerHook ? CreateMusicPlayerHook() : nullptr; }

}  // namespace app
