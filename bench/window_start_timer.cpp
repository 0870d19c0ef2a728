// window_start_timer ROUNDS PROGRAM...: starts each program in turn, ROUNDS
// times, and measures the time from CreateProcess to the moment its window is
// ready for input (WaitForInputIdle), then closes it. Prints the median and the
// minimum of each program in milliseconds, and each median's ratio to the
// first program's.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {
struct Found {
  DWORD pid;
  HWND window;
};

BOOL CALLBACK FindTopWindow(HWND window, LPARAM param) {
  Found* found = reinterpret_cast<Found*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == found->pid && IsWindowVisible(window)) {
    found->window = window;
    return FALSE;
  }
  return TRUE;
}

// Milliseconds from start to input idle; negative on failure.
double TimeOnce(const std::wstring& program) {
  std::wstring line = L"\"" + program + L"\"";
  std::vector<wchar_t> command(line.begin(), line.end());
  command.push_back(0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  LARGE_INTEGER frequency, start, ready;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  DWORD idle = WaitForInputIdle(process.hProcess, 30000);
  QueryPerformanceCounter(&ready);
  Found found{process.dwProcessId, nullptr};
  for (int i = 0; i < 500 && found.window == nullptr; ++i) {
    EnumWindows(&FindTopWindow, reinterpret_cast<LPARAM>(&found));
    if (!found.window) Sleep(10);
  }
  if (found.window) PostMessageW(found.window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (idle != 0 || found.window == nullptr) return -1;
  return 1000.0 * static_cast<double>(ready.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  int rounds = _wtoi(argv[1]);
  std::vector<std::vector<double>> times(argc - 2);
  for (int r = 0; r < rounds; ++r) {
    for (int p = 2; p < argc; ++p) {
      double ms = TimeOnce(argv[p]);
      if (ms < 0) {
        wprintf(L"failed to time %ls\n", argv[p]);
        return 1;
      }
      times[p - 2].push_back(ms);
    }
  }
  double base = 0;
  for (int p = 2; p < argc; ++p) {
    std::vector<double>& t = times[p - 2];
    std::sort(t.begin(), t.end());
    double median = t[t.size() / 2];
    if (p == 2) base = median;
    wprintf(L"%-28ls median %8.1f ms  min %8.1f ms  ratio %.3f\n", wcsrchr(argv[p], L'\\') ? wcsrchr(argv[p], L'\\') + 1 : argv[p],
            median, t.front(), median / base);
  }
  return 0;
}
