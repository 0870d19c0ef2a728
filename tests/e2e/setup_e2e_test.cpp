// kestrelon_setup.exe driven end to end: command line, files, registry,
// messages, the log and exit codes, posing as several Windows versions.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "installation_builder.h"
#include "link_reader.h"
#include "product_registry.h"
#include "registry_sandbox.h"

namespace {

const wchar_t kSetupCaption[] = L"Kestrelon Setup";

using SetupEndToEnd = ProductTest;

// One Windows version: where a current user's records go, and how the payload is copied.
struct VersionCase {
  const char* name;
  const wchar_t* pose;
  HKEY records_root;  // for an installation for the current user
};

class VersionTest : public ProductTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, InstallsAndThenUpdatesForTheCurrentUser) {
  Pose(GetParam().pose);
  RunResult run = Install(target_);
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_TRUE(run.boxes.empty());
  ExpectInstalled(target_);
  HKEY other = GetParam().records_root == HKEY_CURRENT_USER ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  EXPECT_EQ(ReadString(GetParam().records_root, kOpenCommandPath, nullptr), OpenCommandFor(target_));
  EXPECT_FALSE(KeyExists(other, kClientKeyPath));
  // Over the earlier installation: a file it listed that the new one has not
  // goes, the user's own file stays, nothing is left beside it.
  WriteFileText(target_ + L"\\stale.dll", "stale");
  WriteInstalledList(target_);
  WriteFileText(target_ + L"\\notes.txt", "the user's");
  EXPECT_EQ(Install(target_).exit_code, 1u);
  EXPECT_FALSE(Exists(target_ + L"\\stale.dll"));
  EXPECT_EQ(ReadFileBytes(target_ + L"\\notes.txt"), "the user's");
  DeleteFileW((target_ + L"\\notes.txt").c_str());
  ExpectInstalled(target_);
  EXPECT_FALSE(Exists(target_ + L".Kestrelon-work"));
}

INSTANTIATE_TEST_SUITE_P(
    Poses, VersionTest,
    ::testing::Values(VersionCase{"WindowsXp", L"winxp", HKEY_LOCAL_MACHINE},  // copies the payload folder itself
                      VersionCase{"Windows7", L"win7", HKEY_LOCAL_MACHINE},
                      VersionCase{"Windows8", L"win8", HKEY_CURRENT_USER},
                      VersionCase{"Windows10", L"win10", HKEY_CURRENT_USER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupEndToEnd, UninstallCommandsAreQuotedAndReadBackRaw) {
  std::wstring target = dir_ / L"Program Files Like\\Kestrelon";
  ASSERT_EQ(Install(target).exit_code, 1u);
  RawValue command = ReadRawValue(HKEY_CURRENT_USER, kUninstallEntryPath, L"UninstallString");
  ASSERT_TRUE(command.found);
  EXPECT_EQ(command.type, static_cast<DWORD>(REG_SZ));
  std::wstring quoted = L"\"" + target + L"\\uninstall.exe\"";
  EXPECT_EQ(command.text, quoted + L'\0');
  EXPECT_EQ(command.bytes, (quoted.size() + 1) * sizeof(wchar_t));
  RawValue quiet = ReadRawValue(HKEY_CURRENT_USER, kUninstallEntryPath, L"QuietUninstallString");
  ASSERT_TRUE(quiet.found);
  EXPECT_EQ(quiet.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(quiet.text, quoted + L" --silent --standard-exit-codes" + L'\0');
  EXPECT_EQ(quiet.bytes, (quoted.size() + 32) * sizeof(wchar_t));
}

TEST_F(SetupEndToEnd, SystemLevelInstallsForAllUsers) {
  RunResult run = Install(target_, L"--system-level");
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClientKeyPath));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClientKeyPath));
  // The option may also come first.
  WipeProductRegistry();
  EXPECT_EQ(RunProgram(setup_, L"--silent --system-level " + PathArgument(target_), work_).exit_code, 1u);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClientKeyPath));
}

