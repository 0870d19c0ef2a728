// The process entry of both programs, in place of the C runtime's start-up
// code: the programs use no C runtime state (no static constructors, no stdio,
// no atexit), so the entry only gathers what wWinMain takes and ends the
// process with its result. This keeps the C runtime's start-up code, and what
// it pulls in, out of the programs.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show);

// 32-bit Windows enters with a 4-byte aligned stack; the compiler may assume 16.
#if defined(__i386__) && defined(__GNUC__)
#define KESTRELON_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define KESTRELON_REALIGN_STACK
#endif

// A program compiled as one whole unit (-fwhole-program) keeps only what is
// visible outside it: the entry, which only the linker names, must be.
#if defined(__GNUC__)
#define KESTRELON_ENTRY_VISIBLE __attribute__((externally_visible))
#else
#define KESTRELON_ENTRY_VISIBLE
#endif

extern "C" KESTRELON_REALIGN_STACK KESTRELON_ENTRY_VISIBLE void ProgramEntry() {
  STARTUPINFOW startup;
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
  ExitProcess((UINT)wWinMain(GetModuleHandleW(NULL), NULL, GetCommandLineW(), show));
}
