// The lock of an installation: one entry beside it, whatever the scope, the
// session or the program, held alone and gone with its handle.
#include "installation_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "test_files.h"
#include "unix_link.h"

namespace {

// The text of a lock's failure, from the lock's own messages.
std::wstring LockText(const RunOutcome& failure) {
  const MessageTable table = {kLockMessages, kLockMessageRows};
  const MessageText none = {kMessageNone, 0, L"", {L""}};
  wchar_t text[kOutcomeTextCapacity];
  const ProgramMessages messages = {&table, 1, &none};
  EXPECT_NE(&ComposeOutcome(failure, messages, text, kOutcomeTextCapacity), &none) << "no text of its own";
  return text;
}

class InstallationLockTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeFolders(dir_ / L"Apps"); }
  // Takes the lock of |folder| on another thread, as a second run would.
  DWORD TakeFromAnotherThread(const std::wstring& folder, DWORD wait_ms,
                              FolderAudience audience = kAudienceUser) {
    DWORD status = 0;
    std::thread other([&] {
      HANDLE lock = nullptr;
      status = AcquireInstallationLock(folder.c_str(), audience, wait_ms, &lock);
      ReleaseInstallationLock(&lock);
    });
    other.join();
    return status;
  }
  TempDir dir_{L"lock"};
  std::wstring folder_ = dir_ / L"Apps\\Kestrelon";
  std::wstring entry_ = dir_ / L"Apps\\Kestrelon.Kestrelon-lock";
};

TEST_F(InstallationLockTest, IsAnEntryBesideTheFolderThatGoesWithItsHandle) {
  HANDLE lock = nullptr;
  ASSERT_EQ(AcquireInstallationLock(folder_.c_str(), kAudienceUser, 1000, &lock), (DWORD)ERROR_SUCCESS);
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(IsFolder(entry_));
  EXPECT_TRUE(OpenIsRefused(entry_, FILE_LIST_DIRECTORY, kShareEverything)) << "others can open the lock";
  EXPECT_TRUE(OpenIsRefused(entry_, DELETE, kShareEverything)) << "others can take the lock away";
  ReleaseInstallationLock(&lock);
  EXPECT_EQ(lock, nullptr);
  EXPECT_FALSE(Exists(entry_));
  ReleaseInstallationLock(&lock);  // harmless twice
}

TEST_F(InstallationLockTest, SecondRunWaitsThenGivesUp) {
  HANDLE lock = nullptr;
  ASSERT_EQ(AcquireInstallationLock(folder_.c_str(), kAudienceUser, 1000, &lock), (DWORD)ERROR_SUCCESS);
  DWORD start = GetTickCount();
  EXPECT_EQ(TakeFromAnotherThread(folder_, 300), (DWORD)WAIT_TIMEOUT);
  EXPECT_GE(GetTickCount() - start, 250u) << "gave up without waiting";
  ReleaseInstallationLock(&lock);
  EXPECT_EQ(TakeFromAnotherThread(folder_, 300), (DWORD)ERROR_SUCCESS);
}

TEST_F(InstallationLockTest, SecondRunProceedsOnceTheFirstEnds) {
  HANDLE lock = nullptr;
  ASSERT_EQ(AcquireInstallationLock(folder_.c_str(), kAudienceUser, 1000, &lock), (DWORD)ERROR_SUCCESS);
  std::atomic<DWORD> status{0xFFFFFFFF};
  std::thread other([&] {
    HANDLE second = nullptr;
    status = AcquireInstallationLock(folder_.c_str(), kAudienceUser, 10000, &second);
    ReleaseInstallationLock(&second);
  });
  Sleep(200);
  EXPECT_EQ(status.load(), 0xFFFFFFFFu) << "the second run did not wait";
  ReleaseInstallationLock(&lock);
  other.join();
  EXPECT_EQ(status.load(), (DWORD)ERROR_SUCCESS);
}

// An empty folder at the lock's name that nobody holds (a power loss left
// it) is taken, and goes with the run.
TEST_F(InstallationLockTest, AnEntryLeftByAStoppedRunIsTaken) {
  MakeFolders(entry_);
  HANDLE lock = nullptr;
  EXPECT_EQ(AcquireInstallationLock(folder_.c_str(), kAudienceUser, 300, &lock), (DWORD)ERROR_SUCCESS);
  ReleaseInstallationLock(&lock);
  EXPECT_FALSE(Exists(entry_));
}