TEST_F(SetupEndToEnd, SystemLevelAloneUsesProgramFiles) {
  RunResult run = RunProgram(setup_, L"--silent --system-level", work_);
  EXPECT_EQ(run.exit_code, 1u);
  std::wstring folder = SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\Kestrelon";
  ExpectInstalled(folder);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kOpenCommandPath, nullptr), OpenCommandFor(folder));
  // Removed again by the uninstaller itself, silently.
  RunOptions options;
  options.follow_children = true;
  EXPECT_EQ(RunProgram(folder + L"\\uninstall.exe", L"--silent", work_, options).exit_code, 1u);
  EXPECT_FALSE(Exists(folder));
}

// --user-level alone: the current user's local application data (taken from
// the shell: XP has no LOCALAPPDATA variable) + "Kestrelon\Application",
// beside the user data, never around it.
class UserLevelTest : public SetupEndToEnd, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(UserLevelTest, AloneInstallsIntoTheLocalApplicationData) {
  Pose(GetParam());
  std::wstring local = SpecialFolder(CSIDL_LOCAL_APPDATA);
  ASSERT_FALSE(local.empty());
  std::wstring folder = local + L"\\Kestrelon\\Application";
  ASSERT_FALSE(Exists(folder));
  RunResult run = RunProgram(setup_, L"--silent --user-level --standard-exit-codes", work_);
  EXPECT_EQ(run.exit_code, 0u);
  ExpectInstalled(folder);
  // Before Windows 8 the browser client is registered machine-wide whatever the scope.
  bool xp = GetParam() == std::wstring(L"winxp");
  EXPECT_EQ(ReadString(xp ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, kOpenCommandPath, nullptr), OpenCommandFor(folder));
  EXPECT_FALSE(KeyExists(xp ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, kClientKeyPath));
  EXPECT_TRUE(KeyExists(xp ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, kUninstallEntryPath));
  // The quiet command removes it, and the user data beside it stays.
  MakeFolders(local + L"\\Kestrelon\\User Data\\Default");
  WriteFileText(local + L"\\Kestrelon\\User Data\\Default\\Bookmarks", "the user's");
  RunOptions options;
  options.follow_children = true;
  options.environment = {L"LOCALAPPDATA=" + local};
  EXPECT_EQ(RunProgram(folder + L"\\uninstall.exe", L"--silent --standard-exit-codes", work_, options).exit_code, 0u);
  EXPECT_FALSE(Exists(folder));
  EXPECT_EQ(ReadFileBytes(local + L"\\Kestrelon\\User Data\\Default\\Bookmarks"), "the user's");
  RemoveTree(local + L"\\Kestrelon");
}

INSTANTIATE_TEST_SUITE_P(Poses, UserLevelTest, ::testing::Values(L"winxp", L"win10"),
                         [](const auto& info) { return std::string(info.param == std::wstring(L"winxp") ? "XP" : "Windows10"); });

TEST_F(SetupEndToEnd, FirstPathWins) {
  std::wstring other = dir_ / L"Other";
  EXPECT_EQ(Install(target_, PathArgument(other)).exit_code, 1u);
  EXPECT_TRUE(Exists(target_ + L"\\quarlix.exe"));
  EXPECT_FALSE(Exists(other));
}

// A command line that setup refuses: its message, and exit code 0.
struct CommandLineCase {
  const char* name;
  const wchar_t* arguments;
  const wchar_t* text;
};

const wchar_t kNoPathText[] =
    L"Failed to specify a valid path for unattended mode. Please provide a valid path and try again.";
const wchar_t kBothScopesText[] =
    L"--system-level and --user-level exclude each other: give one of them.\nNothing has been changed.";

