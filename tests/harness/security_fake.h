// Security calls of a test's own (security_seam.h): Wine keeps no access list
// that is set, gives every file the current user as owner and has no
// elevation, so the tests put these in place of the real calls to see the
// descriptor each folder is made with, and to make a folder look owned or
// writable by someone else, a volume without access lists, an elevated run,
// or a random source of their choosing. The real calls come back when it ends.
#pragma once
#include <windows.h>
#include <sddl.h>

#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "security_seam.h"

class FakeSecurity {
 public:
  FakeSecurity() : saved_(Security) {
    current_ = this;
    Security.read = Read;
    Security.protect = Protect;
    Security.create_folder = Create;
    Security.keeps_lists = KeepsLists;
    Security.elevated = Elevated;
    Security.random = Random;
  }
  ~FakeSecurity() {
    Security = saved_;
    current_ = nullptr;
  }
  FakeSecurity(const FakeSecurity&) = delete;
  FakeSecurity& operator=(const FakeSecurity&) = delete;

  // The SDDL text (owner, list and label) of each descriptor a folder was made with.
  std::vector<std::wstring> created;
  // The SDDL text of each list set on a held folder.
  std::vector<std::wstring> protected_with;
  // When not empty: every read of an owner and a list answers with this SDDL text.
  std::wstring read_as;
  // Reads of these folders (full paths, any letter case) answer with their
  // SDDL text, before |read_as|.
  std::map<std::wstring, std::wstring> read_by_path;
  bool keeps_lists = true;
  bool elevated = false;
  // When not empty: the random bytes given, in turn; with |random_fails| none.
  std::vector<BYTE> random;
  bool random_fails = false;
  int random_calls = 0;

 private:
  static std::wstring TextOf(PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION parts) {
    wchar_t* text = nullptr;
    std::wstring result;
    if (descriptor == nullptr) return L"<none: inherited>";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, parts, &text, nullptr)) {
      result = text;
      LocalFree(text);
    }
    return result;
  }
  // The mandatory label of |descriptor| as SDDL text, read from the binary
  // list itself (Wine's text conversion leaves labels out).
  static std::wstring LabelOf(PSECURITY_DESCRIPTOR descriptor) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL sacl = nullptr;
    if (descriptor == nullptr) return L"";
    if (!GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted) || !present || sacl == nullptr) return L"";
    std::wstring text = L"S:";
    for (DWORD i = 0; i < sacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(sacl, i, &ace)) continue;
      const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
      const SYSTEM_MANDATORY_LABEL_ACE* label = static_cast<const SYSTEM_MANDATORY_LABEL_ACE*>(ace);
      wchar_t* sid = nullptr;
      if (header->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE ||
          !ConvertSidToStringSidW((PSID)&label->SidStart, &sid)) {
        text += L"(?)";
        continue;
      }
      std::wstring level = sid;
      LocalFree(sid);
      text += std::wstring(L"(ML;") + ((header->AceFlags & 3) == 3 ? L"OICI" : L"?") + L";" +
              (label->Mask == SYSTEM_MANDATORY_LABEL_NO_WRITE_UP ? L"NW" : L"?") + L";;;" +
              (level == L"S-1-16-12288" ? L"HI" : level) + L")";
    }
    return text;
  }
  static std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = towlower(c);
    return text;
  }
  // The text to answer a read of |handle| with; empty for the real read.
  static std::wstring AnswerFor(HANDLE handle) {
    if (!current_->read_by_path.empty()) {
      wchar_t path[1024];
      DWORD length = GetFinalPathNameByHandleW(handle, path, 1024, 0);
      std::wstring final_path(path, length > 0 && length < 1024 ? length : 0);
      if (final_path.rfind(L"\\\\?\\", 0) == 0) final_path.erase(0, 4);
      for (const auto& [folder, text] : current_->read_by_path) {
        if (Lower(folder) == Lower(final_path)) return text;
      }
    }
    return current_->read_as;
  }
  static DWORD Read(HANDLE handle, PSID* owner, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) {
    std::wstring answer = AnswerFor(handle);
    if (answer.empty()) return current_->saved_.read(handle, owner, dacl, descriptor);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(answer.c_str(), SDDL_REVISION_1, descriptor,
                                                              nullptr)) {
      return GetLastError();
    }
    BOOL defaulted = FALSE, present = FALSE;
    *owner = nullptr;
    *dacl = nullptr;
    GetSecurityDescriptorOwner(*descriptor, owner, &defaulted);
    GetSecurityDescriptorDacl(*descriptor, &present, dacl, &defaulted);
    return ERROR_SUCCESS;
  }
  static DWORD Protect(HANDLE handle, PACL dacl) {
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE);
    current_->protected_with.push_back(TextOf(&descriptor, DACL_SECURITY_INFORMATION));
    return current_->saved_.protect(handle, dacl);
  }
  static DWORD Create(const RelativeName& at, DWORD access, PSECURITY_DESCRIPTOR descriptor, HANDLE* out) {
    current_->created.push_back(TextOf(descriptor, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION) +
                                LabelOf(descriptor));
    return current_->saved_.create_folder(at, access, descriptor, out);
  }
  static BOOL KeepsLists(const wchar_t*) { return current_->keeps_lists; }
  static BOOL Elevated() { return current_->elevated; }
  static BOOL Random(void* bytes, ULONG count) {
    ++current_->random_calls;
    if (current_->random_fails) return FALSE;
    if (current_->random.empty()) return current_->saved_.random(bytes, count);
    BYTE* out = static_cast<BYTE*>(bytes);
    for (ULONG i = 0; i < count; ++i) {
      out[i] = current_->random.front();
      current_->random.erase(current_->random.begin());
      current_->random.push_back(out[i] + 1);  // a source that never runs dry
    }
    return TRUE;
  }

  SecurityCalls saved_;
  static inline FakeSecurity* current_ = nullptr;
};
