// Start-up of the media library.
#pragma once

namespace app {

// The audio source model starts with its hooks empty: the WAV reader and the built-in format
// adapters need no registration. Decoders install themselves here as they arrive. The sound
// output installs the platform's device (DirectSound on Windows), the audio player its factory.
void Initialize_media();

}  // namespace app
