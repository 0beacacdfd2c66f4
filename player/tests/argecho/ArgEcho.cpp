// Test program of the launcher's tests: writes the number of its arguments and each argument
// (UTF-8, one a line) to the file named by the environment variable PLAYER_ARGECHO_OUT, through
// a temporary file renamed at the end, so that a reader never sees half of it.
#include <windows.h>

#include <string>

namespace {
std::string Utf8(const wchar_t* S) {
  const int N = WideCharToMultiByte(CP_UTF8, 0, S, -1, nullptr, 0, nullptr, nullptr);
  std::string R(static_cast<size_t>(N > 0 ? N - 1 : 0), '\0');
  if (N > 1) WideCharToMultiByte(CP_UTF8, 0, S, -1, R.data(), N, nullptr, nullptr);
  return R;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t Out[MAX_PATH];
  if (GetEnvironmentVariableW(L"PLAYER_ARGECHO_OUT", Out, MAX_PATH) == 0) return 1;
  std::string Text = std::to_string(argc - 1) + "\n";
  for (int I = 1; I < argc; ++I) Text += Utf8(argv[I]) + "\n";
  const std::wstring Temp = std::wstring(Out) + L".part";
  HANDLE H = CreateFileW(Temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (H == INVALID_HANDLE_VALUE) return 2;
  DWORD Written = 0;
  WriteFile(H, Text.data(), static_cast<DWORD>(Text.size()), &Written, nullptr);
  CloseHandle(H);
  return MoveFileExW(Temp.c_str(), Out, MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
