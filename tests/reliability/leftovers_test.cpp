// What an installation and its removal leave behind: only the documented list.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "registry_sandbox.h"
#include "reliability_fixture.h"
#include "tally.h"

namespace {

// The current user's software keys whole, and the machine-wide places an
// installation writes to (the whole machine-wide tree is Wine's own and large).
std::map<std::wstring, std::wstring> RegistryState() {
  // Wine's own settings (the tests pose versions there) are not the programs';
  // the 32-bit view links back into the same tree.
  const std::vector<std::wstring> skip = {L"Wine", L"KestrelonTestSandbox", L"Wow6432Node"};
  std::map<std::wstring, std::wstring> state, machine;
  SnapshotKey(HKEY_CURRENT_USER, L"Software", &state, skip);
  for (const wchar_t* path : {L"Software\\Clients", L"Software\\RegisteredApplications",
                              L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                              L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                              L"Software\\Classes\\KestrelonHTM", L"Software\\Classes\\Kestelon"}) {
    SnapshotKey(HKEY_LOCAL_MACHINE, path, &machine, skip);
  }
  for (auto& [name, data] : machine) state[L"HKLM\\" + name] = data;
  return state;
}

// Names and sizes (not contents) of everything below |root|, without the
// tests' own temporary folders.
void ListTree(const std::wstring& root, const std::wstring& label, TreeSnapshot* out) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((root + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> folders;
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L".." || name.rfind(L"kt_", 0) == 0) continue;
    bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    (*out)[label + L"\\" + name] = folder ? "<dir>" : std::to_string(entry.nFileSizeLow) + " bytes";
    if (folder && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) folders.push_back(name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  for (const std::wstring& name : folders) ListTree(root + L"\\" + name, label + L"\\" + name, out);
}

TreeSnapshot FileState(const std::wstring& work) {
  TreeSnapshot files;
  ListTree(L"C:\\users", L"C:\\users", &files);
  ListTree(SpecialFolder(CSIDL_FONTS), L"Fonts", &files);
  ListTree(SpecialFolder(CSIDL_COMMON_APPDATA), L"ProgramData", &files);
  ListTree(SpecialFolder(CSIDL_PROGRAM_FILES), L"Program Files", &files);
  for (const auto& [name, data] : Snapshot(work)) files[L"work\\" + name] = data;
  return files;
}

// What an installation and its removal may leave, by design: the private
// folder of the uninstaller's copy in the temporary folder (which the next
// run of either program removes, once the copy has ended), the emoji font and its registration (shared
// with other programs, never removed), and the registered-applications value
// (the clean-up deletes keys only). The empty parent folder that setup made
// for the target (work\Apps here) stays too: the uninstaller removes only the
// install folder itself.
bool PrivateCopyFolder(const std::wstring& name) { return name.find(L"\\Temp\\Kestrelon-uninstall-") != std::wstring::npos; }

bool DocumentedLeftover(const std::wstring& name) {
  if (name == L"work\\Apps" || PrivateCopyFolder(name)) return true;
  static const wchar_t* const kDocumented[] = {
      L"Fonts\\NotoEmoji.ttf",
      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts|Segoe UI Emoji   (TrueType)",
      L"SOFTWARE\\RegisteredApplications|Kestelon",
      L"Software\\RegisteredApplications|Kestelon",
  };
  for (const wchar_t* entry : kDocumented) {
    std::wstring text(entry);
    if (name.size() >= text.size() && name.compare(name.size() - text.size(), text.size(), text) == 0) return true;
  }
  return false;
}

class LeftoverTest : public Reliability, public ::testing::WithParamInterface<bool> {};

TEST_P(LeftoverTest, InstallThenUninstallLeavesOnlyTheDocumentedList) {
  bool all_users = GetParam();
  std::wstring& target = target_;
  DeleteFileW((TempFolder() + L"\\uninstall.exe").c_str());
  auto registry_before = RegistryState();
  TreeSnapshot files_before = FileState(work_);
  ASSERT_EQ(Install(target, std::wstring(L"--shortcuts --install_emoji") + (all_users ? L" --system-level" : L""))
                .exit_code,
            1u);
  // Removal as Windows starts it: from the install folder, through the copy.
  RunResult removal = RemoveAsWindowsDoes(L"", {IDYES, IDNO});
  ASSERT_FALSE(removal.timed_out);
  EXPECT_EQ(removal.exit_code, 0u);
  EXPECT_EQ(removal.child_exit_code, 1u);
  // The font was moved out of the work folder: put it back for the comparison.
  WriteFileText(work_ + L"\\NotoEmoji.ttf", "font stand-in");
  auto registry_after = RegistryState();
  TreeSnapshot files_after = FileState(work_);

  std::vector<std::wstring> undocumented;
  for (const auto& [name, data] : registry_after) {
    auto it = registry_before.find(name);
    if ((it == registry_before.end() || it->second != data) && !DocumentedLeftover(name)) undocumented.push_back(name);
  }
  for (const auto& [name, data] : registry_before) {
    if (registry_after.find(name) == registry_after.end()) undocumented.push_back(L"removed: " + name);
  }
  long long changed = 0;
  for (const auto& [name, data] : files_after) {
    auto it = files_before.find(name);
    if ((it == files_before.end() || it->second != data) && !DocumentedLeftover(name)) {
      undocumented.push_back(name);
      changed += static_cast<long long>(data.size());
    }
  }
  for (const auto& [name, data] : files_before) {
    // The user data goes: the removal was asked to delete it.
    if (name.rfind(L"work\\Local\\Kestrelon\\User Data", 0) == 0) continue;
    // An earlier run's private folder goes with this run.
    if (PrivateCopyFolder(name)) continue;
    if (files_after.find(name) == files_after.end()) undocumented.push_back(L"removed: " + name);
  }
  std::string list;
  for (const std::wstring& name : undocumented) list += "\n  " + Narrow(name);
  EXPECT_TRUE(undocumented.empty()) << list;
  Tally(all_users ? "leftovers: all users" : "leftovers: current user", CaseResult::kSurvived, changed);
  DeleteFileW((SpecialFolder(CSIDL_FONTS) + L"\\NotoEmoji.ttf").c_str());
}

INSTANTIATE_TEST_SUITE_P(Scopes, LeftoverTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "AllUsers" : "CurrentUser"); });

}  // namespace
