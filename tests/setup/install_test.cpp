/*
 * Runs whole installations in process against a sandboxed registry and a temp folder, then checks
 * what each left on disk, in the registry, in the message boxes and on the progress bar. The tests
 * of failing runs mostly follow one path: prepare a target, take a Snapshot, provoke a single
 * fault, call Install, and require one box and an unchanged tree. Faults come from real conditions
 * such as held files and taken locks, or from functions put into seams_ before Install is called.
 * The tables run one test body over many cases, with a name for each case where a number would say
 * little. The remaining tests call the message, registry root, payload source and folder security
 * functions directly, without an installation.
 */
#include "install.h"
#include "outcome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "install_fixture.h"
#include "installation_lock.h"
#include "product_names.h"
#include "installed_location.h"
#include "work_folder.h"
#include "e2e_fixture.h"
#include "tree_walk.h"
#include "link_swap.h"
#include "unix_link.h"
#include "work_records.h"
#include "folder_security.h"
#include "security_fake.h"
#include "setup_messages.h"
#include "message_rows.h"

namespace {

// InUseTest compares the whole text, so a change of wording in setup has to be made here too.
const wchar_t kClearingText[] =
    L"Clearing of target directory failed. Kestrelon is likely running or a file permission issue is occurring.\n"
    L"Check Task Manager's Processes tab for instances of quarlix.exe, close them and try again.";

using InstallationTest = InstallFixture;

TEST_F(InstallationTest, FreshTargetReceivesThePayload) {
  EXPECT_EQ(Install(target_), kInstallCompleted);
  EXPECT_TRUE(boxes_.empty());
  ExpectInstalled(target_);
  // The exact sequence is compared, so a progress step that is dropped, repeated or moved fails
  // the test even though the bar still ends at 100.
  EXPECT_EQ(progress_->positions(), (std::vector<int>{10, 50, 70, 85, 100}));
  // The payload itself is copied, not moved, and no work folder is left.
  EXPECT_EQ(Snapshot(payload_), SamplePayloadTree());
  EXPECT_TRUE(Leftovers(target_).empty());
}

// ExpectInstalled compares the whole tree and the list, not just the presence of the new files, so
// a file of the earlier installation that survived the update would fail here.
TEST_F(InstallationTest, EarlierInstallationIsReplaced) {
  MakeEarlierInstallation();
  EXPECT_EQ(Install(target_), kInstallCompleted);
  EXPECT_TRUE(boxes_.empty());
  ExpectInstalled(target_);
  EXPECT_TRUE(Leftovers(target_).empty());
}

TEST_F(InstallationTest, TargetWithTrailingBackslashWorks) {
  MakeEarlierInstallation();
  EXPECT_EQ(Install(target_ + L"\\"), kInstallCompleted);
  ExpectInstalled(target_);
  EXPECT_TRUE(Leftovers(target_).empty());
  // Appending the suffix to the path as given would yield "Target\.Kestrelon-work", a work folder
  // inside the installation it is meant to replace. Leftovers looks beside the target and would
  // not see that one.
  EXPECT_FALSE(Exists(target_ + L"\\.Kestrelon-work"));
}

// The parameter is the share mode with which the test holds a file of the installation open.
class InUseTest : public InstallFixture, public ::testing::WithParamInterface<DWORD> {};

TEST_P(InUseTest, GivesTheClearingMessageAndChangesNothing) {
  MakeEarlierInstallation();
  TreeSnapshot before = Snapshot(target_);
  HANDLE held = HoldFile(target_ + L"\\old\\stale.dll", GetParam());
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Asking for share mode 0 conflicts with a handle that has the file open for reading, whatever
  // that handle itself shares, so one check proves the hold for all three parameters.
  ASSERT_TRUE(OpenIsRefused(target_ + L"\\old\\stale.dll", GENERIC_READ, 0)) << "the file is not held";
  InstallResult result = Install(target_);
  // Closed before the assertions, because a failing ASSERT returns from the test at once and would
  // leave the file held. The second Install below needs it free as well.
  CloseHandle(held);
  EXPECT_EQ(result, kInstallFailed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, L"Kestrelon Setup");
  EXPECT_EQ(boxes_[0].text, kClearingText);
  EXPECT_EQ(boxes_[0].style, static_cast<UINT>(MB_OK));
  // The last position sent to the bar is 0 and the bar itself reads 0: a failed run sets the bar
  // back instead of leaving it where the work stopped.
  EXPECT_EQ(progress_->positions().back(), 0);
  EXPECT_EQ(progress_->position(), 0);
  EXPECT_EQ(Snapshot(target_), before);
  EXPECT_FALSE(Exists(WorkFolderOf(target_)));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kDocumentClassPath));
  // Once the file is free, the update goes through.
  EXPECT_EQ(Install(target_), kInstallCompleted);
  // The refused run must leave nothing behind that hinders the next one, so the same target has to
  // take a complete installation straight afterwards.
  ExpectInstalled(target_);
}

