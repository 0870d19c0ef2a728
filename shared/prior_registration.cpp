#include "prior_registration.h"

#include "bounded_string.h"
#include "handles.h"
#include "installed_location.h"
#include "path_identity.h"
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

// Which client keys a walk removes: every one of the product's, or only
// those whose open command starts quarlix.exe in |folder|.
struct Selection {
  CleanupVariant variant;
  const wchar_t* folder;  // NULL: every one
};

// Does |command| start a program in |folder|? An empty |folder| stands for
// a registration whose command names no folder at all.
BOOL NamesFolder(const wchar_t* command, const wchar_t* folder) {
  PathBuffer named;
  BOOL has_folder = CommandFolder(command, named, kPathCapacity);
  return folder[0] == L'\0' ? !has_folder : has_folder && SamePlace(named, folder);
}

BOOL CommandNamesFolder(HKEY key, const wchar_t* folder) {
  wchar_t command[kLocationBlockBytes / sizeof(wchar_t)];
  LONG read = ReadDefaultString(key, kOpenCommandSubkey, command, CountOf(command));
  // A client whose command is gone (a removal stopped while deleting its
  // keys) names no folder either.
  if (read == ERROR_FILE_NOT_FOUND) return folder[0] == L'\0';
  return read == ERROR_SUCCESS && NamesFolder(command, folder);
}

BOOL Selected(HKEY list, const wchar_t* name, const Selection& selection) {
  if (!MatchesProductName(name)) return FALSE;
  if (selection.folder == NULL) return TRUE;
  HKEY client = NULL;
  if (RegOpenKeyExW(list, name, 0, KEY_READ, &client) != ERROR_SUCCESS) return FALSE;
  BOOL named = CommandNamesFolder(client, selection.folder);
  CloseKeyAndReset(&client);
  return named;
}

void Walk(HKEY list, HKEY root, const Selection& selection) {
  CleanupVariant variant = selection.variant;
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
    if (!Selected(list, name, selection)) {
      ++index;
      continue;
    }
    if (machine && variant == kUninstallerCleanup) MachineRegistrationFound = 1;
    DeleteGroup(root, kClientListKey, name, kClientSubkeys);
    DeleteGroup(root, kClassesKey, name, kClassSubkeys);
    if (variant == kUninstallerCleanup && selection.folder == NULL) DeleteGroup(root, kDocumentClassKey, L"", kClassSubkeys);
    if (machine) DeleteGroup(HKEY_CLASSES_ROOT, L"", name, kClassSubkeys);
    // Same capacity as |name|, so it fits; were it ever cut, stepping on keeps
    // the walk finite.
    if (CopyInto(removed, name) != kBoundedOk) {
      removed[0] = L'\0';
      ++index;
    }
  }
}

// The document class and the installed-programs entry of one root, when they
// name |folder|.
void RemoveOwnRecords(HKEY root, const wchar_t* folder) {
  HKEY key = NULL;
  if (RegOpenKeyExW(root, kDocumentClassKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    BOOL named = CommandNamesFolder(key, folder);
    CloseKeyAndReset(&key);
    if (named) DeleteGroup(root, kDocumentClassKey, L"", kClassSubkeys);
  }
  if (RegOpenKeyExW(root, kUninstallEntryKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    PathBuffer location;
    wchar_t command[kLocationBlockBytes / sizeof(wchar_t)];
    BOOL named = folder[0] != L'\0' &&
                 ((ReadStringValue(key, kInstallLocationValue, location, kPathCapacity) == ERROR_SUCCESS &&
                   SamePlace(location, folder)) ||
                  (ReadStringValue(key, kUninstallStringValue, command, CountOf(command)) == ERROR_SUCCESS &&
                   NamesFolder(command, folder)));
    CloseKeyAndReset(&key);
    if (named) RegDeleteKeyW(root, kUninstallEntryKey);
  }
}

void WalkBoth(const Selection& selection) {
  HKEY user_list = NULL;
  HKEY machine_list = NULL;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kClientListKey, 0, KEY_READ, &user_list) != ERROR_SUCCESS) user_list = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClientListKey, 0, KEY_READ, &machine_list) != ERROR_SUCCESS) {
    machine_list = NULL;
  }
  if (user_list != NULL) Walk(user_list, HKEY_CURRENT_USER, selection);
  if (machine_list != NULL) Walk(machine_list, HKEY_LOCAL_MACHINE, selection);
  CloseKeyAndReset(&user_list);
  CloseKeyAndReset(&machine_list);
}

}  // namespace

void RemoveRegistrationOf(const wchar_t* folder) {
  Selection selection = {kUninstallerCleanup, folder};
  // The class and entries first: the client's command is what names them.
  RemoveOwnRecords(HKEY_CURRENT_USER, folder);
  RemoveOwnRecords(HKEY_LOCAL_MACHINE, folder);
  WalkBoth(selection);
}

void RemovePriorRegistration(CleanupVariant variant) {
  HKEY user_list = NULL;
  HKEY machine_list = NULL;
  BOOL any = RegOpenKeyExW(HKEY_CURRENT_USER, kClientListKey, 0, KEY_READ, &user_list) == ERROR_SUCCESS;
  CloseKeyAndReset(&user_list);
  any = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClientListKey, 0, KEY_READ, &machine_list) == ERROR_SUCCESS || any;
  CloseKeyAndReset(&machine_list);
  // Neither list: nothing of the product was ever registered here.
  if (!any) return;
  Selection selection = {variant, NULL};
  WalkBoth(selection);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallEntryKey);
  if (variant == kUninstallerCleanup) RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallEntryKey);
}
