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
};

struct PlantedCase {
  const char* name;
  WorkOperation operation;
  Planted how;
  WorkTrust trust;  // what the folder reads as before the run
};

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
    ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
    if (GetParam().operation == kWorkUpdate) {
      ASSERT_EQ(CreateStage(&record_), (DWORD)ERROR_SUCCESS);
      MakeFolders(record_.staged);
      WriteFileText(std::wstring(record_.staged) + L"\\version.dll", "planted");
      WriteFileText(std::wstring(record_.staged) + L"\\" + kInstallListFile, "Kestrelon file list 1 installed\r\n");
      stage_ = Snapshot(record_.stage);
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
      case Planted::kNoVoucher: break;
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
  WorkRecord read;
  EXPECT_EQ(ReadWorkFolder(record_.work, target_.c_str(), &read), GetParam().trust)
      << "the folder is not in the state the case names: the test would prove nothing";
  FreeWorkRecord(&read);
  InstallResult result = Install(target_);
  security.read_as.clear();

  EXPECT_FALSE(Exists(target_ + L"\\version.dll")) << "an entry of the planted stage reached the installation";
  EXPECT_EQ(ReadFileBytes(local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks"), "the user's");
  EXPECT_EQ(Snapshot(record_.work), planted_) << "the folder that is not ours was changed";
  if (GetParam().operation == kWorkUpdate) EXPECT_EQ(Snapshot(record_.stage), stage_);
  // The installation is updated as if the folder were not there.
  EXPECT_EQ(result, kInstallCompleted);
  ExpectInstalled(target_);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedWorkTest,
    ::testing::Values(PlantedCase{"UpdateWithoutVoucher", kWorkUpdate, Planted::kNoVoucher, kWorkNotOurs},
                      PlantedCase{"UpdateOwnedByAnother", kWorkUpdate, Planted::kOwnedByAnother, kWorkUntrusted},
                      PlantedCase{"UpdateOthersMayWrite", kWorkUpdate, Planted::kOthersMayWrite, kWorkUntrusted},
                      PlantedCase{"RemovalWithoutVoucher", kWorkRemoval, Planted::kNoVoucher, kWorkNotOurs},
                      PlantedCase{"RemovalOwnedByAnother", kWorkRemoval, Planted::kOwnedByAnother, kWorkUntrusted}),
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
  ASSERT_EQ(ReadWorkFolder(record.work, target_.c_str(), &read), kWorkOurs) << "the record is not one of ours";
  FreeWorkRecord(&read);
  EXPECT_EQ(Install(target_), kInstallCompleted);
  RedirectLocalAppData(L"");
  EXPECT_FALSE(Exists(record.work)) << "the stopped removal was not finished";
  EXPECT_EQ(ReadFileBytes(local + L"\\Kestrelon\\User Data\\Default\\Bookmarks"), "the user's");
  ExpectInstalled(target_);
}

}  // namespace
