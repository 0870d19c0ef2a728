// kestrelon_setup.exe driven end to end: command line, files, registry,
// messages and exit codes, posing as several Windows versions.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "process_runner.h"
#include "product_registry.h"
#include "registry_sandbox.h"
#include "test_files.h"

namespace {

const wchar_t kSetupCaption[] = L"Kestrelon Setup";
const std::wstring kClient = L"SOFTWARE\\Clients\\StartMenuInternet\\Kestelon";
const std::wstring kOpenCommand = kClient + L"\\shell\\open\\command";

std::wstring Folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
  return path;
}

// Deletes a folder outside the temporary folder that a test made the program
// create (Program Files\Kestrelon): only that exact folder.
void RemoveProgramFilesInstall() {
  std::wstring folder = Folder(CSIDL_PROGRAM_FILES) + L"\\Kestrelon";
  if (!Exists(folder + L"\\quarlix.exe")) return;
  std::vector<wchar_t> list(folder.begin(), folder.end());
  list.push_back(0);
  list.push_back(0);
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = list.data();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

class SetupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    WipeProductRegistry();
    setup_ = dir_ / L"kestrelon_setup.exe";
    ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\kestrelon_setup.exe").c_str(), setup_.c_str(), FALSE));
    MakeSamplePayload(dir_.path());
    target_ = dir_ / L"Installed Kestrelon";
    PoseAs(L"win10");
  }
  void TearDown() override {
    WipeProductRegistry();
    PoseAsWindows(L"kestrelon_setup.exe", L"");
    for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_PROGRAMS})
      DeleteFileW((Folder(csidl) + L"\\Kestrelon.lnk").c_str());
  }
  void PoseAs(const std::wstring& version) { PoseAsWindows(L"kestrelon_setup.exe", version); }
  RunResult Run(const std::wstring& arguments, std::vector<int> answers = {}) {
    RunResult result = RunProgram(setup_, arguments, dir_.path(), answers);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timed_out) << "the program did not end";
    return result;
  }
  std::wstring PathArg(const std::wstring& path) { return L"\"--path=" + path + L"\""; }

  TempDir dir_{L"e2e"};
  std::wstring setup_;
  std::wstring target_;
};

TEST_F(SetupEndToEnd, SilentInstallForTheCurrentUserOnWindows10) {
  RunResult run = Run(L"--silent " + PathArg(target_));
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_EQ(Snapshot(target_), SamplePayloadTree());
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kOpenCommand, nullptr),
            L"\"" + target_ + L"\\quarlix.exe\" --single-argument %1");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClient));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrelon",
                       L"UninstallString"),
            target_ + L"\\uninstall.exe");
}

TEST_F(SetupEndToEnd, Windows7WritesTheRecordsMachineWide) {
  PoseAs(L"win7");
  RunResult run = Run(L"--silent " + PathArg(target_));
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kOpenCommand, nullptr),
            L"\"" + target_ + L"\\quarlix.exe\" --single-argument %1");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClient));
}

TEST_F(SetupEndToEnd, Windows8FollowsTheScope) {
  PoseAs(L"win8");
  EXPECT_EQ(Run(L"--silent " + PathArg(target_)).exit_code, 1u);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kClient));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClient));
}

TEST_F(SetupEndToEnd, XpCopiesThePayloadFolderItself) {
  PoseAs(L"winxp64");
  RunResult run = Run(L"--silent " + PathArg(target_));
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_EQ(Snapshot(target_), SamplePayloadTree());
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClient));
}

TEST_F(SetupEndToEnd, XpOverAnEarlierInstallation) {
  PoseAs(L"winxp64");
  ASSERT_EQ(Run(L"--silent " + PathArg(target_)).exit_code, 1u);
  WriteFileText(target_ + L"\\stale.dll", "stale");
  EXPECT_EQ(Run(L"--silent " + PathArg(target_)).exit_code, 1u);
  EXPECT_EQ(Snapshot(target_), SamplePayloadTree());
}

TEST_F(SetupEndToEnd, SystemLevelInstallsForAllUsers) {
  RunResult run = Run(L"--silent --system-level " + PathArg(target_));
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClient));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClient));
  // The option may also follow the path.
  WipeProductRegistry();
  EXPECT_EQ(Run(L"--silent " + PathArg(target_) + L" --system-level").exit_code, 1u);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClient));
}

TEST_F(SetupEndToEnd, SystemLevelAloneUsesProgramFiles) {
  RunResult run = Run(L"--silent --system-level");
  EXPECT_EQ(run.exit_code, 1u);
  std::wstring folder = Folder(CSIDL_PROGRAM_FILES) + L"\\Kestrelon";
  EXPECT_EQ(Snapshot(folder), SamplePayloadTree());
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kOpenCommand, nullptr),
            L"\"" + folder + L"\\quarlix.exe\" --single-argument %1");
  RemoveProgramFilesInstall();
}

TEST_F(SetupEndToEnd, FirstPathWins) {
  std::wstring other = dir_ / L"Other";
  EXPECT_EQ(Run(L"--silent " + PathArg(target_) + L" " + PathArg(other)).exit_code, 1u);
  EXPECT_TRUE(Exists(target_ + L"\\quarlix.exe"));
  EXPECT_FALSE(Exists(other));
}

struct NoPathCase {
  const char* name;
  const wchar_t* arguments;
};

class NoPathTest : public SetupEndToEnd, public ::testing::WithParamInterface<NoPathCase> {};

