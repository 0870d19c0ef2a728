// Keeps the Wine prefix's desktop up while the tests run.
//
// Wine starts its desktop (explorer.exe /desktop) on demand, from the first
// process that needs it, and hands it that process's error output; the desktop
// closes a moment after the last program using it ends. A test program that
// starts it therefore has its output held open for as long as the desktop
// lives, and two test programs that start at once can each start one. ctest
// then waits on the output of a test that has ended, up to its time-out.
//
//   desktop_holder          waits (at most a minute) until the desktop belongs
//                           to another process; 0 once it does, 1 if not
//   desktop_holder --hold   the same, then stays up, one of the desktop's
//                           users, until the Wine server ends it
// Started with no output attached (tools/wine_server.sh).
#include <windows.h>

namespace {

const int kTries = 600;
const DWORD kPauseMs = 100;

bool DesktopUp() {
  DWORD owner = 0;
  HWND desktop = GetDesktopWindow();
  return desktop != NULL && GetWindowThreadProcessId(desktop, &owner) != 0 && owner != 0 &&
         owner != GetCurrentProcessId();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int) {
  bool up = false;
  for (int tries = 0; tries < kTries && !(up = DesktopUp()); ++tries) Sleep(kPauseMs);
  if (!up) return 1;
  if (lstrcmpW(command_line, L"--hold") != 0) return 0;
  // A hidden window of its own keeps this process among the desktop's users.
  HWND window = CreateWindowExW(0, L"STATIC", L"desktop holder", 0, 0, 0, 0, 0, NULL, NULL, instance, NULL);
  if (window == NULL) return 1;
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
