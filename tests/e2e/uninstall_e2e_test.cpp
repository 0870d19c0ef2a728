// uninstall.exe driven end to end after real installations by kestrelon_setup.exe.
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "expected_texts.h"
#include "installation_lock.h"
#include "product_names.h"
#include "registry_sandbox.h"

namespace {


// Runs the built setup and uninstaller as real processes and checks exit codes, message boxes,
// files and registry keys afterwards. A test typically installs into the fixture's folders, adds
// user data, takes a picture of the state, starts the uninstaller with scripted answers or silent
// switches, and compares. The uninstaller works in two stages: the installed program copies itself
// to a private temporary folder and starts that copy, which does the removal. Without
// --standard-exit-codes, a removal that is done or declined ends with 1 and one that failed with
// 0. The table-driven tests share this fixture and vary one condition each, such as a held file or
// an odd registered folder.
class UninstallEndToEnd : public ProductTest {
 protected:
  // An installation with shortcuts, and user data with a key of its own.
  void InstallWithUserData(const std::wstring& extra = L"") {
    // The setup reports success as 1. A failed ASSERT returns only from this helper, so the
    // calling test carries on after it.
    ASSERT_EQ(Install(target_, L"--shortcuts " + extra).exit_code, 1u);
    ASSERT_TRUE(Exists(target_ + L"\\uninstall.exe"));
    MakeFolders(UserData() + L"\\Default");
    WriteFileText(UserData() + L"\\Default\\Bookmarks", "the user's bookmarks");
    // No browser runs in these tests, so this key is made by hand. It stands for the registry part
    // of the user data, which must stay or go together with the folder.
    CreateKey(HKEY_CURRENT_USER, L"Software\\Kestrelon\\BLBeacon");
  }
  std::wstring UserData() { return local_ + L"\\Kestrelon\\User Data"; }
  // Everything a removal may touch, to compare before and after a failed one.
  struct State {
    // The trees are compared by their snapshots, the rest by mere existence. Of the shortcuts only
    // the one on the user's own desktop is looked at.
    TreeSnapshot installed, user_data;
    bool registered, shortcut, user_key;
    bool operator==(const State& o) const {
      return installed == o.installed && user_data == o.user_data && registered == o.registered &&
             shortcut == o.shortcut && user_key == o.user_key;
    }
  };
  State Now() {
    // The values fill State in the order of its members. The last three are all bool, so swapping
    // two of them would still compile and would mislabel what is compared.
    return {Snapshot(target_), Snapshot(UserData()), Registered(), Exists(ShortcutFile(CSIDL_DESKTOPDIRECTORY)),
            KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon\\BLBeacon")};
  }
};

// The folders of the first stage's copies under |temp|.
std::vector<std::wstring> PrivateFolders(const std::wstring& temp) {
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((temp + L"\\Kestrelon-uninstall-*").c_str(), &entry);
  // Nothing matched, so there is no search handle to close and the empty list is the answer.
  if (find == INVALID_HANDLE_VALUE) return found;
  // The search yields bare names, so the folder searched is put in front again to give full paths.
  do found.push_back(temp + L"\\" + entry.cFileName);
  while (FindNextFileW(find, &entry));
  FindClose(find);
  return found;
}

// The files Windows deletes at the next restart (MoveFileEx's record).
const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
// Windows keeps this value as a list of strings in pairs, each ended by a null: the path, then its
// new name, which is empty for a deletion.
const wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

// Puts the record of deletions at restart back as |saved| had it.
void RestorePendingRenames(const RawValue& saved) {
  // Without the right to write below HKEY_LOCAL_MACHINE the open fails and the record is left as
  // it is.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  if (saved.found) {
    // The size is given in bytes, not characters, and the type is the saved one, so the embedded
    // nulls of the list go back exactly as they were read.
    RegSetValueExW(key, kPendingRenames, 0, saved.type, reinterpret_cast<const BYTE*>(saved.text.data()), saved.bytes);
  } else {
    // The value did not exist before the test. Writing an empty one would not be the same state,
    // so it is deleted.
    RegDeleteValueW(key, kPendingRenames);
  }
  RegCloseKey(key);
}

TEST_F(UninstallEndToEnd, FirstStageStartsACopyFromAPrivateFolderOfItsOwn) {
  InstallWithUserData();
  // The space in the name makes the relaunch command depend on correct quoting.
  std::wstring temp = dir_ / L"temp with spaces";
  MakeFolders(temp);
  // The record belongs to the whole machine, not to the test's folders, so it is saved before the
  // first run can add to it.
  RawValue pending = ReadRawValue(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames);
  // What another user may have planted in a shared temporary folder.
  WriteFileText(temp + L"\\uninstall.exe", "a file that someone else made");
  RunResult run = RemoveAsWindowsDoes(L"", {IDNO}, {L"TEMP=" + temp, L"TMP=" + temp});
  EXPECT_EQ(run.exit_code, 0u);
  // Exactly one child is expected, the relaunched copy. With boxes to show, the first stage ends
  // with 0 for a successful start, while the answer to the question appears only in the copy's own
  // code.
  EXPECT_EQ(run.children, 1);
  EXPECT_EQ(run.child_exit_code, 1u);  // declined
  EXPECT_EQ(ReadFileBytes(temp + L"\\uninstall.exe"), "a file that someone else made") << "never written over";
  std::vector<std::wstring> folders = PrivateFolders(temp);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(ReadFileBytes(folders[0] + L"\\uninstall.exe"), ReadFileBytes(target_ + L"\\uninstall.exe"));
  // The copied program is alone in its folder. Anything else there would keep the folder from
  // being deleted as an empty one at the restart.
  EXPECT_EQ(Snapshot(folders[0]).size(), 1u);
  // No process that outlives the copy can delete its folder: the copy asks
  // Windows to, at the next restart.
  std::wstring asked = ReadRawValue(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames).text;
  EXPECT_NE(asked.find(folders[0] + L"\\uninstall.exe"), std::wstring::npos) << Narrow(asked);
  EXPECT_NE(asked.find(folders[0] + std::wstring(1, L'\0')), std::wstring::npos) << Narrow(asked);
  // The next run removes the folder of the copy that has ended, and makes its
  // own; no restart deletion outlives the folder it names, whose freed name
  // anyone could take.
  RunResult again = RemoveAsWindowsDoes(L"", {IDNO}, {L"TEMP=" + temp, L"TMP=" + temp});
  EXPECT_EQ(again.child_exit_code, 1u);
  std::wstring left = ReadRawValue(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames).text;
  // Put back as soon as the second reading is taken. The checks below work on the copy in |left|,
  // so none of them can end the test with the machine's record still changed.
  RestorePendingRenames(pending);
  EXPECT_EQ(left.find(folders[0] + L"\\uninstall.exe"), std::wstring::npos) << Narrow(left);
  EXPECT_EQ(left.find(folders[0] + std::wstring(1, L'\0')), std::wstring::npos) << Narrow(left);
  std::vector<std::wstring> now = PrivateFolders(temp);
  // Still one folder after two runs: the second run added its own and deleted the first one's.
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], folders[0]) << "a private folder was reused";
  EXPECT_EQ(Texts(run), std::vector<std::wstring>{kAskUninstall});
  EXPECT_TRUE(Exists(target_ + L"\\quarlix.exe"));
  EXPECT_TRUE(Registered());
}

