// Platform half of kxStringUtils on Windows: the Win32 code-page and case conversions.
#include "foundation/kxStringUtils.h"

#include "foundation/win/WinApi.h"

namespace app {
namespace kxStringUtilsPlatform {

// Converts between code-page bytes and UTF-16 and changes case in place, on top of the Win32
// calls. Both conversions use a stack buffer for short input and write directly into Out for long
// input. They return false when the system converts nothing, which includes a Count of 0, and Out
// then holds no usable result.
bool MultiByteToWide(uint32_t CodePage, const uint8_t* Data, int32_t Count, std::u16string& Out) {
  Out.clear();
  const char* Src = reinterpret_cast<const char*>(Data);
  if (Count < 2048) {
    wchar_t Buf[2047];
    const int N = MultiByteToWideChar(CodePage, 0, Src, Count, Buf, 2047);
    if (N <= 0) return false;
    Out = FromWide(Buf, N);
    return true;
  }
  // One UTF-16 unit per input byte is taken as the upper bound, and the string is cut to the real
  // length afterwards.
  Out.resize(static_cast<size_t>(Count));
  const int N = MultiByteToWideChar(CodePage, 0, Src, Count, AsWide(Out), Count);
  if (N <= 0) return false;
  Out.resize(static_cast<size_t>(N));
  return true;
}

bool WideToMultiByte(uint32_t CodePage, const char16_t* P, int32_t Count, std::vector<uint8_t>& Out) {
  Out.clear();
  const wchar_t* W = reinterpret_cast<const wchar_t*>(P);
  int N = 0;
  if (Count >= 2047) {
    // Allows two bytes per character, enough for double-byte code pages. UTF-8 can need three, and
    // then the call fails and the measuring pass below takes over.
    Out.resize(static_cast<size_t>(2 * Count + 2));
    N = WideCharToMultiByte(CodePage, 0, W, Count, reinterpret_cast<char*>(Out.data()),
                            static_cast<int>(Out.size()), nullptr, nullptr);
    if (N > 0) {
      Out.resize(static_cast<size_t>(N));
      return true;
    }
  } else {
    char Buf[4095];
    // At most 2046 characters arrive here, so two bytes each (4092) fit; 2046 three-byte UTF-8
    // characters (6138) don't and are measured below.
    N = WideCharToMultiByte(CodePage, 0, W, Count, Buf, 4095, nullptr, nullptr);
    if (N > 0) {
      Out.assign(Buf, Buf + N);
      return true;
    }
  }
  // The code page needs more bytes per character than the first buffer allowed.
  const int Needed = WideCharToMultiByte(CodePage, 0, W, Count, nullptr, 0, nullptr, nullptr);
  if (Needed <= 0) return false;
  Out.resize(static_cast<size_t>(Needed));
  N = WideCharToMultiByte(CodePage, 0, W, Count, reinterpret_cast<char*>(Out.data()), Needed, nullptr, nullptr);
  if (N <= 0) return false;
  Out.resize(static_cast<size_t>(N));
  return true;
}

// Mode 0 makes upper case, any other value lower case. The result is the number of characters
// processed.
int32_t ChangeCaseBuf(char16_t* P, int32_t Count, int32_t Mode) {
  wchar_t* W = reinterpret_cast<wchar_t*>(P);
  const DWORD N = Mode == 0 ? CharUpperBuffW(W, static_cast<DWORD>(Count))
                            : CharLowerBuffW(W, static_cast<DWORD>(Count));
  return static_cast<int32_t>(N);
}

}  // namespace kxStringUtilsPlatform
}  // namespace app
