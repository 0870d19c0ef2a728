#include "prior_registration.h"

#include "bounded_string.h"
#include "handles.h"
#include "installed_location.h"
#include "product_names.h"

int MachineRegistrationFound = 0;

namespace {

const DWORD kNameCapacity = 100;

// Deletes |base| + "\" + each of |subkeys| (the empty subkey: |base| itself)
// under |root|, in order. |base| is |prefix| + |name|, where either may be
// empty. A path that would not fit is skipped, never cut: the keys named are
// short, and a client name has at most 99 characters.
template <size_t N>
void DeleteGroup(HKEY root, const wchar_t* prefix, const wchar_t* name, const wchar_t* const (&subkeys)[N]) {
  for (size_t i = 0; i < N; ++i) {
    wchar_t path[2 * MAX_PATH] = {0};
    const wchar_t* const parts[] = {prefix, prefix[0] != L'\0' && name[0] != L'\0' ? L"\\" : L"", name,
                                    subkeys[i][0] != L'\0' ? L"\\" : L"", subkeys[i]};
    if (AppendAll(path, CountOf(path), parts, CountOf(parts)) == kBoundedOk) RegDeleteKeyW(root, path);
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
    if (removed[0] != L'\0' && SameText(name, removed)) {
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
    DeleteGroup(root, kClientListKey, name, kClientSubkeys);
    DeleteGroup(root, kClassesKey, name, kClassSubkeys);
    if (variant == kUninstallerCleanup) DeleteGroup(root, kDocumentClassKey, L"", kClassSubkeys);
    if (machine) DeleteGroup(HKEY_CLASSES_ROOT, L"", name, kClassSubkeys);
    // Same capacity as |name|, so it fits; were it ever cut, stepping on keeps
    // the walk finite.
    if (CopyInto(removed, name) != kBoundedOk) {
      removed[0] = L'\0';
      ++index;
    }
  }
}

}  // namespace

void RemovePriorRegistration(CleanupVariant variant) {
  HKEY user_list = NULL;
  HKEY machine_list = NULL;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kClientListKey, 0, KEY_READ, &user_list) != ERROR_SUCCESS) user_list = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClientListKey, 0, KEY_READ, &machine_list) != ERROR_SUCCESS) {
    machine_list = NULL;
  }
  if (user_list == NULL && machine_list == NULL) return;

  if (user_list != NULL) Walk(user_list, HKEY_CURRENT_USER, variant);
  if (machine_list != NULL) Walk(machine_list, HKEY_LOCAL_MACHINE, variant);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallEntryKey);
  if (variant == kUninstallerCleanup) RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallEntryKey);
  CloseKeyAndReset(&user_list);
  CloseKeyAndReset(&machine_list);
}
