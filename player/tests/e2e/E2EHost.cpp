/*
 * Drives the player from outside for the end-to-end tests: starts it as a Windows process under
 * Wine, sends it keys through the X server and judges it by screenshots, its log and its exit
 * code. The Unix tools all run through RunUnix, which writes a script into a command folder and
 * polls for the file holding its exit code. A work folder therefore carries two spellings of one
 * path, Unix for the scripts and Windows for file and process calls. The waiting functions poll
 * until they succeed, their time is up or, where they are given the player, it has ended.
 */
#include "player/tests/e2e/E2EHost.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/kvUTF8.h"

namespace app::player_e2e {

namespace {

namespace fs = std::filesystem;

const std::string& TestRoot() {
  static const std::string Root = APP_E2E_TMP;
  return Root;
}

// Binary mode keeps the bytes as they are, which the screenshots need. A file that cannot be
// opened reads as empty text, so a log not yet written simply holds no match.
std::string ReadText(const std::u16string& WinPath) {
  std::ifstream F(fs::path(WinPath), std::ios::binary);
  std::ostringstream S;
  S << F.rdbuf();
  return S.str();
}

int32_t Channel(uint32_t C, int32_t Shift) { return static_cast<int32_t>((C >> Shift) & 0xFF); }

}  // namespace

// Wine shows the Unix root as drive Z:, so "/tmp/a" becomes "Z:\tmp\a". The path has to be
// absolute.
std::u16string WinPathOf(const std::string& UnixPath) {
  std::u16string W = u"Z:" + Utf8ToUnicodeStr(UnixPath);
  for (char16_t& C : W)
    if (C == u'/') C = u'\\';
  return W;
}

namespace {

// The scripts' own folder holds plain files only, so Windows calls can clear it.
const TWorkDir& CommandDir() {
  // Runs once, at the first command. RunUnix numbers its files from 1 in every process, so an
  // exit-code file left by an earlier run would otherwise pass for the answer to a new command.
  // RunUnix cannot do the clearing, as it needs this folder itself.
  static const TWorkDir D = [] {
    TWorkDir W{TestRoot() + "/commands", {}};
    W.Win = WinPathOf(W.Unix);
    std::error_code E;
    fs::remove_all(fs::path(W.Win), E);
    fs::create_directories(fs::path(W.Win), E);
    return W;
  }();
  return D;
}

}  // namespace

TWorkDir MakeWorkDir(const std::string& Name) {
  TWorkDir D{TestRoot() + "/" + Name, {}};
  D.Win = WinPathOf(D.Unix);
  // Through the shell: a FIFO a run left there would block Wine's delete, which opens it first.
  RunUnix("rm -rf " + ShellQuote(D.Unix) + " && mkdir -p " + ShellQuote(D.Unix));
  return D;
}

// Inside single quotes the shell takes everything literally except the quote itself, which is
// written as close, escaped quote, reopen: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& Text) {
  std::string Q = "'";
  for (char C : Text) Q += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Q + "'";
}

