#include "installation_lock.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <string>

#include "folder_security.h"
#include "test_files.h"

namespace {

// A name of the test's own: the programs' lock is shared by every test that
// runs a program in the prefix at the same time.
const wchar_t kTestLock[] = L"Local\\KestrelonInstallationLockTest";

// The lock is a mutex: held by a thread. Another thread stands for a second run.
DWORD TakeFromAnotherThread(DWORD wait_ms, bool release) {
  DWORD status = 0;
  std::thread other([&] {
    HANDLE lock = nullptr;
    status = AcquireNamedLock(kTestLock, nullptr, wait_ms, &lock);
    if (release) ReleaseInstallationLock(&lock);
    // Without release the thread ends holding it: an abandoned lock.
  });
  other.join();
  return status;
}

TEST(InstallationLock, SecondRunWaitsThenGivesUp) {
  HANDLE lock = nullptr;
  ASSERT_EQ(AcquireNamedLock(kTestLock, nullptr, 1000, &lock), (DWORD)ERROR_SUCCESS);
  ASSERT_NE(lock, nullptr);
  DWORD start = GetTickCount();
  EXPECT_EQ(TakeFromAnotherThread(300, true), (DWORD)WAIT_TIMEOUT);
  EXPECT_GE(GetTickCount() - start, 250u) << "gave up without waiting";
  ReleaseInstallationLock(&lock);
  EXPECT_EQ(lock, nullptr);
  EXPECT_EQ(TakeFromAnotherThread(300, true), (DWORD)ERROR_SUCCESS);
}

TEST(InstallationLock, SecondRunProceedsOnceTheFirstEnds) {
  HANDLE lock = nullptr;
  ASSERT_EQ(AcquireNamedLock(kTestLock, nullptr, 1000, &lock), (DWORD)ERROR_SUCCESS);
  std::atomic<DWORD> status{0xFFFFFFFF};
  std::thread other([&] {
    HANDLE second = nullptr;
    status = AcquireNamedLock(kTestLock, nullptr, 10000, &second);
    ReleaseInstallationLock(&second);
  });
  Sleep(200);
  EXPECT_EQ(status.load(), 0xFFFFFFFFu) << "the second run did not wait";
  ReleaseInstallationLock(&lock);
  other.join();
  EXPECT_EQ(status.load(), (DWORD)ERROR_SUCCESS);
}

TEST(InstallationLock, ALockLeftByAKilledRunIsTaken) {
  EXPECT_EQ(TakeFromAnotherThread(300, false), (DWORD)ERROR_SUCCESS);
  HANDLE lock = nullptr;
  EXPECT_EQ(AcquireNamedLock(kTestLock, nullptr, 300, &lock), (DWORD)ERROR_SUCCESS);
  ReleaseInstallationLock(&lock);
  ReleaseInstallationLock(&lock);  // harmless twice
}

}  // namespace

namespace {

// Another program's object under the lock's name (here an event: Wine
// enforces no access lists, so a mutex with rights that refuse us cannot be
// made) fails the lock at once, instead of after the minute's wait.
TEST(InstallationLock, ANameTakenByAnotherObjectFailsAtOnce) {
  HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, L"Local\\KestrelonInstallationLockSquat");
  ASSERT_NE(squatter, nullptr);
  HANDLE lock = nullptr;
  DWORD start = GetTickCount();
  EXPECT_NE(AcquireNamedLock(L"Local\\KestrelonInstallationLockSquat", nullptr, 60000, &lock), (DWORD)ERROR_SUCCESS);
  EXPECT_LT(GetTickCount() - start, 5000u) << "waited for a lock it can never have";
  EXPECT_EQ(lock, nullptr);
  CloseHandle(squatter);
}