// With 0 nobody else can open the file, with FILE_SHARE_READ others can read but not delete or
// rename it. FILE_SHARE_DELETE lets others open it for deletion, so the last case shows that setup
// treats even such a file as in use.
INSTANTIATE_TEST_SUITE_P(ShareModes, InUseTest,
                         ::testing::Values(0u, static_cast<DWORD>(FILE_SHARE_READ),
                                           static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_DELETE)));

TEST_F(InstallationTest, MissingPayloadLeavesTheTargetUntouched) {
  MakeEarlierInstallation();
  TreeSnapshot before = Snapshot(target_);
  // The whole payload folder goes, not just its program file, which is why the code expected below
  // is 3 (path not found) and not 2.
  RemoveTree(payload_);
  EXPECT_EQ(Install(target_), kInstallFailed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, L"Error");
  EXPECT_EQ(boxes_[0].style, static_cast<UINT>(MB_ICONERROR));
  // The probe for the payload's program file gives "path not found".
  EXPECT_EQ(boxes_[0].text, L"Error. Win32 error code is 3");
  EXPECT_EQ(Snapshot(target_), before);
  EXPECT_EQ(progress_->position(), 0);
}

TEST_F(InstallationTest, PayloadWithoutProgramFileIsMissing) {
  DeleteFileW((payload_ + L"\\quarlix.exe").c_str());
  EXPECT_EQ(Install(target_), kInstallFailed);
  ASSERT_EQ(boxes_.size(), 1u);
  // The folder is there and only quarlix.exe is missing, so the probe gives 2 (file not found),
  // where a missing folder gives 3.
  EXPECT_EQ(boxes_[0].text, L"Error. Win32 error code is 2");
  EXPECT_FALSE(Exists(target_));
}

TEST_F(InstallationTest, WorkFolderThatCannotBeMadeShowsItsOwnCode) {
  WriteFileText(*dir_ / L"blocker", "a file where a folder would go");
  std::wstring target = *dir_ / L"blocker\\Target";
  // Starts from a zero last error. A run that reported GetLastError after a call that had not set
  // it would then show code 0, which the check below rejects.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(Install(target), kInstallFailed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, L"Error");
  EXPECT_EQ(boxes_[0].style, static_cast<UINT>(MB_ICONERROR));
  // rfind with position 0 matches only at the start, so this is a "starts with" test. The code
  // itself is left open, except that it must not be 0.
  EXPECT_EQ(boxes_[0].text.rfind(L"Error. Win32 error code is ", 0), 0u) << boxes_[0].text;
  EXPECT_NE(boxes_[0].text, L"Error. Win32 error code is 0") << "a failure shown as no error";
  EXPECT_EQ(outcome_.kind, kExitOther);
  EXPECT_EQ(progress_->position(), 0);
  // The file that stood in the way must still have its content: setup may not clear a path by
  // replacing what blocks it.
  EXPECT_EQ(ReadFileBytes(*dir_ / L"blocker"), "a file where a folder would go");
}

