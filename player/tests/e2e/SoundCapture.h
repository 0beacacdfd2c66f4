// The samples that reach the sound device. While a capture lives, ALSA's default device is its
// file plugin over the null device, writing 16-bit mono samples at 48 kHz into a FIFO that the
// capture reads no faster than real time: the null device alone takes samples several times
// faster than real time under Wine, and the player's clock follows the sound it plays.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "player/tests/e2e/E2EHost.h"

namespace app::player_e2e {

inline constexpr int32_t CaptureRate = 48000;

class TSoundCapture {
public:
  // Sets the ".asoundrc" of the HOME that Wine runs with (the old one comes back at the end)
  // and starts reading; Ready() says whether both worked.
  explicit TSoundCapture(const TWorkDir& Dir);
  ~TSoundCapture();
  TSoundCapture(const TSoundCapture&) = delete;
  TSoundCapture& operator=(const TSoundCapture&) = delete;

  bool Ready() const { return FReady; }
  std::string Problem() const { return FProblem; }
  // The number of samples read so far: a mark for Samples.
  size_t Mark() const;
  std::vector<int16_t> Samples(size_t From, size_t To) const;
  // Waits (up to 5 s) until no sample came for 300 ms: what an ended player left in the FIFO
  // has been read.
  void WaitDrained() const;

private:
  void Read();

  TWorkDir FDir;
  std::string FRcFile, FSavedRc;
  bool FHadRc = false;
  bool FReady = false;
  std::string FProblem;
  HANDLE FFifo = INVALID_HANDLE_VALUE;
  std::atomic<bool> FStop{false};
  mutable std::mutex FLock;
  std::vector<int16_t> FSamples;
  std::thread FReader;
};

// The level of a tone of Hz in Samples (Goertzel), as the peak amplitude of a sine that would
// give it; and the root-mean-square amplitude of everything, both in sample units.
double ToneAmplitude(const std::vector<int16_t>& Samples, double Hz, int32_t Rate = CaptureRate);
double RmsAmplitude(const std::vector<int16_t>& Samples);

}  // namespace app::player_e2e
