// What the uninstaller makes of the work folders that stopped runs left
// beside the installation: a stopped removal is finished as its marker says,
// whatever the moment. Those it must not trust (planted ones, ones someone
// else could have changed, machine-wide ones on a drive without access
// lists) are not followed: the removal the user asked for is done, the user
// data stays as the user chose.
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

// A removal stopped at each of its moments, made by hand; the next run
// finishes it as the marker says, whichever program it is.
// The records go last, after the work folder: a removal stopped at any
// moment is still registered, so the uninstaller finds it by its records.
enum StoppedAt { kWorkMade, kPartlySetAside, kAllSetAside, kPartlyDeleted, kAsideDeleted, kWorkDeleted };

struct StoppedCase {
  const char* name;
  StoppedAt at;
  bool delete_user_data;
  bool another_user = false;  // another user's removal chose to delete its own user data
  bool folder_left_empty = false;  // a listed folder's files set aside one by one, the folder left empty
};

class StoppedRemovalTest : public RemovalTest, public ::testing::WithParamInterface<StoppedCase> {
 protected:
  void SetUp() override {
    RemovalTest::SetUp();
    WriteFileText(installed_ + L"\\notes.txt", "the user's");
    BeginWorkRecord(&record_, kWorkRemoval, kAudienceUser, installed_.c_str());
    record_.delete_user_data = GetParam().delete_user_data;
    if (record_.delete_user_data) {
      wcscpy_s(record_.user_data, (local_ + L"\\Kestrelon\\User Data").c_str());
      ASSERT_TRUE(CurrentUserSidText(record_.user_sid, kSidTextCapacity));
      if (GetParam().another_user) wcscpy_s(record_.user_sid, L"S-1-5-21-1-2-3-1002");
    }
    ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
    std::wstring aside = std::wstring(record_.work) + L"\\old";
    StoppedAt at = GetParam().at;
    if (at >= kPartlySetAside) {
      MakeFolders(aside);
      ASSERT_TRUE(MoveFileW((installed_ + L"\\quarlix.exe").c_str(), (aside + L"\\quarlix.exe").c_str()));
    }
    if (at >= kAllSetAside && GetParam().folder_left_empty) {
      MakeFolders(aside + L"\\locales");
      ASSERT_TRUE(MoveFileW((installed_ + L"\\locales\\en-US.pak").c_str(), (aside + L"\\locales\\en-US.pak").c_str()));
    } else if (at >= kAllSetAside) {
      ASSERT_TRUE(MoveFileW((installed_ + L"\\locales").c_str(), (aside + L"\\locales").c_str()));
    }
    if (at >= kAllSetAside) {
      ASSERT_TRUE(MoveFileW((installed_ + L"\\Kestrelon.files").c_str(), (aside + L"\\Kestrelon.files").c_str()));
    }
    if (at >= kPartlyDeleted) DeleteFileW((aside + L"\\quarlix.exe").c_str());
    if (at >= kAsideDeleted) RemoveTree(aside);
    if (at >= kWorkDeleted) RemoveTree(record_.work);
  }
  void ExpectFinished() {
    EXPECT_EQ(Snapshot(installed_), (TreeSnapshot{{L"notes.txt", "the user's"}}));
    EXPECT_FALSE(Registered());
    EXPECT_FALSE(Exists(record_.work));
    // Only the user who chose loses the data: the folder the record names is
    // the running user's here, but the choice was another's.
    EXPECT_EQ(UserDataThere(), !GetParam().delete_user_data || GetParam().another_user)
        << "the marker's choice was not followed, or was another user's";
  }
  void TearDown() override {
    FreeWorkRecord(&record_);
    RemovalTest::TearDown();
  }
  WorkRecord record_;
};

TEST_P(StoppedRemovalTest, TheUninstallerFinishesIt) {
  // Silent and keeping the user data: what the marker chose counts for the
  // stopped removal. Found through the registration, as from the list of
  // programs.
  ASSERT_TRUE(Registered());
  if (GetParam().folder_left_empty) ASSERT_TRUE(Exists(installed_ + L"\\locales")) << "no empty folder is left";
  EXPECT_EQ(Remove(Options(1, 0)), kRemovalDone);
  ExpectFinished();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StoppedRemovalTest,
    ::testing::Values(StoppedCase{"WorkFolderMade", kWorkMade, true}, StoppedCase{"PartlySetAside", kPartlySetAside, true},
                      StoppedCase{"AllSetAside", kAllSetAside, false},
                      StoppedCase{"AllSetAsideByAnotherUser", kAllSetAside, true, true},
                      StoppedCase{"ListedFolderLeftEmpty", kAllSetAside, false, false, true}, StoppedCase{"PartlyDeleted", kPartlyDeleted, true},
                      StoppedCase{"AsideDeleted", kAsideDeleted, true},
                      StoppedCase{"WorkFolderDeleted", kWorkDeleted, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