TUnixResult RunUnix(const std::string& Command, uint32_t TimeoutMs) {
  static std::atomic<int32_t> Counter{0};
  const std::string Base = CommandDir().Unix + "/cmd-" + std::to_string(++Counter);
  const std::u16string WinBase = WinPathOf(Base);
  {
    // The stream lives in its own block so that the script is flushed and closed before the shell
    // is started on it.
    std::ofstream S(fs::path(WinBase + u".sh"), std::ios::binary);
    // The parentheses run the command in a subshell: an "exit" in it, as WaitForWindowWithKeys
    // uses, ends only that, and the exit code is still recorded. The code is written under another
    // name and then renamed, so the polling loop cannot find the file while it is still empty.
    S << "#!/bin/sh\n(\n" << Command << "\n) >" << ShellQuote(Base + ".out") << " 2>&1\n"
      << "echo $? >" << ShellQuote(Base + ".rc.tmp") << " && mv " << ShellQuote(Base + ".rc.tmp") << " "
      << ShellQuote(Base + ".rc") << "\n";
  }
  TUnixResult R;
  // Wine starts a Unix program named by its Unix path, but hands back no handle to wait on: the
  // script's exit-code file says when it is done.
  std::u16string Line = u"/bin/sh \"" + Utf8ToUnicodeStr(Base) + u".sh\"";
  STARTUPINFOW Si{};
  Si.cb = sizeof Si;
  PROCESS_INFORMATION Pi{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  if (!CreateProcessW(nullptr, reinterpret_cast<LPWSTR>(Line.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &Si, &Pi)) {
    R.Output = "could not start /bin/sh";
    return R;
  }
  if (Pi.hThread) CloseHandle(Pi.hThread);
  if (Pi.hProcess) CloseHandle(Pi.hProcess);
  const ULONGLONG End = GetTickCount64() + TimeoutMs;
  std::error_code E;
  while (!fs::exists(fs::path(WinBase + u".rc"), E)) {
    // The script is not stopped on a timeout and may go on writing; the next command has a new
    // number and so its own files.
    if (GetTickCount64() > End) {
      R.Output = "timed out: " + Command;
      return R;
    }
    Sleep(10);
  }
  R.ExitCode = std::atoi(ReadText(WinBase + u".rc").c_str());
  R.Output = ReadText(WinBase + u".out");
  return R;
}

uint32_t TScreenShot::Pixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= Width || Y >= Height) return 0;
  const uint8_t* P = &Rgb[(size_t(Y) * size_t(Width) + size_t(X)) * 3];
  return (uint32_t(P[0]) << 16) | (uint32_t(P[1]) << 8) | P[2];
}

// Averages a Size x Size square, for example columns 632 to 647 for X = 640 and Size = 16. Points
// off the screen are left out of sum and count, and adding N / 2 rounds to the nearest value. With
// no point on the screen the result is 0, the same as black.
uint32_t TScreenShot::Mean(int32_t X, int32_t Y, int32_t Size) const {
  uint64_t Sum[3] = {0, 0, 0};
  uint64_t N = 0;
  for (int32_t J = Y - Size / 2; J < Y - Size / 2 + Size; ++J)
    for (int32_t I = X - Size / 2; I < X - Size / 2 + Size; ++I) {
      if (I < 0 || J < 0 || I >= Width || J >= Height) continue;
      const uint32_t C = Pixel(I, J);
      Sum[0] += (C >> 16) & 0xFF;
      Sum[1] += (C >> 8) & 0xFF;
      Sum[2] += C & 0xFF;
      ++N;
    }
  if (N == 0) return 0;
  return uint32_t((Sum[0] + N / 2) / N) << 16 | uint32_t((Sum[1] + N / 2) / N) << 8 | uint32_t((Sum[2] + N / 2) / N);
}

TScreenShot GrabScreen(const TWorkDir& Dir) {
  static std::atomic<int32_t> Counter{0};
  const std::string File = Dir.Unix + "/shot-" + std::to_string(++Counter) + ".ppm";
  TScreenShot S;
  // The "ppm:" prefix and the depth of 8 fix the format parsed below: three bytes a pixel, maximum
  // value 255.
  if (RunUnix("import -window root -depth 8 " + ShellQuote("ppm:" + File), 30000).ExitCode != 0) return S;
  const std::string Data = ReadText(WinPathOf(File));
  // "P6", width, height, maximum value, one white-space byte, then the pixels.
  std::istringstream H(Data);
  std::string Magic;
  int32_t W = 0, Ht = 0, Max = 0;
  H >> Magic >> W >> Ht >> Max;
  // After a failed read tellg gives -1, so Start becomes 0 and the next check refuses the header.
  const std::streamoff Start = static_cast<std::streamoff>(H.tellg()) + 1;
  if (Magic != "P6" || Max != 255 || W <= 0 || Ht <= 0 || Start <= 0) return S;
  const size_t Bytes = size_t(W) * size_t(Ht) * 3;
  if (Data.size() < size_t(Start) + Bytes) return S;
  // Filled in only after every check, so each failure returns the shot as it was created.
  S.Width = W;
  S.Height = Ht;
  S.Rgb.assign(Data.begin() + Start, Data.begin() + Start + std::streamoff(Bytes));
  return S;
}