// A folder that another program holds open keeps every run waiting, as a
// run's own lock does; it is never taken or changed.
TEST_F(InstallationLockTest, AFolderAnotherProgramHoldsIsBusy) {
  MakeFolders(entry_);
  HANDLE held = CreateFileW(entry_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  TreeSnapshot before = Snapshot(dir_.path());
  HANDLE lock = nullptr;
  DWORD start = GetTickCount();
  EXPECT_EQ(AcquireInstallationLock(folder_.c_str(), kAudienceUser, 300, &lock), (DWORD)WAIT_TIMEOUT);
  EXPECT_GE(GetTickCount() - start, 250u) << "gave up without waiting";
  EXPECT_EQ(lock, nullptr);
  CloseHandle(held);
  EXPECT_EQ(Snapshot(dir_.path()), before);
}

// What is no lock at its name (anyone who may create entries in the parent
// can make one) would keep every run waiting for ever: it is refused at once,
// with its own code, and never taken or changed.
struct TakenCase {
  const char* name;
  void (*plant)(const std::wstring& entry);
};

class TakenLockTest : public InstallationLockTest, public ::testing::WithParamInterface<TakenCase> {};

TEST_P(TakenLockTest, IsRefusedAtOnceAndLeftAlone) {
  GetParam().plant(entry_);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Exists(entry_));
  TreeSnapshot before = Snapshot(dir_.path());
  HANDLE lock = nullptr;
  DWORD start = GetTickCount();
  EXPECT_EQ(AcquireInstallationLock(folder_.c_str(), kAudienceUser, 5000, &lock), kLockTakenError);
  EXPECT_LT(GetTickCount() - start, 2500u) << "waited for what no run will ever release";
  EXPECT_EQ(lock, nullptr);
  EXPECT_EQ(Snapshot(dir_.path()), before);
  // The message names the entry and its owner, and says what to do.
  RunOutcome failure = LockFailure(kLockTakenError, folder_.c_str(), kAudienceUser);
  EXPECT_EQ(failure.kind, kExitLockTaken);
  ASSERT_EQ(failure.message, kMessageLockTaken);
  std::wstring message = LockText(failure);
  EXPECT_NE(message.find(entry_), std::wstring::npos) << message;
  EXPECT_NE(message.find(L"(owner: "), std::wstring::npos) << message;
  EXPECT_EQ(message.find(L"(owner: unknown)"), std::wstring::npos) << message;
  EXPECT_NE(message.find(L"Delete or rename that entry"), std::wstring::npos) << message;
  if (IsFolder(entry_ + L".target")) RemoveUnixLink(entry_);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TakenLockTest,
    ::testing::Values(
        TakenCase{"AFile", [](const std::wstring& entry) { WriteFileText(entry, "another program's file"); }},
        TakenCase{"AFolderWithSomethingInIt",
                  [](const std::wstring& entry) {
                    MakeFolders(entry);
                    WriteFileText(entry + L"\\kept.txt", "someone's");
                  }},
        TakenCase{"ALink", [](const std::wstring& entry) {
                    MakeFolders(entry + L".target");
                    WriteFileText(entry + L".target\\probe", "through");
                    ASSERT_EQ(MakeUnixLink(entry, entry + L".target"), "");
                    ASSERT_EQ(ReadFileBytes(entry + L"\\probe"), "through") << "the link leads nowhere";
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every spelling of one folder meets on the same entry, other folders do not.
TEST_F(InstallationLockTest, TheEntryFollowsTheFolderNotItsSpelling) {
  MakeFolders(dir_ / L"Kestrelon Apps\\Kestrelon");
  std::wstring folder = dir_ / L"Kestrelon Apps\\Kestrelon";
  PathBuffer parent, plain, upper, trailing, short_form, other;
  ASSERT_TRUE(InstallationLockPath(folder.c_str(), kAudienceUser, parent, plain));
  EXPECT_EQ(std::wstring(parent), dir_ / L"Kestrelon Apps");
  EXPECT_EQ(std::wstring(plain), L"Kestrelon.Kestrelon-lock");
  std::wstring upper_text = folder;
  for (wchar_t& c : upper_text) c = towupper(c);
  ASSERT_TRUE(InstallationLockPath(upper_text.c_str(), kAudienceUser, parent, upper));
  ASSERT_TRUE(InstallationLockPath((folder + L"\\").c_str(), kAudienceUser, parent, trailing));
  wchar_t short_path[MAX_PATH] = {};
  ASSERT_NE(GetShortPathNameW(folder.c_str(), short_path, MAX_PATH), 0u);
  ASSERT_NE(std::wstring(short_path), folder) << "no short name to compare";
  ASSERT_TRUE(InstallationLockPath(short_path, kAudienceUser, parent, short_form));
  EXPECT_EQ(std::wstring(parent), dir_ / L"Kestrelon Apps") << "the short form's parent";
  ASSERT_TRUE(InstallationLockPath((dir_ / L"Kestrelon Apps\\Other").c_str(), kAudienceUser, parent, other));
  EXPECT_EQ(_wcsicmp(plain, upper), 0);
  EXPECT_EQ(std::wstring(plain), std::wstring(trailing));
  EXPECT_EQ(std::wstring(plain), std::wstring(short_form));
  EXPECT_NE(std::wstring(plain), std::wstring(other));
}

// Two runs on one folder, one of them by another spelling, exclude each
// other; runs on two folders do not.
TEST_F(InstallationLockTest, OneFolderOneLock) {
  HANDLE lock = nullptr;
  ASSERT_EQ(AcquireInstallationLock(folder_.c_str(), kAudienceUser, 1000, &lock), (DWORD)ERROR_SUCCESS);
  std::wstring upper = folder_;
  for (wchar_t& c : upper) c = towupper(c);
  EXPECT_EQ(TakeFromAnotherThread(upper, 300), (DWORD)WAIT_TIMEOUT);
  EXPECT_EQ(TakeFromAnotherThread(dir_ / L"Apps\\Elsewhere", 300), (DWORD)ERROR_SUCCESS);
  ReleaseInstallationLock(&lock);
}

// No parent: no installation is there, and no run works on one.
TEST_F(InstallationLockTest, AFolderWithoutItsParentNeedsNone) {
  HANDLE lock = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(AcquireInstallationLock((dir_ / L"Missing\\Kestrelon").c_str(), kAudienceUser, 300, &lock), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(lock, nullptr);
  EXPECT_FALSE(Exists(dir_ / L"Missing"));
}

// An installation for all users locks where only Administrators and SYSTEM
// may create names (Windows' own folder), never beside it: there a user who
// may create entries in the parent (the root of a drive lets every user)
// could stop every run for good.
TEST_F(InstallationLockTest, AnInstallationForAllUsersLocksInWindowsOwnFolder) {
  wchar_t windows[MAX_PATH] = {};
  ASSERT_NE(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring machine_entry = std::wstring(windows) + L"\\Kestrelon for all users.Kestrelon-lock";
  PathBuffer parent, name;
  ASSERT_TRUE(InstallationLockPath(folder_.c_str(), kAudienceMachine, parent, name));
  EXPECT_EQ(std::wstring(parent) + L"\\" + name, machine_entry);

  WriteFileText(entry_, "anyone's");
  ASSERT_TRUE(Exists(entry_));
  HANDLE lock = nullptr;
  ASSERT_EQ(AcquireInstallationLock(folder_.c_str(), kAudienceMachine, 1000, &lock), (DWORD)ERROR_SUCCESS)
      << "what a user put beside the installation stopped a run for all users";
  EXPECT_TRUE(IsFolder(machine_entry));
  EXPECT_EQ(ReadFileBytes(entry_), "anyone's");
  // Runs for all users wait for each other, whichever folder they work on;
  // a run for the user locks beside its own folder.
  EXPECT_EQ(TakeFromAnotherThread(folder_, 300, kAudienceMachine), (DWORD)WAIT_TIMEOUT);
  EXPECT_EQ(TakeFromAnotherThread(dir_ / L"Apps\\Elsewhere", 300, kAudienceMachine), (DWORD)WAIT_TIMEOUT);
  EXPECT_EQ(TakeFromAnotherThread(dir_ / L"Apps\\Elsewhere", 300, kAudienceUser), (DWORD)ERROR_SUCCESS);
  ReleaseInstallationLock(&lock);
  EXPECT_FALSE(Exists(machine_entry));
  EXPECT_EQ(TakeFromAnotherThread(folder_, 300, kAudienceMachine), (DWORD)ERROR_SUCCESS);
  // Its message names the entry in Windows' folder.
  RunOutcome failure = LockFailure(kLockTakenError, folder_.c_str(), kAudienceMachine);
  ASSERT_EQ(failure.message, kMessageLockTaken);
  std::wstring text = LockText(failure);
  EXPECT_NE(text.find(machine_entry), std::wstring::npos) << text;
}

}  // namespace