// Copies that go wrong in the ways a shell copy can, driven through the seam
// (CopyFailsWith124 among them).
// The shell's copy ran out of room: its result is the system's code.
ShellResult CopyFindsTheDiskFull(const wchar_t*, const wchar_t*) { return ShellResult{ERROR_DISK_FULL, FALSE, 0}; }

// The copy itself is real and may be complete, so the aborted flag alone has to make the run fail.
// The code expected is 1223 (ERROR_CANCELLED), not the 2 planted as the last error.
ShellResult CopyAndReportAborted(const wchar_t* from, const wchar_t* to) {
  ShellResult result = ShellCopyTree(from, to);
  result.aborted = TRUE;
  result.last_error = ERROR_FILE_NOT_FOUND;  // a stale last error, never to be shown
  return result;
}

// The staged folder: the copy's target list (one path and two terminators).
ShellResult CopyAndCutAFile(const wchar_t* from, const wchar_t* to) {
  ShellResult result = ShellCopyTree(from, to);
  // std::wstring(to) stops at the first of the two terminators and so gives the plain path. The
  // shell's result is passed on unchanged, so only a comparison of the stage with the payload can
  // notice the changed size.
  WriteFileText(std::wstring(to) + L"\\locales\\en-US.pak", "engl");
  return result;
}

// A file is missing from the stage while the shell's result stays as it was. The file lies three
// folders deep, so a check of the top level alone would not find it.
ShellResult CopyAndSkipAFile(const wchar_t* from, const wchar_t* to) {
  ShellResult result = ShellCopyTree(from, to);
  DeleteFileW((std::wstring(to) + L"\\resources\\nested\\deeper\\data.bin").c_str());
  return result;
}

// Someone drops an entry into the stage while the shell copies: it is no
// part of the payload, and would become a "user's entry" of every later
// version.
ShellResult CopyAndFindAnExtraEntry(const wchar_t* from, const wchar_t* to) {
  ShellResult result = ShellCopyTree(from, to);
  WriteFileText(std::wstring(to) + L"\\version.dll", "dropped in");
  return result;
}

// One faulty copy and what the run must make of it. The text is compared whole, and exit is
// compared with the kind of the outcome.
struct CopyCase {
  const char* name;
  TreeCopyFn copy;
  const wchar_t* text;
  int exit;  // with --standard-exit-codes
};

class FailedCopyTest : public InstallFixture, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(FailedCopyTest, ShowsTheCopysOwnCodeAndKeepsTheEarlierInstallation) {
  MakeEarlierInstallation();
  TreeSnapshot before = Snapshot(target_);
  // Only the copy is replaced. The checks before it, the comparison of the stage and the cleaning
  // up are setup's own.
  seams_.copy = GetParam().copy;
  EXPECT_EQ(Install(target_), kInstallFailed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, L"Error");
  EXPECT_EQ(boxes_[0].text, GetParam().text);
  EXPECT_EQ(outcome_.kind, GetParam().exit);
  EXPECT_EQ(progress_->position(), 0);
  // The earlier installation has to stay complete however far the copy got, and the work folder
  // must be gone, so that the user can simply run setup again.
  EXPECT_EQ(Snapshot(target_), before);
  EXPECT_FALSE(Exists(WorkFolderOf(target_)));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kDocumentClassPath));
}

