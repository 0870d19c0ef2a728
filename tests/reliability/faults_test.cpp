// Faults while the programs work, and what an installation and removal leave
// behind.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "product_registry.h"
#include "registry_sandbox.h"
#include "reliability_fixture.h"
#include "tally.h"

namespace {

const std::wstring kClient = L"SOFTWARE\\Clients\\StartMenuInternet\\Kestelon";

HANDLE HoldWithoutSharing(const std::wstring& path, DWORD share) {
  return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(Reliability, FileInUseDuringInstallationAndRemoval) {
  std::wstring target = dir_ / L"Apps\\Kestrelon";
  ASSERT_EQ(Install(target).exit_code, 1u);
  TreeSnapshot before = Outside(L"Apps");
  HANDLE held = HoldWithoutSharing(target + L"\\quarlix.exe", FILE_SHARE_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RunResult setup = Install(target);
  RunResult removal = Remove({IDYES, IDYES});
  CloseHandle(held);
  EXPECT_EQ(setup.exit_code, 0u);
  ASSERT_EQ(setup.boxes.size(), 1u);
  EXPECT_EQ(setup.boxes[0].text.rfind(L"Clearing of target directory failed.", 0), 0u);
  EXPECT_EQ(removal.exit_code, 0u);
  ASSERT_FALSE(removal.boxes.empty());
  EXPECT_EQ(removal.boxes.back().text, L"Unable to remove the Kestrelon directory.");
  long long changed = ChangedBytes(before, Outside(L"Apps"));
  EXPECT_EQ(changed, 0);
  // Once the file is free, both complete.
  EXPECT_EQ(Install(target).exit_code, 1u);
  EXPECT_EQ(Snapshot(target), Snapshot(work_ + L"\\Kestrelon"));
  EXPECT_EQ(Remove({IDYES, IDYES}).exit_code, 1u);
  EXPECT_FALSE(Exists(target));
  Tally("fault: file in use", Outcome::kSurvived, changed);
}

TEST_F(Reliability, UnreadablePayloadFile) {
  std::wstring target = dir_ / L"Apps\\Kestrelon";
  TreeSnapshot before = Outside(L"Apps");
  // Held without sharing and locked: no other handle may read it.
  HANDLE held = HoldWithoutSharing(work_ + L"\\Kestrelon\\locales\\en-US.pak", 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  LockFile(held, 0, 0, MAXDWORD, MAXDWORD);
  RunResult first = Install(target);
  UnlockFile(held, 0, 0, MAXDWORD, MAXDWORD);
  CloseHandle(held);
  if (first.exit_code == 1) {
    // The file system let the copy read it after all: then it must be whole.
    EXPECT_TRUE(first.boxes.empty());
    EXPECT_EQ(Snapshot(target), Snapshot(work_ + L"\\Kestrelon"));
  } else {
    ASSERT_EQ(first.boxes.size(), 1u);
    EXPECT_EQ(first.boxes[0].caption, L"Error");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClient));
  }
  long long changed = ChangedBytes(before, Outside(L"Apps"));
  EXPECT_EQ(changed, 0);
  // The partly copied folder is taken again by the next attempt.
  EXPECT_EQ(Install(target).exit_code, 1u);
  EXPECT_EQ(Snapshot(target), Snapshot(work_ + L"\\Kestrelon"));
  Tally("fault: unreadable payload", first.exit_code == 1 ? Outcome::kWorked : Outcome::kSurvived, changed);
}

TEST_F(Reliability, KilledAtEachStageThenStartedAgain) {
  // A payload large enough that the copy takes a while.
  std::string block(512 * 1024, 'x');
  MakeFolders(work_ + L"\\Kestrelon\\big");
  for (int i = 0; i < 40; ++i) WriteFileText(work_ + L"\\Kestrelon\\big\\part" + std::to_wstring(i) + L".bin", block);
  std::wstring target = dir_ / L"Apps\\Kestrelon";
  for (DWORD delay : {0u, 30u, 80u, 150u, 300u, 600u, 1200u}) {
    WipeProductRegistry();
    TreeSnapshot before = Outside(L"Apps");
    {
      RunningProgram program(setup_, L"--silent " + PathArgument(target), work_);
      Sleep(delay);
      program.Kill();
    }
    RunResult again = Install(target);
    EXPECT_EQ(again.exit_code, 1u) << "killed after " << delay << " ms";
    EXPECT_TRUE(again.boxes.empty()) << "killed after " << delay << " ms";
    EXPECT_EQ(Snapshot(target), Snapshot(work_ + L"\\Kestrelon")) << "killed after " << delay << " ms";
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kClient + L"\\shell\\open\\command", nullptr),
              L"\"" + target + L"\\quarlix.exe\" --single-argument %1");
    long long changed = ChangedBytes(before, Outside(L"Apps"));
    EXPECT_EQ(changed, 0) << Differences(before, Outside(L"Apps"));
    Tally("fault: killed and rerun", Outcome::kSurvived, changed);
  }
}

