#include "prior_registration.h"

#include <wchar.h>

#include "bounded_string.h"
#include "handles.h"
#include "installed_location.h"

int MachineRegistrationFound = 0;

namespace {

const wchar_t kClientList[] = L"Software\\Clients\\StartMenuInternet";
const wchar_t kClientPrefix[] = L"SOFTWARE\\Clients\\StartMenuInternet\\";
const wchar_t kClassesPrefix[] = L"Software\\Classes\\";
const wchar_t kDocumentClass[] = L"Software\\Classes\\KestrelonHTM";
const wchar_t kUninstallEntry[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrelon";
const DWORD kNameCapacity = 100;

// Subkeys of a client key, children before parents, the key itself last.
const wchar_t* const kClientSuffixes[] = {
    L"\\Capabilities\\FileAssociations", L"\\Capabilities\\Startmenu",
    L"\\Capabilities\\URLAssociations",  L"\\Capabilities",
    L"\\DefaultIcon",                    L"\\InstallInfo",
    L"\\shell\\open\\command",           L"\\shell\\open",
    L"\\shell",                          L"",
};
// Subkeys of a document class, in the same order.
const wchar_t* const kClassSuffixes[] = {
    L"\\DefaultIcon", L"\\shell\\open\\command", L"\\shell\\open", L"\\shell", L"",
};

template <size_t N>
void DeleteGroup(HKEY root, const wchar_t* prefix, const wchar_t* name, const wchar_t* const (&suffixes)[N]) {
  for (size_t i = 0; i < N; ++i) {
    wchar_t path[2 * MAX_PATH];
    // Prefixes, names (at most 99 characters) and suffixes always fit.
    CopyInto(path, prefix);
    AppendInto(path, name);
    AppendInto(path, suffixes[i]);
    RegDeleteKeyW(root, path);
  }
}

void Walk(HKEY list, HKEY root, CleanupVariant variant) {
  BOOL machine = root == HKEY_LOCAL_MACHINE;
  wchar_t name[kNameCapacity];
  wchar_t removed[kNameCapacity] = {0};  // the last matched name, at |index|
  DWORD index = 0;
  for (;;) {
    DWORD capacity = kNameCapacity;
    if (RegEnumKeyExW(list, index, name, &capacity, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) return;
    // A removed key makes room and the next name moves to this index. The same
    // name again means the key survived its deletions (no right to delete, or a
    // subkey of its own): step over it, or the walk would never end.
    if (removed[0] != L'\0' && wcscmp(name, removed) == 0) {
      removed[0] = L'\0';
      ++index;
      continue;
    }
    removed[0] = L'\0';
    if (!MatchesProductName(name)) {
      ++index;
      continue;
    }
    if (machine && variant == kUninstallerCleanup) MachineRegistrationFound = 1;
    DeleteGroup(root, kClientPrefix, name, kClientSuffixes);
    DeleteGroup(root, kClassesPrefix, name, kClassSuffixes);
    if (variant == kUninstallerCleanup) DeleteGroup(root, kDocumentClass, L"", kClassSuffixes);
    if (machine) DeleteGroup(HKEY_CLASSES_ROOT, L"", name, kClassSuffixes);
    CopyInto(removed, name);
  }
}

}  // namespace

void RemovePriorRegistration(CleanupVariant variant) {
  HKEY user_list = NULL;
  HKEY machine_list = NULL;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kClientList, 0, KEY_READ, &user_list) != ERROR_SUCCESS) user_list = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClientList, 0, KEY_READ, &machine_list) != ERROR_SUCCESS) machine_list = NULL;
  if (user_list == NULL && machine_list == NULL) return;

  if (user_list != NULL) Walk(user_list, HKEY_CURRENT_USER, variant);
  if (machine_list != NULL) Walk(machine_list, HKEY_LOCAL_MACHINE, variant);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallEntry);
  if (variant == kUninstallerCleanup) RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallEntry);
  CloseKeyAndReset(&user_list);
  CloseKeyAndReset(&machine_list);
}
