// The control of the planted-DLL test: a program with the same static imports
// as setup (kernel32, user32, gdi32, advapi32, shell32) that ends before any
// code of its own runs. What Wine loads for it from its folder is what Wine's
// own core DLLs import, before a program can do anything about it.
#include <windows.h>
#include <shellapi.h>

extern "C" void ProgramEntry() {
  // Referenced, never called: one function of each imported DLL.
  volatile DWORD never = GetTickCount() == 0xFFFFFFFF;
  if (never) {
    int count = 0;
    GetDesktopWindow();
    GetStockObject(0);
    RegCloseKey(NULL);
    CommandLineToArgvW(L"", &count);
  }
  ExitProcess(0);
}
