// The Linux side of the end-to-end tests, reached from inside Wine: Unix commands (a Windows
// process cannot wait for a Unix one, so each command runs from a script that leaves its exit
// code in a file the test polls), screenshots of the X display, keys typed into it, and the
// player program started as a Windows process of its own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace app::player_e2e {

// A folder of the test's files in both spellings: the Unix path the Linux tools take and the
// Windows path (through Wine's Z: drive) the Windows side takes.
struct TWorkDir {
  std::string Unix;
  std::u16string Win;
};

// A fresh work folder below the build tree's test folder (removed first when a run left one).
TWorkDir MakeWorkDir(const std::string& Name);
std::u16string WinPathOf(const std::string& UnixPath);

struct TUnixResult {
  int32_t ExitCode = -1;  // -1: it did not end in time or could not start
  std::string Output;     // standard output and error together
};

// Runs Command with /bin/sh in the display the test runs in; waits up to TimeoutMs.
TUnixResult RunUnix(const std::string& Command, uint32_t TimeoutMs = 60000);

// Quotes Text as one word for /bin/sh.
std::string ShellQuote(const std::string& Text);

// A picture of the whole X display.
struct TScreenShot {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;  // rows top down, 3 bytes a pixel
  bool Empty() const { return Rgb.empty(); }
  uint32_t Pixel(int32_t X, int32_t Y) const;  // 0xRRGGBB
  // The mean colour of the square of Size pixels centred on X, Y.
  uint32_t Mean(int32_t X, int32_t Y, int32_t Size) const;
};

// "import -window root" into raw RGB; an empty shot when it failed.
TScreenShot GrabScreen(const TWorkDir& Dir);
// "xdotool key Key" (an X key name: "space", "Escape").
bool SendKey(const std::string& Key);
// "xdotool type Text": the characters as typed on the keyboard.
bool TypeText(const std::string& Text);
// Waits until a visible window of that title exists and gives it the keyboard; false when none
// came within TimeoutMs.
bool WaitForWindowWithKeys(const std::string& Title, uint32_t TimeoutMs);

// Each channel within Tolerance of the other colour's.
bool NearColor(uint32_t A, uint32_t B, int32_t Tolerance);
// Each channel strictly between those of From and To (where they differ by more than Margin),
// and at least Margin away from both.
bool StrictlyBetween(uint32_t C, uint32_t From, uint32_t To, int32_t Margin);
std::string ColorText(uint32_t C);

// The player program started with a command line; ended by force when the object goes and it
// still runs.
class TPlayerProcess {
public:
  TPlayerProcess(const std::u16string& Program, const std::u16string& Arguments, const std::u16string& Folder);
  ~TPlayerProcess();
  TPlayerProcess(const TPlayerProcess&) = delete;
  TPlayerProcess& operator=(const TPlayerProcess&) = delete;

  bool Started() const { return FInfo.hProcess != nullptr; }
  // The process's handle (for its memory counters); null when it did not start.
  HANDLE Handle() const { return FInfo.hProcess; }
  bool Running() const;
  // True when it ended within TimeoutMs; ExitCode then holds its code.
  bool WaitForEnd(uint32_t TimeoutMs, uint32_t* ExitCode = nullptr);

private:
  PROCESS_INFORMATION FInfo{};
};

// Sends Key and waits up to TimeoutMs for the program to end; its exit code in ExitCode.
bool EndsAfterKey(TPlayerProcess& Player, const std::string& Key, uint32_t TimeoutMs, uint32_t* ExitCode = nullptr);

// Waits until the text file LogFile (the player's "-filelog" log) has a line holding Text: true;
// false when the program ended or TimeoutMs passed first.
bool WaitForLogLine(const std::u16string& LogFile, const std::string& Text, const TPlayerProcess& Player,
                    uint32_t TimeoutMs);
// The line the player's file log gets when the first frame of a show was drawn.
inline constexpr char FirstFrameLine[] = "First frame drawn";

// Milliseconds of the performance counter.
double CounterMs();
// The first-frame line of the player's file log as seen from outside: OutsideMs from StartMs (a
// CounterMs() reading taken before the process was created) until the line was read, and LogMs,
// the line's own stamp (milliseconds of the program's clock); both -1 when the program ended or
// LimitMs passed first. The log is read again every 2 ms when its size changed.
struct TFirstFrameSeen {
  double OutsideMs = -1;
  int32_t LogMs = -1;
};
TFirstFrameSeen WaitForFirstFrame(const std::u16string& LogFile, const TPlayerProcess& Player, double StartMs,
                                  double LimitMs);
// The line it gets when the FFmpeg libraries were looked for (a clip or a sound needed them).
inline constexpr char FFmpegSearchLine[] = "FFmpeg library search";

// Takes screenshots until the mean colour around X, Y is within Tolerance of Expected (true),
// the program ended, or TimeoutMs passed (false); Last holds the last shot.
bool WaitForColor(const TWorkDir& Dir, const TPlayerProcess& Player, int32_t X, int32_t Y, uint32_t Expected,
                  int32_t Tolerance, uint32_t TimeoutMs, TScreenShot& Last);

// True when the environment asks to run the scenarios that a known fault of the player stops
// (QOR_E2E_KNOWN_FAULTS=run), to see whether a fault is gone.
bool RunKnownFaults();

}  // namespace app::player_e2e

// Skips a scenario that a known fault of the player stops, naming the fault in the test's output
// (see tests/e2e/README.md, "Known faults").
#define E2E_SKIP_FOR_FAULT(Fault) \
  if (!::app::player_e2e::RunKnownFaults()) GTEST_SKIP() << "known player fault: " << (Fault)
