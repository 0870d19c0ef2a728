// The bare shell operation that the installer and the uninstaller perform, with
// the same flags, and nothing else: the baseline of the benchmarks.
//   bare_shell_op copy FROM TO        one shell copy
//   bare_shell_op replace TARGET FROM  shell delete of TARGET, then the copy
//   bare_shell_op delete PATH         one shell delete
// Exit code: the shell's result of the last operation.
#include <windows.h>
#include <shellapi.h>

#include "shell_ops.h"

namespace {
ShellResult ShellDeleteTree(const wchar_t* list) {
  SHFILEOPSTRUCTW op;
  ZeroMemory(&op, sizeof(op));
  op.wFunc = FO_DELETE;
  op.pFrom = list;
  op.fFlags = kShellOpFlags;
  ShellResult result;
  result.code = SHFileOperationW(&op);
  result.last_error = GetLastError();
  result.aborted = op.fAnyOperationsAborted;
  return result;
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == NULL || argc < 3) return 2;
  ShellList first, second;
  if (!MakeShellList(first, argv[2])) return 2;
  if (argc > 3 && !MakeShellList(second, argv[3])) return 2;
  if (lstrcmpW(argv[1], L"delete") == 0) return ShellDeleteTree(first).code;
  if (lstrcmpW(argv[1], L"copy") == 0 && argc > 3) return ShellCopyTree(first, second).code;
  if (lstrcmpW(argv[1], L"replace") == 0 && argc > 3) {
    int deleted = ShellDeleteTree(first).code;
    if (deleted != 0) return deleted;
    return ShellCopyTree(second, first).code;
  }
  return 2;
}