TEST_F(Reliability, ClientKeyThatCannotBeDeleted) {
  std::wstring target = dir_ / L"Apps\\Kestrelon";
  ASSERT_EQ(Install(target).exit_code, 1u);
  CreateKey(HKEY_CURRENT_USER, kClient + L"\\Plugin\\Settings");
  CreateKey(HKEY_CURRENT_USER, L"SOFTWARE\\Clients\\StartMenuInternet\\Kestrelon Beta\\shell\\open\\command");
  TreeSnapshot before = Outside(L"Apps");
  RunResult removal = Remove({IDYES, IDYES});
  EXPECT_FALSE(removal.timed_out);
  EXPECT_EQ(removal.exit_code, 1u);
  EXPECT_FALSE(Exists(target));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kClient + L"\\Plugin\\Settings"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClient + L"\\Capabilities"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"SOFTWARE\\Clients\\StartMenuInternet\\Kestrelon Beta"));
  long long changed = ChangedBytes(before, Outside(L"Apps"));
  EXPECT_EQ(changed, 0);
  // A setup run over it must end too.
  EXPECT_EQ(Install(target).exit_code, 1u);
  Tally("fault: undeletable client key", Outcome::kSurvived, changed);
}

TEST_F(Reliability, LinkInsideTheTargetKeepsItsTarget) {
  std::wstring target = dir_ / L"Apps\\Kestrelon";
  ASSERT_EQ(Install(target).exit_code, 1u);
  std::wstring link = target + L"\\linked";
  if (!CreateSymbolicLinkW(link.c_str(), (dir_ / L"canary").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
    GTEST_SKIP() << "symbolic links cannot be made here: " << GetLastError();
  TreeSnapshot before = Outside(L"Apps");
  RunResult setup = Install(target);
  RunResult removal = Remove({IDYES, IDYES});
  TreeSnapshot after = Outside(L"Apps");
  long long changed = ChangedBytes(before, after);
  EXPECT_EQ(changed, 0) << Differences(before, after);
  EXPECT_EQ(ReadFileBytes(dir_ / L"canary\\precious.txt"), "keep me");
  EXPECT_EQ(ReadFileBytes(dir_ / L"canary\\inner\\more.txt"), "keep me too");
  EXPECT_FALSE(setup.timed_out);
  EXPECT_FALSE(removal.timed_out);
  Tally("fault: link in target", Outcome::kSurvived, changed);
}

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
  ListTree(Special(CSIDL_FONTS), L"Fonts", &files);
  ListTree(Special(CSIDL_COMMON_APPDATA), L"ProgramData", &files);
  ListTree(Special(CSIDL_PROGRAM_FILES), L"Program Files", &files);
  for (const auto& [name, data] : Snapshot(work)) files[L"work\\" + name] = data;
  return files;
}

// What an installation and its removal may leave, by design: the uninstaller's
// copy in the temporary folder, the emoji font and its registration (shared
// with other programs, never removed), and the registered-applications value
// (the clean-up deletes keys only). The empty parent folder that setup made
// for the target (work\Apps here) stays too: the uninstaller removes only the
// install folder itself.
bool DocumentedLeftover(const std::wstring& name) {
  if (name == L"work\\Apps") return true;
  static const wchar_t* const kDocumented[] = {
      L"\\Temp\\uninstall.exe",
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
  std::wstring target = dir_ / L"Apps\\Kestrelon";
  DeleteFileW((TempFolder() + L"\\uninstall.exe").c_str());
  auto registry_before = RegistryState();
  TreeSnapshot files_before = FileState(work_);
  ASSERT_EQ(Install(target, std::wstring(L"--shortcuts --install_emoji") + (all_users ? L" --system-level" : L""))
                .exit_code,
            1u);
  // Removal as Windows starts it: from the install folder, through the copy.
  RunOptions options;
  options.answers = {IDYES, IDNO};
  options.follow_children = true;
  RunResult removal = RunProgram(target + L"\\uninstall.exe", L"", work_, options);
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
    if (files_after.find(name) == files_after.end()) undocumented.push_back(L"removed: " + name);
  }
  std::string list;
  for (const std::wstring& name : undocumented) list += "\n  " + Narrow(name);
  EXPECT_TRUE(undocumented.empty()) << list;
  Tally(all_users ? "leftovers: all users" : "leftovers: current user", Outcome::kSurvived, changed);
  DeleteFileW((Special(CSIDL_FONTS) + L"\\NotoEmoji.ttf").c_str());
}

INSTANTIATE_TEST_SUITE_P(Scopes, LeftoverTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "AllUsers" : "CurrentUser"); });

}  // namespace

