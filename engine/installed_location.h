// Finding an existing installation through its browser-client registration.
#pragma once
#include <windows.h>

// TRUE when a registry key name holds "Kestrelon" or "Kestelon" as an exact,
// case-sensitive substring.
BOOL MatchesProductName(const wchar_t* name);

// The lists of browser clients at |index| from 0: the current user's, the
// machine's, and the machine's 32-bit view (kLegacyClientListKey). FALSE
// past the last.
BOOL ClientListAt(size_t index, HKEY* root, const wchar_t** path);

// One browser-client list that exists, held open for reading.
struct ClientList {
  HKEY root;
  const wchar_t* path;
  HKEY key;
};

// Calls |visit| with each client list that exists, in ClientListAt's order,
// until it returns FALSE. The count of the lists visited.
typedef BOOL (*ClientListVisitor)(const ClientList& list, void* context);
size_t ForEachClientList(ClientListVisitor visit, void* context);

// Size of the block that FindInstalledLocation returns: 260 wide characters.
const DWORD kLocationBlockBytes = 520;

// Reads the open command of the product's browser client, the current user's
// registration before the machine-wide ones (in ClientListAt's order), and cuts it at its last backslash
// (at 0 when it has none). For a command "\"C:\Apps\Kestrelon\quarlix.exe\" ..."
// the text is "\"C:\Apps\Kestrelon": callers use it from its second character.
// Returns NULL when nothing was found, otherwise a zero-filled block of
// kLocationBlockBytes from the process heap that the caller frees with
// HeapFree(GetProcessHeap(), 0, block). Changes nothing in the registry.
// A command that is not a REG_SZ, is not terminated or does not fit in the
// block counts as no command.
wchar_t* FindInstalledLocation();

// TRUE when registry data of |type| and |bytes| in |data| is a whole string:
// REG_SZ, an even byte count, at least the terminator, and ending in it.
BOOL IsWholeString(DWORD type, const wchar_t* data, DWORD bytes);

// The default value of |subkey| under |key| as a string, defensively: only a
// REG_SZ whose data is null-terminated and fits in |capacity| characters
// (terminator included) is taken. Returns ERROR_SUCCESS with the text in
// |out|, or an error code with |out| emptied.
LONG ReadDefaultString(HKEY key, const wchar_t* subkey, wchar_t* out, DWORD capacity);

// The folder of the program that |command| starts: the quoted (or, unquoted,
// the first blank-free) program path cut at its last backslash, into |out|.
// FALSE when the command names no program in a folder.
BOOL CommandFolder(const wchar_t* command, wchar_t* out, size_t capacity);

// TRUE when a browser-client registration of the product, in any of the
// lists, starts quarlix.exe in |folder|. |*machine| (or NULL) tells whether
// one under HKEY_LOCAL_MACHINE does.
BOOL RegistrationNamesFolder(const wchar_t* folder, BOOL* machine);

// Reads the string value |name| of |key| (a REG_SZ whose data is terminated
// and fits |capacity| characters). ERROR_SUCCESS, or an error with |out| empty.
LONG ReadStringValue(HKEY key, const wchar_t* name, wchar_t* out, DWORD capacity);