// ShellFails returns 0x7C, which is 7 * 16 + 12 = 124, together with a last error of 2: the box
// must show the copy's result, not the last error. SizeDiffers, FileLeftOut and ExtraEntry get
// their codes from the check of the stage. DiskFull alone has an exit kind of its own; the other
// five share kExitCopy.
INSTANTIATE_TEST_SUITE_P(
    Seam, FailedCopyTest,
    ::testing::Values(CopyCase{"ShellFails", CopyFailsWith124, L"Error. Win32 error code is 124", kExitCopy},
                      CopyCase{"ShellAborted", CopyAndReportAborted, L"Error. Win32 error code is 1223", kExitCopy},
                      CopyCase{"SizeDiffers", CopyAndCutAFile, L"Error. Win32 error code is 1006", kExitCopy},
                      CopyCase{"FileLeftOut", CopyAndSkipAFile, L"Error. Win32 error code is 2", kExitCopy},
                      CopyCase{"ExtraEntry", CopyAndFindAnExtraEntry, L"Error. Win32 error code is 80", kExitCopy},
                      CopyCase{"DiskFull", CopyFindsTheDiskFull, L"Error. Win32 error code is 112", kExitDiskFull}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallationTest, WorkFolderNameTakenByTheUserGetsAFreshOne) {
  MakeEarlierInstallation();
  // The folder has the name setup would use but holds only a file of the user's, so setup may
  // neither take it over nor delete it and has to work under another name.
  MakeFolders(WorkFolderOf(target_));
  WriteFileText(WorkFolderOf(target_) + L"\\mine.txt", "the user's");
  EXPECT_EQ(Install(target_), kInstallCompleted);
  EXPECT_TRUE(boxes_.empty());
  ExpectInstalled(target_);
  EXPECT_EQ(ReadFileBytes(WorkFolderOf(target_) + L"\\mine.txt"), "the user's");
  // Leftovers gives names, not paths. The one name left is the user's folder, which also shows
  // that the folder the run used instead has been removed.
  EXPECT_EQ(Leftovers(target_), std::vector<std::wstring>{L"Target.Kestrelon-work"});
}

// Another run on the installation holds its lock (beside the folder for the
// user's, in Windows' folder for all users'): setup waits, then gives up.
class BusyLockTest : public InstallFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(BusyLockTest, AnotherRunHoldingTheLockMakesItGiveUp) {
  MakeEarlierInstallation();
  TreeSnapshot before = Snapshot(target_);
  HANDLE held = nullptr;
  // Keeps the other thread holding the lock until Install has returned. The thread that took the
  // lock also releases it.
  std::atomic<bool> release{false};
  std::thread other([&] {
    HANDLE lock = nullptr;
    AcquireInstallationLock(target_.c_str(), GetParam() ? kAudienceMachine : kAudienceUser, 1000, &lock);
    held = lock;
    while (!release) Sleep(10);
    ReleaseInstallationLock(&lock);
  });
  while (held == nullptr) Sleep(10);
  // Shortens the wait so that the test ends quickly. The text below still says "within a minute",
  // because the message is fixed wording and is not computed from this value.
  seams_.lock_wait_ms = 300;
  SetupOptions choices = {};
  // The scope has to match the audience whose lock the other thread holds. The two scopes lock in
  // different places, so a mismatch would let the run through.
  choices.all_users = GetParam() ? 1 : 0;
  InstallResult result = Install(target_, choices);
  // The thread is released and joined before the first assertion: a failing ASSERT returns from
  // the test, and destroying a std::thread that is still joinable terminates the program.
  release = true;
  other.join();
  EXPECT_EQ(result, kInstallFailed);
  EXPECT_EQ(outcome_.kind, kExitBusy);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, L"Kestrelon Setup");
  EXPECT_EQ(boxes_[0].style, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(boxes_[0].text,
            L"Another Kestrelon setup or uninstaller is working on the installation and has not finished within a "
            L"minute.\nNothing has been changed. Please try again once it has finished.");
  EXPECT_EQ(Snapshot(target_), before);
  EXPECT_EQ(progress_->position(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scopes, BusyLockTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "AllUsers" : "CurrentUser"); });

// The target is a function rather than a string because the table is built when the tests are
// registered, before a temp folder exists. The lambdas capture nothing, which lets them convert to
// a plain function pointer.
struct RefusedCase {
  const char* name;
  std::wstring (*target)(const std::wstring& dir);
};

class RefusedTargetTest : public InstallFixture, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTargetTest, IsRefusedAndNothingChanges) {
  // A canary beside and inside the places the cases point at.
  std::wstring canary = *dir_ / L"canary";
  MakeFolders(canary + L"\\inner");
  WriteFileText(canary + L"\\precious.txt", "keep me");
  WriteFileText(canary + L"\\inner\\more.txt", "keep me too");
  // An Uninstall.exe alone must not make a folder pass for an earlier installation that setup may
  // replace.
  WriteFileText(canary + L"\\Uninstall.exe", "another program's uninstaller");
  // The payload has a "resources" folder too, so a check that went by such names alone would take
  // this user's folder for an installation.
  MakeFolders(*dir_ / L"projects\\resources");
  WriteFileText(*dir_ / L"projects\\resources\\thesis.docx", "years of work");
  std::wstring target = GetParam().target(dir_->path());
  // Taken of the whole temp folder and after the canaries are made, so it covers the payload and
  // anything a run might create beside the target, not only the target itself.
  TreeSnapshot before = Snapshot(dir_->path());
  EXPECT_EQ(Install(target), kInstallFailed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, L"Kestrelon Setup");
  EXPECT_EQ(boxes_[0].style, static_cast<UINT>(MB_ICONERROR));
  // The cases are refused for different reasons and with different texts, so only the sentence
  // they share is looked for.
  EXPECT_NE(boxes_[0].text.find(L"Nothing has been changed"), std::wstring::npos) << boxes_[0].text;
  EXPECT_EQ(Snapshot(dir_->path()), before);
  EXPECT_EQ(progress_->position(), 0);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kDocumentClassPath));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kDocumentClassPath));
}

