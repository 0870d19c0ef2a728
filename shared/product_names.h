// Every name of the product that the two programs use: its files, the payload
// folder, the user data, and the registry records with their key paths and
// value names. The writer, the clean-up, the lookup, the guard and the
// uninstaller all read them from here, so no name is spelled twice.
#pragma once
#include <windows.h>

// The two product names: "Kestrelon" for almost everything, and one letter
// shorter, "Kestelon", for the browser-client key and the registered-
// applications value. Macros, so that composed names join at compile time.
#define KESTRELON_PRODUCT L"Kestrelon"
#define KESTRELON_CLIENT L"Kestelon"
#define KESTRELON_DOCUMENT_CLASS KESTRELON_PRODUCT L"HTM"
#define KESTRELON_CLIENT_LIST L"Software\\Clients\\StartMenuInternet"
#define KESTRELON_CLIENT_KEY KESTRELON_CLIENT_LIST L"\\" KESTRELON_CLIENT

// Files and folders.
const wchar_t kProductName[] = KESTRELON_PRODUCT;
const wchar_t kPayloadFolder[] = KESTRELON_PRODUCT;          // beside setup, in its current directory
const wchar_t kProgramFile[] = L"quarlix.exe";               // the browser, at the top of the payload
const wchar_t kUninstallerFile[] = L"uninstall.exe";         // at the top of the payload, beside it
const wchar_t kOptOutFile[] = L"kestrelon_uao.exe";         // in the payload: no promotional banner
const wchar_t kShortcutFile[] = KESTRELON_PRODUCT L".lnk";
// The user's browser data below the folder that LOCALAPPDATA names.
const wchar_t kUserDataFolder[] = KESTRELON_PRODUCT L"\\User Data";

// Registry: the names of the records.
const wchar_t kClientName[] = KESTRELON_CLIENT;
const wchar_t kDocumentClass[] = KESTRELON_DOCUMENT_CLASS;
const wchar_t kClientListKey[] = KESTRELON_CLIENT_LIST;
const wchar_t kClientKey[] = KESTRELON_CLIENT_KEY;
const wchar_t kClassesKey[] = L"Software\\Classes";
const wchar_t kDocumentClassKey[] = L"Software\\Classes\\" KESTRELON_DOCUMENT_CLASS;
const wchar_t kUninstallEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" KESTRELON_PRODUCT;
const wchar_t kRegisteredApplicationsKey[] = L"SOFTWARE\\RegisteredApplications";

// Subkeys of a browser client and of a document class, relative to them, and
// the full paths of the client's subkeys that the writer creates.
#define KESTRELON_CAPABILITIES L"Capabilities"
#define KESTRELON_FILE_ASSOCIATIONS KESTRELON_CAPABILITIES L"\\FileAssociations"
#define KESTRELON_START_MENU KESTRELON_CAPABILITIES L"\\StartMenu"
#define KESTRELON_URL_ASSOCIATIONS KESTRELON_CAPABILITIES L"\\URLAssociations"
#define KESTRELON_INSTALL_INFO L"InstallInfo"
const wchar_t kDefaultIconSubkey[] = L"DefaultIcon";
const wchar_t kOpenCommandSubkey[] = L"shell\\open\\command";
const wchar_t kCapabilitiesSubkey[] = KESTRELON_CAPABILITIES;
const wchar_t kFileAssociationsSubkey[] = KESTRELON_FILE_ASSOCIATIONS;
const wchar_t kStartMenuSubkey[] = KESTRELON_START_MENU;
const wchar_t kUrlAssociationsSubkey[] = KESTRELON_URL_ASSOCIATIONS;
const wchar_t kInstallInfoSubkey[] = KESTRELON_INSTALL_INFO;
const wchar_t kCapabilitiesKey[] = KESTRELON_CLIENT_KEY L"\\" KESTRELON_CAPABILITIES;
const wchar_t kFileAssociationsKey[] = KESTRELON_CLIENT_KEY L"\\" KESTRELON_FILE_ASSOCIATIONS;
const wchar_t kStartMenuKey[] = KESTRELON_CLIENT_KEY L"\\" KESTRELON_START_MENU;
const wchar_t kUrlAssociationsKey[] = KESTRELON_CLIENT_KEY L"\\" KESTRELON_URL_ASSOCIATIONS;
const wchar_t kInstallInfoKey[] = KESTRELON_CLIENT_KEY L"\\" KESTRELON_INSTALL_INFO;

