#include "player/tests/e2e/SoundCapture.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "foundation/kvUTF8.h"

namespace app::player_e2e {

namespace {

namespace fs = std::filesystem;

constexpr int32_t BytesPerSecond = CaptureRate * 2;

std::string EnvText(const char* Name) {
  char Buf[4096];
  const DWORD N = GetEnvironmentVariableA(Name, Buf, sizeof Buf);
  return N > 0 && N < sizeof Buf ? std::string(Buf, N) : std::string();
}

std::string AsoundRc(const std::string& Fifo) {
  return "pcm.!default {\n"
         "  type plug\n"
         "  slave { pcm \"qorcapture\" format S16_LE channels 1 rate 48000 }\n"
         "}\n"
         "pcm.qorcapture {\n"
         "  type file\n"
         "  slave.pcm \"null\"\n"
         "  file \"" + Fifo + "\"\n"
         "  format \"raw\"\n"
         "}\n"
         "ctl.!default { type hw card 0 }\n";
}

}  // namespace

TSoundCapture::TSoundCapture(const TWorkDir& Dir) : FDir(Dir) {
  const std::string Home = EnvText("QOR_WINE_HOME");
  if (Home.empty()) {
    FProblem = "QOR_WINE_HOME is not set: run the test through tools/wine-env.sh";
    return;
  }
  FRcFile = Home + "/.asoundrc";
  {
    std::ifstream Old(fs::path(WinPathOf(FRcFile)), std::ios::binary);
    FHadRc = Old.good();
    std::ostringstream S;
    S << Old.rdbuf();
    FSavedRc = S.str();
  }
  const std::string Fifo = FDir.Unix + "/sound.fifo";
  const TUnixResult Made = RunUnix("rm -f " + ShellQuote(Fifo) + " && mkfifo " + ShellQuote(Fifo));
  if (Made.ExitCode != 0) {
    FProblem = "mkfifo failed: " + Made.Output;
    return;
  }
  // The reader is open before any player starts: ALSA's open of the FIFO for writing waits for one.
  FFifo = CreateFileW(reinterpret_cast<LPCWSTR>(WinPathOf(Fifo).c_str()), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (FFifo == INVALID_HANDLE_VALUE) {
    FProblem = "the FIFO did not open";
    return;
  }
  {
    std::ofstream Rc(fs::path(WinPathOf(FRcFile)), std::ios::binary | std::ios::trunc);
    Rc << AsoundRc(Fifo);
    if (!Rc) {
      FProblem = "could not write " + FRcFile;
      return;
    }
  }
  FReader = std::thread([this] { Read(); });
  FReady = true;
}

TSoundCapture::~TSoundCapture() {
  FStop = true;
  if (FReader.joinable()) FReader.join();
  if (FFifo != INVALID_HANDLE_VALUE) CloseHandle(FFifo);
  // Not by a Windows call: Wine opens a file to delete it, and opening a FIFO waits for a writer.
  RunUnix("rm -f " + ShellQuote(FDir.Unix + "/sound.fifo"));
  if (FRcFile.empty()) return;
  std::error_code E;
  if (FHadRc) {
    std::ofstream Rc(fs::path(WinPathOf(FRcFile)), std::ios::binary | std::ios::trunc);
    Rc << FSavedRc;
  } else {
    fs::remove(fs::path(WinPathOf(FRcFile)), E);
  }
}

// The FIFO opens without waiting for a writer: a read finds nothing (or the end) until the
// player's sound device writes. Reading is held to real time, with at most 100 ms of credit, so
// the device cannot run ahead of the clock after a quiet stretch.
void TSoundCapture::Read() {
  std::vector<uint8_t> Buf(8192);
  const ULONGLONG Start = GetTickCount64();
  int64_t Credit = 0;
  ULONGLONG Last = Start;
  uint8_t Odd = 0;
  bool HaveOdd = false;
  while (!FStop) {
    const ULONGLONG Now = GetTickCount64();
    Credit = std::min<int64_t>(Credit + int64_t(Now - Last) * BytesPerSecond / 1000, BytesPerSecond / 10);
    Last = Now;
    if (Credit < 2) {
      Sleep(5);
      continue;
    }
    DWORD Got = 0;
    const DWORD Want = DWORD(std::min<int64_t>(Credit, int64_t(Buf.size())));
    if (!ReadFile(FFifo, Buf.data(), Want, &Got, nullptr) || Got == 0) {
      Sleep(2);
      continue;
    }
    Credit -= Got;
    std::lock_guard<std::mutex> Lock(FLock);
    size_t I = 0;
    if (HaveOdd) {
      FSamples.push_back(int16_t(uint16_t(Odd) | uint16_t(Buf[0]) << 8));
      HaveOdd = false;
      I = 1;
    }
    for (; I + 1 < Got; I += 2) FSamples.push_back(int16_t(uint16_t(Buf[I]) | uint16_t(Buf[I + 1]) << 8));
    if (I < Got) {
      Odd = Buf[I];
      HaveOdd = true;
    }
  }
}

size_t TSoundCapture::Mark() const {
  std::lock_guard<std::mutex> Lock(FLock);
  return FSamples.size();
}

std::vector<int16_t> TSoundCapture::Samples(size_t From, size_t To) const {
  std::lock_guard<std::mutex> Lock(FLock);
  To = std::min(To, FSamples.size());
  if (From >= To) return {};
  return std::vector<int16_t>(FSamples.begin() + std::ptrdiff_t(From), FSamples.begin() + std::ptrdiff_t(To));
}

void TSoundCapture::WaitDrained() const {
  const ULONGLONG End = GetTickCount64() + 5000;
  size_t Last = Mark();
  ULONGLONG Since = GetTickCount64();
  while (GetTickCount64() < End && GetTickCount64() - Since < 300) {
    Sleep(20);
    const size_t M = Mark();
    if (M != Last) {
      Last = M;
      Since = GetTickCount64();
    }
  }
}

double ToneAmplitude(const std::vector<int16_t>& Samples, double Hz, int32_t Rate) {
  const size_t N = Samples.size();
  if (N < 2) return 0;
  const double W = 2 * std::numbers::pi * Hz / Rate;
  const double Coeff = 2 * std::cos(W);
  double S1 = 0, S2 = 0, WindowSum = 0;
  for (size_t I = 0; I < N; ++I) {
    // A Hann window keeps the leakage of a tone that does not fill whole cycles out of the bin.
    const double Win = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(I) / double(N - 1));
    WindowSum += Win;
    const double S = Samples[I] * Win + Coeff * S1 - S2;
    S2 = S1;
    S1 = S;
  }
  const double Power = S1 * S1 + S2 * S2 - Coeff * S1 * S2;
  return 2 * std::sqrt(std::max(0.0, Power)) / WindowSum;
}

double RmsAmplitude(const std::vector<int16_t>& Samples) {
  if (Samples.empty()) return 0;
  double Sum = 0;
  for (int16_t S : Samples) Sum += double(S) * S;
  return std::sqrt(Sum / double(Samples.size()));
}

}  // namespace app::player_e2e