// "Relative" names a folder that does exist below the current directory, and "DriveRelative"
// depends on the current directory of drive C. "DotDot" passes through Target but ends in the
// canary. "JustTooLong" adds one backslash and 259 - d.size() letters to d, 260 characters in all,
// one more than fits in MAX_PATH with its terminator. "TooLong" is far beyond that limit, so the
// pair covers both the edge and the clear case.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedTargetTest,
    ::testing::Values(
        RefusedCase{"Empty", [](const std::wstring&) { return std::wstring(); }},
        RefusedCase{"Relative", [](const std::wstring&) { return std::wstring(L"canary"); }},
        RefusedCase{"DriveRelative", [](const std::wstring&) { return std::wstring(L"C:canary"); }},
        RefusedCase{"DriveRoot", [](const std::wstring&) { return std::wstring(L"C:\\"); }},
        RefusedCase{"DotDot", [](const std::wstring& d) { return d + L"\\Target\\..\\canary"; }},
        RefusedCase{"OtherProgramsFolder", [](const std::wstring& d) { return d + L"\\canary"; }},
        RefusedCase{"UserFolderWithPayloadNames", [](const std::wstring& d) { return d + L"\\projects"; }},
        RefusedCase{"PayloadFolderItself", [](const std::wstring& d) { return d + L"\\Kestrelon"; }},
        RefusedCase{"FolderHoldingThePayload", [](const std::wstring& d) { return d; }},
        RefusedCase{"FileNotFolder", [](const std::wstring& d) { return d + L"\\canary\\precious.txt"; }},
        RefusedCase{"TooLong", [](const std::wstring& d) { return d + L"\\" + std::wstring(300, L'x'); }},
        RefusedCase{"JustTooLong",
                    [](const std::wstring& d) { return d + L"\\" + std::wstring(259 - d.size(), L'x'); }},
        RefusedCase{"Stream", [](const std::wstring& d) { return d + L"\\canary:stream"; }},
        RefusedCase{"Device", [](const std::wstring& d) { return d + L"\\canary\\NUL"; }}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(InstallationTest, DeniedRecordsAreReportedAndTheFilesStay) {
  // The first sandbox has to be gone before the second is built. Assigning alone would construct
  // the new one while the old one was still in place, and destroy the old one afterwards.
  sandbox_.reset();
  sandbox_ = std::make_unique<RegistrySandbox>(/*machine_denied=*/true);
  ASSERT_TRUE(sandbox_->ok());
  HKEY probe = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, L"Software\\Probe", &probe), kSandboxDenied)
      << "the registry is not denied: the test would prove nothing";
  SetupOptions choices = {};
  choices.all_users = 1;  // every record under HKEY_LOCAL_MACHINE
  // This is the result between success and failure: the files are in place and the bar runs to 100
  // as usual, but a warning names the step that failed. Nothing is rolled back.
  EXPECT_EQ(Install(target_, choices), kInstallStepsFailed);
  ExpectInstalled(target_);
  EXPECT_EQ(progress_->positions(), (std::vector<int>{10, 50, 70, 85, 100}));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, L"Kestrelon Setup");
  EXPECT_EQ(boxes_[0].style, static_cast<UINT>(MB_ICONWARNING));
  EXPECT_EQ(boxes_[0].text,
            L"Kestrelon has been installed into \"" + target_ +
                L"\", but these of the chosen steps failed:\n"
                L"- registry record HKEY_LOCAL_MACHINE\\Software\\Classes\\KestrelonHTM: Win32 error code 1018\n"
                L"The installed files stay installed. Run setup again with the rights that these steps need, for "
                L"example as an administrator, or choose the installation for the current user.");
}

