// The music-player interface through which the soundtrack talks to the sound output: a player
// (one per soundtrack) that opens channels (one per playing file or composite description)
// and gives the show its clock, and the factory hook that makes the player.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvStream.h"

namespace app {

class TChannel;
class TMusicPlayer;

// Opens the files of one show for its sound. Counted: every channel keeps the opener it was
// made with, and through it every mix that may still open an item on an output worker, so no
// worker ever reaches an opener that is gone. Close lets go of what it opens from (waiting for
// an open in progress); it opens nothing afterwards.
class TStreamOpener : public TRefObject {
  using inherited = TRefObject;

public:
  // A file of the show as a stream; null when it cannot be opened.
  virtual RefPtr<TStream> Open(const std::u16string& FileName) = 0;
  virtual void Close() {}
};

// An opener that asks a method (tests and simple callers).
using TOpenStreamEvent = Method<RefPtr<TStream>(TMusicPlayer* Sender, const std::u16string& FileName)>;
RefPtr<TStreamOpener> StreamOpenerOf(TOpenStreamEvent Event);

class TMusicPlayer : public TRefObject {
  using inherited = TRefObject;

public:
  std::atomic<float> Volume{1.0f};

  // The player has an output device.
  virtual bool IsAvailable() = 0;
  virtual void SetVolume(float V);
  // The show clock in ms since the first reading; never decreases.
  virtual double GetTime() = 0;
  // A channel paused at StartMs into the file; null when there is no output device.
  virtual RefPtr<TChannel> OpenChannel(const std::u16string& FileName, int64_t StartMs) = 0;

  // Optional; set before the first channel opens: channels open their files through the opener
  // they were made with.
  void SetStreamOpener(RefPtr<TStreamOpener> Opener);
  RefPtr<TStreamOpener> GetStreamOpener();
  // Through the current opener when there is one, else through the global file-open hook.
  RefPtr<TStream> OpenStream(const std::u16string& FileName);
  // The player is done with: waits (bounded) until the output workers it started have ended.
  virtual void Shutdown() {}

private:
  std::mutex OpenerLock;
  RefPtr<TStreamOpener> StreamOpener;  // under OpenerLock
};

// One playing file. A stopped channel resumes where it stopped.
class TChannel : public TRefObject {
  using inherited = TRefObject;

public:
  virtual TMusicPlayer* GetPlayer() = 0;
  virtual std::u16string GetFileName() = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float V) = 0;
  // Length of the opened sound, ms.
  virtual int64_t GetDuration() = 0;
  // Position in the file, ms.
  virtual int32_t GetPosition() = 0;
  virtual bool SetPosition(int64_t Ms) = 0;
  virtual bool Play() = 0;
  virtual bool Stop(int32_t FadeMs) = 0;
  virtual bool IsPlaying() = 0;
  // The channel is over: stops with the fade, and unlike Stop makes nothing ready to play on.
  virtual void Close(int32_t FadeMs) { Stop(FadeMs); }
  // One bounded step of the work the sound's reads would do ahead of them (opening a mix's next
  // items, decoding a reversed span), done by the caller's thread so that the output does not
  // stall on it; false when none is left for now.
  virtual bool PrepareAhead() { return false; }
};

// The player factory the soundtrack calls (installed by the audio player's module); the
// soundtrack keeps a player only when it is available.
using TCreateMusicPlayerHook = RefPtr<TMusicPlayer> (*)();
extern constinit TCreateMusicPlayerHook CreateMusicPlayerHook;

// A new player through the hook; null when none is installed.
RefPtr<TMusicPlayer> CreateMusicPlayer();

}  // namespace app