// The lock is named after what the folder is: every spelling of one folder
// meets on the same lock, other folders do not.
TEST(InstallationLock, NameFollowsTheFolderNotItsSpelling) {
  TempDir dir(L"lock");
  MakeFolders(dir / L"Kestrelon Apps\\Kestrelon");
  std::wstring folder = dir / L"Kestrelon Apps\\Kestrelon";
  wchar_t plain[96], upper[96], trailing[96], short_form[96], other[96];
  ASSERT_TRUE(InstallationLockName(folder.c_str(), plain, 96));
  std::wstring upper_text = folder;
  for (wchar_t& c : upper_text) c = towupper(c);
  ASSERT_TRUE(InstallationLockName(upper_text.c_str(), upper, 96));
  ASSERT_TRUE(InstallationLockName((folder + L"\\").c_str(), trailing, 96));
  wchar_t short_path[MAX_PATH] = {};
  ASSERT_NE(GetShortPathNameW(folder.c_str(), short_path, MAX_PATH), 0u);
  ASSERT_NE(std::wstring(short_path), folder) << "no short name to compare";
  ASSERT_TRUE(InstallationLockName(short_path, short_form, 96));
  ASSERT_TRUE(InstallationLockName((dir / L"Kestrelon Apps\\Other").c_str(), other, 96));
  EXPECT_EQ(std::wstring(plain), std::wstring(upper));
  EXPECT_EQ(std::wstring(plain), std::wstring(trailing));
  EXPECT_EQ(std::wstring(plain), std::wstring(short_form));
  EXPECT_NE(std::wstring(plain), std::wstring(other));
  EXPECT_EQ(std::wstring(plain).rfind(L"KestrelonInstallation.", 0), 0u);
}

// Two runs on one folder, one of them posing by another spelling, exclude
// each other; runs on two folders do not.
TEST(InstallationLock, OneFolderOneLock) {
  TempDir dir(L"lock");
  MakeFolders(dir / L"Apps");
  std::wstring folder = dir / L"Apps\\Kestrelon";
  HANDLE lock = nullptr;
  ASSERT_EQ(AcquireInstallationLock(folder.c_str(), FALSE, 1000, &lock), (DWORD)ERROR_SUCCESS);
  DWORD same = 0, other = 0;
  std::thread second([&] {
    HANDLE held = nullptr;
    std::wstring upper = folder;
    for (wchar_t& c : upper) c = towupper(c);
    same = AcquireInstallationLock(upper.c_str(), FALSE, 300, &held);
    ReleaseInstallationLock(&held);
    other = AcquireInstallationLock((dir / L"Apps\\Elsewhere").c_str(), FALSE, 300, &held);
    ReleaseInstallationLock(&held);
  });
  second.join();
  ReleaseInstallationLock(&lock);
  EXPECT_EQ(same, (DWORD)WAIT_TIMEOUT);
  EXPECT_EQ(other, (DWORD)ERROR_SUCCESS);
}

// The lock's own access list: protected, and only its rightful users in it
// (Wine's server keeps a named object's list as it was made, so a lock made
// with the default list shows that list here).
struct LockUsers {
  bool is_protected = false;
  std::set<std::wstring> sids;
};

LockUsers UsersOf(HANDLE lock) {
  LockUsers users;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  EXPECT_EQ(GetSecurityInfo(lock, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &security),
            (DWORD)ERROR_SUCCESS);
  if (security == nullptr) return users;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(security, &control, &revision)) users.is_protected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text)) {
      users.sids.insert(text);
      LocalFree(text);
    }
  }
  LocalFree(security);
  return users;
}

TEST(InstallationLock, AdmitsOnlyItsRightfulUsers) {
  TempDir dir(L"lock");
  MakeFolders(dir / L"Apps");
  std::wstring folder = dir / L"Apps\\Kestrelon";
  wchar_t user[200];
  ASSERT_TRUE(CurrentUserSidText(user, 200));
  const std::set<std::wstring> machine_users = {L"S-1-5-32-544", L"S-1-5-18"};
  const std::set<std::wstring> user_users = {user, L"S-1-5-32-544", L"S-1-5-18"};
  for (BOOL machine : {FALSE, TRUE}) {
    HANDLE lock = nullptr;
    ASSERT_EQ(AcquireInstallationLock(folder.c_str(), machine, 1000, &lock), (DWORD)ERROR_SUCCESS);
    LockUsers users = UsersOf(lock);
    ReleaseInstallationLock(&lock);
    EXPECT_TRUE(users.is_protected) << "machine " << machine;
    EXPECT_EQ(users.sids, machine ? machine_users : user_users) << "machine " << machine;
  }
}

}  // namespace
