#include "system_library.h"

#include "bounded_string.h"
#include "shell_ops.h"

HMODULE LoadSystemLibrary(const wchar_t* name) {
  PathBuffer system;
  ZeroMemory(system, sizeof(system));
  UINT length = GetSystemDirectoryW(system, kPathCapacity);
  if (length == 0) return NULL;
  PathBuffer path;
  if (length >= kPathCapacity || !JoinPath(path, kPathCapacity, system, name)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return NULL;
  }
  return LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}