TEST_F(UninstallEndToEnd, CopyThatCannotBeMadeFailsWithItsMessage) {
  InstallWithUserData();
  // The folder is named but never made, so the first stage has nowhere to put its copy and fails
  // before any question is asked.
  std::wstring temp = dir_ / L"no such folder";
  RunResult run = RemoveAsWindowsDoes(L"", {}, {L"TEMP=" + temp, L"TMP=" + temp});
  // Here 1 comes from the first stage failing with a box, not from a finished removal. The message
  // and the registration checked below tell the two apart.
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(Texts(run, L"Uninstaller"),
            std::vector<std::wstring>{L"Failed to copy the executable to the temporary folder"});
  EXPECT_TRUE(run.boxes[0].has_icon);
  // Silent: no box, and the failure is 0 as every failed silent removal.
  RunResult silent = RemoveAsWindowsDoes(L"--silent", {}, {L"TEMP=" + temp, L"TMP=" + temp});
  EXPECT_EQ(silent.exit_code, 0u);
  EXPECT_TRUE(silent.boxes.empty());
  EXPECT_TRUE(Registered());
}

TEST_F(UninstallEndToEnd, RemovalKeepingTheUserData) {
  InstallWithUserData();
  // The answers go to the boxes in the order they appear: the first confirms the removal, the
  // second answers whether to keep the user data. {IDYES, IDYES} therefore keeps it and {IDYES,
  // IDNO} deletes it.
  RunResult run = Remove({IDYES, IDYES});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(Texts(run), (std::vector<std::wstring>{kAskUninstall, kAskKeepData, kDone}));
  EXPECT_FALSE(Exists(target_));
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstallEntryPath));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kDocumentClassPath));
  EXPECT_FALSE(Exists(ShortcutFile(CSIDL_DESKTOPDIRECTORY)));
  EXPECT_FALSE(Exists(ShortcutFile(CSIDL_PROGRAMS)));
  // The contents are compared, not just the existence, so a file emptied or written anew would be
  // noticed too.
  EXPECT_EQ(ReadFileBytes(UserData() + L"\\Default\\Bookmarks"), "the user's bookmarks");
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon\\BLBeacon"));
}

