/*
 * Reads which program a shortcut file points to and tells whether that program lies in a given
 * folder. ReadShortcutTarget takes its COM functions from LoadCom, initializes COM for the one
 * read and closes it again; ShortcutStartsFrom cuts the file name off the result and compares the
 * rest. Failures come back as Win32 codes where the HRESULT holds one.
 */
#include "shell_link.h"

#include <shlobj.h>

#include "bounded_string.h"
#include "path_identity.h"
#include "system_library.h"

DWORD CodeOfResult(HRESULT hr) {
  // 0x80070002 gives 2; 0x80004005, which has another facility, stays whole.
  return HRESULT_FACILITY(hr) == FACILITY_WIN32 ? (DWORD)HRESULT_CODE(hr) : (DWORD)hr;
}

DWORD LoadCom(Com* com) {
  PreloadSystemLibraries(kLibrariesForShortcuts);
  HMODULE ole32 = LoadSystemLibrary(L"ole32.dll");
  if (ole32 == NULL) return GetLastError();
  com->initialize = LibraryFunction<CoInitializeFn>(ole32, "CoInitialize");
  com->create_instance = LibraryFunction<CoCreateInstanceFn>(ole32, "CoCreateInstance");
  com->uninitialize = LibraryFunction<CoUninitializeFn>(ole32, "CoUninitialize");
  if (com->initialize == NULL || com->create_instance == NULL || com->uninitialize == NULL) {
    return ERROR_PROC_NOT_FOUND;
  }
  return ERROR_SUCCESS;
}

DWORD ReadShortcutTarget(const wchar_t* link, wchar_t* out) {
  out[0] = L'\0';
  Com com = {NULL, NULL, NULL};
  DWORD status = LoadCom(&com);
  if (status != ERROR_SUCCESS) return status;
  HRESULT hr = com.initialize(NULL);
  // A failed initialize must not be matched by uninitialize. S_FALSE, COM already initialized on
  // this thread, passes here and is matched below.
  if (FAILED(hr)) return CodeOfResult(hr);
  IShellLinkW* shell_link = NULL;
  hr = com.create_instance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                           reinterpret_cast<void**>(&shell_link));
  if (SUCCEEDED(hr)) {
    IPersistFile* file = NULL;
    hr = shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) {
      hr = file->Load(link, STGM_READ);
      // Load fills the same object that GetPath then reads.
      if (SUCCEEDED(hr)) hr = shell_link->GetPath(out, MAX_PATH, NULL, SLGP_RAWPATH);
      // S_FALSE: the link has no path.
      if (hr == S_FALSE) hr = E_FAIL;
      file->Release();
    }
    shell_link->Release();
  }
  // Both interfaces are released by now, as they must be before COM closes.
  com.uninitialize();
  if (FAILED(hr)) out[0] = L'\0';
  return SUCCEEDED(hr) ? ERROR_SUCCESS : CodeOfResult(hr);
}

BOOL ShortcutStartsFrom(const wchar_t* link, const wchar_t* folder) {
  wchar_t program[MAX_PATH];
  if (ReadShortcutTarget(link, program) != ERROR_SUCCESS) return FALSE;
  // C:\App\run.exe is cut to C:\App.
  wchar_t* last = FindLast(program, L'\\');
  if (last == NULL) return FALSE;
  *last = L'\0';
  return SamePlace(program, folder);
}
