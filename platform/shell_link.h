// Shell links through COM, loaded by the road that needs them (from the
// system folder, once the DLL search is restricted): setup saves the
// shortcuts, the uninstaller reads which folder a shortcut starts its
// program from before it deletes it.
#pragma once
#include <windows.h>
#include <objbase.h>

typedef HRESULT(WINAPI* CoInitializeFn)(LPVOID);
typedef HRESULT(WINAPI* CoCreateInstanceFn)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
typedef void(WINAPI* CoUninitializeFn)();

struct Com {
  CoInitializeFn initialize;
  CoCreateInstanceFn create_instance;
  CoUninitializeFn uninitialize;
};

// Loads ole32 from the system folder (and what Windows' libraries load by
// name for links). ERROR_SUCCESS with |com| filled, or the error.
DWORD LoadCom(Com* com);

// The Win32 code inside an HRESULT, or the HRESULT itself.
DWORD CodeOfResult(HRESULT hr);

// The program the shortcut file |link| starts, into |out| (capacity
// MAX_PATH). ERROR_SUCCESS, or the error of loading COM, the link or its path.
DWORD ReadShortcutTarget(const wchar_t* link, wchar_t* out);

// TRUE when the shortcut file |link| starts a program in |folder|.
BOOL ShortcutStartsFrom(const wchar_t* link, const wchar_t* folder);