TEST_F(UninstallEndToEnd, RemovalOfTheUserDataKeepsForeignSubkeys) {
  InstallWithUserData();
  // This file lies beside the User Data folder, in the parent both share. It shows that only User
  // Data is deleted and not the folder above it.
  WriteFileText(local_ + L"\\Kestrelon\\other.txt", "not user data");
  // PreferenceMACs gets nested subkeys because a key that has subkeys needs a recursive deletion.
  // Foreign is a name the uninstaller does not know, placed under the same parent as the known
  // ones.
  for (const wchar_t* key : {L"Software\\Kestrelon\\PreferenceMACs\\Default\\extensions.settings",
                             L"Software\\Kestrelon\\PreferenceMACs\\System Profile", L"Software\\Kestrelon\\BLBeacon",
                             L"Software\\Kestrelon\\StabilityMetrics", L"Software\\Kestrelon\\ThirdParty",
                             L"Software\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\Kestrelon",
                             L"Software\\Kestrelon\\Foreign"})
    CreateKey(HKEY_CURRENT_USER, key);
  RunResult run = Remove({IDYES, IDNO});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_FALSE(Exists(UserData()));
  EXPECT_EQ(ReadFileBytes(local_ + L"\\Kestrelon\\other.txt"), "not user data");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon\\PreferenceMACs"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon\\BLBeacon"));
  EXPECT_FALSE(
      KeyExists(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\Kestrelon"));
  // As long as this key must survive, the parent Software\Kestrelon cannot be deleted as a whole.
  // The known subkeys have to be removed one by one.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon\\Foreign"));
  EXPECT_FALSE(Exists(target_));
}

TEST_F(UninstallEndToEnd, DecliningChangesNothing) {
  InstallWithUserData();
  State before = Now();
  // Only one answer is supplied, since a refusal must end the run before the question about the
  // user data.
  RunResult run = Remove({IDNO});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(Texts(run), std::vector<std::wstring>{kAskUninstall});
  EXPECT_TRUE(Now() == before);
}

TEST_F(UninstallEndToEnd, NothingInstalled) {
  RunResult run = Remove({});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(Texts(run), std::vector<std::wstring>{
                            L"A formally installed copy of Kestrelon could not be located. Now exiting the uninstaller."});
  EXPECT_FALSE(run.boxes[0].has_icon);
  RunResult silent = Remove({}, L"--silent");
  // Having nothing to remove is not counted as a failure, so the silent run gives 1 here and not
  // the 0 of a failed removal.
  EXPECT_EQ(silent.exit_code, 1u);
  EXPECT_TRUE(silent.boxes.empty());
}

TEST_F(UninstallEndToEnd, FolderAlreadyGoneIsNoError) {
  InstallWithUserData();
  // Deletes the files behind the uninstaller's back and leaves the registration and the shortcuts,
  // as a user deleting the folder by hand would.
  RemoveTree(target_);
  RunResult run = Remove({IDYES, IDYES});
  EXPECT_EQ(run.exit_code, 1u);
  // The comparison is exact, so it also shows that no remark about a folder left in place follows
  // the closing message.
  EXPECT_EQ(Texts(run).back(), kDone);
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(Exists(ShortcutFile(CSIDL_PROGRAMS)));
}

// A file held as a running browser holds it, in the installation or in the
// user data: nothing at all is removed, also when the user data was to go.
struct HeldCase {
  const char* name;
  // Relative to the work folder because the full path is known only at run time. The paths in the
  // table must match where the fixture puts the installation and the local data.
  const wchar_t* file;  // below the work folder
};

class HeldFileTest : public UninstallEndToEnd, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldFileTest, NothingIsRemoved) {
  InstallWithUserData();
  State before = Now();
  // Sharing for reading lets others open the file to read, but since deletion is not shared,
  // Windows refuses to delete or rename it while this handle is open.
  HANDLE held = HoldFile(work_ + L"\\" + GetParam().file, FILE_SHARE_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Checks the setup of the test itself: if the hold had no effect, the removal would succeed and
  // the failures below would point at the wrong cause.
  ASSERT_TRUE(OpenIsRefused(work_ + L"\\" + GetParam().file, DELETE, kShareEverything)) << "the file is not held";
  // The answers ask for the user data to go as well. Both places must then be found free before
  // either is touched, whichever of them holds the busy file.
  RunResult run = Remove({IDYES, IDNO});
  RunResult silent = Remove({}, L"--silent --delete-user-data");
  // Released before the checks, so that the snapshot can read every file and a failed check leaves
  // no handle behind.
  CloseHandle(held);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(Texts(run), (std::vector<std::wstring>{kAskUninstall, kAskKeepData, kFolderRemains}));
  EXPECT_TRUE(run.boxes[2].has_icon);
  EXPECT_EQ(silent.exit_code, 0u);
  EXPECT_TRUE(silent.boxes.empty());
  EXPECT_TRUE(Now() == before);
  // The work folder beside the installation is where files are set aside during a removal. Its
  // absence shows that a refused removal leaves no traces.
  EXPECT_FALSE(Exists(target_ + L".Kestrelon-work"));
  // Once the file is free, the removal goes through.
  EXPECT_EQ(Remove({IDYES, IDNO}).exit_code, 1u);
  EXPECT_FALSE(Exists(target_));
  EXPECT_FALSE(Exists(UserData()));
}

INSTANTIATE_TEST_SUITE_P(Table, HeldFileTest,
                         ::testing::Values(HeldCase{"InstalledFile", L"Apps\\Kestrelon\\quarlix.exe"},
                                           HeldCase{"UserDataFile", L"Local\\Kestrelon\\User Data\\Default\\Bookmarks"}),
                         [](const auto& info) { return std::string(info.param.name); });

// XP sets no LOCALAPPDATA: the user data is the one the shell names, and a
// removal that cannot delete it does not end as done.
struct XpRoadCase {
  const char* name;
  bool held;
  // With that switch 0 means done and 4 means that a file was in use, unlike the 1 and 0 of a run
  // without it.
  DWORD exit_code;  // of --standard-exit-codes
};

class XpRoadTest : public UninstallEndToEnd, public ::testing::WithParamInterface<XpRoadCase> {};

TEST_P(XpRoadTest, WithoutLocalAppDataTheShellNamesTheUserData) {
  // Comes before the installation, so that setup and uninstaller both run under the same pose.
  Pose(L"winxp");
  InstallWithUserData();
  // If the variable is not set, the call leaves the buffer as the empty string it starts with, and
  // the comparison below still works.
  wchar_t own[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"LOCALAPPDATA", own, MAX_PATH);
  ASSERT_NE(std::wstring(own), local_) << "the variable would name the user data: the test would prove nothing";
  State before = Now();
  // INVALID_HANDLE_VALUE doubles as the mark for the case that holds nothing, and the close after
  // the run relies on it.
  HANDLE held = GetParam().held ? HoldFile(UserData() + L"\\Default\\Bookmarks", FILE_SHARE_READ) : INVALID_HANDLE_VALUE;
  if (GetParam().held) ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RunOptions options;
  options.follow_children = true;
  options.environment = {L"LOCALAPPDATA"};  // removed for the run
  RunResult run = RunProgram(target_ + L"\\uninstall.exe", L"--silent --delete-user-data --standard-exit-codes",
                             target_, options);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, GetParam().exit_code);
  EXPECT_TRUE(run.boxes.empty());
  if (GetParam().held) {
    EXPECT_TRUE(Now() == before) << "a removal that could not delete the user data changed something";
  } else {
    EXPECT_FALSE(Exists(UserData()));
    EXPECT_FALSE(Exists(target_));
    EXPECT_FALSE(Registered());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, XpRoadTest,
                         ::testing::Values(XpRoadCase{"Deleted", false, 0}, XpRoadCase{"HeldIsInUse", true, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UninstallEndToEnd, AllUsersInstallationRemovesTheCommonShortcuts) {
  InstallWithUserData(L"--system-level");
  // Makes sure the shortcuts were there at first. Otherwise their absence after the removal would
  // prove nothing.
  ASSERT_TRUE(Exists(ShortcutFile(CSIDL_COMMON_DESKTOPDIRECTORY)));
  RunResult run = Remove({IDYES, IDYES});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_FALSE(Exists(ShortcutFile(CSIDL_COMMON_DESKTOPDIRECTORY)));
  EXPECT_FALSE(Exists(ShortcutFile(CSIDL_COMMON_PROGRAMS)));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClientKeyPath));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntryPath));
  EXPECT_FALSE(Exists(target_));
}

