// The access lists of the folders the programs make, and the owners they
// trust. Wine keeps neither access lists nor owners of its own making: the
// decisions are tested here as pure functions; that the programs ask them is
// seen in the log and in the unit tests of the work folders.
#include "folder_security.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "test_files.h"

namespace {

struct TextCase {
  const char* name;
  FolderAudience audience;
  BOOL with_owner;
  const wchar_t* text;
};

class SecurityTextTest : public ::testing::TestWithParam<TextCase> {};

// Each case passes the same user SID, but it shows up in the user and private texts only; the
// machine text names groups and the system account instead. The exact comparison also fixes the
// order of the entries.
TEST_P(SecurityTextTest, IsProtectedAndAdmitsOnlyTheRightfulUsers) {
  wchar_t text[300];
  ASSERT_TRUE(FolderSecurityText(GetParam().audience, L"S-1-5-21-1-2-3-1001", GetParam().with_owner, text, 300));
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

// In these texts P cuts off inheritance from the parent, and OICI hands each entry on to files and
// subfolders. Machine folders give Administrators and SYSTEM full access and Users read and
// execute; a private folder leaves Administrators out. The O:BA prefix appears only when
// with_owner is TRUE.
INSTANTIATE_TEST_SUITE_P(
    Table, SecurityTextTest,
    ::testing::Values(TextCase{"Machine", kAudienceMachine, TRUE,
                               L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"},
                      TextCase{"MachineWithoutAnAdministratorsToken", kAudienceMachine, FALSE,
                               L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"},
                      TextCase{"User", kAudienceUser, FALSE,
                               L"D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"},
                      TextCase{"Private", kAudiencePrivate, FALSE,
                               L"D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;SY)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The SID alone is 19 characters, which with a terminator fills all 20, so the list around it
// cannot fit. The function must fail here, as a shortened list would describe other rights.
TEST(FolderSecurity, TextThatDoesNotFitIsRefused) {
  wchar_t small[20];
  EXPECT_FALSE(FolderSecurityText(kAudienceUser, L"S-1-5-21-1-2-3-1001", FALSE, small, 20));
}

struct OwnerCase {
  const char* name;
  const wchar_t* owner;  // SID text
  bool trusted;
};

class OwnerTest : public ::testing::TestWithParam<OwnerCase> {};

// Both SIDs are allocated by the conversion and belong to the test, which releases them with
// LocalFree.
TEST_P(OwnerTest, OnlyTheUserAdministratorsAndSystem) {
  PSID user = nullptr, owner = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &user));
  ASSERT_TRUE(ConvertStringSidToSidW(GetParam().owner, &owner));
  // Comparing with FALSE turns the BOOL into a bool, so any nonzero answer counts as trusted.
  EXPECT_EQ(IsTrustedOwner(owner, user) != FALSE, GetParam().trusted);
  LocalFree(user);
  LocalFree(owner);
}

// AnotherUser differs from the user in the last number alone (1002 against 1001), so a match on
// the domain part is not enough. Groups the user may well belong to, such as Users or Everyone, do
// not count as the user.
INSTANTIATE_TEST_SUITE_P(Table, OwnerTest,
                         ::testing::Values(OwnerCase{"TheUser", L"S-1-5-21-1-2-3-1001", true},
                                           OwnerCase{"Administrators", L"S-1-5-32-544", true},
                                           OwnerCase{"System", L"S-1-5-18", true},
                                           OwnerCase{"AnotherUser", L"S-1-5-21-1-2-3-1002", false},
                                           OwnerCase{"Users", L"S-1-5-32-545", false},
                                           OwnerCase{"Everyone", L"S-1-1-0", false},
                                           OwnerCase{"AuthenticatedUsers", L"S-1-5-11", false},
                                           OwnerCase{"TrustedInstaller",
                                                     L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing owner must give a plain refusal, not a failure inside the SID comparison.
TEST(FolderSecurity, NoOwnerIsNoTrust) {
  PSID user = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &user));
  EXPECT_FALSE(IsTrustedOwner(nullptr, user));
  LocalFree(user);
}

// The second call reports ERROR_ALREADY_EXISTS even though the folder was made by the same user
// with the same audience. A caller can therefore take success to mean that the folder is new and
// carries the list it asked for.
TEST(FolderSecurity, ANewFolderIsMadeOnceAndNeverTaken) {
  TempDir dir(L"security");
  std::wstring folder = dir / L"ours";
  EXPECT_EQ(CreateProtectedFolder(folder.c_str(), kAudienceUser), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(IsFolder(folder));
  EXPECT_EQ(CreateProtectedFolder(folder.c_str(), kAudienceUser), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(CreateProtectedFolder((dir / L"machine").c_str(), kAudienceMachine), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(VolumeKeepsAccessLists(dir.path().c_str()));
}

}  // namespace
