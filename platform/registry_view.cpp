/*
 * Works out one view flag per call and adds it to each open, create and delete, so the same path
 * reaches the same key through all of them. SetDefaultString goes through CreateRegistryKey to get
 * that view too.
 */
#include "registry_view.h"

#include "bounded_string.h"
#include "handles.h"
#include "system_library.h"

namespace {

BOOL UnderWow64() {
#ifdef _WIN64
  return FALSE;
#else
  // XP before SP2 has no IsWow64Process; there is no 64-bit XP without it.
  typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
  // Looked up at run time: a static import of a missing function would stop the program from
  // loading.
  IsWow64ProcessFn is_wow64 = LibraryFunction<IsWow64ProcessFn>(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process");
  BOOL wow64 = FALSE;
  // A failed query counts as not under WOW64, which leaves the view flag 0.
  return is_wow64 != NULL && is_wow64(GetCurrentProcess(), &wow64) && wow64;
#endif
}

}  // namespace

REGSAM RegistryViewFor(BOOL under_wow64) { return under_wow64 ? KEY_WOW64_64KEY : 0; }

REGSAM RegistryView() { return RegistryViewFor(UnderWow64()); }

LONG OpenRegistryKey(HKEY key, const wchar_t* path, REGSAM access, HKEY* opened) {
  *opened = NULL;
  LONG status = RegOpenKeyExW(key, path, 0, access | RegistryView(), opened);
  // Callers find NULL after any failure, whatever the call left there.
  if (status != ERROR_SUCCESS) *opened = NULL;
  return status;
}

LONG CreateRegistryKey(HKEY key, const wchar_t* path, REGSAM access, HKEY* created) {
  *created = NULL;
  LONG status = RegCreateKeyExW(key, path, 0, NULL, REG_OPTION_NON_VOLATILE, access | RegistryView(), NULL, created,
                                NULL);
  if (status != ERROR_SUCCESS) *created = NULL;
  return status;
}

LONG DeleteRegistryKey(HKEY key, const wchar_t* path) {
  REGSAM view = RegistryView();
  if (view != 0) {
    // Present wherever there is a 64-bit view (64-bit XP and every later Windows).
    typedef LONG(WINAPI * RegDeleteKeyExFn)(HKEY, const wchar_t*, REGSAM, DWORD);
    RegDeleteKeyExFn delete_in_view =
        LibraryFunction<RegDeleteKeyExFn>(GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW");
    if (delete_in_view != NULL) return delete_in_view(key, path, view, 0);
  }
  return RegDeleteKeyW(key, path);
}

LONG SetDefaultString(HKEY key, const wchar_t* subkey, const wchar_t* text) {
  HKEY target = key;
  LONG status = subkey != NULL ? CreateRegistryKey(key, subkey, KEY_SET_VALUE, &target) : ERROR_SUCCESS;
  if (status == ERROR_SUCCESS) {
    // The size is in bytes and counts the terminator: "abc" gives (3 + 1) * 2 = 8.
    status = RegSetValueExW(target, NULL, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                            (DWORD)((TextLength(text) + 1) * sizeof(wchar_t)));
  }
  // With a NULL |subkey| the target is still the caller's own |key|, which must stay open.
  if (target != key) CloseKeyAndReset(&target);
  return status;
}
