#include "prior_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry_sandbox.h"
#include "test_names.h"

namespace {

const std::wstring kList = L"SOFTWARE\\Clients\\StartMenuInternet";
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrelon";

// A client key with the subkeys that an installation writes.
void WriteClient(HKEY root, const std::wstring& name) {
  std::wstring base = kList + L"\\" + name;
  for (const wchar_t* sub : {L"\\Capabilities\\FileAssociations", L"\\Capabilities\\StartMenu",
                             L"\\Capabilities\\URLAssociations", L"\\DefaultIcon", L"\\InstallInfo",
                             L"\\shell\\open\\command"}) {
    CreateKey(root, base + sub);
  }
  CreateKey(root, L"Software\\Classes\\" + name + L"\\shell\\open\\command");
  CreateKey(root, L"Software\\Classes\\" + name + L"\\DefaultIcon");
}

void WriteFixedClass(HKEY root) {
  CreateKey(root, L"Software\\Classes\\KestrelonHTM\\shell\\open\\command");
  CreateKey(root, L"Software\\Classes\\KestrelonHTM\\DefaultIcon");
}

class CleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ok());
    MachineRegistrationFound = 0;
  }
  void TearDown() override { MachineRegistrationFound = 0; }
  RegistrySandbox sandbox_;
};

TEST_F(CleanupTest, NeitherListKeyMeansNoDeletionAtAll) {
  CreateKey(HKEY_LOCAL_MACHINE, kUninstall);
  CreateKey(HKEY_CURRENT_USER, kUninstall);
  RemovePriorRegistration(kUninstallerCleanup);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUninstall));
  EXPECT_EQ(MachineRegistrationFound, 0);
}

TEST_F(CleanupTest, NoMatchDeletesOnlyTheInstalledProgramsEntry) {
  CreateKey(HKEY_CURRENT_USER, kList + L"\\Firefox");
  CreateKey(HKEY_LOCAL_MACHINE, kUninstall);
  CreateKey(HKEY_CURRENT_USER, kUninstall);
  RemovePriorRegistration(kSetupCleanup);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUninstall));  // the setup variant keeps the per-user entry
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Firefox"));
  RemovePriorRegistration(kUninstallerCleanup);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstall));
}

TEST_F(CleanupTest, SetupVariantRemovesClientsButKeepsTheFixedClass) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    WriteClient(root, L"Kestelon");
    WriteFixedClass(root);
  }
  CreateKey(HKEY_CLASSES_ROOT, L"Kestelon\\shell\\open\\command");
  SetStringValue(HKEY_CURRENT_USER, L"SOFTWARE\\RegisteredApplications", L"Kestelon", L"x");
  RemovePriorRegistration(kSetupCleanup);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    EXPECT_FALSE(KeyExists(root, kList + L"\\Kestelon"));
    EXPECT_FALSE(KeyExists(root, L"Software\\Classes\\Kestelon"));
    EXPECT_TRUE(KeyExists(root, L"Software\\Classes\\KestrelonHTM\\shell\\open\\command"));
    EXPECT_TRUE(KeyExists(root, kList));
  }
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Kestelon"));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"SOFTWARE\\RegisteredApplications", L"Kestelon"), L"x");
  EXPECT_EQ(MachineRegistrationFound, 0);  // the setup variant never sets it
}

TEST_F(CleanupTest, UninstallerVariantRemovesTheFixedClassAndSetsTheFlag) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    WriteClient(root, L"Kestelon");
    WriteFixedClass(root);
    CreateKey(root, kUninstall);
  }
  RemovePriorRegistration(kUninstallerCleanup);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    EXPECT_FALSE(KeyExists(root, kList + L"\\Kestelon"));
    EXPECT_FALSE(KeyExists(root, kDocumentClassPath));
    EXPECT_FALSE(KeyExists(root, kUninstall));
  }
  EXPECT_EQ(MachineRegistrationFound, 1);
}

TEST_F(CleanupTest, UserOnlyMatchLeavesTheFlagClear) {
  WriteClient(HKEY_CURRENT_USER, L"Kestelon");
  CreateKey(HKEY_LOCAL_MACHINE, kList + L"\\Firefox");
  RemovePriorRegistration(kUninstallerCleanup);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestelon"));
  EXPECT_EQ(MachineRegistrationFound, 0);
}

TEST_F(CleanupTest, NeighboursAreBothRemovedAndDecoysStay) {
  WriteClient(HKEY_CURRENT_USER, L"Kestelon");
  WriteClient(HKEY_CURRENT_USER, L"Kestrelon.Portable");
  WriteClient(HKEY_CURRENT_USER, L"kestrelon");
  WriteClient(HKEY_CURRENT_USER, L"Zeta Kestrelon");
  RemovePriorRegistration(kSetupCleanup);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestelon"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestrelon.Portable"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Zeta Kestrelon"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kList + L"\\kestrelon\\shell\\open\\command"));
}

TEST_F(CleanupTest, SurvivorDoesNotStopTheWalk) {
  // A matching key with a subkey of its own survives; the walk must end and
  // still remove the matching key right after it.
  WriteClient(HKEY_CURRENT_USER, L"Kestelon");
  CreateKey(HKEY_CURRENT_USER, kList + L"\\Kestelon\\Extra\\Deep");
  WriteClient(HKEY_CURRENT_USER, L"Kestrelon");
  WriteClient(HKEY_LOCAL_MACHINE, L"Kestelon");
  CreateKey(HKEY_LOCAL_MACHINE, kList + L"\\Kestelon\\Extra");
  WriteClient(HKEY_LOCAL_MACHINE, L"KestelonB");
  RemovePriorRegistration(kUninstallerCleanup);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestelon\\Extra\\Deep"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestelon\\Capabilities"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestrelon"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kList + L"\\Kestelon\\Extra"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kList + L"\\KestelonB"));
  EXPECT_EQ(MachineRegistrationFound, 1);
}

TEST_F(CleanupTest, NameOf100CharactersEndsTheWalk) {
  std::wstring long_name = L"A" + std::wstring(99, L'x');
  CreateKey(HKEY_CURRENT_USER, kList + L"\\" + long_name);
  WriteClient(HKEY_CURRENT_USER, L"Kestelon");  // enumerated after the long name
  RemovePriorRegistration(kSetupCleanup);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestelon"));
  std::wstring fits = L"Kestelon" + std::wstring(91, L'y');
  DeleteTree(HKEY_CURRENT_USER, kList + L"\\" + long_name);
  WriteClient(HKEY_CURRENT_USER, fits);
  RemovePriorRegistration(kSetupCleanup);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kList + L"\\" + fits));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestelon"));
}

}  // namespace
