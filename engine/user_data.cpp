/*
 * Joins a fixed name to the local application data folder, which must pass the path shape check
 * whether the shell or the environment gave it.
 */
#include "user_data.h"

#include <shlobj.h>

#include "path_shape.h"
#include "product_names.h"
#include "shell_ops.h"

namespace {

BOOL Below(const wchar_t* name, PathBuffer out) {
  PathBuffer local;
  if (LocalAppDataFolder(local) && JoinPath(out, kPathCapacity, local, name)) return TRUE;
  out[0] = L'\0';
  return FALSE;
}

}  // namespace

BOOL LocalAppDataFolder(PathBuffer out) {
  if (GetSpecialFolder(CSIDL_LOCAL_APPDATA, out) == S_OK && CheckPathShape(out) == kPathAccepted) return TRUE;
  wchar_t variable[kPathCapacity + 2] = {0};
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", variable, kPathCapacity + 2);
  // Zero means unset or empty; a value too long for the buffer returns the size it needs, so the
  // upper bound rejects that too.
  if (length != 0 && length < kPathCapacity && CheckPathShape(variable) == kPathAccepted &&
      CopyBounded(out, kPathCapacity, variable) == kBoundedOk) {
    return TRUE;
  }
  out[0] = L'\0';
  return FALSE;
}

BOOL UserDataFolder(PathBuffer out) { return Below(kUserDataFolder, out); }

BOOL ProductDataFolder(PathBuffer out) { return Below(kProductName, out); }