class CommandLineRefusedTest : public ProductTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineRefusedTest, ShowsTheMessageAndExitsWithZero) {
  std::wstring arguments = GetParam().arguments;
  size_t mark = arguments.find(L"{target}");
  bool names_target = mark != std::wstring::npos;
  if (names_target) arguments.replace(mark, 8, PathArgument(target_));
  RunResult run = RunProgram(setup_, arguments, work_);
  EXPECT_EQ(run.exit_code, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, kSetupCaption);
  EXPECT_EQ(run.boxes[0].text, GetParam().text);
  EXPECT_TRUE(run.boxes[0].has_icon);
  EXPECT_EQ(run.boxes[0].buttons, std::vector<int>{IDOK});
  if (names_target) EXPECT_FALSE(Exists(target_)) << "the refused command line installed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineRefusedTest,
    ::testing::Values(CommandLineCase{"SilentAlone", L"--silent", kNoPathText},
                      CommandLineCase{"EmptyPath", L"--silent --path=", kNoPathText},
                      CommandLineCase{"OtherOptions", L"--silent --shortcuts --ungoogled", kNoPathText},
                      CommandLineCase{"BothScopes", L"--silent --system-level --user-level {target}", kBothScopesText},
                      CommandLineCase{"BothScopesWithTheWindow", L"--user-level --system-level", kBothScopesText}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupEndToEnd, WithoutSilentTheWindowOpens) {
  // Options are case-sensitive: "--SILENT" is no unattended run.
  for (const std::wstring& arguments : {L"--SILENT " + PathArgument(target_), std::wstring(L"--shortcuts"),
                                        std::wstring(L"--suppress-boxes"), std::wstring()}) {
    RunningProgram program(setup_, arguments, work_);
    HWND window = program.FindWindowOfClass(L"MyWindowClass");
    ASSERT_NE(window, nullptr) << Narrow(arguments);
    EXPECT_EQ(SendMessageW(GetDlgItem(window, 1003), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 1;
    EXPECT_TRUE(program.Wait(20000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(Exists(target_));
  }
}

TEST_F(SetupEndToEnd, RefusedTargetExitsWithZero) {
  std::wstring foreign = dir_ / L"Documents";
  MakeFolders(foreign);
  WriteFileText(foreign + L"\\letter.txt", "mine");
  RunResult run = Install(foreign);
  EXPECT_EQ(run.exit_code, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, kSetupCaption);
  EXPECT_TRUE(run.boxes[0].has_icon);
  EXPECT_NE(run.boxes[0].text.find(foreign), std::wstring::npos);
  EXPECT_EQ(ReadFileBytes(foreign + L"\\letter.txt"), "mine");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClientKeyPath));
}

TEST_F(SetupEndToEnd, MissingPayloadShowsTheErrorCode) {
  MakeFolders(target_);
  WriteFileText(target_ + L"\\quarlix.exe", "installed");
  RemoveTree(dir_ / L"Kestrelon");
  RunResult run = Install(target_);
  EXPECT_EQ(run.exit_code, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, L"Error");
  EXPECT_EQ(run.boxes[0].text, L"Error. Win32 error code is 3");
  EXPECT_TRUE(run.boxes[0].has_icon);
  EXPECT_EQ(ReadFileBytes(target_ + L"\\quarlix.exe"), "installed");
}

TEST_F(SetupEndToEnd, FileInUseGivesTheClearingMessageAndKeepsTheInstallation) {
  ASSERT_EQ(Install(target_).exit_code, 1u);
  TreeSnapshot before = Snapshot(target_);
  HANDLE held = HoldFile(target_ + L"\\quarlix.exe", FILE_SHARE_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(OpenIsRefused(target_ + L"\\quarlix.exe", DELETE, kShareEverything)) << "the file is not held";
  RunResult run = Install(target_);
  CloseHandle(held);
  EXPECT_EQ(run.exit_code, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, kSetupCaption);
  EXPECT_EQ(run.boxes[0].text.substr(0, 37), L"Clearing of target directory failed. ");
  EXPECT_FALSE(run.boxes[0].has_icon);
  EXPECT_EQ(Snapshot(target_), before);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kOpenCommandPath, nullptr), OpenCommandFor(target_));
}

TEST_F(SetupEndToEnd, NoRegistryWritesLeavesTheRegistryAlone) {
  EXPECT_EQ(Install(target_, L"--no_registry_writes").exit_code, 1u);
  ExpectInstalled(target_);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClientKeyPath));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClientKeyPath));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kDocumentClassPath));
}