// Every key below a client that the writer makes, children before their
// parents, the client itself (the empty name) last: the order of deletion,
// since a key with subkeys cannot be deleted.
const wchar_t* const kClientSubkeys[] = {
    kFileAssociationsSubkey, kStartMenuSubkey, kUrlAssociationsSubkey, kCapabilitiesSubkey,
    kDefaultIconSubkey,      kInstallInfoSubkey, kOpenCommandSubkey,   L"shell\\open",
    L"shell",                L"",
};
// The same for a document class.
const wchar_t* const kClassSubkeys[] = {
    kDefaultIconSubkey, kOpenCommandSubkey, L"shell\\open", L"shell", L"",
};

// Keys of the user's browser data under HKEY_CURRENT_USER, deepest first.
const wchar_t* const kUserDataKeys[] = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\" KESTRELON_PRODUCT,
    L"Software\\" KESTRELON_PRODUCT L"\\PreferenceMACs\\Default\\extensions.settings",
    L"Software\\" KESTRELON_PRODUCT L"\\PreferenceMACs\\Default",
    L"Software\\" KESTRELON_PRODUCT L"\\PreferenceMACs\\System Profile",
    L"Software\\" KESTRELON_PRODUCT L"\\PreferenceMACs",
    L"Software\\" KESTRELON_PRODUCT L"\\BLBeacon",
    L"Software\\" KESTRELON_PRODUCT L"\\StabilityMetrics",
    L"Software\\" KESTRELON_PRODUCT L"\\ThirdParty",
    L"Software\\" KESTRELON_PRODUCT,
};

// Value names of the records.
const wchar_t kApplicationDescriptionValue[] = L"ApplicationDescription";
const wchar_t kApplicationIconValue[] = L"ApplicationIcon";
const wchar_t kApplicationNameValue[] = L"ApplicationName";
const wchar_t kStartMenuInternetValue[] = L"StartMenuInternet";
const wchar_t kHideIconsCommandValue[] = L"HideIconsCommand";
const wchar_t kShowIconsCommandValue[] = L"ShowIconsCommand";
const wchar_t kReinstallCommandValue[] = L"ReinstallCommand";
const wchar_t kIconsVisibleValue[] = L"IconsVisible";
const wchar_t kDisplayIconValue[] = L"DisplayIcon";
const wchar_t kDisplayNameValue[] = L"DisplayName";
const wchar_t kInstallLocationValue[] = L"InstallLocation";
const wchar_t kNoModifyValue[] = L"NoModify";
const wchar_t kNoRepairValue[] = L"NoRepair";
const wchar_t kEstimatedSizeValue[] = L"EstimatedSize";
const wchar_t kDisplayVersionValue[] = L"DisplayVersion";
const wchar_t kUninstallStringValue[] = L"UninstallString";
const wchar_t kQuietUninstallStringValue[] = L"QuietUninstallString";

// Work folders and the lock that setup and the uninstaller share.
// The folder beside an installation that either program owns while it works
// there: the target's path followed by this suffix.
#define KESTRELON_WORK_SUFFIX L"." KESTRELON_PRODUCT L"-work"
const wchar_t kWorkFolderSuffix[] = KESTRELON_WORK_SUFFIX;
// Inside it: the marker that proves the folder is ours, the staged new files
// and the earlier files set aside.
const wchar_t kWorkMarkerFile[] = L"owner." KESTRELON_PRODUCT;
const wchar_t kWorkNewFolder[] = L"new";
const wchar_t kWorkOldFolder[] = L"old";
// One installation at a time: both programs take this mutex before they look
// at a target and hold it to their end.
const wchar_t kInstallationMutex[] = L"Global\\" KESTRELON_PRODUCT L"SetupInstallation";
