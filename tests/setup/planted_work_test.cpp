// Work folders beside an installation that no run of ours vouches for, or
// that someone else could have changed since: setup's next run neither
// follows nor deletes them, nothing of theirs reaches the installation, and
// nobody's user data goes.
#include <string>

#include "folder_security.h"
#include "install_fixture.h"
#include "product_names.h"
#include "registry_sandbox.h"
#include "security_fake.h"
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

}  // namespace
