#include "installation_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A name of the test's own: the programs' lock is shared by every test that
// runs a program in the prefix at the same time.
const wchar_t kTestLock[] = L"Local\\KestrelonInstallationLockTest";

// The lock is a mutex: held by a thread. Another thread stands for a second run.
DWORD TakeFromAnotherThread(DWORD wait_ms, bool release) {
  DWORD status = 0;
  std::thread other([&] {
    HANDLE lock = nullptr;
    status = AcquireInstallationLock(kTestLock, wait_ms, &lock);
    if (release) ReleaseInstallationLock(&lock);
    // Without release the thread ends holding it: an abandoned lock.
  });
  other.join();
  return status;
}

TEST(InstallationLock, SecondRunWaitsThenGivesUp) {
  HANDLE lock = nullptr;
  ASSERT_EQ(AcquireInstallationLock(kTestLock, 1000, &lock), (DWORD)ERROR_SUCCESS);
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
  ASSERT_EQ(AcquireInstallationLock(kTestLock, 1000, &lock), (DWORD)ERROR_SUCCESS);
  std::atomic<DWORD> status{0xFFFFFFFF};
  std::thread other([&] {
    HANDLE second = nullptr;
    status = AcquireInstallationLock(kTestLock, 10000, &second);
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
  EXPECT_EQ(AcquireInstallationLock(kTestLock, 300, &lock), (DWORD)ERROR_SUCCESS);
  ReleaseInstallationLock(&lock);
  ReleaseInstallationLock(&lock);  // harmless twice
}

}  // namespace
