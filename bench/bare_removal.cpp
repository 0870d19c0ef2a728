// The removal's visible work and nothing else: the same three message boxes,
// answered the same way, and one shell delete of the installed folder. The
// baseline of the removal benchmark.
//   bare_removal FOLDER
#include <windows.h>
#include <shellapi.h>

#include "shell_ops.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  ShellList list;
  if (argv == NULL || argc < 2 || !MakeShellList(list, argv[1])) return 2;
  if (MessageBoxW(NULL, L"Would you like to uninstall Kestrelon?", L"Kestrelon Setup", MB_YESNO) != IDYES) return 1;
  MessageBoxW(NULL, L"Would you like to keep your user data?", L"Kestrelon Setup", MB_YESNO);
  SHFILEOPSTRUCTW op;
  ZeroMemory(&op, sizeof(op));
  op.wFunc = FO_DELETE;
  op.pFrom = list;
  op.fFlags = kShellOpFlags;
  int code = SHFileOperationW(&op);
  MessageBoxW(NULL, L"Kestrelon has been uninstalled.", L"Kestrelon Setup", MB_OK);
  LocalFree(argv);
  return code;
}
