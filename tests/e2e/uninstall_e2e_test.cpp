// uninstall.exe driven end to end after real installations by kestrelon_setup.exe.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_runner.h"
#include "product_registry.h"
#include "registry_sandbox.h"
#include "test_files.h"

namespace {

const wchar_t kCaption[] = L"Kestrelon Setup";
const wchar_t kAskUninstall[] = L"Would you like to uninstall Kestrelon?";
const wchar_t kAskKeepData[] = L"Would you like to keep your user data?";
const wchar_t kDone[] = L"Kestrelon has been uninstalled.";
const std::wstring kClient = L"SOFTWARE\\Clients\\StartMenuInternet\\Kestelon";
const std::wstring kUninstallEntry = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrelon";

std::wstring Folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
  return path;
}
std::wstring Shortcut(int csidl) { return Folder(csidl) + L"\\Kestrelon.lnk"; }

class UninstallEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    WipeProductRegistry();
    setup_ = dir_ / L"kestrelon_setup.exe";
    ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\kestrelon_setup.exe").c_str(), setup_.c_str(), FALSE));
    MakeSamplePayload(dir_.path(), ProgramFolder() + L"\\uninstall.exe");
    target_ = dir_ / L"Apps\\Kestrelon";
    local_ = dir_ / L"Local App Data";
    MakeFolders(local_);
    MakeFolders(dir_ / L"runner");
    Pose(L"win10");
  }
  void TearDown() override {
    WipeProductRegistry();
    Pose(L"");
    for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_PROGRAMS})
      DeleteFileW(Shortcut(csidl).c_str());
  }
  void Pose(const std::wstring& version) {
    PoseAsWindows(L"kestrelon_setup.exe", version);
    PoseAsWindows(L"uninstall.exe", version);
  }
  void Install(const std::wstring& extra = L"") {
    RunResult run = RunProgram(setup_, L"--silent --shortcuts \"--path=" + target_ + L"\" " + extra, dir_.path());
    ASSERT_EQ(run.exit_code, 1u);
    ASSERT_TRUE(Exists(target_ + L"\\uninstall.exe"));
  }
  // Runs the removal stage directly, from a copy outside the install folder.
  RunResult Remove(std::vector<int> answers) {
    std::wstring runner = dir_ / L"runner\\uninstall.exe";
    EXPECT_TRUE(CopyFileW((ProgramFolder() + L"\\uninstall.exe").c_str(), runner.c_str(), FALSE));
    RunOptions options;
    options.answers = answers;
    options.environment = {L"LOCALAPPDATA=" + local_};
    RunResult run = RunProgram(runner, L"--payload", dir_.path(), options);
    EXPECT_FALSE(run.timed_out);
    return run;
  }
  std::vector<std::wstring> Texts(const RunResult& run) {
    std::vector<std::wstring> texts;
    for (const RecordedBox& box : run.boxes) {
      EXPECT_EQ(box.caption, kCaption);
      texts.push_back(box.text);
    }
    return texts;
  }
  bool Registered() {
    return KeyExists(HKEY_CURRENT_USER, kClient) || KeyExists(HKEY_LOCAL_MACHINE, kClient);
  }

  TempDir dir_{L"uninst"};
  std::wstring setup_, target_, local_;
};

TEST_F(UninstallEndToEnd, FirstStageStartsACopyFromTheTemporaryFolder) {
  Install();
  std::wstring temp = dir_ / L"temp with spaces";
  MakeFolders(temp);
  WriteFileText(temp + L"\\uninstall.exe", "stale copy of an earlier run");
  RunOptions options;
  options.answers = {IDNO};
  options.environment = {L"TEMP=" + temp, L"TMP=" + temp};
  options.follow_children = true;
  RunResult run = RunProgram(target_ + L"\\uninstall.exe", L"", dir_.path(), options);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.children, 1);
  EXPECT_EQ(run.child_exit_code, 1u);  // declined
  EXPECT_EQ(ReadFileBytes(temp + L"\\uninstall.exe"), ReadFileBytes(target_ + L"\\uninstall.exe"));
  EXPECT_EQ(Texts(run), std::vector<std::wstring>{kAskUninstall});
  EXPECT_TRUE(Exists(target_ + L"\\quarlix.exe"));
  EXPECT_TRUE(Registered());
}