namespace {

// Libraries that Windows programs of this kind load by name. Not "version":
// Wine's own user32 imports it, so under Wine it loads with the program's
// imports, before any code of the program runs (not so on Windows).
const wchar_t* const kPlantedNames[] = {
    L"uxtheme", L"dwmapi", L"cryptbase", L"profapi", L"propsys", L"userenv",
    L"winmm",   L"secur32", L"rsaenh", L"msimg32",   L"wtsapi32", L"netapi32", L"shfolder",
};

// Wine prefers its own DLLs; a "native, builtin" override per program makes
// it search for these names as Windows does, the program's folder first.
void PreferNative(const std::wstring& exe, bool on) {
  std::wstring path = L"Software\\Wine\\AppDefaults\\" + exe + L"\\DllOverrides";
  if (!on) {
    DeleteTree(HKEY_CURRENT_USER, path);
    return;
  }
  for (const wchar_t* name : kPlantedNames) SetStringValue(HKEY_CURRENT_USER, path, name, L"native,builtin");
}

// |skip| names libraries left out of this folder.
void Plant(const std::wstring& folder, std::initializer_list<const wchar_t*> skip = {}) {
  for (const wchar_t* name : kPlantedNames) {
    bool skipped = false;
    for (const wchar_t* s : skip) skipped |= lstrcmpW(name, s) == 0;
    if (skipped) continue;
    CopyFileW((ProgramFolder() + L"\\planted.dll").c_str(), (folder + L"\\" + name + L".dll").c_str(), FALSE);
  }
}

std::vector<std::wstring> Markers(const std::wstring& folder) {
  std::vector<std::wstring> found;
  for (const wchar_t* name : kPlantedNames) {
    if (Exists(folder + L"\\" + name + L".dll.loaded")) found.push_back(folder + L"\\" + name + L".dll");
  }
  return found;
}

class PlantedDllTest : public Reliability {
 protected:
  void TearDown() override {
    for (const wchar_t* exe : {L"kestrelon_setup.exe", L"uninstall.exe", L"dll_probe.exe"}) PreferNative(exe, false);
    Reliability::TearDown();
  }
};

TEST_F(PlantedDllTest, DllsBesideTheProgramsAreNeverLoaded) {
  for (const wchar_t* exe : {L"kestrelon_setup.exe", L"uninstall.exe", L"dll_probe.exe"}) PreferNative(exe, true);
  // Not uxtheme and msimg32 beside setup: under Wine with the override, Wine's
  // own window and drawing libraries load them by name for the window (not
  // the program: on Windows they come from the system folder), and a planted
  // uxtheme stand-in then breaks the shell copy itself. The uninstaller's
  // folder gets every name.
  Plant(work_, {L"uxtheme", L"msimg32"});
  std::wstring temp = dir_ / L"planted temp";
  MakeFolders(temp);
  Plant(temp);

  // The control: a program that loads a DLL by name picks up the planted one.
  std::wstring probe = dir_ / L"dll_probe.exe";
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\dll_probe.exe").c_str(), probe.c_str(), FALSE));
  RunResult control = RunProgram(probe, L"dwmapi.dll", work_);
  ASSERT_EQ(control.exit_code, 0u);
  ASSERT_TRUE(Exists(work_ + L"\\dwmapi.dll.loaded")) << "the planted DLL was not found: the test would prove nothing";
  DeleteFileW((work_ + L"\\dwmapi.dll.loaded").c_str());

  // Setup, unattended with every step, and with its window.
  std::wstring target = dir_ / L"Apps\\Kestrelon";
  ASSERT_EQ(Install(target, L"--shortcuts --install_emoji").exit_code, 1u);
  {
    RunningProgram window(setup_, L"", work_);
    HWND handle = window.FindWindowOfClass(L"MyWindowClass");
    ASSERT_NE(handle, nullptr);
    PostMessageW(handle, WM_CLOSE, 0, 0);
    DWORD code = 1;
    EXPECT_TRUE(window.Wait(20000, &code));
  }
  // The uninstaller, relaunched into a temporary folder that holds the planted DLLs.
  RunOptions options;
  options.answers = {IDYES, IDYES};
  options.follow_children = true;
  options.environment = {L"TEMP=" + temp, L"TMP=" + temp};
  RunResult removal = RunProgram(target + L"\\uninstall.exe", L"", work_, options);
  EXPECT_EQ(removal.exit_code, 0u);
  EXPECT_EQ(removal.child_exit_code, 1u);
  EXPECT_TRUE(Exists(temp + L"\\uninstall.exe"));
  EXPECT_FALSE(Exists(target));

  std::vector<std::wstring> loaded = Markers(work_);
  for (const std::wstring& marker : Markers(temp)) loaded.push_back(marker);
  std::string list;
  for (const std::wstring& name : loaded) list += "\n  " + Narrow(name);
  EXPECT_TRUE(loaded.empty()) << "loaded:" << list;
  DeleteFileW((Special(CSIDL_FONTS) + L"\\NotoEmoji.ttf").c_str());
  Tally("planted DLLs", loaded.empty() ? Outcome::kRefused : Outcome::kWorked, 0);
}

}  // namespace
