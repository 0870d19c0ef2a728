// The removal in process: what it removes, what it keeps, and when it
// refuses or gives way to another run.
#include "removal_fixture.h"
#include "message_rows.h"
#include "removal_messages.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exit_codes.h"
#include "removal_steps.h"
#include "run_log.h"
#include "installation_lock.h"
#include "outcome.h"
#include "message_box.h"
#include "msgbox_responder.h"
#include "registry_sandbox.h"
#include "e2e_fixture.h"
#include "test_files.h"
#include "tree_walk.h"
#include "folder_security.h"
#include "link_swap.h"
#include "unix_link.h"
#include "product_names.h"
#include "work_folder.h"

namespace {

TEST_F(RemovalTest, NothingRegisteredIsNoFailure) {
  DeleteTree(HKEY_CURRENT_USER, kClientKeyPath);
  EXPECT_EQ(Remove(interactive_), kRemovalDone);
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_NE(texts_[0].find(L"could not be located"), std::wstring::npos);
  EXPECT_EQ(Remove(silent_), kRemovalDone);
  EXPECT_TRUE(texts_.empty());
  EXPECT_TRUE(Exists(installed_));
}

// A removal stopped while it deleted the client's keys leaves the client
// without its command: nothing names a folder then, and the next removal
// takes what is left of ours; another browser's client stays.
TEST_F(RemovalTest, AClientLeftWithoutItsCommandGoes) {
  DeleteTree(HKEY_CURRENT_USER, kOpenCommandPath);
  CreateKey(HKEY_CURRENT_USER, L"Software\\Clients\\StartMenuInternet\\Other Browser\\shell");
  ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, kOpenCommandPath)) << "the command is still there";
  ASSERT_TRUE(Registered());
  TreeSnapshot before = Snapshot(dir_.path());
  EXPECT_EQ(Remove(silent_), kRemovalDone);
  EXPECT_FALSE(Registered());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Clients\\StartMenuInternet\\Other Browser\\shell"));
  EXPECT_EQ(Snapshot(dir_.path()), before) << "no folder is named: no file may change";
}

TEST_F(RemovalTest, DecliningChangesNothing) {
  TreeSnapshot before = Snapshot(dir_.path());
  EXPECT_EQ(Remove(interactive_, {IDNO}), kRemovalDone);
  EXPECT_EQ(texts_, std::vector<std::wstring>{kAskUninstall});
  EXPECT_EQ(Snapshot(dir_.path()), before);
  EXPECT_TRUE(Registered());
}

TEST_F(RemovalTest, RemovesTheFolderTheRegistrationAndOnRequestTheUserData) {
  EXPECT_EQ(Remove(interactive_, {IDYES, IDNO}), kRemovalDone);
  EXPECT_EQ(texts_.back(), kDone);
  EXPECT_FALSE(Exists(installed_));
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(UserDataThere());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon"));
}

TEST_F(RemovalTest, SilentRemovalKeepsTheUserDataUnlessAsked) {
  EXPECT_EQ(Remove(silent_), kRemovalDone);
  EXPECT_TRUE(texts_.empty());
  EXPECT_FALSE(Exists(installed_));
  EXPECT_FALSE(Registered());
  EXPECT_TRUE(UserDataThere());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kBeaconKeyPath));
}

// A registration that names an empty folder, or one that is not there: the
// folder (when it stands), the records and, on request, the user data go,
// with no work folder beside it.
struct NoInstallationCase {
  const char* name;
  bool folder_stands;
};

class NoInstallationTest : public RemovalTest, public ::testing::WithParamInterface<NoInstallationCase> {};

TEST_P(NoInstallationTest, TheFolderTheRecordsAndTheUserDataGo) {
  RemoveTree(installed_);
  if (GetParam().folder_stands) MakeFolders(installed_);
  ASSERT_EQ(IsFolder(installed_), GetParam().folder_stands);
  EXPECT_EQ(Remove(interactive_, {IDYES, IDNO}), kRemovalDone);
  EXPECT_EQ(texts_.back(), kDone);
  EXPECT_FALSE(Exists(installed_));
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(UserDataThere());
  // Nothing beside it: no work folder was made for this.
  EXPECT_TRUE(Snapshot(dir_ / L"Apps").empty());
}

