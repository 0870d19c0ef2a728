// The calls through which the programs read and set access lists, create the
// folders they protect, tell an elevated token and draw random bytes. Wine
// keeps no list that is set, gives every file the current user as owner and
// has no elevation, so what these calls decide on Windows cannot be shown
// under it by calling them: tests put calls of their own here (and put the
// real ones back), and see what the programs ask and decide. The programs
// never change it.
#pragma once
#include <windows.h>

#include "nt_file.h"

struct SecurityCalls {
  // The owner and the access list of the open |handle| (GetSecurityInfo);
  // |*descriptor| holds both and is freed with LocalFree.
  DWORD (*read)(HANDLE handle, PSID* owner, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor);
  // Sets |dacl| as the protected access list of the open |handle|
  // (SetSecurityInfo; the handle needs WRITE_DAC).
  DWORD (*protect)(HANDLE handle, PACL dacl);
  // Creates the new folder |at| with |descriptor| and returns it held open
  // with |access|; ERROR_ALREADY_EXISTS when anything stands there.
  DWORD (*create_folder)(const RelativeName& at, DWORD access, PSECURITY_DESCRIPTOR descriptor, HANDLE* out);
  // TRUE when the volume that holds |path| keeps access lists.
  BOOL (*keeps_lists)(const wchar_t* path);
  // TRUE when this process's token is elevated (Vista on; FALSE before).
  BOOL (*elevated)();
  // |count| random bytes from the system's cryptographic source; FALSE when
  // it gives none.
  BOOL (*random)(void* bytes, ULONG count);
};

// The calls in use: the real ones unless a test put others.
extern SecurityCalls Security;

// The real calls, for a test to put back.
SecurityCalls RealSecurityCalls();