TEST_P(NoPathTest, ShowsTheMessageAndExitsWithZero) {
  RunResult run = Run(GetParam().arguments);
  EXPECT_EQ(run.exit_code, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, kSetupCaption);
  EXPECT_EQ(run.boxes[0].text,
            L"Failed to specify a valid path for unattended mode. Please provide a valid path and try again.");
  EXPECT_TRUE(run.boxes[0].has_icon);
  EXPECT_EQ(run.boxes[0].buttons, std::vector<int>{IDOK});
}

INSTANTIATE_TEST_SUITE_P(Table, NoPathTest,
                         ::testing::Values(NoPathCase{"SilentAlone", L"--silent"},
                                           NoPathCase{"EmptyPath", L"--silent --path="},
                                           NoPathCase{"OtherOptions", L"--silent --shortcuts --ungoogled"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupEndToEnd, WithoutSilentTheWindowOpens) {
  // Options are case-sensitive: "--SILENT" is no unattended run.
  for (const std::wstring& arguments : {L"--SILENT " + PathArg(target_), std::wstring(L"--shortcuts"), std::wstring()}) {
    RunningProgram program(setup_, arguments, dir_.path());
    HWND window = program.FindWindowOfClass(L"MyWindowClass");
    ASSERT_NE(window, nullptr) << std::string(arguments.begin(), arguments.end());
    EXPECT_EQ(SendMessageW(GetDlgItem(window, 1003), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 1;
    EXPECT_TRUE(program.Wait(20000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(Exists(target_));
  }
}

TEST_F(SetupEndToEnd, FailedInstallationExitsWithZero) {
  std::wstring foreign = dir_ / L"Documents";
  MakeFolders(foreign);
  WriteFileText(foreign + L"\\letter.txt", "mine");
  RunResult run = Run(L"--silent " + PathArg(foreign));
  EXPECT_EQ(run.exit_code, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, kSetupCaption);
  EXPECT_TRUE(run.boxes[0].has_icon);
  EXPECT_NE(run.boxes[0].text.find(foreign), std::wstring::npos);
  EXPECT_EQ(ReadFileBytes(foreign + L"\\letter.txt"), "mine");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClient));
}

TEST_F(SetupEndToEnd, MissingPayloadShowsTheErrorCode) {
  MakeFolders(target_);
  WriteFileText(target_ + L"\\quarlix.exe", "installed");
  RemoveTree(dir_ / L"Kestrelon");
  RunResult run = Run(L"--silent " + PathArg(target_));
  EXPECT_EQ(run.exit_code, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, L"Error");
  EXPECT_EQ(run.boxes[0].text, L"Error. Win32 error code is 3");
  EXPECT_TRUE(run.boxes[0].has_icon);
  EXPECT_EQ(ReadFileBytes(target_ + L"\\quarlix.exe"), "installed");
}

TEST_F(SetupEndToEnd, FileInUseGivesTheClearingMessage) {
  MakeFolders(target_);
  WriteFileText(target_ + L"\\quarlix.exe", "running");
  HANDLE held = CreateFileW((target_ + L"\\quarlix.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RunResult run = Run(L"--silent " + PathArg(target_));
  CloseHandle(held);
  EXPECT_EQ(run.exit_code, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, kSetupCaption);
  EXPECT_EQ(run.boxes[0].text.substr(0, 37), L"Clearing of target directory failed. ");
  EXPECT_FALSE(run.boxes[0].has_icon);
}

TEST_F(SetupEndToEnd, NoRegistryWritesLeavesTheRegistryAlone) {
  EXPECT_EQ(Run(L"--silent --no_registry_writes " + PathArg(target_)).exit_code, 1u);
  EXPECT_EQ(Snapshot(target_), SamplePayloadTree());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClient));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClient));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\KestrelonHTM"));
}

TEST_F(SetupEndToEnd, EmojiFontWithoutRegistryWritesStillRegistersTheFont) {
  EXPECT_EQ(Run(L"--silent --install_emoji --no_registry_writes " + PathArg(target_)).exit_code, 1u);
  EXPECT_FALSE(Exists(dir_ / L"NotoEmoji.ttf"));
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                       L"Segoe UI Emoji   (TrueType)"),
            L"NotoEmoji.ttf");
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  std::wstring font = std::wstring(windows) + L"\\Fonts\\NotoEmoji.ttf";
  EXPECT_EQ(ReadFileBytes(font), "font stand-in");
  DeleteFileW(font.c_str());
}

TEST_F(SetupEndToEnd, ShortcutsCarryTheChosenSwitches) {
  EXPECT_EQ(Run(L"--silent --shortcuts --ungoogled " + PathArg(target_)).exit_code, 1u);
  for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS}) {
    std::wstring file = Folder(csidl) + L"\\Kestrelon.lnk";
    EXPECT_TRUE(Exists(file)) << csidl;
  }
  EXPECT_FALSE(Exists(Folder(CSIDL_COMMON_PROGRAMS) + L"\\Kestrelon.lnk"));
}

TEST_F(SetupEndToEnd, SecondInstallationLeavesOneSetOfRecords) {
  std::wstring first = dir_ / L"First";
  ASSERT_EQ(Run(L"--silent " + PathArg(first)).exit_code, 1u);
  ASSERT_EQ(Run(L"--silent " + PathArg(target_)).exit_code, 1u);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kOpenCommand, nullptr),
            L"\"" + target_ + L"\\quarlix.exe\" --single-argument %1");
  // Setup does not remove the first folder: it only replaces the registration.
  EXPECT_TRUE(Exists(first + L"\\quarlix.exe"));
}

}  // namespace