// The key goes to whichever window has the focus, so WaitForWindowWithKeys has to come first where
// that is in doubt.
bool SendKey(const std::string& Key) { return RunUnix("xdotool key " + ShellQuote(Key), 10000).ExitCode == 0; }

bool TypeText(const std::string& Text) {
  return RunUnix("xdotool type --delay 50 " + ShellQuote(Text), 20000).ExitCode == 0;
}

bool WaitForWindowWithKeys(const std::string& Title, uint32_t TimeoutMs) {
  // A window just mapped may refuse the focus (or vanish and come back while it is laid out):
  // asked again until it takes it.
  const std::string Seconds = std::to_string((TimeoutMs + 999) / 1000);
  // Seconds is rounded up, 1500 ms giving 2, because the script's clock counts whole seconds.
  // "timeout 5" bounds a focus request that never completes; a last try may thus overrun the end,
  // which the extra 10000 ms below allow for.
  const std::string Script = "end=$(( $(date +%s) + " + Seconds + " )); while [ $(date +%s) -lt $end ]; do "
                             "w=$(xdotool search --onlyvisible --name " + ShellQuote(Title) + " | head -n 1); "
                             "if [ -n \"$w\" ] && timeout 5 xdotool windowfocus --sync \"$w\"; then exit 0; fi; "
                             "sleep 0.2; done; exit 1";
  return RunUnix(Script, TimeoutMs + 10000).ExitCode == 0;
}

bool EndsAfterKey(TPlayerProcess& Player, const std::string& Key, uint32_t TimeoutMs, uint32_t* ExitCode) {
  return SendKey(Key) && Player.WaitForEnd(TimeoutMs, ExitCode);
}

bool NearColor(uint32_t A, uint32_t B, int32_t Tolerance) {
  for (int32_t Shift : {16, 8, 0})
    if (std::abs(Channel(A, Shift) - Channel(B, Shift)) > Tolerance) return false;
  return true;
}

// Tells whether a colour is part of the way through a change. Channels whose ends lie within 2 *
// Margin have no room between them and are skipped; if that leaves none, the answer is false. From
// 0 to 100 with a margin of 10, values 10 to 90 pass.
bool StrictlyBetween(uint32_t C, uint32_t From, uint32_t To, int32_t Margin) {
  bool Moved = false;
  for (int32_t Shift : {16, 8, 0}) {
    const int32_t V = Channel(C, Shift), A = Channel(From, Shift), B = Channel(To, Shift);
    if (std::abs(A - B) <= 2 * Margin) continue;
    if (V < std::min(A, B) + Margin || V > std::max(A, B) - Margin) return false;
    Moved = true;
  }
  return Moved;
}

std::string ColorText(uint32_t C) {
  char B[16];
  std::snprintf(B, sizeof B, "#%06X", C & 0xFFFFFF);
  return B;
}

TPlayerProcess::TPlayerProcess(const std::u16string& Program, const std::u16string& Arguments,
                               const std::u16string& Folder) {
  // The program is quoted for the sake of spaces in its path; Arguments go in as they stand, so
  // the caller quotes them where needed.
  std::u16string Line = u"\"" + Program + u"\"";
  if (!Arguments.empty()) Line += u" " + Arguments;
  STARTUPINFOW Si{};
  Si.cb = sizeof Si;
  if (!CreateProcessW(reinterpret_cast<LPCWSTR>(Program.c_str()), reinterpret_cast<LPWSTR>(Line.data()), nullptr,
                      nullptr, FALSE, 0, nullptr, reinterpret_cast<LPCWSTR>(Folder.c_str()), &Si, &FInfo))
    FInfo = PROCESS_INFORMATION{};
  if (FInfo.hThread) CloseHandle(FInfo.hThread);
  FInfo.hThread = nullptr;
}

// A player still running is ended here, so a failed test does not leave it on the screen for the
// next one. TerminateProcess returns before the process is gone, hence the wait.
TPlayerProcess::~TPlayerProcess() {
  if (!FInfo.hProcess) return;
  if (Running()) {
    TerminateProcess(FInfo.hProcess, 9);
    WaitForSingleObject(FInfo.hProcess, 10000);
  }
  CloseHandle(FInfo.hProcess);
}

