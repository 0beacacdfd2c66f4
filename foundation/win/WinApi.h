// The one way to include <windows.h>: lean, without min/max macros, Unicode, and without the
// A/W macros whose names collide with this system's own operations. Win32 functions are
// called by their explicit ...W names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

#undef CopyFile
#undef CreateDirectory
#undef CreateEvent
#undef CreateFile
#undef CreateFont
#undef CreateMutex
#undef CreateWindow
#undef DeleteFile
#undef DrawState
#undef DrawText
#undef FindFirstFile
#undef FindNextFile
#undef FindResource
#undef GetClassName
#undef GetCommandLine
#undef GetCurrentDirectory
#undef GetCurrentTime
#undef GetFileAttributes
#undef GetMessage
#undef GetModuleFileName
#undef GetObject
#undef GetShortPathName
#undef GetTempPath
#undef GetTextMetrics
#undef GetUserName
#undef GetWindowText
#undef LoadBitmap
#undef LoadCursor
#undef LoadIcon
#undef LoadImage
#undef LoadLibrary
#undef LoadString
#undef MessageBox
#undef MoveFile
#undef MoveFileEx
#undef OutputDebugString
#undef RegisterClass
#undef RemoveDirectory
#undef SetCurrentDirectory
#undef SetFileAttributes
#undef SetWindowText
#undef UnregisterClass
#undef Yield

static_assert(sizeof(wchar_t) == sizeof(char16_t));

namespace app {

// UTF-16 text as a Win32 wide string; an empty text is "", never null.
inline const wchar_t* AsWide(const std::u16string& S) { return reinterpret_cast<const wchar_t*>(S.c_str()); }
inline wchar_t* AsWide(std::u16string& S) { return reinterpret_cast<wchar_t*>(S.data()); }
inline const wchar_t* AsWide(const char16_t* S) { return S ? reinterpret_cast<const wchar_t*>(S) : L""; }

// N units from a Win32 wide string; N < 0 reads up to the terminating zero; null gives "".
inline std::u16string FromWide(const wchar_t* P, int32_t N = -1) {
  if (!P) return std::u16string();
  if (N < 0) N = static_cast<int32_t>(std::wcslen(P));
  return std::u16string(reinterpret_cast<const char16_t*>(P), static_cast<size_t>(N));
}

}  // namespace app