TEST_F(UninstallEndToEnd, CopyThatCannotBeMadeFailsWithItsMessage) {
  Install();
  std::wstring temp = dir_ / L"no such folder";
  RunOptions options;
  options.environment = {L"TEMP=" + temp, L"TMP=" + temp};
  RunResult run = RunProgram(target_ + L"\\uninstall.exe", L"", dir_.path(), options);
  EXPECT_EQ(run.exit_code, 1u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, L"Uninstaller");
  EXPECT_EQ(run.boxes[0].text, L"Failed to copy the executable to the temporary folder");
  EXPECT_TRUE(run.boxes[0].has_icon);
}

TEST_F(UninstallEndToEnd, RemovalKeepingTheUserData) {
  Install();
  MakeFolders(local_ + L"\\Kestrelon\\User Data\\Default");
  WriteFileText(local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks", "kept");
  CreateKey(HKEY_CURRENT_USER, L"Software\\Kestrelon\\BLBeacon");
  RunResult run = Remove({IDYES, IDYES});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(Texts(run), (std::vector<std::wstring>{kAskUninstall, kAskKeepData, kDone}));
  EXPECT_FALSE(Exists(target_));
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstallEntry));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\KestrelonHTM"));
  EXPECT_FALSE(Exists(Shortcut(CSIDL_DESKTOPDIRECTORY)));
  EXPECT_FALSE(Exists(Shortcut(CSIDL_PROGRAMS)));
  EXPECT_EQ(ReadFileBytes(local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks"), "kept");
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon\\BLBeacon"));
}

TEST_F(UninstallEndToEnd, RemovalOfTheUserDataKeepsForeignSubkeys) {
  Install();
  MakeFolders(local_ + L"\\Kestrelon\\User Data\\Default");
  WriteFileText(local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks", "gone");
  WriteFileText(local_ + L"\\Kestrelon\\other.txt", "not user data");
  for (const wchar_t* key : {L"Software\\Kestrelon\\PreferenceMACs\\Default\\extensions.settings",
                             L"Software\\Kestrelon\\PreferenceMACs\\System Profile", L"Software\\Kestrelon\\BLBeacon",
                             L"Software\\Kestrelon\\StabilityMetrics", L"Software\\Kestrelon\\ThirdParty",
                             L"Software\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\Kestrelon",
                             L"Software\\Kestrelon\\Foreign"})
    CreateKey(HKEY_CURRENT_USER, key);
  RunResult run = Remove({IDYES, IDNO});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_FALSE(Exists(local_ + L"\\Kestrelon\\User Data"));
  EXPECT_EQ(ReadFileBytes(local_ + L"\\Kestrelon\\other.txt"), "not user data");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon\\PreferenceMACs"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon\\BLBeacon"));
  EXPECT_FALSE(
      KeyExists(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\Kestrelon"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon\\Foreign"));
  EXPECT_FALSE(Exists(target_));
}

TEST_F(UninstallEndToEnd, DecliningChangesNothing) {
  Install();
  TreeSnapshot before = Snapshot(target_);
  RunResult run = Remove({IDNO});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(Texts(run), std::vector<std::wstring>{kAskUninstall});
  EXPECT_EQ(Snapshot(target_), before);
  EXPECT_TRUE(Registered());
  EXPECT_TRUE(Exists(Shortcut(CSIDL_DESKTOPDIRECTORY)));
}

TEST_F(UninstallEndToEnd, NothingInstalled) {
  RunResult run = Remove({});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(Texts(run), std::vector<std::wstring>{
                            L"A formally installed copy of Kestrelon could not be located. Now exiting the uninstaller."});
  EXPECT_FALSE(run.boxes[0].has_icon);
}

TEST_F(UninstallEndToEnd, FolderAlreadyGoneIsNoError) {
  Install();
  RemoveTree(target_);
  RunResult run = Remove({IDYES, IDYES});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(Texts(run).back(), kDone);
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(Exists(Shortcut(CSIDL_PROGRAMS)));
}