INSTANTIATE_TEST_SUITE_P(Folders, NoInstallationTest,
                         ::testing::Values(NoInstallationCase{"AnEmptyFolder", true},
                                           NoInstallationCase{"NoFolder", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The walk's order of the installed files: the in-use check must look at
// every one, so the one it meets last is held.
DWORD RecordFiles(const WalkEntry& entry, void* context) {
  if (entry.event == kWalkFile) static_cast<std::vector<std::wstring>*>(context)->push_back(entry.path);
  return ERROR_SUCCESS;
}

TEST_F(RemovalTest, AFileInUseKeepsEverythingEvenTheUserData) {
  std::vector<std::wstring> files;
  ASSERT_EQ(WalkTree(installed_.c_str(), kWalkForChange, RecordFiles, &files), (DWORD)ERROR_SUCCESS);
  ASSERT_GE(files.size(), 2u);
  std::wstring last = files.back();
  HANDLE held = HoldFile(last, FILE_SHARE_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(OpenIsRefused(last, DELETE, kShareEverything)) << "the file is not held";
  TreeSnapshot before = Snapshot(dir_.path());
  int code = Remove(interactive_, {IDYES, IDNO});
  CloseHandle(held);
  EXPECT_EQ(code, kRemovalFailed);
  EXPECT_EQ(texts_.back(), kFolderRemains);
  EXPECT_EQ(Snapshot(dir_.path()), before);
  EXPECT_TRUE(Registered());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kBeaconKeyPath));
}

// A scanner that has a file of the installation open for a moment, as the
// removal checks whether everything can go: the check waits it out (and says
// so in the log) instead of taking the file for one in use.
TEST_F(RemovalTest, AMomentaryHoldIsWaitedOutByTheInUseCheck) {
  std::vector<std::wstring> files;
  ASSERT_EQ(WalkTree(installed_.c_str(), kWalkForChange, RecordFiles, &files), (DWORD)ERROR_SUCCESS);
  ASSERT_FALSE(files.empty());
  std::wstring log = dir_ / L"removal.log";
  ASSERT_TRUE(StartRunLog(log.c_str(), L"test"));
  HANDLE held = HoldFile(files.back(), FILE_SHARE_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(OpenIsRefused(files.back(), DELETE, kShareEverything)) << "the file is not held";
  // The scanner lets go once the check has found the file held and tried
  // again (the log says so), however slow the machine: never before.
  std::thread scanner([held, log] {
    for (int waited = 0; waited < 30000 && ReadFileBytes(log).find("| in use: retry |") == std::string::npos;
         waited += 20) {
      Sleep(20);
    }
    CloseHandle(held);
  });
  int code = Remove(silent_);
  scanner.join();
  StartRunLog(nullptr, L"test");
  EXPECT_EQ(code, kRemovalDone);
  EXPECT_EQ(outcome_.kind, kExitSuccess);
  EXPECT_FALSE(Exists(installed_));
  EXPECT_NE(ReadFileBytes(log).find("| in use: retry | " + Narrow(files.back()) + " | code 32"), std::string::npos)
      << ReadFileBytes(log);
}

// Another run holds the installation's lock: from another thread, as the
// mutex is the calling thread's own once it holds it.
using InstallResponderHook = std::function<void(const RecordedBox&)>;

// The file's index on its volume; 0 when it cannot be read.
ULONGLONG FileIndex(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), 0, kShareEverything, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION information = {};
  BOOL read = GetFileInformationByHandle(file, &information);
  CloseHandle(file);
  return read ? (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow : 0;
}

class LockHolder {
 public:
  LockHolder(const std::wstring& folder, FolderAudience audience) : folder_(folder), audience_(audience) {
    take_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    taken_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this] {
      WaitForSingleObject(take_, INFINITE);
      HANDLE lock = nullptr;
      status_ = AcquireInstallationLock(folder_.c_str(), audience_, 5000, &lock);
      SetEvent(taken_);
      WaitForSingleObject(release_, INFINITE);
      if (lock != nullptr) ReleaseInstallationLock(&lock);
    });
  }
  ~LockHolder() {
    SetEvent(take_);
    SetEvent(release_);
    thread_.join();
    for (HANDLE event : {take_, taken_, release_}) CloseHandle(event);
  }
  // Takes the lock now; TRUE once it is held.
  bool Take() {
    SetEvent(take_);
    return WaitForSingleObject(taken_, 10000) == WAIT_OBJECT_0 && status_ == ERROR_SUCCESS;
  }

 private:
  std::wstring folder_;
  FolderAudience audience_;
  HANDLE take_, taken_, release_;
  DWORD status_ = ERROR_INVALID_FUNCTION;
  std::thread thread_;
};

struct BusyCase {
  const char* name;
  bool silent;
  bool taken_during_the_questions;  // else held from the start
  bool machine_wide = false;        // registered for all users, as an elevated removal finds it
};

class BusyLockTest : public RemovalTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyLockTest, AnotherRunKeepsTheLockAndNothingChanges) {
  const BusyCase& c = GetParam();
  if (c.machine_wide) {
    DeleteTree(HKEY_CURRENT_USER, kClientKeyPath);
    SetStringValue(HKEY_LOCAL_MACHINE, kCommand, nullptr, L"\"" + installed_ + L"\\quarlix.exe\" --single-argument %1");
    ASSERT_TRUE(RegistrationIsMachineWide(installed_.c_str()));
  }
  LockHolder holder(installed_, c.machine_wide ? kAudienceMachine : kAudienceUser);
  if (!c.taken_during_the_questions) ASSERT_TRUE(holder.Take());
  TreeSnapshot before = Snapshot(dir_.path());
  bool taken_at_question = false;
  if (c.silent) MessageBoxesSuppressed = 1;
  InProcessResponder responder({IDYES, IDNO}, [&](const RecordedBox& box) {
    if (c.taken_during_the_questions && box.text == kAskUninstall) {
      taken_at_question = holder.Take();
    }
  });
  RunOutcome outcome = RunRemovalWith(c.silent ? silent_ : interactive_, 300);
  MessageBoxesSuppressed = 0;
  EXPECT_EQ(outcome.kind, kExitBusy);
  if (c.taken_during_the_questions) EXPECT_TRUE(taken_at_question) << "the lock was not free during the questions";
  if (c.silent) {
    EXPECT_TRUE(responder.boxes().empty());
  } else {
    ASSERT_FALSE(responder.boxes().empty());
    RunOutcome failure = LockFailure(WAIT_TIMEOUT, installed_.c_str(), c.machine_wide ? kAudienceMachine : kAudienceUser);
    ASSERT_EQ(failure.message, kMessageLockBusy);
    wchar_t busy[1024];
    ComposeRemovalMessage(failure, busy, 1024);
    EXPECT_EQ(responder.boxes().back().text, busy);
    EXPECT_NE(std::wstring(busy).find(L"has not finished within a minute"), std::wstring::npos) << busy;
  }
  TreeSnapshot after = Snapshot(dir_.path());
  after.erase(L"Apps\\Kestrelon.Kestrelon-lock");  // the other run's lock, which it still holds
  before.erase(L"Apps\\Kestrelon.Kestrelon-lock");
  EXPECT_EQ(after, before);
  EXPECT_TRUE(c.machine_wide ? KeyExists(HKEY_LOCAL_MACHINE, kClientKeyPath) : Registered());
}

