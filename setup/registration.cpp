#include "registration.h"

#include "bounded_string.h"
#include "handles.h"

namespace {

const size_t kCommandCapacity = 516;
typedef wchar_t CommandString[kCommandCapacity];

const wchar_t kDocumentClassKey[] = L"Software\\Classes\\KestrelonHTM";
const wchar_t kClientKey[] = L"SOFTWARE\\Clients\\StartMenuInternet\\Kestelon";
const wchar_t kCapabilitiesKey[] = L"SOFTWARE\\Clients\\StartMenuInternet\\Kestelon\\Capabilities";
const wchar_t kFileAssociationsKey[] =
    L"SOFTWARE\\Clients\\StartMenuInternet\\Kestelon\\Capabilities\\FileAssociations";
const wchar_t kStartMenuKey[] = L"SOFTWARE\\Clients\\StartMenuInternet\\Kestelon\\Capabilities\\StartMenu";
const wchar_t kUrlAssociationsKey[] =
    L"SOFTWARE\\Clients\\StartMenuInternet\\Kestelon\\Capabilities\\URLAssociations";
const wchar_t kInstallInfoKey[] = L"SOFTWARE\\Clients\\StartMenuInternet\\Kestelon\\InstallInfo";
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrelon";
const wchar_t kRegisteredApplicationsKey[] = L"SOFTWARE\\RegisteredApplications";

const wchar_t kDocumentClass[] = L"KestrelonHTM";
const wchar_t kDocumentDescription[] = L"Kestrelon HTML Document";
const wchar_t kProductName[] = L"Kestrelon";
const wchar_t kClientName[] = L"Kestelon";
const wchar_t kApplicationDescription[] =
    L"Kestrelon is a web browser targetting legacy versions of Windows and has various other important features.";
const wchar_t kDisplayVersion[] = L"144.0.7559.247 R2";
const wchar_t kCapabilitiesPath[] = L"Software\\Clients\\StartMenuInternet\\Kestelon\\Capabilities";
const DWORD kEstimatedSizeKb = 250000;

const wchar_t* const kFileExtensions[] = {
    L".htm", L".html", L".pdf", L".shtml", L".svg", L".webp", L".xht", L".xhtml",
};
const wchar_t* const kUrlSchemes[] = {
    L"http", L"https", L"irc", L"mailto", L"mms", L"news", L"nntp",
    L"sms",  L"smsto", L"snews", L"tel", L"urn", L"webcal",
};

DWORD TextBytes(const wchar_t* text) { return (DWORD)(lstrlenW(text) * sizeof(wchar_t)); }

// A default value: RegSetValueW stores the whole text with its terminator
// whatever count it is given.
void SetDefault(HKEY key, const wchar_t* subkey, const wchar_t* text, DWORD bytes) {
  RegSetValueW(key, subkey, REG_SZ, text, bytes);
}

// A named string value, stored with its terminator.
void SetString(HKEY key, const wchar_t* name, const wchar_t* text) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 TextBytes(text) + (DWORD)sizeof(wchar_t));
}

void SetDword(HKEY key, const wchar_t* name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// Q + target + "\quarlix.exe" + Q + " " + |arguments|.
void BuildCommand(CommandString out, const wchar_t* target, const wchar_t* arguments) {
  ZeroMemory(out, sizeof(CommandString));
  CopyBounded(out, kCommandCapacity, L"\"");
  AppendBounded(out, kCommandCapacity, target);
  AppendBounded(out, kCommandCapacity, L"\\quarlix.exe\" ");
  AppendBounded(out, kCommandCapacity, arguments);
}

template <size_t N>
void SetAssociations(HKEY key, const wchar_t* const (&names)[N]) {
  for (size_t i = 0; i < N; ++i) SetString(key, names[i], kDocumentClass);
}

}  // namespace

