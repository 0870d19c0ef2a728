// Close-and-reset helpers: after the call the variable holds the empty value,
// so a second call (or a shared cleanup path) is harmless.
#pragma once
#include <windows.h>

inline void CloseHandleAndReset(HANDLE* handle) {
  if (*handle != NULL && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = NULL;
}

inline void CloseKeyAndReset(HKEY* key) {
  if (*key != NULL) RegCloseKey(*key);
  *key = NULL;
}

inline void FindCloseAndReset(HANDLE* find) {
  if (*find != NULL && *find != INVALID_HANDLE_VALUE) FindClose(*find);
  *find = INVALID_HANDLE_VALUE;
}