TEST_F(SetupEndToEnd, EmojiFontWithoutRegistryWritesStillRegistersTheFont) {
  EXPECT_EQ(Install(target_, L"--install_emoji --no_registry_writes").exit_code, 1u);
  EXPECT_FALSE(Exists(dir_ / L"NotoEmoji.ttf"));
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                       L"Segoe UI Emoji   (TrueType)"),
            L"NotoEmoji.ttf");
  std::wstring font = SpecialFolder(CSIDL_FONTS) + L"\\NotoEmoji.ttf";
  EXPECT_EQ(ReadFileBytes(font), "font stand-in");
  DeleteFileW(font.c_str());
}

// The switches reach the saved links: each link is read back as Explorer
// reads it.
class ShortcutSwitchesTest : public SetupEndToEnd, public ::testing::WithParamInterface<LinkSwitchCase> {};

TEST_P(ShortcutSwitchesTest, SavedLinksCarryTheChosenSwitches) {
  std::wstring switches = L"--shortcuts";
  if (GetParam().ungoogled) switches += L" --ungoogled";
  if (GetParam().classic) switches += L" --classic_theme";
  EXPECT_EQ(Install(target_, switches).exit_code, 1u);
  ExpectUserShortcuts(target_, GetParam().arguments);
  EXPECT_FALSE(Exists(ShortcutFile(CSIDL_COMMON_PROGRAMS)));
}

INSTANTIATE_TEST_SUITE_P(Table, ShortcutSwitchesTest, ::testing::ValuesIn(kLinkSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupEndToEnd, FailedShortcutIsReportedAndExitsWithZero) {
  // The desktop shortcut's file held without sharing: it cannot be saved.
  WriteFileText(ShortcutFile(CSIDL_DESKTOPDIRECTORY), "held");
  HANDLE held = HoldFile(ShortcutFile(CSIDL_DESKTOPDIRECTORY), 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(OpenIsRefused(ShortcutFile(CSIDL_DESKTOPDIRECTORY), GENERIC_WRITE, kShareEverything))
      << "the shortcut's file could still be written";
  RunResult run = Install(target_, L"--shortcuts");
  CloseHandle(held);
  EXPECT_EQ(run.exit_code, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, kSetupCaption);
  EXPECT_TRUE(run.boxes[0].has_icon);
  EXPECT_NE(run.boxes[0].text.find(L"- shortcut on the desktop: Win32 error code "), std::wstring::npos)
      << Narrow(run.boxes[0].text);
  EXPECT_NE(run.boxes[0].text.find(L"The installed files stay installed."), std::wstring::npos);
  // The files and the other shortcut are there.
  ExpectInstalled(target_);
  EXPECT_TRUE(Exists(ShortcutFile(CSIDL_PROGRAMS)));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kOpenCommandPath, nullptr), OpenCommandFor(target_));
}

TEST_F(SetupEndToEnd, SecondInstallationLeavesOneSetOfRecords) {
  std::wstring first = dir_ / L"First";
  ASSERT_EQ(Install(first).exit_code, 1u);
  ASSERT_EQ(Install(target_).exit_code, 1u);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kOpenCommandPath, nullptr), OpenCommandFor(target_));
  // Setup does not remove the first folder: it only replaces the registration.
  EXPECT_TRUE(Exists(first + L"\\quarlix.exe"));
}

// Every unattended failure with --suppress-boxes: no box, exit code 0, and
// the message in the log.
struct SuppressedCase {
  const char* name;
  void (*prepare)(ProductTest& test, const std::wstring& dir);
  const wchar_t* arguments;  // after --silent --suppress-boxes and the log; {target} marks the target
  const char* logged;        // a part of the message that the log must hold
};

class SuppressedBoxesTest : public ProductTest, public ::testing::WithParamInterface<SuppressedCase> {};

