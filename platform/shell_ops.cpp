/*
 * Wraps the shell's copy and special-folder calls so that their DLLs are preloaded and their
 * outcome reaches the caller whole. A path goes through MakeShellList to gain the double
 * terminator that the lists of ShellCopyTree need. GetSpecialFolder and PathExists work on plain
 * paths.
 */
#include "shell_ops.h"

#include <shlobj.h>
#include <shellapi.h>

#include "system_library.h"

BOOL MakeShellList(ShellList list, const wchar_t* path) {
  // The zeros left behind the copied path supply the second terminator.
  ZeroMemory(list, sizeof(ShellList));
  if (CopyBounded(list, kPathCapacity, path) != kBoundedOk) {
    ZeroMemory(list, sizeof(ShellList));
    return FALSE;
  }
  return TRUE;
}

namespace {
ShellResult RunShellOperation(UINT operation, const wchar_t* from, const wchar_t* to) {
  PreloadSystemLibraries(kLibrariesForShellFolders);
  SHFILEOPSTRUCTW op;
  ZeroMemory(&op, sizeof(op));
  op.wFunc = operation;
  op.pFrom = from;
  op.pTo = to;
  op.fFlags = kShellOpFlags;
  ShellResult result;
  result.code = SHFileOperationW(&op);
  // Read at once, before another call can replace it.
  result.last_error = GetLastError();
  result.aborted = op.fAnyOperationsAborted;
  return result;
}
}  // namespace

ShellResult ShellCopyTree(const wchar_t* from_list, const wchar_t* to_list) {
  return RunShellOperation(FO_COPY, from_list, to_list);
}

HRESULT GetSpecialFolder(int csidl, PathBuffer out) {
  PreloadSystemLibraries(kLibrariesForShellFolders);
  ZeroMemory(out, sizeof(PathBuffer));
  HRESULT hr = SHGetFolderPathW(NULL, csidl, NULL, SHGFP_TYPE_CURRENT, out);
  if (FAILED(hr)) {
    out[0] = L'\0';
    return hr;
  }
  // Success with an empty path is turned into a failure, so S_OK means a path is there.
  if (out[0] == L'\0') return E_FAIL;
  return S_OK;
}

BOOL PathExists(const wchar_t* path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}
