// --standard-exit-codes read as a fleet tool reads them: the real programs in
// each failure that the suites make them meet, each with the code of the
// README's table, and 0 only where the run succeeded. Without the switch the
// same runs keep their old codes (the other suites check those).
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "e2e_fixture.h"
#include "installation_lock.h"
#include "registry_sandbox.h"
#include "outcome.h"
#include "test_files.h"

namespace {

class ExitCodeTest;

struct ExitCase {
  const char* name;
  std::function<RunResult(ExitCodeTest&)> run;  // makes the condition, proves it, runs the program
  DWORD code;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitCodeTest : public ProductTest, public ::testing::WithParamInterface<ExitCase> {
 public:
  using ProductTest::Remove;
  using ProductTest::RemoveAsWindowsDoes;
  RunResult Setup(const std::wstring& target, const std::wstring& extra = L"") {
    return Install(target, L"--suppress-boxes --standard-exit-codes" + (extra.empty() ? L"" : L" " + extra));
  }
  RunResult SilentRemoval() { return Remove({}, L"--silent --standard-exit-codes"); }
  void Installed() { ASSERT_EQ(Install(target_).exit_code, 1u); }
  std::wstring target() const { return target_; }
  std::wstring work() const { return work_; }
  std::wstring setup() const { return setup_; }
};

TEST_P(ExitCodeTest, IsTheTablesCode) {
  RunResult run = GetParam().run(*this);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run.started);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, GetParam().code);
}

RunResult Held(const std::wstring& path, const std::function<RunResult()>& run) {
  HANDLE held = HoldFile(path, 0);
  EXPECT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(OpenIsRefused(path, DELETE, kShareEverything)) << "the file is not held";
  RunResult result = run();
  CloseHandle(held);
  return result;
}

