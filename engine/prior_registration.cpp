#include "prior_registration.h"

#include "bounded_string.h"
#include "handles.h"
#include "installed_location.h"
#include "path_identity.h"
#include "product_names.h"
#include "registry_records.h"
#include "registry_view.h"

namespace {

// A client's key name and its terminator; a longer name ends the walk.
const DWORD kCleanupNameCapacity = 100;

// The keys |keys| below |prefix| + "\" + |name|. A path that would not
// fit is skipped, never cut: a client name has at most 99 characters.
LONG DeleteNamed(HKEY root, const wchar_t* prefix, const wchar_t* name, const wchar_t* keys) {
  wchar_t at[MAX_PATH];
  if (!JoinPath(at, CountOf(at), prefix, name)) return ERROR_FILENAME_EXCED_RANGE;
  return DeleteRecordKeys(root, at, keys);
}

// Which client keys a walk removes: every one of the product's (|folder|
// NULL) but the client just written under |keep_root|, or only those whose
// open command starts quarlix.exe in |folder|.
struct Selection {
  const wchar_t* folder;
  HKEY keep_root;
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

// Does the open command of the key |path| under |under| start a program in
// |folder|? FALSE when the key cannot be opened.
BOOL KeyNamesFolder(HKEY under, const wchar_t* path, const wchar_t* folder) {
  OwnedKey key;
  return OpenRegistryKey(under, path, KEY_READ, key.out()) == ERROR_SUCCESS && CommandNamesFolder(key.get(), folder);
}

BOOL Selected(HKEY list, const wchar_t* name, const Selection& selection) {
  if (!MatchesProductName(name)) return FALSE;
  return selection.folder == NULL || KeyNamesFolder(list, name, selection.folder);
}

// Walks the client list at |path| under |root|, opened as |list|.
LONG WalkClientList(HKEY list, HKEY root, const wchar_t* path, const Selection& selection) {
  BOOL machine = root == HKEY_LOCAL_MACHINE;
  LONG first = ERROR_SUCCESS;
  wchar_t name[kCleanupNameCapacity];
  wchar_t removed[kCleanupNameCapacity] = {0};  // the last matched name, at |index|
  DWORD index = 0;
  for (;;) {
    DWORD capacity = kCleanupNameCapacity;
    if (RegEnumKeyExW(list, index, name, &capacity, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) return first;
    // A removed key makes room and the next name moves to this index. The same
    // name again means the key survived its deletions (no right to delete, or a
    // subkey of its own): step over it, or the walk would never end.
    if (removed[0] != L'\0' && SameText(name, removed)) {
      removed[0] = L'\0';
      first = FirstDeleteFailure(first, ERROR_ACCESS_DENIED);
      ++index;
      continue;
    }
    removed[0] = L'\0';
    BOOL kept = root == selection.keep_root && SameText(path, kClientListKey) && SameText(name, kClientName);
    if (kept || !Selected(list, name, selection)) {
      ++index;
      continue;
    }
    first = FirstDeleteFailure(first, DeleteNamed(root, path, name, kClientRecordKeys.text));
    first = FirstDeleteFailure(first, DeleteNamed(root, kClassesKey, name, kClassRecordKeys.text));
    if (machine) first = FirstDeleteFailure(first, DeleteRecordKeys(HKEY_CLASSES_ROOT, name, kClassRecordKeys.text));
    // Same capacity as |name|, so it fits; were it ever cut, stepping on keeps
    // the walk finite.
    if (CopyInto(removed, name) != kBoundedOk) {
      removed[0] = L'\0';
      ++index;
    }
  }
}

// Does the installed-programs entry at |path| under |root| name |folder|, by
// its InstallLocation or its uninstall command?
BOOL EntryNamesFolder(HKEY root, const wchar_t* path, const wchar_t* folder) {
  OwnedKey key;
  if (folder[0] == L'\0' || OpenRegistryKey(root, path, KEY_READ, key.out()) != ERROR_SUCCESS) return FALSE;
  PathBuffer location;
  wchar_t command[kLocationBlockBytes / sizeof(wchar_t)];
  return (ReadStringValue(key.get(), kInstallLocationValue, location, kPathCapacity) == ERROR_SUCCESS &&
          SamePlace(location, folder)) ||
         (ReadStringValue(key.get(), kUninstallStringValue, command, CountOf(command)) == ERROR_SUCCESS &&
          NamesFolder(command, folder));
}

// The installed-programs entry at |path| under |root|, when it names |folder|.
LONG RemoveEntryNaming(HKEY root, const wchar_t* path, const wchar_t* folder) {
  return EntryNamesFolder(root, path, folder) ? DeleteRegistryKey(root, path) : ERROR_SUCCESS;
}

// The document class and the installed-programs entry of one root, when they
// name |folder|.
LONG RemoveOwnRecords(HKEY root, const wchar_t* folder) {
  LONG first = KeyNamesFolder(root, kDocumentClassKey, folder)
                   ? DeleteRecordKeys(root, kDocumentClassKey, kClassRecordKeys.text)
                   : ERROR_SUCCESS;
  return FirstDeleteFailure(first, RemoveEntryNaming(root, kUninstallEntryKey, folder));
}

// TRUE when the installed-programs entry at |path| under |root| names a
// folder that holds an installation (its list): that installation can be
// removed only through it.
BOOL EntryNamesAnInstallation(HKEY root, const wchar_t* path) {
  OwnedKey key;
  if (OpenRegistryKey(root, path, KEY_READ, key.out()) != ERROR_SUCCESS) return FALSE;
  PathBuffer folder, list;
  wchar_t command[kLocationBlockBytes / sizeof(wchar_t)];
  BOOL named = ReadStringValue(key.get(), kInstallLocationValue, folder, kPathCapacity) == ERROR_SUCCESS ||
               (ReadStringValue(key.get(), kUninstallStringValue, command, CountOf(command)) == ERROR_SUCCESS &&
                CommandFolder(command, folder, kPathCapacity));
  return named && JoinPath(list, kPathCapacity, folder, kInstallListFile) &&
         GetFileAttributesW(list) != INVALID_FILE_ATTRIBUTES;
}

struct ListsWalk {
  const Selection* selection;
  LONG first;
};

BOOL WalkOne(const ClientList& list, void* context) {
  ListsWalk* walk = static_cast<ListsWalk*>(context);
  walk->first = FirstDeleteFailure(walk->first, WalkClientList(list.key, list.root, list.path, *walk->selection));
  return TRUE;
}

// Walks every client list; TRUE in |*any| when one of them exists.
LONG WalkAll(const Selection& selection, BOOL* any) {
  ListsWalk walk = {&selection, ERROR_SUCCESS};
  *any = ForEachClientList(WalkOne, &walk) != 0;
  return walk.first;
}

}  // namespace

DWORD RemoveRegistrationOf(const wchar_t* folder) {
  Selection selection = {folder, NULL};
  BOOL any = FALSE;
  // The class and entries first: the client's command is what names them.
  LONG first = RemoveOwnRecords(HKEY_CURRENT_USER, folder);
  first = FirstDeleteFailure(first, RemoveOwnRecords(HKEY_LOCAL_MACHINE, folder));
  first = FirstDeleteFailure(first, RemoveEntryNaming(HKEY_LOCAL_MACHINE, kLegacyUninstallEntryKey, folder));
  return (DWORD)FirstDeleteFailure(first, WalkAll(selection, &any));
}

void RemovePriorRegistration(HKEY keep_root) {
  Selection selection = {NULL, keep_root};
  BOOL any = FALSE;
  WalkAll(selection, &any);
  // Neither list: nothing of the product was ever registered here.
  if (!any) return;
  // Another installation for all users keeps its entry while its files stay.
  // One written for all users just now replaced the machine's entry, and
  // the 32-bit view's goes with it: one installation, one entry.
  if (keep_root == HKEY_LOCAL_MACHINE) {
    DeleteRegistryKey(HKEY_LOCAL_MACHINE, kLegacyUninstallEntryKey);
    return;
  }
  const wchar_t* const entries[] = {kUninstallEntryKey, kLegacyUninstallEntryKey};
  for (size_t i = 0; i < CountOf(entries); ++i) {
    if (!EntryNamesAnInstallation(HKEY_LOCAL_MACHINE, entries[i])) DeleteRegistryKey(HKEY_LOCAL_MACHINE, entries[i]);
  }
}
