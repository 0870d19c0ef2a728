// The fault matrix: updates and removals meet a browser that holds a file, a
// payload file that cannot be read, a kill at many moments, links inside the
// trees, and a second run at the same time. After each fault either the
// earlier state is whole or the work is done whole, nothing outside the owned
// folders changed, and a second run (the fault gone) completes and leaves no
// work folder behind.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "installation_builder.h"
#include "installation_lock.h"
#include "product_names.h"
#include "registry_sandbox.h"
#include "reliability_fixture.h"
#include "tally.h"
#include "unix_link.h"
#include "work_folder.h"

namespace {

// The last line of |text|, without its line end.
std::string LastLine(const std::string& text) {
  size_t end = text.find_last_not_of("\r\n");
  if (end == std::string::npos) return "";
  size_t start = text.find_last_of('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, end + 1 - start);
}

class FaultTest : public Reliability {
 protected:
  // The earlier installation, and the payload changed after it so that the
  // new installation differs from it.
  void InstallEarlier(bool big = false) {
    if (big) {
      std::string block(512 * 1024, 'x');
      MakeFolders(work_ + L"\\Kestrelon\\big");
      for (int i = 0; i < 40; ++i) WriteFileText(work_ + L"\\Kestrelon\\big\\part" + std::to_wstring(i) + L".bin", block);
    }
    ASSERT_EQ(Install(target_, L"--shortcuts").exit_code, 1u);
    earlier_ = Snapshot(target_);
    WriteFileText(work_ + L"\\Kestrelon\\locales\\en-US.pak", "english, version 2");
    ASSERT_NE(Snapshot(work_ + L"\\Kestrelon"), earlier_);
  }
  bool EarlierWhole() {
    return Snapshot(target_) == earlier_ &&
           ReadString(HKEY_CURRENT_USER, kOpenCommandPath, nullptr) == OpenCommandFor(target_);
  }
  bool NewComplete() {
    return FilesOf(target_) == Snapshot(work_ + L"\\Kestrelon") &&
           ReadString(HKEY_CURRENT_USER, kOpenCommandPath, nullptr) == OpenCommandFor(target_);
  }
  bool WorkFolderLeft() { return Exists(target_ + L".Kestrelon-work"); }
  // Stopped between the swap's two renames: no folder at the target, the
  // earlier installation whole in the work folder, still registered.
  bool EarlierAside() {
    return !Exists(target_) && Snapshot(target_ + L".Kestrelon-work\\old") == earlier_ &&
           ReadString(HKEY_CURRENT_USER, kOpenCommandPath, nullptr) == OpenCommandFor(target_);
  }
  enum class UpdateState { kEarlierWhole, kNewComplete, kEarlierAside, kNeither };
  UpdateState State() {
    if (EarlierWhole()) return UpdateState::kEarlierWhole;
    if (NewComplete()) return UpdateState::kNewComplete;
    return EarlierAside() ? UpdateState::kEarlierAside : UpdateState::kNeither;
  }
  // Nothing outside the owned folders changed.
  long long CheckOutside(const TreeSnapshot& outside_before) {
    TreeSnapshot after = Outside(L"Apps");
    long long changed = ChangedBytes(outside_before, after);
    EXPECT_EQ(changed, 0) << Differences(outside_before, after);
    return changed;
  }
  // After an update's fault: one of the two states, nothing outside changed.
  CaseResult CheckUpdate(const TreeSnapshot& outside_before, long long* changed) {
    *changed = CheckOutside(outside_before);
    UpdateState state = State();
    EXPECT_TRUE(state == UpdateState::kEarlierWhole || state == UpdateState::kNewComplete)
        << "neither the earlier installation whole nor the new one complete";
    return state == UpdateState::kNewComplete ? CaseResult::kCompleted : CaseResult::kKeptWhole;
  }
  // The second run, with the fault gone, completes and leaves no work folder.
  void SecondUpdate() {
    RunResult again = Install(target_, L"--shortcuts");
    EXPECT_EQ(again.exit_code, 1u);
    EXPECT_TRUE(again.boxes.empty());
    EXPECT_TRUE(NewComplete());
    EXPECT_FALSE(WorkFolderLeft());
  }

  TreeSnapshot earlier_;
};

TEST_F(FaultTest, UpdateWhileTheBrowserHoldsAFile) {
  InstallEarlier();
  TreeSnapshot before = Outside(L"Apps");
  HANDLE held = HoldFile(target_ + L"\\quarlix.exe", FILE_SHARE_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(OpenIsRefused(target_ + L"\\quarlix.exe", DELETE, kShareEverything)) << "the file is not held";
  RunResult run = Install(target_, L"--shortcuts");
  CloseHandle(held);
  EXPECT_EQ(run.exit_code, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].text.rfind(L"Clearing of target directory failed.", 0), 0u);
  EXPECT_FALSE(WorkFolderLeft());
  long long changed = 0;
  CaseResult outcome = CheckUpdate(before, &changed);
  EXPECT_EQ(outcome, CaseResult::kKeptWhole);
  EXPECT_TRUE(Exists(ShortcutFile(CSIDL_DESKTOPDIRECTORY)));
  SecondUpdate();
  Tally("fault: update, file in use", outcome, changed);
}

TEST_F(FaultTest, UpdateWithAPayloadFileThatCannotBeRead) {
  InstallEarlier();
  TreeSnapshot before = Outside(L"Apps");
  std::wstring unreadable = work_ + L"\\Kestrelon\\locales\\en-US.pak";
  HANDLE held = HoldFile(unreadable, 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_EQ(ReadFileBytes(unreadable), "<missing>") << "the payload file can still be read: the test would prove nothing";
  RunResult run = Install(target_, L"--shortcuts");
  CloseHandle(held);
  EXPECT_EQ(run.exit_code, 0u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, L"Error");
  EXPECT_EQ(run.boxes[0].text.rfind(L"Error. Win32 error code is ", 0), 0u);
  EXPECT_FALSE(WorkFolderLeft());
  long long changed = 0;
  CaseResult outcome = CheckUpdate(before, &changed);
  EXPECT_EQ(outcome, CaseResult::kKeptWhole);
  SecondUpdate();
  Tally("fault: update, unreadable payload", outcome, changed);
}

TEST_F(FaultTest, UpdateKilledAtManyMoments) {
  InstallEarlier(/*big=*/true);
  std::wstring log = dir_ / L"Apps\\killed.log";  // inside the owned folder
  // Through the copy into the work folder, the swap and the deletion of the
  // earlier files set aside.
  for (DWORD delay : {0u, 20u, 60u, 120u, 200u, 300u, 450u, 650u, 900u, 1300u, 2000u}) {
    TreeSnapshot before = Outside(L"Apps");
    DeleteFileW(log.c_str());
    {
      RunningProgram program(setup_, L"--silent --suppress-boxes --shortcuts \"--log=" + log + L"\" " + PathArgument(target_),
                             work_);
      ASSERT_TRUE(program.started());
      Sleep(delay);
      program.Kill();
    }
    long long changed = CheckOutside(before);
    // Two renames cannot be one step: a kill between them leaves the earlier
    // installation whole in the work folder, which the next run puts back.
    UpdateState state = State();
    std::string text = ReadFileBytes(log);
    printf("update killed after %4lu ms: %s (last logged: %s)\n", delay,
           state == UpdateState::kEarlierWhole   ? "earlier installation whole"
           : state == UpdateState::kNewComplete  ? "new installation complete"
           : state == UpdateState::kEarlierAside ? "between the renames, earlier installation whole aside"
                                                 : "neither",
           LastLine(text).c_str());
    EXPECT_NE(state, UpdateState::kNeither) << "killed after " << delay << " ms: " << text;
    SecondUpdate();
    Tally("fault: update, killed", state == UpdateState::kNewComplete ? CaseResult::kCompleted : CaseResult::kKeptWhole,
          changed);
    // Back to the earlier installation for the next moment.
    WriteFileText(work_ + L"\\Kestrelon\\locales\\en-US.pak", "english");
    ASSERT_EQ(Install(target_, L"--shortcuts").exit_code, 1u);
    ASSERT_EQ(Snapshot(target_), earlier_);
    WriteFileText(work_ + L"\\Kestrelon\\locales\\en-US.pak", "english, version 2");
  }
}

// What a kill between the swap's two renames leaves, made by hand: the
// uninstaller touches nothing and sends the user to setup, whose next run
// puts the earlier installation back and then updates it.
TEST_F(FaultTest, StoppedBetweenTheRenamesIsSetupsToPutRight) {
  InstallEarlier();
  WorkRecord record;
  BeginWorkRecord(&record, kWorkUpdate, kAudienceUser, target_.c_str());
  ASSERT_EQ(CreateWorkFolder(&record), (DWORD)ERROR_SUCCESS);
  ASSERT_EQ(CreateStagingFolder(&record), (DWORD)ERROR_SUCCESS);
  FreeWorkRecord(&record);
  MakeListedInstallation(record.new_installation);
  ASSERT_TRUE(MoveFileW(target_.c_str(), (std::wstring(record.work) + L"\\old").c_str()));
  ASSERT_TRUE(EarlierAside()) << "the state is not the one a kill between the renames leaves";
  TreeSnapshot before = Outside(L"Apps");
  TreeSnapshot work = Snapshot(record.work);
  TreeSnapshot stage = Snapshot(record.staging_folder);

  std::wstring log = dir_ / L"Apps\\removal.log";  // inside the owned folder
  RunResult removal = Remove({}, L"\"--log=" + log + L"\"");
  EXPECT_EQ(removal.exit_code, 0u);
  ASSERT_EQ(removal.boxes.size(), 1u) << ReadFileBytes(log);
  EXPECT_NE(removal.boxes[0].text.find(L"a setup run on it was stopped; run setup again to put it right"),
            std::wstring::npos)
      << Narrow(removal.boxes[0].text);
  EXPECT_EQ(Snapshot(record.work), work);
  EXPECT_EQ(Snapshot(record.staging_folder), stage);
  EXPECT_TRUE(Registered());
  long long changed = CheckOutside(before);

  SecondUpdate();
  EXPECT_FALSE(Exists(record.staging_folder));
  Tally("fault: update, between renames", CaseResult::kKeptWhole, changed);
}

TEST_F(FaultTest, UpdateWithALinkInsideTheEarlierInstallation) {
  InstallEarlier();
  std::wstring link = target_ + L"\\resources\\linked";
  ASSERT_EQ(MakeUnixLink(link, dir_ / L"canary"), "");
  ASSERT_EQ(ReadFileBytes(link + L"\\precious.txt"), "keep me") << "the link does not lead to the canary";
  earlier_ = Snapshot(target_);
  TreeSnapshot before = Outside(L"Apps");
  RunResult run = Install(target_, L"--shortcuts");
  long long changed = 0;
  CaseResult outcome = CheckUpdate(before, &changed);
  EXPECT_EQ(ReadFileBytes(dir_ / L"canary\\precious.txt"), "keep me");
  EXPECT_EQ(ReadFileBytes(dir_ / L"canary\\inner\\more.txt"), "keep me too");
  EXPECT_FALSE(WorkFolderLeft());
  if (outcome == CaseResult::kKeptWhole) {
    // Under Wine the link cannot be removed on its own: the update is refused whole.
    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text.rfind(L"Clearing of target directory failed.", 0), 0u);
  }
  ASSERT_EQ(RemoveUnixLink(link), "");
  earlier_ = Snapshot(target_);
  SecondUpdate();
  EXPECT_EQ(ReadFileBytes(dir_ / L"canary\\precious.txt"), "keep me");
  Tally("fault: update, link inside", outcome, changed);
}

class RemovalFaultTest : public Reliability {
 protected:
  void SetUp() override {
    Reliability::SetUp();
    ASSERT_EQ(Install(target_, L"--shortcuts").exit_code, 1u);
    installed_ = Snapshot(target_);
    user_data_ = Snapshot(local_ + L"\\Kestrelon\\User Data");
  }
  // Nothing removed: the installation, its registration, its shortcut and the user data.
  bool KeptWhole() {
    return Snapshot(target_) == installed_ && Registered() && Exists(ShortcutFile(CSIDL_DESKTOPDIRECTORY)) &&
           Snapshot(local_ + L"\\Kestrelon\\User Data") == user_data_;
  }
  bool Completed() {
    return !Exists(target_) && !Registered() && !Exists(ShortcutFile(CSIDL_DESKTOPDIRECTORY)) &&
           !Exists(local_ + L"\\Kestrelon\\User Data");
  }
  // The removal with the user data, the fault present; then again without it.
  void RemoveWithFault(const char* cls, void (*clear)(RemovalFaultTest& test)) {
    TreeSnapshot before = Outside(L"Apps");
    RunResult run = Remove({IDYES, IDNO});
    TreeSnapshot after = Outside(L"Apps");
    long long changed = ChangedBytes(before, after);
    EXPECT_EQ(changed, 0) << Differences(before, after);
    bool kept = KeptWhole();
    EXPECT_TRUE(kept) << "something was removed although the removal could not be done whole";
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(Texts(run).back(), kFolderRemains);
    EXPECT_FALSE(Exists(target_ + L".Kestrelon-work"));
    EXPECT_EQ(ReadFileBytes(dir_ / L"canary\\precious.txt"), "keep me");
    EXPECT_EQ(ReadFileBytes(local_ + L"\\Other\\keep.txt"), "another program's data");
    clear(*this);
    RunResult again = Remove({IDYES, IDNO});
    EXPECT_EQ(again.exit_code, 1u);
    EXPECT_TRUE(Completed());
    EXPECT_FALSE(Exists(target_ + L".Kestrelon-work"));
    EXPECT_EQ(ReadFileBytes(dir_ / L"canary\\precious.txt"), "keep me");
    Tally(cls, kept ? CaseResult::kKeptWhole : CaseResult::kCompleted, changed);
  }

  TreeSnapshot installed_, user_data_;

 public:
  // The fault of the case, cleared by it before the second run.
  HANDLE held_ = INVALID_HANDLE_VALUE;
  std::wstring link_;
};

TEST_F(RemovalFaultTest, InstalledFileHeld) {
  held_ = HoldFile(target_ + L"\\uninstall.exe", FILE_SHARE_READ);
  ASSERT_NE(held_, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(OpenIsRefused(target_ + L"\\uninstall.exe", DELETE, kShareEverything)) << "the file is not held";
  RemoveWithFault("fault: removal, installed file held", [](RemovalFaultTest& t) { CloseHandle(t.held_); });
}

TEST_F(RemovalFaultTest, UserDataFileHeld) {
  std::wstring bookmarks = local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks";
  held_ = HoldFile(bookmarks, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(held_, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(OpenIsRefused(bookmarks, DELETE, kShareEverything)) << "the file is not held";
  RemoveWithFault("fault: removal, user data held", [](RemovalFaultTest& t) { CloseHandle(t.held_); });
}

// A link that the installation's list does not name is the user's: the
// removal takes what is listed, leaves the link where it is, and never goes
// through it.
TEST_F(RemovalFaultTest, LinkInsideTheInstallation) {
  link_ = target_ + L"\\locales\\linked";
  ASSERT_EQ(MakeUnixLink(link_, dir_ / L"canary"), "");
  ASSERT_EQ(ReadFileBytes(link_ + L"\\inner\\more.txt"), "keep me too") << "the link does not lead to the canary";
  TreeSnapshot canary = Snapshot(dir_ / L"canary");
  RunResult run = Remove({IDYES, IDNO});
  TreeSnapshot canary_after = Snapshot(dir_ / L"canary");
  EXPECT_EQ(canary_after, canary);
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_NE(Texts(run).back().find(L"was left in place: it holds files that setup did not install."),
            std::wstring::npos);
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(Exists(target_ + L"\\quarlix.exe"));
  EXPECT_TRUE(Exists(link_)) << "the user's link went";
  EXPECT_FALSE(Exists(target_ + L".Kestrelon-work"));
  RemoveUnixLink(link_);
  // The removal itself takes the shortcut and the user data; what the link
  // leads to is the only thing outside that must not change.
  Tally("fault: removal, link inside", CaseResult::kCompleted, ChangedBytes(canary, canary_after));
}

TEST_F(RemovalFaultTest, LinkInsideTheUserData) {
  link_ = local_ + L"\\Kestrelon\\User Data\\linked";
  ASSERT_EQ(MakeUnixLink(link_, dir_ / L"canary"), "");
  ASSERT_EQ(ReadFileBytes(link_ + L"\\precious.txt"), "keep me") << "the link does not lead to the canary";
  user_data_ = Snapshot(local_ + L"\\Kestrelon\\User Data");
  RemoveWithFault("fault: removal, link in data", [](RemovalFaultTest& t) { RemoveUnixLink(t.link_); });
}

TEST_F(FaultTest, TwoSetupsStartedTogether) {
  InstallEarlier(/*big=*/true);
  TreeSnapshot before = Outside(L"Apps");
  std::wstring arguments = L"--silent --suppress-boxes --shortcuts " + PathArgument(target_);
  RunningProgram first(setup_, arguments, work_);
  RunningProgram second(setup_, arguments, work_);
  DWORD first_code = 99, second_code = 99;
  ASSERT_TRUE(first.Wait(120000, &first_code));
  ASSERT_TRUE(second.Wait(120000, &second_code));
  // One after the other: the second waited for the first and updated again.
  EXPECT_EQ(first_code, 1u);
  EXPECT_EQ(second_code, 1u);
  long long changed = 0;
  CaseResult outcome = CheckUpdate(before, &changed);
  EXPECT_EQ(outcome, CaseResult::kCompleted);
  EXPECT_FALSE(WorkFolderLeft());
  SecondUpdate();
  Tally("fault: two setups together", outcome, changed);
}

TEST_F(FaultTest, SetupStartedDuringARemoval) {
  InstallEarlier(/*big=*/true);
  TreeSnapshot before = Outside(L"Apps");
  std::wstring log = dir_ / L"Apps\\removal.log";  // inside the owned folder
  RunningProgram removal(uninstaller_, L"--payload --silent \"--log=" + log + L"\"", work_,
                         {L"LOCALAPPDATA=" + local_});
  // Start setup once the removal holds the lock.
  const std::string locked = "| lock | " + Narrow(target_) + " | code 0";
  for (int waited = 0; waited < 400 && ReadFileBytes(log).find(locked) == std::string::npos; ++waited) Sleep(10);
  ASSERT_NE(ReadFileBytes(log).find(locked), std::string::npos) << "the removal never took the lock";
  RunResult setup = Install(target_, L"--suppress-boxes --shortcuts");
  DWORD removal_code = 99;
  ASSERT_TRUE(removal.Wait(60000, &removal_code));
  EXPECT_EQ(removal_code, 1u);
  // Setup waited for the removal, then installed anew.
  EXPECT_EQ(setup.exit_code, 1u);
  long long changed = 0;
  CaseResult outcome = CheckUpdate(before, &changed);
  EXPECT_EQ(outcome, CaseResult::kCompleted);
  SecondUpdate();
  Tally("fault: setup during removal", outcome, changed);
}

TEST_F(FaultTest, SecondRunGivesUpWhenTheFirstKeepsTheLock) {
  InstallEarlier();
  TreeSnapshot before = Outside(L"Apps");
  HANDLE lock = nullptr;
  ASSERT_EQ(AcquireInstallationLock(target_.c_str(), kAudienceUser, 1000, &lock), (DWORD)ERROR_SUCCESS);
  std::wstring log = dir_ / L"Apps\\setup.log";  // inside the owned folder
  DWORD start = GetTickCount();
  RunOptions options;
  options.timeout_ms = 120000;
  RunResult run = RunProgram(setup_, L"--silent --suppress-boxes \"--log=" + log + L"\" " + PathArgument(target_),
                             work_, options);
  DWORD waited = GetTickCount() - start;
  ReleaseInstallationLock(&lock);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_GE(waited, 55000u) << "it did not wait for the other run";
  EXPECT_NE(ReadFileBytes(log).find("| message not shown | Kestrelon Setup -> Another Kestrelon setup or uninstaller "
                                    "is working on the installation"),
            std::string::npos);
  long long changed = 0;
  EXPECT_EQ(CheckUpdate(before, &changed), CaseResult::kKeptWhole);
  SecondUpdate();
  Tally("fault: lock kept by another run", CaseResult::kKeptWhole, changed);
}

}  // namespace

namespace {

// The removal killed at many moments: through the in-use check, the
// set-aside, the delete and the records. After each kill the installation
// is whole, or its work folder stands beside it; the next removal finishes
// the job, and nothing but what it owns is ever touched.
class RemovalKillTest : public Reliability {
 protected:
  void InstallBig() {
    std::string block(512 * 1024, 'x');
    MakeFolders(work_ + L"\\Kestrelon\\big");
    for (int i = 0; i < 40; ++i) {
      WriteFileText(work_ + L"\\Kestrelon\\big\\part" + std::to_wstring(i) + L".bin", block);
    }
    ASSERT_EQ(Install(target_, L"--shortcuts").exit_code, 1u);
    WriteFileText(target_ + L"\\notes.txt", "the user's");
  }
  // What a removal may never touch: the canary, the user data (kept), another program's data.
  TreeSnapshot Untouchable() {
    TreeSnapshot all = Snapshot(dir_ / L"canary");
    for (const auto& [name, data] : Snapshot(local_)) all[L"local\\" + name] = data;
    return all;
  }
};

// Killed between making its work folder and writing the marker, a run
// leaves an empty folder or an empty marker: the next run of either program
// deletes it and does its work.
TEST_F(RemovalKillTest, AWorkFolderStoppedWhileBeingMadeGoes) {
  InstallBig();
  std::wstring work = target_ + L".Kestrelon-work";
  MakeFolders(work);
  ASSERT_TRUE(IsFolder(work) && Snapshot(work).empty()) << "no empty folder to leave";
  ASSERT_EQ(Install(target_, L"--shortcuts").exit_code, 1u);
  EXPECT_FALSE(Exists(work)) << "setup left it";
  EXPECT_EQ(ReadFileBytes(target_ + L"\\notes.txt"), "the user's");
  MakeFolders(work);
  WriteFileText(work + L"\\owner.Kestrelon", "");
  ASSERT_EQ(Snapshot(work), (TreeSnapshot{{L"owner.Kestrelon", ""}})) << "not an empty marker alone";
  TreeSnapshot untouchable = Untouchable();
  EXPECT_EQ(Remove({}, L"--silent").exit_code, 1u);
  EXPECT_FALSE(Exists(work)) << "the uninstaller left it";
  EXPECT_FALSE(Exists(target_ + L"\\quarlix.exe"));
  EXPECT_FALSE(Registered());
  EXPECT_EQ(Untouchable(), untouchable);
}

// The kills above land where they land; the order that makes every moment
// recoverable is read from the log: the work folder, which tells the next
// run what to finish, goes before the records by which that run finds it.
TEST_F(RemovalKillTest, TheRecordsGoAfterTheWorkFolder) {
  InstallBig();
  std::wstring log = work_ + L"\\removal.log";
  ASSERT_EQ(Remove({}, L"--silent \"--log=" + log + L"\"").exit_code, 1u);
  std::string text = ReadFileBytes(log);
  size_t work_deleted = text.find("| work folder deleted |");
  size_t records_removed = text.find("| registration removed |");
  ASSERT_NE(work_deleted, std::string::npos) << text;
  ASSERT_NE(records_removed, std::string::npos) << text;
  EXPECT_LT(work_deleted, records_removed) << text;
}

TEST_F(RemovalKillTest, KilledAtManyMoments) {
  InstallBig();
  for (DWORD delay : {0u, 60u, 100u, 130u, 160u, 190u, 220u, 260u, 320u, 450u, 800u}) {
    if (!Exists(target_ + L"\\quarlix.exe")) {
      RemoveTree(target_);
      InstallBig();
    }
    TreeSnapshot untouchable = Untouchable();
    TreeSnapshot installed = Snapshot(target_);
    {
      RunningProgram removal(uninstaller_, L"--payload --silent", work_, {L"LOCALAPPDATA=" + local_});
      ASSERT_TRUE(removal.started());
      Sleep(delay);
      removal.Kill();
    }
    TreeSnapshot after_kill = Untouchable();
    bool whole = Snapshot(target_) == installed && Registered() && !Exists(target_ + L".Kestrelon-work");
    bool cut_short = Exists(target_ + L".Kestrelon-work");
    // The records go last: stopped before them, the removal is still
    // registered, its files gone, and the next run finds it by its records.
    bool records_left = !Exists(target_ + L"\\quarlix.exe") && Registered() && !cut_short;
    bool done = !Exists(target_ + L"\\quarlix.exe") && !Registered() && !cut_short;
    EXPECT_TRUE(whole || cut_short || records_left || done) << "killed after " << delay << " ms: neither whole nor marked";
    printf("removal killed after %4lu ms: %s\n", delay,
           whole          ? "whole"
           : cut_short    ? "cut short, work folder beside it"
           : records_left ? "files removed, its records left for the next run"
           : done         ? "done"
                          : "neither");
    EXPECT_EQ(after_kill, untouchable) << "killed after " << delay << " ms";
    // The next removal finishes whatever was left.
    RunResult again = Remove({}, L"--silent");
    EXPECT_EQ(again.exit_code, 1u);
    EXPECT_FALSE(Exists(target_ + L"\\quarlix.exe"));
    EXPECT_FALSE(Exists(target_ + L".Kestrelon-work"));
    EXPECT_FALSE(Registered());
    EXPECT_EQ(ReadFileBytes(target_ + L"\\notes.txt"), "the user's");
    EXPECT_EQ(Untouchable(), untouchable);
    Tally("fault: removal, killed", whole ? CaseResult::kKeptWhole : CaseResult::kCompleted,
          ChangedBytes(untouchable, after_kill));
  }
}

}  // namespace