INSTANTIATE_TEST_SUITE_P(Table, BusyLockTest,
                         ::testing::Values(BusyCase{"HeldFromTheStart", false, false},
                                           BusyCase{"HeldFromTheStartSilent", true, false},
                                           BusyCase{"TakenDuringTheQuestions", false, true},
                                           BusyCase{"MachineWideHeldFromTheStart", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refusal on the first look waits on the user like a question does: the
// lock is free while its box is on screen.
TEST_F(RemovalTest, TheLockIsFreeWhileARefusalIsOnScreen) {
  WorkRecord record;
  BeginWorkRecord(&record, kWorkUpdate, kAudienceUser, installed_.c_str());
  ASSERT_EQ(CreateWorkFolder(&record), (DWORD)ERROR_SUCCESS);
  LockHolder holder(installed_, kAudienceUser);
  bool taken_at_refusal = false;
  InProcessResponder responder({IDOK}, [&](const RecordedBox& box) {
    if (box.text.find(L"a setup run on it was stopped") != std::wstring::npos) taken_at_refusal = holder.Take();
  });
  RunOutcome outcome = RunRemovalWith(interactive_, 300);
  EXPECT_EQ(outcome.kind, kExitRefusedFolder);
  EXPECT_TRUE(taken_at_refusal) << "the lock was held while the refusal was on screen";
  EXPECT_TRUE(Registered());
  EXPECT_TRUE(Exists(std::wstring(record.work) + L"\\" + kWorkMarkerFile));
  FreeWorkRecord(&record);
}

// Another setup replaced the installation while the questions were open:
// what the user agreed to remove is no longer there, and nothing goes.
TEST_F(RemovalTest, AnInstallationReplacedDuringTheQuestionsIsLeft) {
  std::wstring list = installed_ + L"\\Kestrelon.files";
  bool replaced = false;
  // Its message waits on the user: no other run waits on it.
  LockHolder holder(installed_, kAudienceUser);
  bool taken_at_message = false;
  InstallResponderHook hook = [&](const RecordedBox& box) {
    if (box.text == kChangedMeanwhile) taken_at_message = holder.Take();
    if (box.text != kAskUninstall) return;
    // A new list is a new installation, even with the same text: written
    // beside and moved over the old one, so that it is another file.
    ULONGLONG before = FileIndex(list);
    WriteFileText(list + L".new", ReadFileBytes(list));
    replaced = MoveFileExW((list + L".new").c_str(), list.c_str(), MOVEFILE_REPLACE_EXISTING) &&
               FileIndex(list) != before && before != 0;
  };
  InProcessResponder responder({IDYES, IDYES}, hook);
  RunOutcome outcome = RunRemoval(interactive_);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(outcome.kind, kExitChanged);
  ASSERT_FALSE(responder.boxes().empty());
  EXPECT_EQ(responder.boxes().back().text, kChangedMeanwhile);
  EXPECT_TRUE(taken_at_message) << "the lock was held while the message was on screen";
  EXPECT_TRUE(Exists(installed_ + L"\\quarlix.exe"));
  EXPECT_TRUE(Registered());
  EXPECT_TRUE(UserDataThere());
}

// Another run began work beside the installation while the questions were
// open, and stopped: the removal looks again under the lock, leaves that work
// for a later run to finish or undo, and removes nothing. A stopped update
// sends the user to setup, as it does when the first look finds it.
struct MeanwhileCase {
  const char* name;
  WorkOperation operation;
  StandardExit kind;
  const wchar_t* says;
};

class WorkBegunMeanwhileTest : public RemovalTest, public ::testing::WithParamInterface<MeanwhileCase> {};

TEST_P(WorkBegunMeanwhileTest, NothingGoesAndTheWorkIsLeftAsItIs) {
  const MeanwhileCase& c = GetParam();
  WorkRecord record;
  BeginWorkRecord(&record, c.operation, kAudienceUser, installed_.c_str());
  TreeSnapshot before;
  DWORD made = ERROR_INVALID_FUNCTION;
  InstallResponderHook hook = [&](const RecordedBox& box) {
    if (box.text != kAskUninstall) return;
    made = CreateWorkFolder(&record);
    before = Snapshot(dir_.path());
  };
  InProcessResponder responder({IDYES, IDNO}, hook);
  RunOutcome outcome = RunRemoval(interactive_);
  ASSERT_EQ(made, (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(outcome.kind, c.kind);
  ASSERT_FALSE(responder.boxes().empty());
  EXPECT_NE(responder.boxes().back().text.find(c.says), std::wstring::npos) << Narrow(responder.boxes().back().text);
  EXPECT_EQ(Snapshot(dir_.path()), before);
  EXPECT_TRUE(Exists(std::wstring(record.work) + L"\\" + kWorkMarkerFile)) << "the work was finished or undone";
  EXPECT_TRUE(Registered());
  EXPECT_TRUE(UserDataThere());
  FreeWorkRecord(&record);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorkBegunMeanwhileTest,
    ::testing::Values(MeanwhileCase{"AStoppedRemoval", kWorkRemoval, kExitChanged,
                                    kChangedMeanwhile},
                      MeanwhileCase{"AStoppedUpdate", kWorkUpdate, kExitRefusedFolder,
                                    L"a setup run on it was stopped; run setup again to put it right"}),
    [](const auto& info) { return std::string(info.param.name); });

// A registered folder without a list of ours: nothing in it is touched, its
// records go, and the message says why it stays.
TEST_F(RemovalTest, AFolderThatIsNoInstallationIsLeftAndItsRecordsGo) {
  DeleteFileW((installed_ + L"\\Kestrelon.files").c_str());
  TreeSnapshot before = Snapshot(installed_);
  EXPECT_EQ(Remove(interactive_, {IDYES, IDYES}), kRemovalDone);
  ASSERT_EQ(texts_.size(), 3u);
  EXPECT_EQ(texts_[2], std::wstring(kDone) + L"\nThe folder \"" + installed_ +
                           L"\" was left in place: it is no Kestrelon installation.");
  EXPECT_EQ(Snapshot(installed_), before);
  EXPECT_FALSE(Registered());
}

// The end's message waits on the user like a question does: no other run
// waits on it.
TEST_F(RemovalTest, TheLockIsFreeWhileTheEndIsOnScreen) {
  DeleteFileW((installed_ + L"\\Kestrelon.files").c_str());
  LockHolder holder(installed_, kAudienceUser);
  bool taken_at_end = false;
  InProcessResponder responder({IDYES, IDYES}, [&](const RecordedBox& box) {
    if (box.text.rfind(kDone, 0) == 0) taken_at_end = holder.Take();
  });
  RunOutcome outcome = RunRemovalWith(interactive_, 300);
  EXPECT_EQ(outcome.kind, kExitSuccess);
  EXPECT_EQ(outcome.message, kMessageRemoved);
  ASSERT_EQ(responder.boxes().size(), 3u);
  EXPECT_TRUE(taken_at_end) << "the lock was held while the end was on screen";
}

TEST_F(RemovalTest, TheUsersOwnEntriesStayAndTheMessageSaysSo) {
  WriteFileText(installed_ + L"\\notes.txt", "the user's");
  WriteFileText(installed_ + L"\\locales\\mine.pak", "the user's translation");
  MakeFolders(installed_ + L"\\plugins\\empty");
  std::wstring log = dir_ / L"removal.log";
  ASSERT_TRUE(StartRunLog(log.c_str(), L"test"));
  int code = Remove(silent_);
  StartRunLog(nullptr, L"test");
  EXPECT_EQ(code, kRemovalDone);
  EXPECT_EQ(Snapshot(installed_), (TreeSnapshot{{L"notes.txt", "the user's"},
                                                {L"locales", "<dir>"},
                                                {L"locales\\mine.pak", "the user's translation"},
                                                {L"plugins", "<dir>"},
                                                {L"plugins\\empty", "<dir>"}}));
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(Exists(installed_ + L".Kestrelon-work"));
  std::string text = ReadFileBytes(log);
  for (const char* left : {"notes.txt", "locales\\mine.pak", "plugins"}) {
    EXPECT_NE(text.find(std::string("| left | ") + Narrow(installed_) + " -> " + left + " |"),
              std::string::npos)
        << left << "\n" << text;
  }
  EXPECT_NE(text.find("was left in place: it holds files that setup did not install."), std::string::npos) << text;
}

TEST_F(RemovalTest, ADamagedListRefusesTheWholeRemoval) {
  WriteFileText(installed_ + L"\\Kestrelon.files", "Kestrelon file list 1 installed\r\nF\t5\tC:\\Windows\\win.ini\r\n");
  TreeSnapshot before = Snapshot(dir_.path());
  EXPECT_EQ(Remove(interactive_, {IDYES, IDNO}), kRemovalFailed);
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_NE(texts_[0].find(L"its list of installed files is damaged (line 2: an empty or absolute path, or a bad character"),
            std::wstring::npos)
      << texts_[0];
  EXPECT_EQ(Snapshot(dir_.path()), before);
  EXPECT_TRUE(Registered());
}

// A folder that cannot be looked at is no absent one: a server that does not
// answer, or a drive that is not there (one mapped only in the user's
// session, as an elevated or SYSTEM run sees it). Every record stays.
struct UnreachableCase {
  const char* name;
  const wchar_t* folder;
};

class UnreachableTest : public RemovalTest, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(UnreachableTest, IsRefusedAndEveryRecordStays) {
  std::wstring folder = GetParam().folder;
  SetStringValue(HKEY_CURRENT_USER, kCommand, nullptr, L"\"" + folder + L"\\quarlix.exe\" --single-argument %1");
  SetStringValue(HKEY_CURRENT_USER, kUninstallEntryPath, L"InstallLocation", folder);
  ASSERT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES) << "the folder can be reached";
  RegistryState records;
  SnapshotKey(HKEY_CURRENT_USER, L"Software", &records);
  TreeSnapshot before = Snapshot(dir_.path());
  EXPECT_EQ(Remove(silent_), kRemovalFailed);
  EXPECT_EQ(outcome_.kind, kExitRefusedFolder);
  RegistryState after;
  SnapshotKey(HKEY_CURRENT_USER, L"Software", &after);
  EXPECT_EQ(after, records) << "the records of a folder that could not be looked at changed";
  EXPECT_EQ(Snapshot(dir_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Table, UnreachableTest,
                         ::testing::Values(UnreachableCase{"Server", L"\\\\no-such-server-kestrelon\\share\\Kestrelon"},
                                           UnreachableCase{"MissingDrive", L"Q:\\Apps\\Kestrelon"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each uninstaller removes its own installation: another one beside it,
// registered under the other root, keeps its folder and its records.
TEST_F(RemovalTest, TheFirstStagesOwnFolderAndOnlyTheRecordsThatNameIt) {
  std::wstring other = dir_ / L"Machine\\Kestrelon";
  MakeFolders(other);
  WriteFileText(other + L"\\quarlix.exe", "another installation");
  WriteInstalledList(other);
  const std::wstring machine_command = kOpenCommandPath;
  SetStringValue(HKEY_LOCAL_MACHINE, machine_command, nullptr, L"\"" + other + L"\\quarlix.exe\" --single-argument %1");
  SetStringValue(HKEY_LOCAL_MACHINE, kUninstallEntryPath,
                 L"InstallLocation", other);
  SetStringValue(HKEY_CURRENT_USER, kUninstallEntryPath,
                 L"InstallLocation", installed_);
  TreeSnapshot other_before = Snapshot(other);
  // The machine-wide installation's uninstaller: the per-user one stays.
  EXPECT_EQ(Remove(Options(1, 0, other)), kRemovalDone);
  EXPECT_FALSE(Exists(other));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClientKeyPath));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntryPath));
  EXPECT_TRUE(Registered());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUninstallEntryPath));
  EXPECT_TRUE(Exists(installed_ + L"\\quarlix.exe"));
  // Then the per-user one's.
  EXPECT_EQ(Remove(Options(1, 0, installed_)), kRemovalDone);
  EXPECT_FALSE(Exists(installed_));
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstallEntryPath));
}

// A folder of the set-aside swapped for a link, between its listing and its
// delete: what the link leads to stays byte for byte.
TEST_F(RemovalTest, AFolderSwappedForALinkDuringTheDeleteLeavesItsTargetWhole) {
  std::wstring canary = dir_ / L"canary";
  MakeFolders(canary + L"\\inner");
  for (int i = 0; i < 20; ++i) WriteFileText(canary + L"\\inner\\file" + std::to_wstring(i), "keep me");
  TreeSnapshot outside = Snapshot(canary);
  std::wstring aside = installed_ + L".Kestrelon-work\\old";
  SwapInALinkDuring(aside, aside + L"\\locales", canary, L"inner\\file0", [&] { Remove(silent_); });
  EXPECT_EQ(Snapshot(canary), outside) << "the delete went through the link";
}

// Neither the shell nor LOCALAPPDATA names a folder of ours: the user data
// folder is left alone, the rest of the removal is done (its keys included).
struct LocalCase {
  const char* name;
  const wchar_t* value;  // nullptr: not set
};

class BadLocalAppDataTest : public RemovalTest, public ::testing::WithParamInterface<LocalCase> {};

TEST_P(BadLocalAppDataTest, DeletesNoFolderAndStillRemoves) {
  // A "Kestrelon\User Data" below the current directory: what a relative
  // value would name.
  MakeFolders(dir_ / L"Kestrelon\\User Data");
  WriteFileText(dir_ / L"Kestrelon\\User Data\\canary.txt", "keep me");
  std::wstring value = GetParam().value != nullptr ? GetParam().value : L"";
  if (value == L"<long>") value = L"C:\\" + std::wstring(300, L'l');
  SetEnvironmentVariableW(L"LOCALAPPDATA", GetParam().value != nullptr ? value.c_str() : nullptr);
  RedirectLocalAppData(L"relative");  // what the shell cannot give
  wchar_t shell_local[MAX_PATH] = {};
  ASSERT_NE(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, shell_local), S_OK) << shell_local;
  EXPECT_EQ(Remove(interactive_, {IDYES, IDNO}), kRemovalDone);
  EXPECT_EQ(texts_.back(), kDone);
  EXPECT_EQ(ReadFileBytes(dir_ / L"Kestrelon\\User Data\\canary.txt"), "keep me");
  EXPECT_TRUE(UserDataThere());
  EXPECT_FALSE(Exists(installed_));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon"));
}

