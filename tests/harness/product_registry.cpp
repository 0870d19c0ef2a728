#include "product_registry.h"

#include <windows.h>

#include "registry_sandbox.h"

void WipeProductRegistry() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    DeleteTree(root, L"Software\\Classes\\KestrelonHTM");
    DeleteTree(root, L"SOFTWARE\\Clients\\StartMenuInternet\\Kestelon");
    DeleteTree(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrelon");
    DeleteTree(root, L"Software\\Kestrelon");
    RegDeleteKeyValueW(root, L"SOFTWARE\\RegisteredApplications", L"Kestelon");
  }
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                     L"Segoe UI Emoji   (TrueType)");
}
