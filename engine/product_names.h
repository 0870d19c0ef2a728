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
#define KESTRELON_PRODUCT_NARROW "Kestrelon"
#define KESTRELON_CLIENT L"Kestelon"
#define KESTRELON_DOCUMENT_CLASS KESTRELON_PRODUCT L"HTM"
#define KESTRELON_CLIENT_LIST L"Software\\Clients\\StartMenuInternet"
#define KESTRELON_CLIENT_KEY KESTRELON_CLIENT_LIST L"\\" KESTRELON_CLIENT

// Files and folders.
inline constexpr wchar_t kProductName[] = KESTRELON_PRODUCT;
inline constexpr wchar_t kPayloadFolder[] = KESTRELON_PRODUCT;          // beside setup, in its current directory
inline constexpr wchar_t kProgramFile[] = L"quarlix.exe";               // the browser, at the top of the payload
inline constexpr wchar_t kUninstallerFile[] = L"uninstall.exe";         // at the top of the payload, beside it
inline constexpr wchar_t kOptOutFile[] = L"kestrelon_uao.exe";         // in the payload: no promotional banner
inline constexpr wchar_t kShortcutFile[] = KESTRELON_PRODUCT L".lnk";
// The installed-files list, at the top of an installation (and, of the kind
// "release", of a payload folder): what is ours there.
inline constexpr wchar_t kInstallListFile[] = KESTRELON_PRODUCT L".files";
// The user's own browser data, when it lies at the top of an installation
// made before the list existed: never ours.
inline constexpr wchar_t kUserDataName[] = L"User Data";
// The user's browser data below the folder that LOCALAPPDATA names.
inline constexpr wchar_t kUserDataFolder[] = KESTRELON_PRODUCT L"\\User Data";

