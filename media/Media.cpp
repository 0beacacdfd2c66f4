// Start-up of the media library.
#include "media/Media.h"

#include "media/ffmpeg/FFMpegAudioSource.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegVideoSource2.h"
#include "media/GifVideoSource.h"
#include "media/SoundVideoSource.h"
#include "media/kvMpeg123AudioSource.h"
#include "media/kvMusic.h"
#include "media/kvWaveOut.h"

namespace app {

void Initialize_media() {
  Initialize_SoundOutput();
  Initialize_kvMusic();
  Initialize_FFMpegDll2();  // the FFmpeg loader, with floating-point exceptions masked
  Initialize_FFMpegAudioSource();  // FFmpeg audio in front of the WAV reader, and the converter
  Initialize_kvMpeg123AudioSource();  // MP3 through libmpg123, asked before FFmpeg
  Initialize_FFMpegVideoSource2();  // video files as frame sources
  Initialize_SoundVideoSource();  // sound files as clips of their picture, asked before video files
  Initialize_GifVideoSource();  // animated GIFs, asked first
}

}  // namespace app
