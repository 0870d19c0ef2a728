// Work folders beside the installation that the uninstaller must not trust:
// planted ones, ones someone else could have changed, and machine-wide ones
// on a drive without access lists. Nothing of theirs is followed: the
// removal the user asked for is done, the user data stays as the user chose.
#include <string>

#include "folder_security.h"
#include "removal_fixture.h"
#include "security_fake.h"
#include "work_folder.h"
#include "work_voucher.h"

namespace {

enum class Planted { kNoVoucher, kOwnedByAnother };

struct PlantedCase {
  const char* name;
  Planted how;
  WorkTrust trust;
};

class PlantedRemovalTest : public RemovalTest, public ::testing::WithParamInterface<PlantedCase> {
 protected:
  void SetUp() override {
    RemovalTest::SetUp();
    // A removal that "chose" to delete the running user's own data.
    BeginWorkRecord(&record_, kWorkRemoval, kAudienceUser, installed_.c_str());
    record_.delete_user_data = TRUE;
    wcscpy_s(record_.user_data, (local_ + L"\\Kestrelon\\User Data").c_str());
    ASSERT_TRUE(CurrentUserSidText(record_.user_sid, kSidTextCapacity));
    ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
    if (GetParam().how == Planted::kNoVoucher) WithdrawVoucher(record_.work);
    planted_ = Snapshot(record_.work);
  }
  void TearDown() override {
    FreeWorkRecord(&record_);
    RemovalTest::TearDown();
  }
  WorkRecord record_;
  TreeSnapshot planted_;
};

TEST_P(PlantedRemovalTest, IsNotFollowedAndTheUserDataStays) {
  FakeSecurity security;
  if (GetParam().how == Planted::kOwnedByAnother) {
    security.read_as = L"O:S-1-5-21-1-2-3-1002D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1002)";
  }
  WorkRecord read;
  EXPECT_EQ(ReadWorkFolder(record_.work, installed_.c_str(), kVouchersOfUserOrMachine, &read), GetParam().trust)
      << "the folder is not in the state the case names: the test would prove nothing";
  FreeWorkRecord(&read);
  EXPECT_EQ(Remove(silent_), kRemovalDone);  // keeping the user data
  security.read_as.clear();
  EXPECT_TRUE(UserDataThere()) << "the planted record's choice was followed";
  EXPECT_EQ(Snapshot(record_.work), planted_) << "the folder that is not ours was changed";
  EXPECT_FALSE(Exists(installed_));
  EXPECT_FALSE(Registered());
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedRemovalTest,
                         ::testing::Values(PlantedCase{"WithoutVoucher", Planted::kNoVoucher, kWorkUnvouched},
                                           PlantedCase{"OwnedByAnother", Planted::kOwnedByAnother, kWorkUntrusted}),
                         [](const auto& info) { return std::string(info.param.name); });

// A machine-wide stopped removal on a drive that keeps no access lists: who
// wrote its record cannot be told, so it is left, and the user is told.
TEST_F(RemovalTest, AMachineWideLeftoverOnADriveWithoutListsIsLeftAndTold) {
  WorkRecord record;
  BeginWorkRecord(&record, kWorkRemoval, kAudienceMachine, installed_.c_str());
  ASSERT_EQ(CreateWorkFolder(&record), (DWORD)ERROR_SUCCESS);
  FreeWorkRecord(&record);
  TreeSnapshot left = Snapshot(record.work);
  FakeSecurity security;
  security.keeps_lists = false;
  WorkRecord read;
  ASSERT_EQ(ReadWorkFolder(record.work, installed_.c_str(), kVouchersOfUserOrMachine, &read), kWorkNoLists);
  FreeWorkRecord(&read);
  EXPECT_EQ(Remove(interactive_, {IDOK, IDYES, IDYES}), kRemovalDone);
  ASSERT_EQ(texts_.size(), 4u);
  EXPECT_EQ(texts_[0], L"The folder \"" + std::wstring(record.work) +
                           L"\", which a stopped setup or uninstaller run left, was left as it is: its drive keeps no "
                           L"access lists, so it cannot be told whether someone else changed it. Remove it by hand "
                           L"once you have checked it.");
  EXPECT_EQ(Snapshot(record.work), left);
  EXPECT_FALSE(Exists(installed_ + L"\\quarlix.exe"));
}

}  // namespace
