// The product's registry names as the tests spell them: one place, so that a
// test reads as what it checks.
#pragma once
#include <string>

// Keys are compared without regard to letter case, as the registry does.
inline const std::wstring kClientKeyPath = L"SOFTWARE\\Clients\\StartMenuInternet\\Kestelon";  // the browser client
inline const std::wstring kOpenCommandPath = kClientKeyPath + L"\\shell\\open\\command";      // its open command
inline const std::wstring kUninstallEntryPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrelon";
inline const std::wstring kDocumentClassPath = L"Software\\Classes\\KestrelonHTM";
inline const std::wstring kUserDataKeyPath = L"Software\\Kestrelon";           // the browser's own settings
inline const std::wstring kBeaconKeyPath = kUserDataKeyPath + L"\\BLBeacon";  // one of them
