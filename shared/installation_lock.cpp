#include "installation_lock.h"

#include <sddl.h>

#include "bounded_string.h"
#include "folder_security.h"
#include "handles.h"
#include "path_identity.h"
#include "path_shape.h"
#include "product_names.h"
#include "system_library.h"

namespace {

const wchar_t kLockPrefix[] = KESTRELON_PRODUCT L"Installation.";
const wchar_t kNamespace[] = KESTRELON_PRODUCT;
// Administrators and SYSTEM alone; a user's lock admits the user too.
const wchar_t kMachineLockSddl[] = L"D:P(A;;GA;;;BA)(A;;GA;;;SY)";
const size_t kNameCapacity = 96;

typedef HANDLE(WINAPI* CreateBoundaryFn)(LPCWSTR, ULONG);
typedef BOOL(WINAPI* AddSidFn)(HANDLE*, PSID);
typedef void(WINAPI* DeleteBoundaryFn)(HANDLE);
typedef HANDLE(WINAPI* NamespaceFn)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
typedef HANDLE(WINAPI* OpenNamespaceFn)(LPVOID, LPCWSTR);

// FNV-1a, 64 bits: enough to tell folders apart, and stable everywhere.
ULONGLONG Hash(const wchar_t* text) {
  ULONGLONG hash = 0xCBF29CE484222325ULL;
  for (; *text != L'\0'; ++text) {
    hash ^= (ULONGLONG)(unsigned short)*text;
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

DWORD CreateWithSecurity(const wchar_t* name, const wchar_t* sddl, HANDLE* mutex) {
  PSECURITY_DESCRIPTOR security = NULL;
  if (sddl != NULL && !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &security, NULL)) {
    return GetLastError();
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), security, FALSE};
  *mutex = CreateMutexW(security != NULL ? &attributes : NULL, FALSE, name);
  DWORD status = *mutex != NULL ? ERROR_SUCCESS : GetLastError();
  if (security != NULL) LocalFree(security);
  return status;
}

DWORD Wait(HANDLE mutex, DWORD wait_ms, HANDLE* lock) {
  DWORD waited = WaitForSingleObject(mutex, wait_ms);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    *lock = mutex;
    return ERROR_SUCCESS;
  }
  DWORD error = waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError();
  CloseHandleAndReset(&mutex);
  return error;
}

// The private namespace bound to Administrators, where the system has one
// that works. NULL otherwise (XP; Wine's boundary descriptors are a stub).
// Opened once and kept open to the process's end: the lock lives in it.
HANDLE MakeAdministratorsNamespace();

HANDLE AdministratorsNamespace() {
  static HANDLE space = NULL;
  static BOOL made = FALSE;
  if (!made) {
    space = MakeAdministratorsNamespace();
    made = TRUE;
  }
  return space;
}

HANDLE MakeAdministratorsNamespace() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  CreateBoundaryFn create_boundary = LibraryFunction<CreateBoundaryFn>(kernel, "CreateBoundaryDescriptorW");
  AddSidFn add_sid = LibraryFunction<AddSidFn>(kernel, "AddSIDToBoundaryDescriptor");
  DeleteBoundaryFn delete_boundary = LibraryFunction<DeleteBoundaryFn>(kernel, "DeleteBoundaryDescriptor");
  NamespaceFn create_namespace = LibraryFunction<NamespaceFn>(kernel, "CreatePrivateNamespaceW");
  OpenNamespaceFn open_namespace = LibraryFunction<OpenNamespaceFn>(kernel, "OpenPrivateNamespaceW");
  if (create_boundary == NULL || add_sid == NULL || delete_boundary == NULL || create_namespace == NULL ||
      open_namespace == NULL) {
    return NULL;
  }
  HANDLE boundary = create_boundary(kNamespace, 0);
  if (boundary == NULL) return NULL;
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(administrators);
  HANDLE space = NULL;
  if (CreateWellKnownSid(WinBuiltinAdministratorsSid, NULL, administrators, &size) &&
      add_sid(&boundary, administrators)) {
    PSECURITY_DESCRIPTOR security = NULL;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kMachineLockSddl, SDDL_REVISION_1, &security, NULL)) {
      SECURITY_ATTRIBUTES attributes = {sizeof(attributes), security, FALSE};
      space = create_namespace(&attributes, boundary, kNamespace);
      if (space == NULL && GetLastError() == ERROR_ALREADY_EXISTS) space = open_namespace(boundary, kNamespace);
      LocalFree(security);
    }
  }
  delete_boundary(boundary);
  return space;
}

}  // namespace

