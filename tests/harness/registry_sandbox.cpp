#include "registry_sandbox.h"

#include <shlobj.h>

#include <objbase.h>

#include "test_files.h"

#include <cstring>

namespace {
std::wstring NewScratchName() { return L"Software\\KestrelonTestSandbox\\" + NewGuidText(); }

HKEY CreateUnder(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}
}  // namespace

RegistrySandbox::RegistrySandbox(bool machine_denied) : scratch_(NewScratchName()) {
  user_ = CreateUnder(HKEY_CURRENT_USER, scratch_ + L"\\HKCU");
  machine_ = CreateUnder(HKEY_CURRENT_USER, scratch_ + L"\\HKLM");
  classes_ = CreateUnder(HKEY_CURRENT_USER, scratch_ + L"\\HKCR");
  if (user_ == nullptr || machine_ == nullptr || classes_ == nullptr) return;
  // What a fresh system has and the code expects to find rather than create.
  HKEY fonts = CreateUnder(machine_, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts");
  if (fonts != nullptr) RegCloseKey(fonts);
  // The system's cryptographic providers: opening one (the hash of a release
  // list's files) looks them up below HKEY_LOCAL_MACHINE.
  const wchar_t kProviders[] = L"SOFTWARE\\Microsoft\\Cryptography\\Defaults";
  HKEY providers = CreateUnder(machine_, kProviders);
  if (providers == nullptr) return;
  LONG copied = RegCopyTreeW(HKEY_LOCAL_MACHINE, kProviders, providers);
  RegCloseKey(providers);
  if (copied != ERROR_SUCCESS) return;
  if (machine_denied) {
    // The handle stays open on the key after it is gone.
    RegDeleteTreeW(HKEY_CURRENT_USER, (scratch_ + L"\\HKLM").c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, (scratch_ + L"\\HKLM").c_str());
    if (KeyExists(HKEY_CURRENT_USER, scratch_ + L"\\HKLM")) return;
  }
  ok_ = RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_) == ERROR_SUCCESS &&
        RegOverridePredefKey(HKEY_CLASSES_ROOT, classes_) == ERROR_SUCCESS &&
        RegOverridePredefKey(HKEY_CURRENT_USER, user_) == ERROR_SUCCESS;
}

RegistrySandbox::~RegistrySandbox() {
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  if (user_) RegCloseKey(user_);
  if (machine_) RegCloseKey(machine_);
  if (classes_) RegCloseKey(classes_);
  RegDeleteTreeW(HKEY_CURRENT_USER, scratch_.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, scratch_.c_str());
}

bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void CreateKey(HKEY root, const std::wstring& path) {
  HKEY key = CreateUnder(root, path);
  if (key) RegCloseKey(key);
}

void SetStringValue(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  HKEY key = CreateUnder(root, path);
  if (!key) return;
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void DeleteTree(HKEY root, const std::wstring& path) {
  RegDeleteTreeW(root, path.c_str());
  RegDeleteKeyW(root, path.c_str());
}

RawValue ReadRawValue(HKEY root, const std::wstring& path, const wchar_t* name) {
  RawValue value;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  BYTE data[4096] = {};
  DWORD bytes = sizeof(data);
  if (RegQueryValueExW(key, name, nullptr, &value.type, data, &bytes) == ERROR_SUCCESS) {
    value.found = true;
    value.bytes = bytes;
    if (value.type == REG_DWORD && bytes == 4) std::memcpy(&value.dword, data, 4);
    value.text.assign(reinterpret_cast<const wchar_t*>(data), bytes / sizeof(wchar_t));
  }
  RegCloseKey(key);
  return value;
}

std::wstring ReadString(HKEY root, const std::wstring& path, const wchar_t* name) {
  RawValue value = ReadRawValue(root, path, name);
  if (!value.found) return L"<missing>";
  std::wstring text = value.text;
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

void SnapshotKey(HKEY root, const std::wstring& path, RegistryState* out, const std::vector<std::wstring>& skip) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  (*out)[path] = L"<key>";
  std::vector<wchar_t> name(16384);
  std::vector<BYTE> data(1 << 16);
  for (DWORD i = 0;; ++i) {
    DWORD name_length = static_cast<DWORD>(name.size());
    DWORD data_length = static_cast<DWORD>(data.size());
    DWORD type = 0;
    LONG status = RegEnumValueW(key, i, name.data(), &name_length, nullptr, &type, data.data(), &data_length);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    (*out)[path + L"|" + std::wstring(name.data(), name_length)] =
        std::to_wstring(type) + L":" +
        std::wstring(reinterpret_cast<wchar_t*>(data.data()), data_length / sizeof(wchar_t));
  }
  std::vector<std::wstring> children;
  for (DWORD i = 0;; ++i) {
    wchar_t child[512];
    DWORD length = 512;
    if (RegEnumKeyExW(key, i, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.push_back(child);
  }
  RegCloseKey(key);
  for (const std::wstring& child : children) {
    bool skipped = false;
    for (const std::wstring& s : skip) skipped |= lstrcmpiW(child.c_str(), s.c_str()) == 0;
    if (!skipped) SnapshotKey(root, path.empty() ? child : path + L"\\" + child, out, skip);
  }
}

void RedirectLocalAppData(const std::wstring& folder) {
  const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  if (folder.empty()) {
    RegDeleteValueW(key, L"Local AppData");
  } else {
    RegSetValueExW(key, L"Local AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
  // The shell keeps what it gave under "Shell Folders": asked once now, it
  // writes there what the programs will be given, before a test looks.
  wchar_t path[MAX_PATH];
  SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
}
