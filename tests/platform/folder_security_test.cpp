// The access lists of the folders the programs make, and the decision that a
// folder a stopped run left is still protected for its rightful users. Wine
// keeps no list that is set: the decision is tested as a pure function over
// lists and owners, the folders' descriptors through the security calls'
// seam, and the wiring in the tests of the work folders and the runs.
#include "folder_security.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "path_open.h"
#include "security_fake.h"
#include "test_files.h"

namespace {

const wchar_t kUser[] = L"S-1-5-21-1-2-3-1001";

struct TextCase {
  const char* name;
  FolderAudience audience;
  BOOL with_owner;
  BOOL labeled;
  const wchar_t* text;
};

class SecurityTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SecurityTextTest, IsProtectedAndAdmitsOnlyTheRightfulUsers) {
  wchar_t text[kSecurityTextCapacity];
  ASSERT_TRUE(FolderSecurityText(GetParam().audience, kUser, {GetParam().with_owner, GetParam().labeled}, text,
                                 kSecurityTextCapacity));
  EXPECT_EQ(std::wstring(text), GetParam().text);
  // Windows reads it back as a protected list.
  PSECURITY_DESCRIPTOR security = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &security, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(security, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "inherits what the parent folder allows";
  LocalFree(security);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecurityTextTest,
    ::testing::Values(TextCase{"Machine", kAudienceMachine, TRUE, FALSE,
                               L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"},
                      TextCase{"MachineWithoutAnAdministratorsToken", kAudienceMachine, FALSE, FALSE,
                               L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"},
                      TextCase{"User", kAudienceUser, FALSE, FALSE,
                               L"D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"},
                      TextCase{"Private", kAudiencePrivate, FALSE, FALSE,
                               L"D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;SY)"},
                      TextCase{"PrivateOfAnElevatedRun", kAudiencePrivate, FALSE, TRUE,
                               L"D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;SY)S:(ML;OICI;NW;;;HI)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FolderSecurity, TextThatDoesNotFitIsRefused) {
  wchar_t small[20];
  EXPECT_FALSE(FolderSecurityText(kAudienceUser, kUser, {FALSE, FALSE}, small, 20));
}

// Is a folder with this owner and list one that only its rightful users
// could have made and can change?
struct ProtectedCase {
  const char* name;
  const wchar_t* owner;
  const wchar_t* dacl;  // SDDL of the list alone; nullptr: none at all
  FolderAudience audience;
  BOOL elevated;
  bool protected_for_them;
};

class ProtectedTest : public ::testing::TestWithParam<ProtectedCase> {};

TEST_P(ProtectedTest, OnlyTheRightfulUsersCanChangeIt) {
  const ProtectedCase& c = GetParam();
  PSID user = nullptr, owner = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(kUser, &user));
  ASSERT_TRUE(ConvertStringSidToSidW(c.owner, &owner));
  PSECURITY_DESCRIPTOR security = nullptr;
  PACL dacl = nullptr;
  if (c.dacl != nullptr) {
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.dacl, SDDL_REVISION_1, &security, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted));
  }
  EXPECT_EQ(ProtectedFor(owner, dacl, c.audience, user, c.elevated) != FALSE, c.protected_for_them);
  if (security != nullptr) LocalFree(security);
  LocalFree(user);
  LocalFree(owner);
}

const wchar_t kMachineList[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
const wchar_t kUserList[] = L"D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

INSTANTIATE_TEST_SUITE_P(
    Table, ProtectedTest,
    ::testing::Values(
        ProtectedCase{"MachineListOwnedByAdministrators", L"BA", kMachineList, kAudienceMachine, FALSE, true},
        ProtectedCase{"MachineListOwnedBySystem", L"SY", kMachineList, kAudienceMachine, FALSE, true},
        ProtectedCase{"OwnedByAnotherUser", L"S-1-5-21-1-2-3-1002", kMachineList, kAudienceMachine, FALSE, false},
        ProtectedCase{"OwnedByUsers", L"BU", kMachineList, kAudienceMachine, FALSE, false},
        // What C:\ lets every signed-in user do: change it.
        ProtectedCase{"AuthenticatedUsersMayModify", L"BA",
                      L"D:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;AU)", kAudienceMachine, FALSE, false},
        ProtectedCase{"UsersMayAddFiles", L"BA", L"D:P(A;OICI;FA;;;BA)(A;;0x2;;;BU)", kAudienceMachine, FALSE, false},
        ProtectedCase{"UsersMayAddFolders", L"BA", L"D:P(A;OICI;FA;;;BA)(A;;0x4;;;BU)", kAudienceMachine, FALSE, false},
        ProtectedCase{"UsersMayDelete", L"BA", L"D:P(A;OICI;FA;;;BA)(A;;SD;;;BU)", kAudienceMachine, FALSE, false},
        ProtectedCase{"UsersMayChangeTheList", L"BA", L"D:P(A;OICI;FA;;;BA)(A;;WD;;;BU)", kAudienceMachine, FALSE, false},
        ProtectedCase{"UsersMayTakeIt", L"BA", L"D:P(A;OICI;FA;;;BA)(A;;WO;;;BU)", kAudienceMachine, FALSE, false},
        ProtectedCase{"EveryoneGenericWrite", L"BA", L"D:P(A;OICI;FA;;;BA)(A;;GW;;;WD)", kAudienceMachine, FALSE, false},
        ProtectedCase{"OnlyInheritedByNewEntries", L"BA", L"D:P(A;OICI;FA;;;BA)(A;OICIIO;FA;;;CO)", kAudienceMachine,
                      FALSE, true},
        ProtectedCase{"NoListAtAll", L"BA", nullptr, kAudienceMachine, FALSE, false},
        ProtectedCase{"TheUsersOwnList", kUser, kUserList, kAudienceUser, FALSE, true},
        ProtectedCase{"TheUserWritesAMachineFolder", kUser, kUserList, kAudienceMachine, FALSE, false},
        ProtectedCase{"AnElevatedUserWritesAMachineFolder", kUser, kUserList, kAudienceMachine, TRUE, true},
        ProtectedCase{"AdministratorsInAPrivateFolder", kUser, kUserList, kAudiencePrivate, FALSE, false},
        ProtectedCase{"APrivateFolder", kUser, L"D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;SY)",
                      kAudiencePrivate, FALSE, true},
        ProtectedCase{"AnotherUserInTheUsersFolder", kUser,
                      L"D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;S-1-5-21-1-2-3-1002)", kAudienceUser, FALSE,
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each folder is made with its list from the start: the descriptor given to
// the creation is the one the text gives, for the running user.
TEST(FolderSecurity, ANewFolderIsMadeProtectedOnceAndNeverTaken) {
  TempDir dir(L"security");
  FakeSecurity security;
  wchar_t user[kSidTextCapacity];
  ASSERT_TRUE(CurrentUserSidText(user, kSidTextCapacity));
  std::wstring folder = dir / L"ours";
  EXPECT_EQ(CreateProtectedFolder(folder.c_str(), kAudienceUser, FILE_READ_ATTRIBUTES, nullptr), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(IsFolder(folder));
  EXPECT_EQ(CreateProtectedFolder(folder.c_str(), kAudienceUser, FILE_READ_ATTRIBUTES, nullptr),
            (DWORD)ERROR_ALREADY_EXISTS);
  security.elevated = true;
  EXPECT_EQ(CreateProtectedFolder((dir / L"private").c_str(), kAudiencePrivate, FILE_READ_ATTRIBUTES, nullptr),
            (DWORD)ERROR_SUCCESS);
  ASSERT_GE(security.created.size(), 3u);
  std::wstring mine = std::wstring(L"D:P(A;OICI;FA;;;") + user + L")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
  EXPECT_EQ(security.created[0], mine);
  EXPECT_EQ(security.created.back(),
            std::wstring(L"D:P(A;OICI;FA;;;") + user + L")(A;OICI;FA;;;SY)S:(ML;OICI;NW;;;HI)");
}

// A folder is trusted only while its owner and list are: the decision is
// asked of what the system reads, and a volume without lists is said so.
TEST(FolderSecurity, TheCheckReadsTheOwnerAndTheList) {
  TempDir dir(L"security");
  std::wstring folder = dir / L"ours";
  MakeFolders(folder);
  HANDLE held = nullptr;
  ASSERT_EQ(OpenFolderChecked(folder.c_str(), READ_CONTROL, &held), (DWORD)ERROR_SUCCESS);
  FakeSecurity security;
  EXPECT_EQ(CheckTrustedOwner(held, folder.c_str(), kAudienceUser), (DWORD)ERROR_SUCCESS) << "Wine's own list";
  security.read_as = std::wstring(L"O:S-1-5-21-1-2-3-1002") + kMachineList;
  EXPECT_EQ(CheckTrustedOwner(held, folder.c_str(), kAudienceUser), (DWORD)ERROR_INVALID_OWNER);
  security.read_as = L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)";
  EXPECT_EQ(CheckTrustedOwner(held, folder.c_str(), kAudienceMachine), (DWORD)ERROR_INVALID_ACL);
  security.read_as = std::wstring(L"O:BA") + kMachineList;
  EXPECT_EQ(CheckTrustedOwner(held, folder.c_str(), kAudienceMachine), (DWORD)ERROR_SUCCESS);
  security.keeps_lists = false;
  EXPECT_EQ(CheckTrustedOwner(held, folder.c_str(), kAudienceMachine), (DWORD)ERROR_NOT_SUPPORTED);
  CloseHandle(held);
}

// Beside a machine-wide installation: who else may change the folder that
// holds it.
TEST(FolderSecurity, OthersWhoMayChangeAFolderAreNamed) {
  TempDir dir(L"security");
  HANDLE held = nullptr;
  ASSERT_EQ(OpenFolderChecked(dir.path().c_str(), READ_CONTROL, &held), (DWORD)ERROR_SUCCESS);
  FakeSecurity security;
  wchar_t who[kSidTextCapacity];
  security.read_as = L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;AU)";
  EXPECT_TRUE(OthersMayChange(held, who));
  EXPECT_EQ(std::wstring(who), L"S-1-5-11");
  // Program Files: the installer service, Administrators and SYSTEM change it.
  security.read_as =
      L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:P(A;;FA;;;S-1-5-80-956008885-3418522649-"
      L"1831038044-1853292631-2271478464)(A;OICI;0x1301bf;;;SY)(A;OICI;0x1301bf;;;BA)(A;OICI;0x1200a9;;;BU)"
      L"(A;OICIIO;GA;;;CO)";
  EXPECT_FALSE(OthersMayChange(held, who)) << std::wstring(who);
  CloseHandle(held);
}

}  // namespace