bool TPlayerProcess::Running() const {
  return FInfo.hProcess && WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT;
}

// On a timeout the process keeps running and *ExitCode stays untouched. ExitCode may be null.
bool TPlayerProcess::WaitForEnd(uint32_t TimeoutMs, uint32_t* ExitCode) {
  if (!FInfo.hProcess || WaitForSingleObject(FInfo.hProcess, TimeoutMs) != WAIT_OBJECT_0) return false;
  DWORD Code = 0;
  GetExitCodeProcess(FInfo.hProcess, &Code);
  if (ExitCode) *ExitCode = Code;
  return true;
}

bool WaitForLogLine(const std::u16string& LogFile, const std::string& Text, const TPlayerProcess& Player,
                    uint32_t TimeoutMs) {
  const ULONGLONG End = GetTickCount64() + TimeoutMs;
  for (;;) {
    // Looked up before the player's state, so the log is read at least once even if the player has
    // already ended.
    if (ReadText(LogFile).find(Text) != std::string::npos) return true;
    if (!Player.Running() || GetTickCount64() > End) return false;
    Sleep(50);
  }
}

// Only differences between two readings mean anything; the StartMs of WaitForFirstFrame has to
// come from here.
double CounterMs() {
  LARGE_INTEGER C, F;
  QueryPerformanceCounter(&C);
  QueryPerformanceFrequency(&F);
  return double(C.QuadPart) * 1000.0 / double(F.QuadPart);
}

namespace {

// The stamp ("[N]" at the line's start) of the first line holding Text, or -1.
int32_t StampOf(const std::string& Log, const std::string& Text) {
  // A line "[42] ..." gives 42. Only the first line holding Text counts: if it has no bracketed
  // stamp, the answer is -1.
  std::istringstream F(Log);
  std::string Line;
  while (std::getline(F, Line)) {
    if (Line.find(Text) == std::string::npos) continue;
    const size_t Open = Line.find('['), Close = Line.find(']');
    if (Open == std::string::npos || Close == std::string::npos || Close < Open) return -1;
    return std::atoi(Line.substr(Open + 1, Close - Open - 1).c_str());
  }
  return -1;
}

}  // namespace

TFirstFrameSeen WaitForFirstFrame(const std::u16string& LogFile, const TPlayerProcess& Player, double StartMs,
                                  double LimitMs) {
  const fs::path Log(LogFile);
  std::error_code E;
  uintmax_t Seen = 0;
  while (Player.Running() && CounterMs() - StartMs < LimitMs) {
    const uintmax_t Size = fs::file_size(Log, E);
    // The size is cheap to ask for every 2 ms, and the whole log is read again only when it has
    // changed. E is set as long as the log does not exist.
    if (!E && Size != Seen) {
      Seen = Size;
      const int32_t Stamp = StampOf(ReadText(LogFile), FirstFrameLine);
      // Returns both clocks: the time since StartMs as seen from here, and the stamp the player
      // wrote itself.
      if (Stamp >= 0) return {CounterMs() - StartMs, Stamp};
    }
    Sleep(2);
  }
  return {};
}

bool WaitForColor(const TWorkDir& Dir, const TPlayerProcess& Player, int32_t X, int32_t Y, uint32_t Expected,
                  int32_t Tolerance, uint32_t TimeoutMs, TScreenShot& Last) {
  const ULONGLONG End = GetTickCount64() + TimeoutMs;
  for (;;) {
    // Last is replaced on each try, so after a failure the caller can still report the colours of
    // the final shot.
    Last = GrabScreen(Dir);
    if (!Last.Empty() && NearColor(Last.Mean(X, Y, 16), Expected, Tolerance)) return true;
    if (!Player.Running() || GetTickCount64() > End) return false;
    Sleep(200);
  }
}

bool RunKnownFaults() {
  char Value[16];
  const DWORD N = GetEnvironmentVariableA("QOR_E2E_KNOWN_FAULTS", Value, sizeof Value);
  // N is the length without the closing zero if the value fitted, otherwise the size needed; the
  // upper bound keeps an unfilled buffer from being read.
  return N > 0 && N < sizeof Value && std::string(Value, N) == "run";
}

}  // namespace app::player_e2e