TEST_F(UninstallEndToEnd, PerUserInstallationLeavesTheCommonShortcuts) {
  InstallWithUserData();
  // Plain text under the exact name that an all-users installation would use. A per-user removal
  // that went by the name alone would delete it.
  WriteFileText(ShortcutFile(CSIDL_COMMON_DESKTOPDIRECTORY), "another user's shortcut");
  RunResult run = Remove({IDYES, IDYES});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(ReadFileBytes(ShortcutFile(CSIDL_COMMON_DESKTOPDIRECTORY)), "another user's shortcut");
  EXPECT_FALSE(Exists(ShortcutFile(CSIDL_DESKTOPDIRECTORY)));
}

TEST_F(UninstallEndToEnd, Windows7InstallationIsRemovedMachineWide) {
  Pose(L"win7");
  InstallWithUserData();
  // No --system-level was given, yet the registration is under HKEY_LOCAL_MACHINE: under this pose
  // setup registers machine-wide by itself, and the removal has to look there.
  ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClientKeyPath));
  RunResult run = Remove({IDYES, IDYES});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClientKeyPath));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kDocumentClassPath));
  EXPECT_FALSE(Exists(target_));
}

// Silent removal as a management tool starts it: the quiet command, from the
// installed folder, waiting only for the process it started.
struct SilentCase {
  const char* name;
  const wchar_t* arguments;
  bool user_data_goes;
  DWORD exit_code;  // 1: removed, without --standard-exit-codes; 0 with it
};