TEST_F(UninstallEndToEnd, FolderInUseKeepsTheRegistrations) {
  Install();
  HANDLE held = CreateFileW((target_ + L"\\quarlix.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RunResult run = Remove({IDYES, IDYES});
  CloseHandle(held);
  EXPECT_EQ(run.exit_code, 0u);
  ASSERT_EQ(run.boxes.size(), 3u);
  EXPECT_EQ(run.boxes[2].text, L"Unable to remove the Kestrelon directory.");
  EXPECT_TRUE(run.boxes[2].has_icon);
  EXPECT_TRUE(Registered());
  EXPECT_TRUE(Exists(Shortcut(CSIDL_DESKTOPDIRECTORY)));
}

TEST_F(UninstallEndToEnd, AllUsersInstallationRemovesTheCommonShortcuts) {
  Install(L"--system-level");
  ASSERT_TRUE(Exists(Shortcut(CSIDL_COMMON_DESKTOPDIRECTORY)));
  RunResult run = Remove({IDYES, IDYES});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_FALSE(Exists(Shortcut(CSIDL_COMMON_DESKTOPDIRECTORY)));
  EXPECT_FALSE(Exists(Shortcut(CSIDL_COMMON_PROGRAMS)));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClient));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));
  EXPECT_FALSE(Exists(target_));
}

TEST_F(UninstallEndToEnd, PerUserInstallationLeavesTheCommonShortcuts) {
  Install();
  WriteFileText(Shortcut(CSIDL_COMMON_DESKTOPDIRECTORY), "another user's shortcut");
  RunResult run = Remove({IDYES, IDYES});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(ReadFileBytes(Shortcut(CSIDL_COMMON_DESKTOPDIRECTORY)), "another user's shortcut");
  EXPECT_FALSE(Exists(Shortcut(CSIDL_DESKTOPDIRECTORY)));
}

TEST_F(UninstallEndToEnd, Windows7InstallationIsRemovedMachineWide) {
  Pose(L"win7");
  Install();
  ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClient));
  RunResult run = Remove({IDYES, IDYES});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClient));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\KestrelonHTM"));
  EXPECT_FALSE(Exists(target_));
}

struct RefusedCase {
  const char* name;
  std::wstring (*command)(const std::wstring& dir);
  bool names_folder;  // a message that names the refused folder shows
};

class RefusedFolderTest : public UninstallEndToEnd, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFolderTest, LeavesTheFolderAndRemovesTheRegistration) {
  std::wstring canary = dir_ / L"canary";
  MakeFolders(canary + L"\\inner");
  WriteFileText(canary + L"\\precious.txt", "keep me");
  WriteFileText(canary + L"\\inner\\more.txt", "keep me too");
  TreeSnapshot before = Snapshot(dir_.path());
  SetStringValue(HKEY_CURRENT_USER, kClient + L"\\shell\\open\\command", nullptr, GetParam().command(dir_.path()));
  RunResult run = Remove({IDYES, IDYES});
  EXPECT_EQ(run.exit_code, 1u);
  TreeSnapshot after = Snapshot(dir_.path());
  after.erase(L"runner\\uninstall.exe");
  before.erase(L"runner\\uninstall.exe");
  EXPECT_EQ(after, before);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClient));
  std::vector<std::wstring> texts = Texts(run);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), kDone);
  if (GetParam().names_folder) {
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_NE(texts[2].find(L"has been left in place"), std::wstring::npos);
  } else {
    EXPECT_EQ(texts.size(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedFolderTest,
    ::testing::Values(
        RefusedCase{"FolderWithoutProgramFiles",
                    [](const std::wstring& d) { return L"\"" + d + L"\\canary\\quarlix.exe\" --single-argument %1"; },
                    true},
        RefusedCase{"Unquoted", [](const std::wstring& d) { return d + L"\\canary\\quarlix.exe"; }, true},
        RefusedCase{"NoBackslash", [](const std::wstring&) { return std::wstring(L"quarlix.exe --x"); }, false},
        RefusedCase{"DriveRoot", [](const std::wstring&) { return std::wstring(L"\"C:\\quarlix.exe\""); }, true},
        RefusedCase{"UserProfile",
                    [](const std::wstring&) {
                      wchar_t profile[MAX_PATH] = {};
                      SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile);
                      return L"\"" + std::wstring(profile) + L"\\quarlix.exe\"";
                    },
                    true},
        RefusedCase{"DotDot",
                    [](const std::wstring& d) { return L"\"" + d + L"\\canary\\inner\\..\\quarlix.exe\""; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
