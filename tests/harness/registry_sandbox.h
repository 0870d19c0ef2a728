// Redirects HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT of this
// process into a fresh scratch key, removed again when the sandbox ends. Code
// under test then writes and deletes only inside the scratch key.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

// The code every write below a denied HKEY_LOCAL_MACHINE gets (see below).
const LONG kSandboxDenied = ERROR_KEY_DELETED;

class RegistrySandbox {
 public:
  // |machine_denied|: every write below HKEY_LOCAL_MACHINE fails, as Windows
  // refuses a standard user. Wine checks no registry permissions, and not
  // the rights of a read-only handle that keys are created through either:
  // HKEY_LOCAL_MACHINE is redirected onto a key that has been deleted, which
  // refuses every key and value written below it (ERROR_KEY_DELETED, where
  // Windows would give ERROR_ACCESS_DENIED). Tests prove the denial first.
  explicit RegistrySandbox(bool machine_denied = false);
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  bool ok() const { return ok_; }

 private:
  std::wstring scratch_;  // under the real HKEY_CURRENT_USER
  HKEY user_ = nullptr;
  HKEY machine_ = nullptr;
  HKEY classes_ = nullptr;
  bool ok_ = false;
};

// Test helpers over the (possibly redirected) registry.
bool KeyExists(HKEY root, const std::wstring& path);
void CreateKey(HKEY root, const std::wstring& path);
void SetStringValue(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text);
void DeleteTree(HKEY root, const std::wstring& path);

// One value read raw.
struct RawValue {
  bool found = false;
  DWORD type = REG_NONE;
  std::wstring text;  // the data as UTF-16 text, terminator(s) included
  DWORD bytes = 0;
  DWORD dword = 0;
};
RawValue ReadRawValue(HKEY root, const std::wstring& path, const wchar_t* name);
// The string value without its terminator, or "<missing>".
std::wstring ReadString(HKEY root, const std::wstring& path, const wchar_t* name);

// Every key and value below |root|\|path|: "key" -> "<key>" and
// "key|value" -> "<type>:<data as UTF-16>". Keys named in |skip| (at any
// depth) are left out with what is below them.
using RegistryState = std::map<std::wstring, std::wstring>;
void SnapshotKey(HKEY root, const std::wstring& path, RegistryState* out, const std::vector<std::wstring>& skip = {});

// Makes the shell give |folder| as the current user's local application data
// (CSIDL_LOCAL_APPDATA): its "Local AppData" user shell folder, in the
// (possibly redirected) HKEY_CURRENT_USER. |folder| empty: the value goes,
// and the shell gives its default again.
void RedirectLocalAppData(const std::wstring& folder);