const ExitCase kCases[] = {
    // Setup.
    {"SetupInstalled", [](ExitCodeTest& t) { return t.Setup(t.target()); }, kExitSuccess},
    {"SetupOverAnEarlierInstallation",
     [](ExitCodeTest& t) {
       t.Installed();
       return t.Setup(t.target());
     },
     kExitSuccess},
    {"SetupRefusedTarget",
     [](ExitCodeTest& t) {
       MakeFolders(t.target());
       WriteFileText(t.target() + L"\\someone else's.txt", "not ours");
       EXPECT_TRUE(Exists(t.target() + L"\\someone else's.txt"));
       return t.Setup(t.target());
     },
     kExitBadTarget},
    {"SetupWithoutATarget",
     [](ExitCodeTest& t) {
       return RunProgram(t.setup(), L"--silent --suppress-boxes --standard-exit-codes", t.work());
     },
     kExitBadTarget},
    {"SetupBothScopes",
     [](ExitCodeTest& t) { return t.Setup(t.target(), L"--system-level --user-level"); }, kExitBadTarget},
    {"SetupPayloadMissing",
     [](ExitCodeTest& t) {
       EXPECT_TRUE(MoveFileW((t.work() + L"\\Kestrelon").c_str(), (t.work() + L"\\Elsewhere").c_str()));
       return t.Setup(t.target());
     },
     kExitPayload},
    // A payload file swapped for one of the same size after its list was
    // written: the payload differs from its release list.
    {"SetupPayloadSwappedAfterItsList",
     [](ExitCodeTest& t) {
       t.Installed();
       std::wstring payload = t.work() + L"\\Kestrelon";
       WriteFileText(payload + L"\\Kestrelon.files", ReleaseListText(Snapshot(payload)));
       std::string listed = ReadFileBytes(payload + L"\\quarlix.exe"), swapped(listed.size(), 'x');
       EXPECT_NE(listed, swapped);
       WriteFileText(payload + L"\\quarlix.exe", swapped);
       EXPECT_EQ(ReadFileBytes(payload + L"\\quarlix.exe"), swapped);
       TreeSnapshot before = Snapshot(t.target());
       RunResult run = t.Setup(t.target());
       EXPECT_EQ(Snapshot(t.target()), before);
       return run;
     },
     kExitPayload},
    {"SetupFileInUse",
     [](ExitCodeTest& t) {
       t.Installed();
       return Held(t.target() + L"\\quarlix.exe", [&] { return t.Setup(t.target()); });
     },
     kExitInUse},
    {"SetupUsersEntryInTheWay",
     [](ExitCodeTest& t) {
       t.Installed();
       WriteFileText(t.target() + L"\\notes.txt", "the user's");
       WriteFileText(t.work() + L"\\Kestrelon\\notes.txt", "the new version's");
       return t.Setup(t.target());
     },
     kExitUserEntry},
    {"SetupPayloadUnreadable",
     [](ExitCodeTest& t) {
       return Held(t.work() + L"\\Kestrelon\\locales\\en-US.pak", [&] { return t.Setup(t.target()); });
     },
     kExitCopy},
    {"SetupChosenStepFailed",
     [](ExitCodeTest& t) {
       // A folder where the desktop shortcut would go.
       EXPECT_TRUE(CreateDirectoryW(ShortcutFile(CSIDL_DESKTOPDIRECTORY).c_str(), nullptr));
       return t.Setup(t.target(), L"--shortcuts");
     },
     kExitStepFailed},
    // Something that is no lock at the lock's name: refused at once with a
    // code fleet tools do not retry, and left as it is.
    {"SetupLockNameTaken",
     [](ExitCodeTest& t) {
       std::wstring entry = t.target() + L".Kestrelon-lock";
       MakeFolders(t.target().substr(0, t.target().rfind(L'\\')));
       WriteFileText(entry, "anyone's");
       EXPECT_TRUE(Exists(entry));
       RunResult run = t.Setup(t.target());
       EXPECT_EQ(ReadFileBytes(entry), "anyone's");
       EXPECT_FALSE(Exists(t.target()));
       return run;
     },
     kExitLockTaken},
    // An installation for all users locks where users cannot make names:
    // what any of them put beside it stops nothing.
    {"SetupForAllUsersBesideAForeignEntry",
     [](ExitCodeTest& t) {
       std::wstring entry = t.target() + L".Kestrelon-lock";
       MakeFolders(t.target().substr(0, t.target().rfind(L'\\')));
       WriteFileText(entry, "anyone's");
       EXPECT_TRUE(Exists(entry));
       RunResult run = t.Setup(t.target(), L"--system-level");
       EXPECT_EQ(ReadFileBytes(entry), "anyone's");
       EXPECT_TRUE(Exists(t.target() + L"\\quarlix.exe"));
       // Its removal locks in the same place.
       RunResult removal = t.SilentRemoval();
       EXPECT_EQ(removal.exit_code, (DWORD)kExitSuccess);
       EXPECT_FALSE(Exists(t.target() + L"\\quarlix.exe"));
       EXPECT_EQ(ReadFileBytes(entry), "anyone's");
       return run;
     },
     kExitSuccess},
    // The uninstaller.
    {"RemovalLockNameTaken",
     [](ExitCodeTest& t) {
       t.Installed();
       std::wstring entry = t.target() + L".Kestrelon-lock";
       WriteFileText(entry, "anyone's");
       EXPECT_TRUE(Exists(entry));
       RunResult run = t.SilentRemoval();
       EXPECT_EQ(ReadFileBytes(entry), "anyone's");
       EXPECT_TRUE(Exists(t.target() + L"\\quarlix.exe"));
       return run;
     },
     kExitLockTaken},
    {"RemovalDone",
     [](ExitCodeTest& t) {
       t.Installed();
       return t.SilentRemoval();
     },
     kExitSuccess},
    {"RemovalFolderKeptForTheUsersFiles",
     [](ExitCodeTest& t) {
       t.Installed();
       WriteFileText(t.target() + L"\\notes.txt", "the user's");
       return t.SilentRemoval();
     },
     kExitSuccess},
    {"RemovalWithNothingInstalled", [](ExitCodeTest& t) { return t.SilentRemoval(); }, kExitSuccess},
    {"RemovalDeclined",
     [](ExitCodeTest& t) {
       t.Installed();
       return t.Remove({IDNO}, L"--standard-exit-codes");
     },
     kExitCancelled},
    {"RemovalFileInUse",
     [](ExitCodeTest& t) {
       t.Installed();
       return Held(t.target() + L"\\locales\\en-US.pak", [&] { return t.SilentRemoval(); });
     },
     kExitInUse},
    {"RemovalOfARefusedFolder",
     [](ExitCodeTest& t) {
       std::wstring windows = SpecialFolder(CSIDL_WINDOWS);
       SetStringValue(HKEY_CURRENT_USER, kOpenCommandPath, nullptr,
                      L"\"" + windows + L"\\quarlix.exe\" --single-argument %1");
       return t.SilentRemoval();
     },
     kExitRefusedFolder},
    {"RemovalWhoseCopyCannotBeMade",
     [](ExitCodeTest& t) {
       t.Installed();
       std::wstring missing = t.work() + L"\\no such folder";
       return t.RemoveAsWindowsDoes(L"--silent --standard-exit-codes", {}, {L"TEMP=" + missing, L"TMP=" + missing});
     },
     kExitRelaunch},
    // A drive that is not there for this user (mapped in another session):
    // nothing is removed, the records stay.
    {"RemovalOfAFolderOnAMissingDrive",
     [](ExitCodeTest& t) {
       SetStringValue(HKEY_CURRENT_USER, kOpenCommandPath, nullptr,
                      L"\"Q:\\Apps\\Kestrelon\\quarlix.exe\" --single-argument %1");
       EXPECT_EQ(GetFileAttributesW(L"Q:\\"), INVALID_FILE_ATTRIBUTES) << "the prefix has a drive Q:";
       return t.SilentRemoval();
     },
     kExitRefusedFolder},
    // A record of another program's below the product's client keeps it: the
    // files are gone, the record is said to stay.
    {"RemovalWithARecordThatStays",
     [](ExitCodeTest& t) {
       t.Installed();
       CreateKey(HKEY_CURRENT_USER, std::wstring(kClientKeyPath) + L"\\Another Program's");
       return t.SilentRemoval();
     },
     kExitRecordsLeft},
    // The same through the installed uninstaller's first stage, which a copy
    // releases before its end: the copy's outcome, not a bare success.
    {"RemovalWithARecordThatStaysThroughTheFirstStage",
     [](ExitCodeTest& t) {
       t.Installed();
       CreateKey(HKEY_CURRENT_USER, std::wstring(kClientKeyPath) + L"\\Another Program's");
       return t.RemoveAsWindowsDoes(L"--silent --standard-exit-codes");
     },
     kExitRecordsLeft},
    {"RemovalAsTheQuietCommandRunsIt",
     [](ExitCodeTest& t) {
       t.Installed();
       std::wstring quiet = ReadString(HKEY_CURRENT_USER, kUninstallEntryPath, L"QuietUninstallString");
       std::wstring program = L"\"" + t.target() + L"\\uninstall.exe\"";
       EXPECT_EQ(quiet.rfind(program, 0), 0u) << "the quiet command starts elsewhere";
       return t.RemoveAsWindowsDoes(quiet.substr(program.size() + 1));
     },
     kExitSuccess},
};

INSTANTIATE_TEST_SUITE_P(Table, ExitCodeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