TEST_F(InstallationTest, NoRegistryWritesSkipsTheRecords) {
  SetupOptions choices = {};
  choices.no_registry_writes = 1;
  EXPECT_EQ(Install(target_, choices), kInstallCompleted);
  // The bar passes the same positions as in a full run, so leaving out the records does not leave
  // out their share of the progress.
  EXPECT_EQ(progress_->positions(), (std::vector<int>{10, 50, 70, 85, 100}));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kDocumentClassPath));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kDocumentClassPath));
  // The location is looked up through the records, so an installation made without them is not
  // found, although its files are there.
  EXPECT_EQ(FindInstalledLocation(), nullptr);
}

TEST_F(InstallationTest, InstallationIsFoundAfterwards) {
  ASSERT_EQ(Install(target_), kInstallCompleted);
  wchar_t* found = FindInstalledLocation();
  ASSERT_NE(found, nullptr);
  // The text starts with a quotation mark and has no closing one: C:\Apps\Target comes back as
  // "C:\Apps\Target. Code that uses the result has to allow for that mark.
  EXPECT_EQ(std::wstring(found), L"\"" + target_);
  // The caller owns the returned text and frees it from the process heap.
  HeapFree(GetProcessHeap(), 0, found);
}

// The large codes fix the number as unsigned: printed as signed, 0x80070005 would read -2147024891
// and 0xFFFFFFFF would read -1. Code 0 is still written out as a number.
TEST(Win32ErrorMessage, PrefixAndUnsignedDecimal) {
  const struct { DWORD code; const wchar_t* text; } cases[] = {
      {5, L"Error. Win32 error code is 5"},
      {0, L"Error. Win32 error code is 0"},
      {0x80070005u, L"Error. Win32 error code is 2147942405"},
      {0xFFFFFFFFu, L"Error. Win32 error code is 4294967295"}};
  for (const auto& c : cases) {
    wchar_t text[kOutcomeTextCapacity];
    const MessageText& row = ComposeSetupMessage(Failure(kExitOther, c.code, kMessageWin32Error), text, CountOf(text));
    EXPECT_EQ(std::wstring(text), c.text);
    EXPECT_EQ(std::wstring(row.caption), L"Error");
  }
}