// Registry: the names of the records.
inline constexpr wchar_t kClientName[] = KESTRELON_CLIENT;
inline constexpr wchar_t kDocumentClass[] = KESTRELON_DOCUMENT_CLASS;
inline constexpr wchar_t kClientListKey[] = KESTRELON_CLIENT_LIST;
inline constexpr wchar_t kClientKey[] = KESTRELON_CLIENT_KEY;
inline constexpr wchar_t kClassesKey[] = L"Software\\Classes";
inline constexpr wchar_t kDocumentClassKey[] = L"Software\\Classes\\" KESTRELON_DOCUMENT_CLASS;
inline constexpr wchar_t kUninstallEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" KESTRELON_PRODUCT;
inline constexpr wchar_t kRegisteredApplicationsKey[] = L"SOFTWARE\\RegisteredApplications";
// Where 32-bit builds that wrote in their own registry view left machine-wide
// browser clients and the installed-programs entry on 64-bit Windows: the
// 32-bit view, as the 64-bit view names it. Found and removed like today's.
inline constexpr wchar_t kLegacyClientListKey[] = L"SOFTWARE\\WOW6432Node\\Clients\\StartMenuInternet";
inline constexpr wchar_t kLegacyUninstallEntryKey[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" KESTRELON_PRODUCT;

// Subkeys of a browser client and of a document class, relative to them, and
// the full paths of the client's subkeys that the writer creates.
#define KESTRELON_CAPABILITIES L"Capabilities"
#define KESTRELON_FILE_ASSOCIATIONS KESTRELON_CAPABILITIES L"\\FileAssociations"
#define KESTRELON_START_MENU KESTRELON_CAPABILITIES L"\\StartMenu"
#define KESTRELON_URL_ASSOCIATIONS KESTRELON_CAPABILITIES L"\\URLAssociations"
#define KESTRELON_INSTALL_INFO L"InstallInfo"
inline constexpr wchar_t kDefaultIconSubkey[] = L"DefaultIcon";
inline constexpr wchar_t kOpenCommandSubkey[] = L"shell\\open\\command";
inline constexpr wchar_t kCapabilitiesSubkey[] = KESTRELON_CAPABILITIES;
inline constexpr wchar_t kFileAssociationsSubkey[] = KESTRELON_FILE_ASSOCIATIONS;
inline constexpr wchar_t kStartMenuSubkey[] = KESTRELON_START_MENU;
inline constexpr wchar_t kUrlAssociationsSubkey[] = KESTRELON_URL_ASSOCIATIONS;
inline constexpr wchar_t kInstallInfoSubkey[] = KESTRELON_INSTALL_INFO;
inline constexpr wchar_t kCapabilitiesKey[] = KESTRELON_CLIENT_KEY L"\\" KESTRELON_CAPABILITIES;
inline constexpr wchar_t kFileAssociationsKey[] = KESTRELON_CLIENT_KEY L"\\" KESTRELON_FILE_ASSOCIATIONS;
inline constexpr wchar_t kStartMenuKey[] = KESTRELON_CLIENT_KEY L"\\" KESTRELON_START_MENU;
inline constexpr wchar_t kUrlAssociationsKey[] = KESTRELON_CLIENT_KEY L"\\" KESTRELON_URL_ASSOCIATIONS;
inline constexpr wchar_t kInstallInfoKey[] = KESTRELON_CLIENT_KEY L"\\" KESTRELON_INSTALL_INFO;

// Keys of the user's browser data under HKEY_CURRENT_USER, deepest first.
inline constexpr const wchar_t* kUserDataKeys[] = {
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
inline constexpr wchar_t kApplicationDescriptionValue[] = L"ApplicationDescription";
inline constexpr wchar_t kApplicationIconValue[] = L"ApplicationIcon";
inline constexpr wchar_t kApplicationNameValue[] = L"ApplicationName";
inline constexpr wchar_t kStartMenuInternetValue[] = L"StartMenuInternet";
inline constexpr wchar_t kHideIconsCommandValue[] = L"HideIconsCommand";
inline constexpr wchar_t kShowIconsCommandValue[] = L"ShowIconsCommand";
inline constexpr wchar_t kReinstallCommandValue[] = L"ReinstallCommand";
inline constexpr wchar_t kIconsVisibleValue[] = L"IconsVisible";
inline constexpr wchar_t kDisplayIconValue[] = L"DisplayIcon";
inline constexpr wchar_t kDisplayNameValue[] = L"DisplayName";
inline constexpr wchar_t kInstallLocationValue[] = L"InstallLocation";
inline constexpr wchar_t kNoModifyValue[] = L"NoModify";
inline constexpr wchar_t kNoRepairValue[] = L"NoRepair";
inline constexpr wchar_t kEstimatedSizeValue[] = L"EstimatedSize";
inline constexpr wchar_t kDisplayVersionValue[] = L"DisplayVersion";
inline constexpr wchar_t kUninstallStringValue[] = L"UninstallString";
inline constexpr wchar_t kQuietUninstallStringValue[] = L"QuietUninstallString";

// Work folders and the lock that setup and the uninstaller share.
// The folder beside an installation that either program owns while it works
// there: the target's path followed by this suffix.
#define KESTRELON_WORK_SUFFIX L"." KESTRELON_PRODUCT L"-work"
inline constexpr wchar_t kWorkFolderSuffix[] = KESTRELON_WORK_SUFFIX;
// The staging folder of an update, beside the target as well: the target's
// path followed by this suffix, "-" and eight random hexadecimal digits.
inline constexpr wchar_t kStageFolderSuffix[] = L"." KESTRELON_PRODUCT L"-new";
// Inside a work folder: the marker that records what the run was doing, and
// the earlier files set aside.
inline constexpr wchar_t kWorkMarkerFile[] = L"owner." KESTRELON_PRODUCT;
// The marker's first line.
inline constexpr wchar_t kWorkMarkerNote[] =
    KESTRELON_PRODUCT L" setup's work folder: removed when done, or by the next run.\r\n";
inline constexpr wchar_t kWorkOldFolder[] = L"old";
// Inside the staging folder: the new installation.
inline constexpr wchar_t kStagedFolder[] = KESTRELON_PRODUCT;
// One installation at a time: both programs hold this entry beside the
// target (the target's path followed by the suffix) while they work on it.
inline constexpr wchar_t kLockSuffix[] = L"." KESTRELON_PRODUCT L"-lock";
// The lock of every installation for all users, in Windows' own folder.
inline constexpr wchar_t kMachineLockName[] = KESTRELON_PRODUCT L" for all users." KESTRELON_PRODUCT L"-lock";
// The caption of both programs' message boxes.
#define KESTRELON_CAPTION KESTRELON_PRODUCT L" Setup"
inline constexpr wchar_t kSetupCaption[] = KESTRELON_CAPTION;
// The records that vouch for the work folders of unfinished runs: under
// HKEY_LOCAL_MACHINE for machine-wide installations, HKEY_CURRENT_USER for
// the user's, one value a work folder.
#define KESTRELON_SETUP_KEY_NAME KESTRELON_PRODUCT L" Setup"
#define KESTRELON_VOUCHER_KEY_NAME L"Unfinished"
inline constexpr wchar_t kSetupKey[] = L"Software\\" KESTRELON_SETUP_KEY_NAME;
inline constexpr wchar_t kVoucherKey[] = L"Software\\" KESTRELON_SETUP_KEY_NAME L"\\" KESTRELON_VOUCHER_KEY_NAME;
