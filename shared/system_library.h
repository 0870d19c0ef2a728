// Windows DLLs that a program loads after its start come from the system
// folder, by their full path, never from the folder the program runs from
// (Downloads, the temporary folder), where anyone can drop a DLL.
#pragma once
#include <windows.h>

// Loads |name| (such as L"ole32.dll") from the system folder; the DLLs it
// imports are then looked for there first too. NULL with the last error set
// when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);

// The address of |name| in |module| as a function of type Fn, or NULL.
template <typename Fn>
inline Fn LibraryFunction(HMODULE module, const char* name) {
  if (module == NULL) return NULL;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
