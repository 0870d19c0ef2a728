/*
 * Compares the exit code constants with one another and with fixed numbers, then checks which of
 * them LockExit gives for a failed wait or lock error; no lock is taken.
 */
#include "standard_exit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>

#include "installation_lock.h"

namespace {

// Every code of the table: each failure its own, none that a fleet tool reads
// as success (1641, 3010, 1707) or retries (1618) unless it means that.
TEST(StandardExit, EachFailureHasACodeOfItsOwn) {
  // Listed by hand: a new code is checked for clashes only once it is added here.
  const int codes[] = {kExitBadTarget,   kExitPayload,       kExitInUse,          kExitUserEntry, kExitCopy,
                       kExitSwap,        kExitStepFailed,    kExitLockRefused,    kExitOther,     kExitDiskFull,
                       kExitRefusedFolder, kExitRemovalStopped, kExitChanged,      kExitRelaunch,  kExitUserDataLeft,
                       kExitRecordsLeft,   kExitLockTaken,      kExitCancelled,      kExitBusy};
  std::set<int> seen;
  for (int code : codes) {
    EXPECT_NE(code, kExitSuccess);
    EXPECT_NE(code, 1) << "1 is the success of the codes without the switch";
    // The insert reports false for a value already in the set, so the later of two equal codes
    // fails.
    EXPECT_TRUE(seen.insert(code).second) << code << " is used twice";
    for (int special : {1641, 3010, 1707}) EXPECT_NE(code, special);
  }
  EXPECT_EQ(kExitBusy, 1618);
  EXPECT_EQ(kExitCancelled, 1602);
}

TEST(StandardExit, ALockThatCouldNotBeHad) {
  EXPECT_EQ(LockExit(WAIT_TIMEOUT), kExitBusy);
  EXPECT_EQ(LockExit(kLockRefusedError), kExitLockRefused);
  EXPECT_EQ(LockExit(kLockTakenError), kExitLockTaken);
  // An error that is neither the timeout nor one of the two lock errors gets the general code.
  EXPECT_EQ(LockExit(ERROR_INVALID_HANDLE), kExitOther);
}

}  // namespace
