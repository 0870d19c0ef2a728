// The ntdll functions behind the handle-relative file calls, found once
// (GetProcAddress; every Windows from XP on has them). Inside the platform
// only: its file calls and its folder listing share them.
#pragma once
#include <windows.h>

#include <winternl.h>

typedef LONG(NTAPI* NtCreateFileFn)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*, LARGE_INTEGER*, ULONG,
                                    ULONG, ULONG, ULONG, void*, ULONG);
typedef LONG(NTAPI* NtQueryDirectoryFileFn)(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, void*, ULONG, int,
                                            BOOLEAN, UNICODE_STRING*, BOOLEAN);
typedef LONG(NTAPI* NtFileInformationFn)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);
typedef ULONG(NTAPI* StatusToErrorFn)(LONG);
typedef DWORD(WINAPI* FinalPathFn)(HANDLE, LPWSTR, DWORD, DWORD);

struct NtFunctions {
  NtCreateFileFn create;
  NtQueryDirectoryFileFn query_directory;
  NtFileInformationFn query_information;
  NtFileInformationFn set_information;
  StatusToErrorFn status_to_error;
  FinalPathFn final_path;  // kernel32, Vista on
};

// The functions, looked up on the first call; a missing one is NULL.
const NtFunctions& Nt();
