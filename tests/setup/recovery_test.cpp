// What setup's next run makes of the work folders that stopped runs left
// beside its target: a stopped update is undone (or, once its swap was
// complete, finished), a stopped removal finished, whatever the moment.
// Work folders that no run of ours vouches for, or that someone else could
// have changed since, are neither followed nor deleted, nothing of theirs
// reaches the installation, and nobody's user data goes.
#include <string>

#include "folder_security.h"
#include "install_fixture.h"
#include "link_swap.h"
#include "tree_walk.h"
#include "work_folder.h"
#include "product_names.h"
#include "registry_sandbox.h"
#include "security_fake.h"
#include "test_names.h"
#include "work_records.h"

namespace {

enum class Planted {
  kNoVoucher,        // made by hand: everything a run writes but its voucher
  kOwnedByAnother,   // vouched for, but another user owns it
  kOthersMayWrite,   // vouched for, but its list lets every user change it
  kUsersRootOnly,    // everything a per-user run writes, its voucher under HKEY_CURRENT_USER
};

struct PlantedCase {
  const char* name;
  WorkOperation operation;
  Planted how;
  WorkTrust trust;  // what the folder reads as before the run, with the run's roots
  // The run: elevated (an administrator's elevated setup, whose unelevated
  // programs share its HKEY_CURRENT_USER and own what they make), for all
  // users; either trusts vouchers of HKEY_LOCAL_MACHINE alone.
  bool elevated = false;
  bool all_users = false;
};

VoucherRoots RootsOf(const PlantedCase& c) {
  return c.elevated || c.all_users ? kVouchersOfMachine : kVouchersOfUserOrMachine;
}

class PlantedWorkTest : public InstallFixture, public ::testing::WithParamInterface<PlantedCase> {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    MakeEarlierInstallation();
    local_ = *dir_ / L"Local";
    MakeFolders(local_ + L"\\Kestrelon\\User Data\\Default");
    WriteFileText(local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks", "the user's");
    RedirectLocalAppData(local_);
    ASSERT_TRUE(CurrentUserSidText(sid_, kSidTextCapacity));
    BeginWorkRecord(&record_, GetParam().operation, kAudienceUser, target_.c_str());
    if (GetParam().operation == kWorkRemoval) {
      // A removal that chose to delete the running user's own data.
      record_.delete_user_data = TRUE;
      wcscpy_s(record_.user_data, (local_ + L"\\Kestrelon\\User Data").c_str());
      wcscpy_s(record_.user_sid, sid_);
    }
    if (GetParam().operation == kWorkUpdate) {
      // A stage with a DLL beside the browser, recorded as a user's entry
      // that the update carried: followed, it is put "back" beside the
      // browser.
      ASSERT_TRUE(AddToPathSet(&record_.carried, L"version.dll", 11));
    }
    // What a per-user, unelevated run writes: its voucher under HKEY_CURRENT_USER.
    if (GetParam().how == Planted::kUsersRootOnly) record_.roots = kVouchersOfUserOrMachine;
    ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
    if (GetParam().operation == kWorkUpdate) {
      ASSERT_EQ(CreateStagingFolder(&record_), (DWORD)ERROR_SUCCESS);
      MakeFolders(record_.new_installation);
      WriteFileText(std::wstring(record_.new_installation) + L"\\version.dll", "planted");
      WriteFileText(std::wstring(record_.new_installation) + L"\\" + kInstallListFile, "Kestrelon file list 1 installed\r\n");
      stage_ = Snapshot(record_.staging_folder);
    }
    if (GetParam().how == Planted::kNoVoucher) WithdrawVoucher(record_.work);
    planted_ = Snapshot(record_.work);
  }
  void TearDown() override {
    FreeWorkRecord(&record_);
    RedirectLocalAppData(L"");
    InstallFixture::TearDown();
  }
  // What the owner and list read as for the case (none for a planted one:
  // its lack of a voucher decides).
  std::wstring ReadAs() {
    std::wstring user = sid_;
    switch (GetParam().how) {
      case Planted::kOwnedByAnother: return L"O:S-1-5-21-1-2-3-1002D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1002)";
      case Planted::kOthersMayWrite: return L"O:" + user + L"D:(A;OICI;FA;;;" + user + L")(A;OICI;0x1301bf;;;AU)";
      case Planted::kNoVoucher:
      case Planted::kUsersRootOnly: break;
    }
    return L"";
  }

