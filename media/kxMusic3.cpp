// The music-player interface.
#include "media/kxMusic3.h"

namespace app {

constinit TCreateMusicPlayerHook CreateMusicPlayerHook = nullptr;

void TMusicPlayer::SetVolume(float V) { Volume = V; }

RefPtr<TStream> TMusicPlayer::OpenStream(const std::u16string& FileName) {
  if (OnOpenStream) return OnOpenStream(this, FileName);
  return kvStream::ReadFile(FileName);
}

RefPtr<TMusicPlayer> CreateMusicPlayer() { return CreateMusicPlayerHook ? CreateMusicPlayerHook() : nullptr; }

}  // namespace app