class SilentRemovalTest : public UninstallEndToEnd, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentRemovalTest, EndsOnlyWhenTheRemovalHas) {
  InstallWithUserData();
  std::wstring quiet = ReadString(HKEY_CURRENT_USER, kUninstallEntryPath, L"QuietUninstallString");
  // Ties the table below to the registry: if the registered command changes, this fails and shows
  // that the cases with --standard-exit-codes no longer run what a tool would.
  ASSERT_EQ(quiet, L"\"" + target_ + L"\\uninstall.exe\" --silent --standard-exit-codes");
  RunOptions options;  // not following the relaunched copy: a management tool does not either
  // Points the program at the test's own local data folder instead of that of the account running
  // the tests.
  options.environment = {L"LOCALAPPDATA=" + local_};
  RunResult run = RunProgram(target_ + L"\\uninstall.exe", GetParam().arguments, target_, options);
  ASSERT_FALSE(run.timed_out);
  // At the moment the first stage ended, all is done.
  EXPECT_FALSE(Exists(target_));
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(Exists(ShortcutFile(CSIDL_DESKTOPDIRECTORY)));
  EXPECT_EQ(Exists(UserData()), !GetParam().user_data_goes);
  EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon\\BLBeacon"), !GetParam().user_data_goes);
  // The removal's result arrives through the first stage. A silent first stage waits for its copy
  // and passes the code on, while one with boxes returns at once.
  EXPECT_EQ(run.exit_code, GetParam().exit_code);
  EXPECT_TRUE(run.boxes.empty());
  // The first stage's own file waited aside for it to end, and then went too.
  for (int waited = 0; waited < 100 && Exists(target_ + L".Kestrelon-work"); ++waited) Sleep(50);
  EXPECT_FALSE(Exists(target_ + L".Kestrelon-work"));
}