  WorkRecord record_;
  TreeSnapshot planted_, stage_;
  std::wstring local_;
  wchar_t sid_[kSidTextCapacity] = {};
};

TEST_P(PlantedWorkTest, IsNeitherFollowedNorDeleted) {
  FakeSecurity security;
  security.read_as = ReadAs();
  security.elevated = GetParam().elevated;
  WorkRecord read;
  if (RootsOf(GetParam()) == kVouchersOfMachine) {
    // The user's root vouches for it: a per-user run would take it as ours.
    ASSERT_EQ(ReadWorkFolder(record_.work, target_.c_str(), kVouchersOfUserOrMachine, &read), kWorkOurs);
    FreeWorkRecord(&read);
    ASSERT_EQ(VoucherRootsFor(GetParam().all_users), kVouchersOfMachine);
  }
  EXPECT_EQ(ReadWorkFolder(record_.work, target_.c_str(), RootsOf(GetParam()), &read), GetParam().trust)
      << "the folder is not in the state the case names: the test would prove nothing";
  FreeWorkRecord(&read);
  SetupOptions choices = SetupOptions();
  choices.all_users = GetParam().all_users;
  InstallResult result = Install(target_, choices);
  security.read_as.clear();

  EXPECT_FALSE(Exists(target_ + L"\\version.dll")) << "an entry of the planted stage reached the installation";
  EXPECT_EQ(ReadFileBytes(local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks"), "the user's");
  EXPECT_EQ(Snapshot(record_.work), planted_) << "the folder that is not ours was changed";
  if (GetParam().operation == kWorkUpdate) EXPECT_EQ(Snapshot(record_.staging_folder), stage_);
  // The installation is updated as if the folder were not there.
  EXPECT_EQ(result, kInstallCompleted);
  ExpectInstalled(target_);
  // A folder whose record names this installation but that no trusted
  // voucher names is told, with the user's entries its record names.
  if (GetParam().trust == kWorkUnvouched) {
    ASSERT_FALSE(boxes_.empty());
    const std::wstring& told = boxes_.front().text;
    EXPECT_NE(told.find(std::wstring(L"The folder \"") + record_.work + L"\""), std::wstring::npos) << told.c_str();
    EXPECT_NE(told.find(L"no record that this run can trust vouches for it"), std::wstring::npos);
    if (GetParam().operation == kWorkUpdate) {
      EXPECT_NE(told.find(L"Its record names these files of yours, which may be in it: version.dll."),
                std::wstring::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedWorkTest,
    ::testing::Values(PlantedCase{"UpdateWithoutVoucher", kWorkUpdate, Planted::kNoVoucher, kWorkUnvouched},
                      PlantedCase{"UpdateOwnedByAnother", kWorkUpdate, Planted::kOwnedByAnother, kWorkUntrusted},
                      PlantedCase{"UpdateOthersMayWrite", kWorkUpdate, Planted::kOthersMayWrite, kWorkUntrusted},
                      PlantedCase{"RemovalWithoutVoucher", kWorkRemoval, Planted::kNoVoucher, kWorkUnvouched},
                      PlantedCase{"RemovalOwnedByAnother", kWorkRemoval, Planted::kOwnedByAnother, kWorkUntrusted},
                      // Vouched for under HKEY_CURRENT_USER alone, as an administrator's unelevated program can.
                      PlantedCase{"UpdateInTheUsersRootForAnElevatedRun", kWorkUpdate, Planted::kUsersRootOnly,
                                  kWorkUnvouched, true, false},
                      PlantedCase{"UpdateInTheUsersRootForAMachineWideRun", kWorkUpdate, Planted::kUsersRootOnly,
                                  kWorkUnvouched, false, true},
                      PlantedCase{"RemovalInTheUsersRootForAnElevatedRun", kWorkRemoval, Planted::kUsersRootOnly,
                                  kWorkUnvouched, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A stopped removal of ours that chose to delete the user data, finished by
// setup run by another user: the installation goes, the running user's data
// stays (the record names whose it was).
TEST_F(InstallFixture, AnotherUsersStoppedRemovalKeepsTheRunningUsersData) {
  MakeEarlierInstallation();
  std::wstring local = *dir_ / L"Local";
  MakeFolders(local + L"\\Kestrelon\\User Data\\Default");
  WriteFileText(local + L"\\Kestrelon\\User Data\\Default\\Bookmarks", "the user's");
  RedirectLocalAppData(local);
  WorkRecord record;
  BeginWorkRecord(&record, kWorkRemoval, kAudienceUser, target_.c_str());
  record.delete_user_data = TRUE;
  wcscpy_s(record.user_data, (local + L"\\Kestrelon\\User Data").c_str());
  wcscpy_s(record.user_sid, L"S-1-5-21-1-2-3-1002");
  ASSERT_EQ(CreateWorkFolder(&record), (DWORD)ERROR_SUCCESS);
  FreeWorkRecord(&record);
  WorkRecord read;
  ASSERT_EQ(ReadWorkFolder(record.work, target_.c_str(), kVouchersOfUserOrMachine, &read), kWorkOurs) << "the record is not one of ours";
  FreeWorkRecord(&read);
  EXPECT_EQ(Install(target_), kInstallCompleted);
  RedirectLocalAppData(L"");
  EXPECT_FALSE(Exists(record.work)) << "the stopped removal was not finished";
  EXPECT_EQ(ReadFileBytes(local + L"\\Kestrelon\\User Data\\Default\\Bookmarks"), "the user's");
  ExpectInstalled(target_);
}

// What a stopped update leaves, made by hand with the update's own steps:
// its work folder (whose record names the user's entries it carries), the
// stage, and what it had done when it stopped.
class StoppedUpdateTest : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    MakeEarlierInstallation();
    WriteFileText(target_ + L"\\notes.txt", "the user's");
    WriteFileText(target_ + L"\\old\\dropped in.dll", "the user's plugin");
    earlier_ = Snapshot(target_);
    BeginWorkRecord(&record_, kWorkUpdate, kAudienceUser, target_.c_str());
    for (const wchar_t* carried : {L"notes.txt", L"old\\dropped in.dll"}) {
      ASSERT_TRUE(AddToPathSet(&record_.carried, carried, wcslen(carried)));
    }
    ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
    stage_ = record_.staging_folder;
    staged_ = record_.new_installation;
    work_ = record_.work;
  }
  void TearDown() override {
    FreeWorkRecord(&record_);
    InstallFixture::TearDown();
  }
  // The stage as the update leaves it before the swap: the payload and its list.
  void Stage() {
    ASSERT_EQ(CreateStagingFolder(&record_), (DWORD)ERROR_SUCCESS);
    MakeListedInstallation(staged_);
  }
  void Carry(const wchar_t* entry) {
    MakeFolders(staged_ + L"\\old");
    ASSERT_TRUE(MoveFileW((target_ + L"\\" + entry).c_str(), (staged_ + L"\\" + entry).c_str()));
  }
  // Setup's next run, whose own copy fails: what it did first shows.
  void RunAgain() {
    seams_.copy = CopyFailsWith124;
    EXPECT_EQ(Install(target_), kInstallFailed);
    seams_.copy = ShellCopyTree;
  }
  WorkRecord record_;
  std::wstring stage_, staged_, work_;
  TreeSnapshot earlier_;
};

// Each moment an update can be stopped at, and what the next run makes of it:
// the earlier installation whole with the user's entries, or, once the swap
// was complete, the new one with them.
struct StoppedUpdateCase {
  const char* name;
  void (*stop)(StoppedUpdateTest* test);
  bool swapped;
};

class StoppedUpdateMomentTest : public StoppedUpdateTest, public ::testing::WithParamInterface<StoppedUpdateCase> {
 public:
  using StoppedUpdateTest::Carry;
  using StoppedUpdateTest::Stage;
  const std::wstring& stage() const { return stage_; }
  const std::wstring& staged() const { return staged_; }
  const std::wstring& target() const { return target_; }
  const std::wstring& work() const { return work_; }
  WorkRecord* record() { return &record_; }
};

TEST_P(StoppedUpdateMomentTest, IsPutRightByTheNextRun) {
  GetParam().stop(this);
  if (HasFatalFailure()) return;
  TreeSnapshot stopped = Snapshot(target_);
  RunAgain();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, L"Error. Win32 error code is 124") << "the next run did not go on to its copy";
  EXPECT_EQ(Snapshot(target_), GetParam().swapped ? stopped : earlier_);
  EXPECT_EQ(ReadFileBytes(target_ + L"\\notes.txt"), "the user's");
  EXPECT_EQ(ReadFileBytes(target_ + L"\\old\\dropped in.dll"), "the user's plugin");
  EXPECT_TRUE(Leftovers(target_).empty());
}

StoppedUpdateMomentTest* As(StoppedUpdateTest* test) { return static_cast<StoppedUpdateMomentTest*>(test); }

INSTANTIATE_TEST_SUITE_P(
    Moments, StoppedUpdateMomentTest,
    ::testing::Values(
        StoppedUpdateCase{"WorkFolderMade", [](StoppedUpdateTest*) {}, false},
        StoppedUpdateCase{"StageMade", [](StoppedUpdateTest* t) { ASSERT_EQ(CreateStagingFolder(As(t)->record()), 0u); }, false},
        StoppedUpdateCase{"Staging",
                          [](StoppedUpdateTest* t) {
                            ASSERT_EQ(CreateStagingFolder(As(t)->record()), 0u);
                            MakeFolders(As(t)->staged() + L"\\resources");
                            WriteFileText(As(t)->staged() + L"\\quarlix.exe", "half");
                          },
                          false},
        StoppedUpdateCase{"Staged", [](StoppedUpdateTest* t) { As(t)->Stage(); }, false},
        StoppedUpdateCase{"CarryingOne",
                          [](StoppedUpdateTest* t) {
                            As(t)->Stage();
                            As(t)->Carry(L"notes.txt");
                          },
                          false},
        StoppedUpdateCase{"CarryingInsideAListedFolder",
                          [](StoppedUpdateTest* t) {
                            As(t)->Stage();
                            As(t)->Carry(L"notes.txt");
                            As(t)->Carry(L"old\\dropped in.dll");
                          },
                          false},
        StoppedUpdateCase{"BetweenTheRenames",
                          [](StoppedUpdateTest* t) {
                            As(t)->Stage();
                            As(t)->Carry(L"notes.txt");
                            As(t)->Carry(L"old\\dropped in.dll");
                            ASSERT_TRUE(MoveFileW(As(t)->target().c_str(), (As(t)->work() + L"\\old").c_str()));
                          },
                          false},
        StoppedUpdateCase{"Swapped",
                          [](StoppedUpdateTest* t) {
                            As(t)->Stage();
                            As(t)->Carry(L"notes.txt");
                            As(t)->Carry(L"old\\dropped in.dll");
                            ASSERT_TRUE(MoveFileW(As(t)->target().c_str(), (As(t)->work() + L"\\old").c_str()));
                            ASSERT_TRUE(MoveFileW(As(t)->staged().c_str(), As(t)->target().c_str()));
                          },
                          true}),
    [](const auto& info) { return std::string(info.param.name); });

// The recovery deletes what a stopped update had set aside: a folder of it
// swapped for a link between its listing and its delete leaves what the
// link leads to whole.
TEST_F(StoppedUpdateTest, ALinkSwappedInDuringTheRecoveryLeavesItsTargetWhole) {
  Stage();
  ASSERT_TRUE(MoveFileW(target_.c_str(), (work_ + L"\\old").c_str()));
  ASSERT_TRUE(MoveFileW(staged_.c_str(), target_.c_str()));
  std::wstring canary = *dir_ / L"canary";
  MakeFolders(canary + L"\\inner");
  for (int i = 0; i < 20; ++i) WriteFileText(canary + L"\\inner\\file" + std::to_wstring(i), "keep me");
  TreeSnapshot outside = Snapshot(canary);
  SwapInALinkDuring(work_ + L"\\old", work_ + L"\\old\\old", canary, L"inner\\file0", [&] { RunAgain(); });
  EXPECT_EQ(Snapshot(canary), outside) << "the delete went through the link";
}

// A well-formed marker whose stage lies outside the target's family, vouched
// for as if a run of ours had written it, is never followed: the folder it
// names stays whole.
TEST_F(StoppedUpdateTest, AForgedMarkerIsNotFollowed) {
  std::wstring canary = *dir_ / L"Target.elsewhere";
  MakeFolders(canary);
  WriteFileText(canary + L"\\precious.txt", "keep me");
  ASSERT_EQ(CopyBounded(record_.staging_folder, MAX_PATH, canary.c_str()), kBoundedOk);
  ASSERT_TRUE(FillWorkPaths(&record_));
  record_.voucher.stage_id = IdentityOfPath(canary);
  ASSERT_NE(record_.voucher.stage_id.low | record_.voucher.stage_id.high, 0u);
  RewriteMarkerAndVoucher(record_);
  WorkRecord read;
  EXPECT_EQ(ReadWorkFolder(work_.c_str(), target_.c_str(), kVouchersOfUserOrMachine, &read), kWorkNotOurs) << "the marker passed as ours";
  FreeWorkRecord(&read);
  RunAgain();
  EXPECT_EQ(ReadFileBytes(canary + L"\\precious.txt"), "keep me");
  EXPECT_TRUE(Exists(work_)) << "a folder that is not ours is left alone";
}

// A removal stopped part-way is finished by setup before it looks at the
// target: what was set aside goes, the user's entries stay, the records go.
// What is left then is the user's folder, which setup does not take.
TEST_F(InstallFixture, AStoppedRemovalIsFinishedFirst) {
  MakeEarlierInstallation();
  WriteFileText(target_ + L"\\notes.txt", "the user's");
  WorkRecord record;
  BeginWorkRecord(&record, kWorkRemoval, kAudienceUser, target_.c_str());
  ASSERT_EQ(CreateWorkFolder(&record), (DWORD)ERROR_SUCCESS);
  FreeWorkRecord(&record);
  MakeFolders(std::wstring(record.work) + L"\\old");
  ASSERT_TRUE(MoveFileW((target_ + L"\\quarlix.exe").c_str(), (std::wstring(record.work) + L"\\old\\quarlix.exe").c_str()));
  SetStringValue(HKEY_CURRENT_USER, kOpenCommandPath, nullptr,
                 L"\"" + target_ + L"\\quarlix.exe\" --single-argument %1");
  EXPECT_EQ(Install(target_), kInstallFailed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find(L"it is not empty and is no Kestrelon installation"), std::wstring::npos);
  EXPECT_EQ(Snapshot(target_), (TreeSnapshot{{L"notes.txt", "the user's"}}));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClientKeyPath));
  EXPECT_TRUE(Leftovers(target_).empty());
  // Once the user's file is elsewhere, the folder takes a new installation.
  DeleteFileW((target_ + L"\\notes.txt").c_str());
  EXPECT_EQ(Install(target_), kInstallCompleted);
  ExpectInstalled(target_);
}

}  // namespace