// Below build 9200 the result is HKEY_LOCAL_MACHINE even when the current user's root was asked
// for; from 9200 on the root asked for is kept. 9199 and 9200 pin the edge, and the last line
// shows that a request for the machine's root stays as it is on newer builds.
TEST(RegistrationRoot, MachineBelowBuild9200) {
  EXPECT_EQ(ChooseRegistrationRoot(HKEY_CURRENT_USER, 2600), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(ChooseRegistrationRoot(HKEY_CURRENT_USER, 7601), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(ChooseRegistrationRoot(HKEY_CURRENT_USER, 9199), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(ChooseRegistrationRoot(HKEY_CURRENT_USER, 9200), HKEY_CURRENT_USER);
  EXPECT_EQ(ChooseRegistrationRoot(HKEY_CURRENT_USER, 19045), HKEY_CURRENT_USER);
  EXPECT_EQ(ChooseRegistrationRoot(HKEY_LOCAL_MACHINE, 19045), HKEY_LOCAL_MACHINE);
}

TEST(PayloadSource, FolderBeforeVistaContentsAfter) {
  ShellList list;
  ASSERT_TRUE(MakePayloadSource(list, L"C:\\d\\Kestrelon", 5));
  // The length is given so that the terminators are compared too: 14 characters of path and 2
  // terminators make 16, and "\*" raises that to 18 below. The shell reads a list of paths up to
  // an empty one, so without the second terminator it would read on past the end.
  EXPECT_EQ(std::wstring(list, 16), std::wstring(L"C:\\d\\Kestrelon\0\0", 16));
  ASSERT_TRUE(MakePayloadSource(list, L"C:\\d\\Kestrelon", 6));
  EXPECT_EQ(std::wstring(list, 18), std::wstring(L"C:\\d\\Kestrelon\\*\0\0", 18));
  ASSERT_TRUE(MakePayloadSource(list, L"C:\\d\\Kestrelon", 10));
  // 3 + 257 = 260 characters, before "\*" and the two terminators are added.
  std::wstring long_folder = L"C:\\" + std::wstring(257, L'k');
  EXPECT_FALSE(MakePayloadSource(list, long_folder.c_str(), 6));
  // The list still held the path of the call before. A failed call has to empty it, so that a
  // stale source cannot reach the shell.
  EXPECT_EQ(list[0], L'\0');
}

}  // namespace

namespace {

// Owned by Administrators and protected (P) from inheriting entries: Administrators and SYSTEM
// have full control, and Users may read and run only. The mask 0x1200a9 lacks the DELETE right
// that 0x1301bf in the list below contains, and that is the difference the rename check turns on.
const wchar_t kMachineList[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
// What C:\ hands a folder made in it: Authenticated Users may modify (delete
// and rename) it.
const wchar_t kRootsChildList[] = L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICIID;0x1301bf;;;AU)";

// An installation for all users below a folder that others may rename: any
// user could move it aside and put their own program where every
// administrator starts the browser. Refused before anything changes; the
// current user's installation there is not the machine's.
TEST_F(InstallationTest, AFolderAboveThatOthersMayRenameRefusesAnInstallationForAllUsers) {
  std::wstring apps = *dir_ / L"Apps", vendor = apps + L"\\Vendor", target = vendor + L"\\Kestrelon";
  MakeFolders(vendor);
  FakeSecurity security;
  security.read_by_path = {{apps, kRootsChildList}, {vendor, kMachineList}};
  // The condition: Apps may be renamed by others, Vendor may not.
  HANDLE apps_held = CreateFileW(apps.c_str(), READ_CONTROL, kShareEverything, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, and READ_CONTROL is the right
  // needed to read its owner and access list.
  HANDLE vendor_held = CreateFileW(vendor.c_str(), READ_CONTROL, kShareEverything, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  wchar_t who[kSidTextCapacity];
  ASSERT_TRUE(OthersMayRename(apps_held, apps_held, who)) << "the fake list of Apps is not read";
  ASSERT_FALSE(OthersMayRename(vendor_held, vendor_held, who));
  CloseHandle(apps_held);
  CloseHandle(vendor_held);
  TreeSnapshot before = Snapshot(apps);
  SetupOptions choices = {};
  choices.all_users = 1;
  EXPECT_EQ(Install(target, choices), kInstallFailed);
  // The parent, Vendor, is protected, and the weak folder is one level further up. The refusal and
  // the name of Apps in the text show that the check climbs beyond the direct parent.
  EXPECT_EQ(outcome_.kind, kExitBadTarget);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find(L"Others may rename or replace the folder \"" + apps + L"\""), std::wstring::npos)
      << Narrow(boxes_[0].text);
  EXPECT_NE(boxes_[0].text.find(L"Protect that folder so that only Administrators and SYSTEM may change it, or "
                                L"install into Program Files."),
            std::wstring::npos);
  EXPECT_EQ(Snapshot(apps), before);
  // For the current user, what others may do above is the user's own affair.
  EXPECT_EQ(Install(target), kInstallCompleted);
  ExpectInstalled(target);
  // Protected, the same folder takes the installation for all users.
  security.read_by_path[apps] = kMachineList;
  // Only the list of Apps has changed since the refusal, so that list alone decided it. The target
  // by now holds the current user's installation, which this run replaces.
  EXPECT_EQ(Install(target, choices), kInstallCompleted);
  ExpectInstalled(target);
}

// The folders above an installation for all users that setup makes are
// protected from the start: nobody else may rename them.
TEST_F(InstallationTest, FoldersMadeAboveAnInstallationForAllUsersAreProtected) {
  // Neither New nor Deeper exists yet, so setup has to make two folders before it reaches the
  // target.
  std::wstring target = *dir_ / L"New\\Deeper\\Kestrelon";
  FakeSecurity security;
  SetupOptions choices = {};
  choices.all_users = 1;
  EXPECT_EQ(Install(target, choices), kInstallCompleted);
  ExpectInstalled(target);
  // Guards the two indexes below. More folders may have been created after these, so the count is
  // a minimum, and each descriptor is compared only by its beginning.
  ASSERT_GE(security.created.size(), 2u);
  EXPECT_EQ(security.created[0].rfind(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", 0), 0u)
      << Narrow(security.created[0]);
  EXPECT_EQ(security.created[1].rfind(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", 0), 0u)
      << Narrow(security.created[1]);
}


// A lock that failed for another reason is told as the platform's errors are.
TEST(SetupMessages, EveryIdSetupMakesHasItsOwnText) {
  ExpectOwnRows(ComposeSetupMessage,
                {{kMessageWin32Error, 0b000}, {kMessageTargetRefused, 0b011}, {kMessageTargetUnusable, 0b011},
                 {kMessageRenamableAbove, 0b011}, {kMessagePayloadDamaged, 0b111}, {kMessagePayloadSize, 0b011},
                 {kMessagePayloadContents, 0b011}, {kMessagePayloadKind, 0b011}, {kMessagePayloadMissing, 0b011},
                 {kMessageClearingFailed, 0b000}, {kMessageUserEntry, 0b011}, {kMessageStepsFailed, 0b011},
                 {kMessageStepsFailedForUser, 0b011}, {kMessageNoPath, 0b000}, {kMessageBothScopes, 0b000}, {kMessageNoMemory, 0b000},
                 {kMessageLockBusy, 0b000}, {kMessageLockRefused, 0b000}, {kMessageLockTaken, 0b011},
                 {kMessageLeftNoAccessLists, 0b001}, {kMessageLeftUnvouched, 0b011}});
  // kMessageLockFailed is missing from the list above because it has no row of its own: composing
  // it gives the row and the text of kMessageWin32Error, here with code 87.
  wchar_t text[kOutcomeTextCapacity];
  EXPECT_EQ(ComposeSetupMessage(Failure(kExitOther, 87, kMessageLockFailed), text, CountOf(text)).id, kMessageWin32Error);
  EXPECT_EQ(std::wstring(text), L"Error. Win32 error code is 87");
}
}  // namespace