INSTANTIATE_TEST_SUITE_P(Table, SilentRemovalTest,
                         ::testing::Values(SilentCase{"KeepsTheUserData", L"--silent", false, 1},
                                           SilentCase{"DeletesTheUserData", L"--silent --delete-user-data", true, 1},
                                           // What a tool runs: the registry's quiet command.
                                           SilentCase{"TheQuietCommand", L"--silent --standard-exit-codes", false, 0},
                                           SilentCase{"TheQuietCommandDeletingTheUserData",
                                                      L"--delete-user-data --silent --standard-exit-codes", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UninstallEndToEnd, SilentRemovalWithAFileInUseKeepsEverything) {
  InstallWithUserData();
  State before = Now();
  // A share mode of 0 refuses every other open, reading included, which is stricter than the hold
  // in HeldFileTest. The snapshots must therefore be taken before the hold and after its release.
  HANDLE held = HoldFile(target_ + L"\\locales\\en-US.pak", 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(OpenIsRefused(target_ + L"\\locales\\en-US.pak", DELETE, kShareEverything)) << "the file is not held";
  RunResult run = RemoveAsWindowsDoes(L"--silent --delete-user-data");
  CloseHandle(held);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_TRUE(Now() == before);
  EXPECT_FALSE(Exists(target_ + L".Kestrelon-work"));
}

TEST_F(UninstallEndToEnd, LogOfASilentRemoval) {
  InstallWithUserData();
  std::wstring log = dir_ / L"logs dir\\removal.log";
  MakeFolders(dir_ / L"logs dir");
  // The quotes enclose the whole switch, because the log's path contains a space. The relaunched
  // copy must receive it in the same form, which the log lines below check.
  RunResult run = RemoveAsWindowsDoes(L"--silent \"--log=" + log + L"\"");
  EXPECT_EQ(run.exit_code, 1u);
  std::string text = ReadFileBytes(log);
  std::string target = Narrow(target_);
  // The first three entries are parts of one log line, split where the random end of the private
  // folder's name and the value of --installed-folder stand. Each text is searched for by itself,
  // so the order of the log lines is not checked.
  for (const std::string& line : std::vector<std::string>{
           "| relaunch | \"" + Narrow(TempFolder()) + "\\Kestrelon-uninstall-",
           "\\uninstall.exe\" --payload --silent --installed-folder=",
           " \"--log=" + Narrow(log) + "\" | code 0\r\n",
           "| lock | " + target + " | code 0\r\n",
           "| installation given | " + target + " | code 0\r\n",
           "| guard | " + target + " | code 0\r\n",
           "| in-use check | " + target + " | code 0\r\n",
           "| first stage set aside | " + target + "\\uninstall.exe -> " + target +
               ".Kestrelon-work\\uninstall.exe | code 0\r\n",
           "| set aside whole | " + target + " -> " + target + ".Kestrelon-work\\old | code 0\r\n",
           "| set-aside deleted | " + target + ".Kestrelon-work\\old | code 0\r\n",
           "| registration removed | " + target + " | code 0\r\n",
           "| message not shown | Kestrelon Setup -> Kestrelon has been uninstalled. | code 0\r\n",
           "| work folder deleted | " + target + ".Kestrelon-work | code 0\r\n",
           "| exit code |  | code 1\r\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << text;
  }
}

// Folders of the user's around the cases below.
void MakeUsersFolders(const std::wstring& dir) {
  MakeFolders(dir + L"\\canary\\inner");
  WriteFileText(dir + L"\\canary\\precious.txt", "keep me");
  WriteFileText(dir + L"\\canary\\inner\\more.txt", "keep me too");
  MakeFolders(dir + L"\\Other Program");
  // The name differs from our uninstaller's only in case, which Windows file names ignore. Finding
  // such a file must not make the folder count as ours.
  WriteFileText(dir + L"\\Other Program\\Uninstall.exe", "another installer's uninstaller");
  WriteFileText(dir + L"\\Other Program\\editor.exe", "another program");
  MakeFolders(dir + L"\\projects\\resources");
  WriteFileText(dir + L"\\projects\\resources\\thesis.docx", "years of work");
  MakeFolders(dir + L"\\Downloads\\photos");
  // Here the program itself is present, but among a user's downloads: quarlix.exe alone does not
  // make a folder an installation.
  WriteFileText(dir + L"\\Downloads\\quarlix.exe", "a download");
  WriteFileText(dir + L"\\Downloads\\statement.pdf", "the user's");
  WriteFileText(dir + L"\\Downloads\\photos\\holiday.jpg", "the user's");
}

struct FolderCase {
  const char* name;
  // A function rather than a text, since the test's folder is known only at run time. The lambdas
  // in the table capture nothing and so convert to this plain pointer.
  std::wstring (*command)(const std::wstring& dir);
  const wchar_t* folder;  // the registered folder, below the test's folder
};

// The registered folder holds no installation of ours: not a file in it is
// touched, its records go, and the message says why the folder stays.
class LeftFolderTest : public UninstallEndToEnd, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(LeftFolderTest, KeepsEveryFileAndRemovesTheRecords) {
  MakeUsersFolders(dir_.path());
  MakeFolders(UserData());
  WriteFileText(UserData() + L"\\Bookmarks", "the user's bookmarks");
  TreeSnapshot before = Snapshot(dir_.path());
  // A null name writes the key's default value. This command is the only registration made here,
  // so the uninstaller has to work out the folder from it.
  SetStringValue(HKEY_CURRENT_USER, kOpenCommandPath, nullptr, GetParam().command(dir_.path()));
  RunResult run = Remove({IDYES, IDYES});
  // Leaving the folder still counts as a finished removal, because the records are gone and the
  // closing message names what stayed.
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(Snapshot(dir_.path()), before);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClientKeyPath));
  EXPECT_EQ(Texts(run), (std::vector<std::wstring>{
                            kAskUninstall, kAskKeepData,
                            std::wstring(kDone) + L"\nThe folder \"" + dir_.path() + L"\\" + GetParam().folder +
                                L"\" was left in place: it is no Kestrelon installation."}));
}

// The folder is taken from the quoted path, whatever follows it. In the first case,
// "D:\t\canary\quarlix.exe" --single-argument %1 would give D:\t\canary.
INSTANTIATE_TEST_SUITE_P(
    Table, LeftFolderTest,
    ::testing::Values(
        FolderCase{"FolderWithoutTheProgram",
                   [](const std::wstring& d) { return L"\"" + d + L"\\canary\\quarlix.exe\" --single-argument %1"; },
                   L"canary"},
        FolderCase{"OtherProgramsFolder",
                   [](const std::wstring& d) { return L"\"" + d + L"\\Other Program\\quarlix.exe\""; },
                   L"Other Program"},
        FolderCase{"UserFolderWithPayloadNames",
                   [](const std::wstring& d) { return L"\"" + d + L"\\projects\\quarlix.exe\""; }, L"projects"},
        FolderCase{"DownloadsWithTheProgram",
                   [](const std::wstring& d) { return L"\"" + d + L"\\Downloads\\quarlix.exe\""; }, L"Downloads"}),
    [](const auto& info) { return std::string(info.param.name); });

// A registered folder that cannot be looked at, or is no place for an
// installation at all: nothing at all changes, the records included.
struct RefusedCase {
  const char* name;
  std::wstring (*command)(const std::wstring& dir);
};

class RefusedFolderTest : public UninstallEndToEnd, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFolderTest, ChangesNothingAndSaysWhy) {
  MakeUsersFolders(dir_.path());
  MakeFolders(UserData());
  WriteFileText(UserData() + L"\\Bookmarks", "the user's bookmarks");
  TreeSnapshot before = Snapshot(dir_.path());
  SetStringValue(HKEY_CURRENT_USER, kOpenCommandPath, nullptr, GetParam().command(dir_.path()));
  // The answers would agree to everything, the loss of the user data included. If a question were
  // asked after all, the damage would show in the snapshot.
  RunResult run = Remove({IDYES, IDNO});
  EXPECT_EQ(run.exit_code, 0u);
  TreeSnapshot after = Snapshot(dir_.path());
  EXPECT_EQ(after, before);
  // The command written above lies below this key, so the key exists without an installation and
  // must still be there after the refusal.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kClientKeyPath));
  std::vector<std::wstring> texts = Texts(run);
  ASSERT_EQ(texts.size(), 1u);  // asked nothing: there is nothing it could do
  EXPECT_NE(texts[0].find(L"Nothing has been removed"), std::wstring::npos) << Narrow(texts[0]);
  EXPECT_TRUE(run.boxes[0].has_icon);
}

// DotDot resolves to the same canary folder that LeftFolderTest accepts, but the path is refused
// for its form, before the records are touched.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedFolderTest,
    ::testing::Values(
        RefusedCase{"Unquoted", [](const std::wstring& d) { return d + L"\\canary\\quarlix.exe"; }},
        RefusedCase{"DriveRoot", [](const std::wstring&) { return std::wstring(L"\"C:\\quarlix.exe\""); }},
        RefusedCase{"UserProfile",
                    [](const std::wstring&) { return L"\"" + SpecialFolder(CSIDL_PROFILE) + L"\\quarlix.exe\""; }},
        RefusedCase{"DotDot",
                    [](const std::wstring& d) { return L"\"" + d + L"\\canary\\inner\\..\\quarlix.exe\""; }},
        RefusedCase{"UnreachableShare",
                    [](const std::wstring&) {
                      // A server that does not answer says nothing about whether the folder
                      // exists. This is not the case of a folder known to be gone, where the
                      // records may be removed.
                      return std::wstring(L"\"\\\\no-such-server-kestrelon\\share\\Kestrelon\\quarlix.exe\"");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UninstallEndToEnd, CommandWithoutAFolderRemovesOnlyTheRegistration) {
  // A bare program name gives no folder at all, so there is nothing to examine or leave behind.
  // The unquoted full path in RefusedFolderTest does name a place and is refused instead.
  SetStringValue(HKEY_CURRENT_USER, kOpenCommandPath, nullptr, L"quarlix.exe --x");
  TreeSnapshot before = Snapshot(dir_.path());
  RunResult run = Remove({IDYES, IDYES});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(Texts(run), (std::vector<std::wstring>{kAskUninstall, kAskKeepData, kDone}));
  EXPECT_EQ(Snapshot(dir_.path()), before);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClientKeyPath));
}

// The current directory of another process, read from its parameters.
std::wstring CurrentDirectoryOf(DWORD process_id) {
  // The function is looked up in ntdll.dll at run time, so the test needs no import library for
  // it.
  typedef LONG(WINAPI * QueryFn)(HANDLE, int, void*, ULONG, ULONG*);
  QueryFn query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
  if (process == nullptr || query == nullptr) return L"<cannot open>";
  // Six pointer-sized fields give the size the call expects on both 32- and 64-bit Windows. With
  // another size it would fail.
  ULONG_PTR basic[6] = {};  // PROCESS_BASIC_INFORMATION: the environment block is the second field
  // The replies in angle brackets cannot be real paths, so a failed reading never equals an
  // expected directory and shows its reason in the test's output.
  std::wstring result = L"<cannot read>";
  ULONG_PTR parameters = 0;
  // The parameters' pointer in the environment block, and the current directory's
  // UNICODE_STRING in the parameters, stand at these offsets on 64- and 32-bit Windows.
  const size_t parameters_at = sizeof(void*) == 8 ? 0x20 : 0x10;
  // The offsets follow the bitness of the test program, so the process examined must have the same
  // one.
  const size_t directory_at = sizeof(void*) == 8 ? 0x38 : 0x24;
  // Laid out as a UNICODE_STRING, with the compiler adding the padding before the pointer on
  // 64-bit. The pointer is an address in the other process and cannot be followed directly.
  struct {
    USHORT length, maximum;
    ULONG_PTR buffer;
  } text = {};
  // Each step needs the address the one before it fetched: the environment block, then the
  // parameters, then the string's header. The && stops the chain at the first failure.
  if (query(process, 0, basic, sizeof(basic), nullptr) == 0 &&
      ReadProcessMemory(process, reinterpret_cast<void*>(basic[1] + parameters_at), &parameters, sizeof(parameters),
                        nullptr) &&
      ReadProcessMemory(process, reinterpret_cast<void*>(parameters + directory_at), &text, sizeof(text), nullptr)) {
    // The length counts bytes and leaves out a closing null: "C:\T\" has a length of 10, which
    // makes 5 characters.
    std::wstring directory(text.length / sizeof(wchar_t), L'\0');
    if (ReadProcessMemory(process, reinterpret_cast<void*>(text.buffer), directory.data(), text.length, nullptr))
      result = directory;
  }
  CloseHandle(process);
  return result;
}

// Asks up to 200 times, 50 ms apart, so a child may take about 10 seconds to appear. 0 means none
// came, and no child can have that id.
DWORD ChildOf(DWORD parent) {
  for (int tries = 0; tries < 200; ++tries) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent) found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    if (found != 0) return found;
    Sleep(50);
  }
  return 0;
}