INSTANTIATE_TEST_SUITE_P(Table, BadLocalAppDataTest,
                         ::testing::Values(LocalCase{"Unset", nullptr}, LocalCase{"Empty", L""},
                                           LocalCase{"Relative", L"."}, LocalCase{"DriveRelative", L"C:"},
                                           LocalCase{"DriveRoot", L"C:\\"}, LocalCase{"TooLong", L"<long>"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemovalMessages, EveryIdTheUninstallerMakesHasItsOwnText) {
  ExpectOwnRows(ComposeRemovalMessage,
                {{kMessageWin32Error, 0b000}, {kMessageRemovalRefused, 0b011}, {kMessageLockFailed, 0b000},
                 {kMessageLockBusy, 0b000}, {kMessageLockRefused, 0b000}, {kMessageLockTaken, 0b011}, {kMessageNotLocated, 0b000},
                 {kMessageChanged, 0b000}, {kMessageNoTempFolder, 0b000}, {kMessageNoOwnPath, 0b000}, {kMessageCopyFailed, 0b000},
                 {kMessageCommandTooLong, 0b000}, {kMessageStartFailed, 0b001}, {kMessageRemoved, 0b011},
                 {kMessageRemovedUserDataLeft, 0b111}, {kMessageRemovedShortcutLeft, 0b111}, {kMessageRemovedRecordsLeft, 0b111},
                 {kMessageRemovalFailed, 0b100}, {kMessageLeftNoAccessLists, 0b001}, {kMessageLeftUnvouched, 0b011}});
}

}  // namespace
