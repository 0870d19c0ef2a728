// Windows DLLs that the programs need after their start come from the system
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

// What a road of the programs does that makes Windows' own libraries load
// further DLLs by name.
enum SystemLibraryUse {
  kLibrariesForShellFolders = 1 << 0,  // special folders, shell file operations
  kLibrariesForBoxes = 1 << 1,         // message boxes and windows
  kLibrariesForRandom = 1 << 2,        // the banner's random source
  kLibrariesForShortcuts = 1 << 3,     // COM and shell links
  kLibrariesForSecurity = 1 << 4,      // reading and setting access lists
};

// Loads, by their full system-folder path, the DLLs that Windows' libraries
// load by name for |uses| (a combination of SystemLibraryUse), so that their
// later loads by name find them loaded: without SetDefaultDllDirectories (XP,
// Vista, 7 without KB2533623) such a load would look in the program's folder
// first. Each group is loaded once per process; a DLL that the system does
// not have is passed over.
void PreloadSystemLibraries(unsigned uses);