TEST_F(UninstallEndToEnd, NeitherStageKeepsTheInstalledFolderAsItsCurrentDirectory) {
  InstallWithUserData();
  // Held, the lock keeps the relaunched copy waiting before it touches anything.
  HANDLE lock = nullptr;
  // Must be taken before the program starts, otherwise the copy could finish the removal before
  // its directory is read.
  ASSERT_EQ(AcquireInstallationLock(target_.c_str(), kAudienceUser, 1000, &lock), (DWORD)ERROR_SUCCESS);
  // Started with the installed folder as its current directory, because that is the case in
  // question: Windows does not let a folder be removed while it is a process's current directory.
  RunningProgram first(target_ + L"\\uninstall.exe", L"--silent", target_, {L"LOCALAPPDATA=" + local_});
  ASSERT_TRUE(first.started());
  DWORD copy = ChildOf(first.id());
  ASSERT_NE(copy, 0u) << "no relaunched copy";
  Sleep(300);  // the first stage sets its directory before it starts the copy
  std::wstring temp = TempFolder();
  std::wstring copy_directory = CurrentDirectoryOf(copy);
  // Both directories are read while the lock is still held. Once it is released, the two processes
  // finish and can no longer be examined.
  std::wstring first_directory = CurrentDirectoryOf(first.id());
  ReleaseInstallationLock(&lock);
  // A value neither outcome produces, so a wait that never filled it in cannot pass for a result.
  DWORD code = 99;
  EXPECT_TRUE(first.Wait(60000, &code));
  EXPECT_EQ(code, 1u);
  // Read as the process keeps it: with a trailing backslash.
  EXPECT_EQ(copy_directory, temp + L"\\");
  EXPECT_EQ(first_directory, temp + L"\\");
  EXPECT_FALSE(Exists(target_));
}

}  // namespace