BOOL InstallationLockName(const wchar_t* folder, wchar_t* out, size_t capacity) {
  // A path that is no folder's (too long, badly formed) still gets a lock of
  // its own: the guard refuses it under that lock.
  PathBuffer canonical;
  if (!CanonicalPath(folder, canonical) && CopyInto(canonical, folder) != kBoundedOk) CopyInto(canonical, L"");
  canonical[TrimmedLength(canonical)] = L'\0';
  int length = (int)TextLength(canonical);
  if (length > 0 && LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, canonical, length, canonical, length) != length) {
    return FALSE;
  }
  ULONGLONG hash = Hash(canonical);
  wchar_t digits[17];
  const wchar_t kHex[] = L"0123456789abcdef";
  for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = kHex[hash & 15];
  digits[16] = L'\0';
  return CopyBounded(out, capacity, kLockPrefix) == kBoundedOk && AppendBounded(out, capacity, digits) == kBoundedOk;
}

DWORD AcquireNamedLock(const wchar_t* name, const wchar_t* sddl, DWORD wait_ms, HANDLE* lock) {
  *lock = NULL;
  HANDLE mutex = NULL;
  DWORD status = CreateWithSecurity(name, sddl, &mutex);
  // Made by a program of another user with rights that refuse us: waiting
  // would not change that.
  if (status != ERROR_SUCCESS) return status;
  return Wait(mutex, wait_ms, lock);
}

DWORD AcquireInstallationLock(const wchar_t* folder, BOOL machine, DWORD wait_ms, HANDLE* lock) {
  *lock = NULL;
  // A machine-wide installation's lock: in the namespace bound to
  // Administrators where there is one, for Administrators and SYSTEM alone;
  // a user's: for the user, Administrators and SYSTEM.
  HANDLE space = machine ? AdministratorsNamespace() : NULL;
  wchar_t name[kNameCapacity + 16], lock_name[kNameCapacity], user[200] = L"", sddl[300] = L"";
  const wchar_t* const name_parts[] = {space != NULL ? kNamespace : L"Global", L"\\", lock_name};
  const wchar_t* const sddl_parts[] = {L"D:P(A;;GA;;;", user, L")(A;;GA;;;BA)(A;;GA;;;SY)"};
  if (!InstallationLockName(folder, lock_name, kNameCapacity) || CopyInto(name, L"") != kBoundedOk ||
      AppendAll(name, CountOf(name), name_parts, CountOf(name_parts)) != kBoundedOk) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  if (machine) {
    CopyInto(sddl, kMachineLockSddl);
  } else if (!CurrentUserSidText(user, CountOf(user)) ||
             AppendAll(sddl, CountOf(sddl), sddl_parts, CountOf(sddl_parts)) != kBoundedOk) {
    return ERROR_NO_TOKEN;
  }
  return AcquireNamedLock(name, sddl, wait_ms, lock);
}

void ReleaseInstallationLock(HANDLE* lock) {
  if (*lock == NULL) return;
  ReleaseMutex(*lock);
  CloseHandleAndReset(lock);
}

const wchar_t* LockFailureText(DWORD status) {
  if (status == WAIT_TIMEOUT) {
    return L"Another " KESTRELON_PRODUCT L" setup or uninstaller is working on the installation and has not finished "
           L"within a minute.\nNothing has been changed. Please try again once it has finished.";
  }
  if (status == kLockRefusedError) {
    return L"The installation is locked by a program of another user.\nNothing has been changed.";
  }
  return NULL;
}