TEST_P(SuppressedBoxesTest, ShowNoBoxAndExitWithZero) {
  std::wstring log = dir_ / L"logs\\setup.log";
  MakeFolders(dir_ / L"logs");
  GetParam().prepare(*this, dir_.path());
  std::wstring arguments = GetParam().arguments;
  size_t mark = arguments.find(L"{target}");
  if (mark != std::wstring::npos) arguments.replace(mark, 8, PathArgument(target_));
  RunResult run = RunProgram(setup_, L"--silent --suppress-boxes \"--log=" + log + L"\" " + arguments, work_);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_TRUE(run.boxes.empty()) << Narrow(run.boxes.empty() ? L"" : run.boxes[0].text);
  std::string text = ReadFileBytes(log);
  EXPECT_NE(text.find(std::string("| message not shown | ") + GetParam().logged),
            std::string::npos) << text;
  EXPECT_NE(text.find("| exit code |  | code 0\r\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SuppressedBoxesTest,
    ::testing::Values(
        SuppressedCase{"NoPath", [](ProductTest&, const std::wstring&) {}, L"", "Kestrelon Setup -> Failed to specify a valid path"},
        SuppressedCase{"RefusedTarget",
                       [](ProductTest&, const std::wstring& d) {
                         MakeFolders(d + L"\\Apps\\Kestrelon");
                         WriteFileText(d + L"\\Apps\\Kestrelon\\letter.txt", "mine");
                       },
                       L"{target}", "Kestrelon Setup -> Kestrelon cannot be installed into"},
        SuppressedCase{"MissingPayload",
                       [](ProductTest&, const std::wstring& d) { RemoveTree(d + L"\\Kestrelon"); }, L"{target}",
                       "Error -> Error. Win32 error code is 3"},
        SuppressedCase{"ChosenStepFailed",
                       [](ProductTest&, const std::wstring&) {
                         // A folder where the desktop shortcut's file would go.
                         CreateDirectoryW(ShortcutFile(CSIDL_DESKTOPDIRECTORY).c_str(), nullptr);
                       },
                       L"--shortcuts {target}", "Kestrelon Setup -> Kestrelon has been installed into"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupEndToEnd, InstalledFolderInUseIsLoggedWithoutABox) {
  ASSERT_EQ(Install(target_).exit_code, 1u);
  HANDLE held = HoldFile(target_ + L"\\locales\\en-US.pak", 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(OpenIsRefused(target_ + L"\\locales\\en-US.pak", DELETE, kShareEverything)) << "the file is not held";
  std::wstring log = dir_ / L"setup.log";
  RunResult run = Install(target_, L"--suppress-boxes \"--log=" + log + L"\"");
  CloseHandle(held);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_TRUE(run.boxes.empty());
  std::string text = ReadFileBytes(log);
  EXPECT_NE(text.find("| in-use check | " + Narrow(target_) + "\\locales\\en-US.pak | code 32\r\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("| message not shown | Kestrelon Setup -> Clearing of target directory failed."),
            std::string::npos) << text;
}

TEST_F(SetupEndToEnd, LogOfAGoodRunHasALineForEachStep) {
  std::wstring log = dir_ / L"my logs\\setup.log";
  MakeFolders(dir_ / L"my logs");
  ASSERT_EQ(Install(target_, L"--shortcuts --install_emoji \"--log=" + log + L"\"").exit_code, 1u);
  std::string text = ReadFileBytes(log);
  std::string target = Narrow(target_);
  for (const std::string& line : std::vector<std::string>{
           "| options | ",
           "| installation | " + target + " -> install_emoji=1 shortcuts=1 no_registry_writes=0 ungoogled=0 "
           "classic_theme=0 scope=current user | code 0\r\n",
           "| payload | " + Narrow(work_) + "\\Kestrelon | code 0\r\n",
           "| lock | " + target + " | code 0\r\n",
           "| guard | " + target + " | code 0\r\n",
           "| work folder made | " + target + ".Kestrelon-work | code 0\r\n",
           "| copy | " + Narrow(work_) + "\\Kestrelon\\* -> " + target + ".Kestrelon-new-",
           "| copy check | " + target + ".Kestrelon-new-",
           "| list written | " + target + ".Kestrelon-new-",
           "| swap: put in place | " + target + ".Kestrelon-new-",
           "| registry record | HKEY_CURRENT_USER\\Software\\Classes\\KestrelonHTM | code 0\r\n",
           "| registry record | HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrelon | "
           "code 0\r\n",
           "| emoji font file | NotoEmoji.ttf | code 0\r\n",
           "| emoji font record | HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts | code "
           "0\r\n",
           "| shortcut | on the desktop | code 0\r\n",
           "| shortcut | in the Start menu's programs folder | code 0\r\n",
           "| installation result | " + target + " | code 1\r\n",
           "| exit code |  | code 1\r\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << text;
  }
  DeleteFileW((SpecialFolder(CSIDL_FONTS) + L"\\NotoEmoji.ttf").c_str());
  // A second run appends.
  size_t size = text.size();
  ASSERT_EQ(Install(target_, L"\"--log=" + log + L"\"").exit_code, 1u);
  EXPECT_EQ(ReadFileBytes(log).substr(0, size), text);
}

// A release folder that others can write: a file of the payload swapped for
// one of the same size after its list (with digests) was written. Setup
// refuses it before anything is swapped in, whatever stood at the target.
enum TargetBefore { kTargetAbsent, kTargetEmpty, kTargetInstalled };

struct SwappedPayloadCase {
  const char* name;
  TargetBefore target;
};

class SwappedPayloadTest : public ProductTest, public ::testing::WithParamInterface<SwappedPayloadCase> {};

TEST_P(SwappedPayloadTest, ExitsWith3AndSwapsNothingIn) {
  if (GetParam().target == kTargetEmpty) MakeFolders(target_);
  if (GetParam().target == kTargetInstalled) {
    ASSERT_EQ(Install(target_).exit_code, 1u);
    ASSERT_EQ(ReadFileBytes(target_ + L"\\locales\\en-US.pak"), "english");
  }
  ASSERT_EQ(Exists(target_), GetParam().target != kTargetAbsent);
  std::wstring payload = work_ + L"\\Kestrelon", file = payload + L"\\locales\\en-US.pak";
  WriteFileText(payload + L"\\Kestrelon.files", ReleaseListText(Payload()));
  std::string listed = ReadFileBytes(file), swapped = "ENGLISH";
  ASSERT_EQ(listed.size(), swapped.size()) << "the swapped file would have another size";
  ASSERT_NE(listed, swapped);
  WriteFileText(file, swapped);
  ASSERT_EQ(ReadFileBytes(file), swapped);
  ASSERT_EQ(ReadFileBytes(payload + L"\\Kestrelon.files").find("\t" + DigestText(swapped) + "\t"), std::string::npos)
      << "the list gives the swapped file's digest";
  TreeSnapshot before = Snapshot(dir_ / L"Apps");
  std::wstring log = dir_ / L"setup.log";
  RunResult run = Install(target_, L"--suppress-boxes --standard-exit-codes \"--log=" + log + L"\"");
  EXPECT_EQ(run.exit_code, 3u);
  EXPECT_TRUE(run.boxes.empty());
  // Nothing beside it either: no work folder or stage left.
  EXPECT_EQ(Snapshot(dir_ / L"Apps"), before);
  std::string text = ReadFileBytes(log);
  EXPECT_NE(text.find("| copy check: not the contents that the release list gives | " + Narrow(target_) +
                      ".Kestrelon-new-"),
            std::string::npos) << text;
  EXPECT_NE(text.find("\\Kestrelon\\locales\\en-US.pak -> " + DigestText(swapped) + " | code 1392\r\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("| message not shown | Kestrelon Setup -> The files to install in \"" + Narrow(payload) +
                      "\" do not match their list: \"locales\\en-US.pak\" has other contents than its list gives."),
            std::string::npos) << text;
  EXPECT_NE(text.find("| exit code |  | code 3\r\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SwappedPayloadTest,
    ::testing::Values(SwappedPayloadCase{"Absent", kTargetAbsent}, SwappedPayloadCase{"Empty", kTargetEmpty},
                      SwappedPayloadCase{"EarlierInstallation", kTargetInstalled}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupEndToEnd, LogThatIsNoFullPathIsNotUsed) {
  RunResult run = Install(target_, L"--log=relative.log");
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_FALSE(Exists(dir_ / L"relative.log"));
  ExpectInstalled(target_);
}

}  // namespace
