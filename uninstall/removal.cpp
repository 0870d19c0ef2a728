#include "removal.h"

#include <windows.h>
#include <shlobj.h>

#include "bounded_string.h"
#include "installed_location.h"
#include "path_guard.h"
#include "prior_registration.h"
#include "shell_ops.h"

namespace {

const wchar_t kCaption[] = L"Kestrelon Setup";
const wchar_t kNotLocated[] =
    L"A formally installed copy of Kestrelon could not be located. Now exiting the uninstaller.";
const wchar_t kAskUninstall[] = L"Would you like to uninstall Kestrelon?";
const wchar_t kAskKeepData[] = L"Would you like to keep your user data?";
const wchar_t kFolderRemains[] = L"Unable to remove the Kestrelon directory.";
const wchar_t kDone[] = L"Kestrelon has been uninstalled.";
const wchar_t kUserDataFolder[] = L"\\Kestrelon\\User Data";
const wchar_t kShortcutName[] = L"\\Kestrelon.lnk";

// Deepest keys first: a key is only removed once it has no subkeys.
const wchar_t* const kUserDataKeys[] = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\Kestrelon",
    L"Software\\Kestrelon\\PreferenceMACs\\Default\\extensions.settings",
    L"Software\\Kestrelon\\PreferenceMACs\\Default",
    L"Software\\Kestrelon\\PreferenceMACs\\System Profile",
    L"Software\\Kestrelon\\PreferenceMACs",
    L"Software\\Kestrelon\\BLBeacon",
    L"Software\\Kestrelon\\StabilityMetrics",
    L"Software\\Kestrelon\\ThirdParty",
    L"Software\\Kestrelon",
};

void DeleteTree(const wchar_t* folder) {
  ShellList list;
  if (!MakeShellList(list, folder)) return;
  ShellDeleteTree(list);
}

void DeleteUserData() {
  // The variable's value must be a full path; an empty or relative one (or one
  // that does not fit) names no folder of ours and deletes nothing.
  wchar_t data[kPathCapacity + 2];
  ZeroMemory(data, sizeof(data));
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", data, kPathCapacity + 2);
  if (length != 0 && length < kPathCapacity + 2 && CheckPathShape(data) == kPathAccepted &&
      AppendBounded(data, kPathCapacity, kUserDataFolder) == kBoundedOk) {
    DeleteTree(data);
    RemoveDirectoryW(data);
  }
  for (size_t i = 0; i < sizeof(kUserDataKeys) / sizeof(kUserDataKeys[0]); ++i) {
    RegDeleteKeyW(HKEY_CURRENT_USER, kUserDataKeys[i]);
  }
}

void DeleteShortcut(int csidl) {
  PathBuffer path;
  if (GetSpecialFolder(csidl, path) != S_OK) return;
  if (AppendInto(path, kShortcutName) != kBoundedOk) return;  // never a cut path
  DeleteFileW(path);
}

// Removes the install folder. FALSE when it is still there afterwards. A
// folder that the guard refuses is left alone with a message that names it.
BOOL RemoveInstallFolder(const wchar_t* folder) {
  if (folder[0] == L'\0') return TRUE;
  PathVerdict verdict = CheckRemovalTarget(folder);
  if (verdict != kPathAccepted) {
    wchar_t text[1024];
    FormatRefusal(text, 1024, L"The folder ", folder, verdict,
                  L"\nIt has been left in place; the registration and the shortcuts of Kestrelon are removed.");
    MessageBoxW(NULL, text, kCaption, MB_ICONWARNING);
    return TRUE;
  }
  DeleteTree(folder);
  if (GetFileAttributesW(folder) != INVALID_FILE_ATTRIBUTES && !RemoveDirectoryW(folder)) return FALSE;
  return TRUE;
}

}  // namespace

int RunRemoval() {
  wchar_t* found = FindInstalledLocation();
  if (found == NULL) {
    MessageBoxW(NULL, kNotLocated, kCaption, MB_OK);
    return 1;
  }
  int exit_code = 1;
  if (MessageBoxW(NULL, kAskUninstall, kCaption, MB_YESNO) != IDYES) goto done;
  if (MessageBoxW(NULL, kAskKeepData, kCaption, MB_YESNO) == IDNO) DeleteUserData();

  {
    // The found location begins with the opening quote of the command.
    PathBuffer folder;
    ZeroMemory(folder, sizeof(folder));
    CopyInto(folder, found);
    const wchar_t* path = folder[0] != L'\0' ? folder + 1 : folder;
    if (!RemoveInstallFolder(path)) {
      MessageBoxW(NULL, kFolderRemains, kCaption, MB_ICONERROR);
      exit_code = 0;
      goto done;
    }
  }

  RemovePriorRegistration(kUninstallerCleanup);
  DeleteShortcut(CSIDL_DESKTOPDIRECTORY);
  DeleteShortcut(CSIDL_PROGRAMS);
  if (MachineRegistrationFound) {
    DeleteShortcut(CSIDL_COMMON_DESKTOPDIRECTORY);
    DeleteShortcut(CSIDL_COMMON_PROGRAMS);
  }
  MessageBoxW(NULL, kDone, kCaption, MB_OK);

done:
  HeapFree(GetProcessHeap(), 0, found);
  return exit_code;
}