void WriteRegistration(const wchar_t* target, HKEY registration_root, HKEY scope_root) {
  HKEY key = NULL;
  if (RegCreateKeyW(registration_root, kDocumentClassKey, &key) != ERROR_SUCCESS) return;

  CommandString icon_location, open_command, hide_icons, show_icons, reinstall;
  ZeroMemory(icon_location, sizeof(icon_location));
  CopyBounded(icon_location, kCommandCapacity, target);
  AppendBounded(icon_location, kCommandCapacity, L"\\quarlix.exe,0");
  BuildCommand(open_command, target, L"--single-argument %1");
  BuildCommand(hide_icons, target, L"--hide-icons");
  BuildCommand(show_icons, target, L"--show-icons");
  BuildCommand(reinstall, target, L"--make-default-browser");

  SetDefault(key, NULL, kDocumentDescription, 48);
  SetDefault(key, L"DefaultIcon", icon_location, TextBytes(icon_location));
  SetDefault(key, L"shell\\open\\command", open_command, TextBytes(open_command));
  CloseKeyAndReset(&key);

  if (RegCreateKeyW(registration_root, kClientKey, &key) != ERROR_SUCCESS) return;
  SetDefault(key, NULL, kProductName, 20);
  SetDefault(key, L"shell\\open\\command", open_command, TextBytes(open_command));
  SetDefault(key, L"DefaultIcon", icon_location, TextBytes(icon_location));
  CloseKeyAndReset(&key);

  // The four capability keys are all created before any of their values is written.
  HKEY capabilities = NULL, files = NULL, start_menu = NULL, urls = NULL;
  if (RegCreateKeyW(registration_root, kCapabilitiesKey, &capabilities) != ERROR_SUCCESS) capabilities = NULL;
  if (RegCreateKeyW(registration_root, kFileAssociationsKey, &files) != ERROR_SUCCESS) files = NULL;
  if (RegCreateKeyW(registration_root, kStartMenuKey, &start_menu) != ERROR_SUCCESS) start_menu = NULL;
  if (RegCreateKeyW(registration_root, kUrlAssociationsKey, &urls) != ERROR_SUCCESS) urls = NULL;
  if (capabilities != NULL) {
    SetString(capabilities, L"ApplicationDescription", kApplicationDescription);
    SetString(capabilities, L"ApplicationIcon", icon_location);
    SetString(capabilities, L"ApplicationName", kProductName);
  }
  if (files != NULL) SetAssociations(files, kFileExtensions);
  if (start_menu != NULL) SetString(start_menu, L"StartMenuInternet", kClientName);
  if (urls != NULL) SetAssociations(urls, kUrlSchemes);
  CloseKeyAndReset(&capabilities);
  CloseKeyAndReset(&files);
  CloseKeyAndReset(&start_menu);
  CloseKeyAndReset(&urls);

  if (RegCreateKeyW(registration_root, kInstallInfoKey, &key) == ERROR_SUCCESS) {
    SetString(key, L"HideIconsCommand", hide_icons);
    SetString(key, L"ShowIconsCommand", show_icons);
    SetString(key, L"ReinstallCommand", reinstall);
    SetDword(key, L"IconsVisible", 1);
    CloseKeyAndReset(&key);
  }

  PathBuffer display_icon, uninstall_string;
  ZeroMemory(display_icon, sizeof(display_icon));
  ZeroMemory(uninstall_string, sizeof(uninstall_string));
  CopyInto(display_icon, target);
  AppendInto(display_icon, L"\\quarlix.exe");
  CopyInto(uninstall_string, target);
  AppendInto(uninstall_string, L"\\uninstall.exe");
  if (RegCreateKeyW(registration_root, kUninstallKey, &key) == ERROR_SUCCESS) {
    SetString(key, L"DisplayIcon", display_icon);
    SetString(key, L"DisplayName", kProductName);
    SetString(key, L"InstallLocation", target);
    SetDword(key, L"NoModify", 1);
    SetDword(key, L"NoRepair", 1);
    SetDword(key, L"EstimatedSize", kEstimatedSizeKb);
    SetString(key, L"DisplayVersion", kDisplayVersion);
    SetString(key, L"UninstallString", uninstall_string);
    CloseKeyAndReset(&key);
  }

  if (RegOpenKeyW(scope_root, kRegisteredApplicationsKey, &key) == ERROR_SUCCESS) {
    SetString(key, kClientName, kCapabilitiesPath);
    CloseKeyAndReset(&key);
  }
}
