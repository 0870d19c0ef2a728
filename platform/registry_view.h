// Every registry key the programs open, create or delete goes through here,
// so that the 32-bit and the 64-bit build meet on one set of records. On
// 64-bit Windows a 32-bit process sees a separate view of most keys under
// HKEY_LOCAL_MACHINE\SOFTWARE (SOFTWARE\WOW6432Node); these functions open
// the 64-bit view there, where the 64-bit build and Windows itself (the list
// of installed programs, default programs, fonts) look. Windows does not
// remember the view of a handle: a key opened relative to another needs the
// flag again, which is why relative opens come here too.
#pragma once
#include <windows.h>

// KEY_WOW64_64KEY for a 32-bit process on 64-bit Windows (|under_wow64|),
// 0 otherwise: a 64-bit process is in that view already, and 32-bit
// Windows has only one.
REGSAM RegistryViewFor(BOOL under_wow64);

// RegistryViewFor this process.
REGSAM RegistryView();

// RegOpenKeyExW of |path| below |key| with |access| in the 64-bit view.
LONG OpenRegistryKey(HKEY key, const wchar_t* path, REGSAM access, HKEY* opened);

// RegCreateKeyExW of |path| below |key| (a plain, lasting key) with
// |access| in the 64-bit view.
LONG CreateRegistryKey(HKEY key, const wchar_t* path, REGSAM access, HKEY* created);

// Deletes the key |path| below |key| (which must have no subkeys) in the
// 64-bit view: RegDeleteKeyExW where the view needs it (RegDeleteKeyW
// cannot reach another view), else RegDeleteKeyW.
LONG DeleteRegistryKey(HKEY key, const wchar_t* path);

// Sets the default value of |subkey| below |key| (|key| itself when NULL),
// creating the subkey, to |text| with its terminator.
LONG SetDefaultString(HKEY key, const wchar_t* subkey, const wchar_t* text);
