#!/usr/bin/env bash
# Lists the DLLs and functions that each program imports and fails when one is
# missing from Windows XP (a function that only Vista or later exports: reach
# those through GetProcAddress), or when a DLL is imported that Windows XP does
# not take from the system folder whatever else lies beside the program: a
# program may statically import only XP's known DLLs (the KnownDLLs list of XP
# SP3). Everything else (the common controls, COM) is loaded by the program
# once the DLL search is restricted, from the system folder.
set -euo pipefail
objdump="$1"; shift
# Functions that Windows XP SP3 does not export (Vista and later), as far as
# a program of this kind could pull them in.
deny='^(GetTickCount64|SetDefaultDllDirectories|AddDllDirectory|RemoveDllDirectory|InitializeSRWLock|AcquireSRWLock.*|ReleaseSRWLock.*|TryAcquireSRWLock.*|InitializeConditionVariable|SleepConditionVariable.*|WakeConditionVariable|WakeAllConditionVariable|InitOnce.*|CreateSymbolicLink.*|GetFinalPathNameByHandle.*|CompareStringEx|CompareStringOrdinal|LCIDToLocaleName|LocaleNameToLCID|GetLocaleInfoEx|GetUserDefaultLocaleName|GetSystemDefaultLocaleName|GetFileInformationByHandleEx|SetFileInformationByHandle|CreateFile2|QueryFullProcessImageName.*|RegDeleteTree.*|RegGetValue.*|RegDeleteKeyEx.*|RegSetKeyValue.*|RegDeleteKeyValue.*|RegCopyTree.*|RegLoadMUIString.*|SHGetKnownFolderPath|SHCreateItemFromParsingName|SHGetKnownFolderIDList|SHSetKnownFolderPath|TaskDialog.*|GetThreadId|GetProcessId|CancelIoEx|CreateEventEx.*|CreateMutexEx.*|CreateSemaphoreEx.*|FlsAlloc|FlsFree|FlsGetValue|FlsSetValue|GetErrorMode|Wow64DisableWow64FsRedirection|Wow64RevertWow64FsRedirection|IsWow64Process2|GetCurrentProcessorNumber|CryptProtectMemory|EventRegister|EventWrite|EventUnregister|_?__?(strtoi64|wcstoi64)_l)$'
allowed_dlls='^(advapi32|comdlg32|gdi32|imagehlp|kernel32|lz32|ole32|oleaut32|olecli32|olecnv32|olesvr32|olethk32|rpcrt4|shell32|url|urlmon|user32|version|wininet|wldap32)\.dll$'
status=0
for program in "$@"; do
  imports="$("$objdump" -p "$program")"
  dlls="$(printf '%s\n' "$imports" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')"
  functions="$(printf '%s\n' "$imports" | awk '/DLL Name:/{in_table=1; next} in_table && /^[ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z_]/{print $3}')"
  echo "$(basename "$program"): $(printf '%s\n' "$dlls" | tr '\n' ' ')($(printf '%s\n' "$functions" | wc -l) functions)"
  while IFS= read -r dll; do
    [ -z "$dll" ] && continue
    if ! [[ "$dll" =~ $allowed_dlls ]]; then echo "  imports $dll, which is not one of Windows XP's known DLLs"; status=1; fi
  done <<< "$dlls"
  while IFS= read -r fn; do
    [ -z "$fn" ] && continue
    if [[ "$fn" =~ $deny ]]; then echo "  imports $fn, which Windows XP does not have"; status=1; fi
  done <<< "$functions"
  if [ -z "$functions" ]; then echo "  no imports could be read"; status=1; fi
done
if [ $status -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $status
