#include "prior_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installation_builder.h"
#include "registry_sandbox.h"
#include "test_files.h"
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

// The client |name| whose open command starts quarlix.exe in |folder|.
void WriteClientFor(HKEY root, const std::wstring& name, const std::wstring& folder) {
  WriteClient(root, name);
  SetStringValue(root, kList + L"\\" + name + L"\\shell\\open\\command", nullptr,
                 OpenCommandFor(folder));
}

class CleanupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox_.ok()); }
  RegistrySandbox sandbox_;
};

TEST_F(CleanupTest, NeitherListKeyMeansNoDeletionAtAll) {
  CreateKey(HKEY_LOCAL_MACHINE, kUninstall);
  CreateKey(HKEY_CURRENT_USER, kUninstall);
  RemovePriorRegistration(nullptr);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUninstall));
}

TEST_F(CleanupTest, NoMatchDeletesOnlyTheMachineWideInstalledProgramsEntry) {
  CreateKey(HKEY_CURRENT_USER, kList + L"\\Firefox");
  CreateKey(HKEY_LOCAL_MACHINE, kUninstall);
  CreateKey(HKEY_CURRENT_USER, kUninstall);
  RemovePriorRegistration(nullptr);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUninstall));  // setup's clean-up keeps the per-user entry
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Firefox"));
}

TEST_F(CleanupTest, SetupVariantRemovesClientsButKeepsTheFixedClass) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    WriteClient(root, L"Kestelon");
    WriteFixedClass(root);
  }
  CreateKey(HKEY_CLASSES_ROOT, L"Kestelon\\shell\\open\\command");
  SetStringValue(HKEY_CURRENT_USER, L"SOFTWARE\\RegisteredApplications", L"Kestelon", L"x");
  RemovePriorRegistration(nullptr);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    EXPECT_FALSE(KeyExists(root, kList + L"\\Kestelon"));
    EXPECT_FALSE(KeyExists(root, L"Software\\Classes\\Kestelon"));
    EXPECT_TRUE(KeyExists(root, L"Software\\Classes\\KestrelonHTM\\shell\\open\\command"));
    EXPECT_TRUE(KeyExists(root, kList));
  }
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Kestelon"));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"SOFTWARE\\RegisteredApplications", L"Kestelon"), L"x");
}

// Setup writes its records first and cleans up after: what it has just
// written under its root stays, every other client of the product goes, and
// the machine-wide entry stays only when it is the one just written.
class KeptRootTest : public CleanupTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeptRootTest, WhatWasJustWrittenStays) {
  HKEY kept = GetParam() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY other = GetParam() ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  WriteClientFor(kept, L"Kestelon", L"C:\\Apps\\New");
  WriteClientFor(kept, L"Kestrelon.Portable", L"C:\\Apps\\Old");
  WriteClientFor(other, L"Kestelon", L"C:\\Apps\\Old");
  CreateKey(HKEY_LOCAL_MACHINE, kUninstall);
  RemovePriorRegistration(kept);
  EXPECT_EQ(ReadString(kept, kList + L"\\Kestelon\\shell\\open\\command", nullptr),
            L"\"C:\\Apps\\New\\quarlix.exe\" --single-argument %1");
  EXPECT_FALSE(KeyExists(kept, kList + L"\\Kestrelon.Portable"));
  EXPECT_FALSE(KeyExists(other, kList + L"\\Kestelon"));
  EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kUninstall), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Roots, KeptRootTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Machine" : "User"); });

// The uninstaller's clean-up of one folder: what names it goes from both
// roots, what names another folder stays.
TEST_F(CleanupTest, TheRecordsOfOneFolderGoFromBothRoots) {
  const std::wstring folder = L"C:\\Apps\\Kestrelon";
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    WriteClientFor(root, L"Kestelon", folder);
    WriteFixedClass(root);
    SetStringValue(root, L"Software\\Classes\\KestrelonHTM\\shell\\open\\command", nullptr,
                   OpenCommandFor(folder));
    SetStringValue(root, kUninstall, L"InstallLocation", folder);
  }
  WriteClientFor(HKEY_CURRENT_USER, L"Kestelon Beta", L"C:\\Apps\\Beta");
  EXPECT_EQ(RemoveRegistrationOf(folder.c_str()), (DWORD)ERROR_SUCCESS);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    EXPECT_FALSE(KeyExists(root, kList + L"\\Kestelon"));
    EXPECT_FALSE(KeyExists(root, kDocumentClassPath));
    EXPECT_FALSE(KeyExists(root, kUninstall));
  }
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestelon Beta\\shell\\open\\command"));
  EXPECT_EQ(RemoveRegistrationOf(folder.c_str()), (DWORD)ERROR_SUCCESS) << "nothing left is no failure";
}

// A record that survives its deletion (a subkey of another program's below
// the client, or below the document class) is reported: the removal is then
// not all done.
class SurvivingRecordTest : public CleanupTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(SurvivingRecordTest, ARecordThatStaysIsReported) {
  const std::wstring folder = L"C:\\Apps\\Kestrelon";
  const std::wstring extra = GetParam();
  WriteClientFor(HKEY_CURRENT_USER, L"Kestelon", folder);
  WriteFixedClass(HKEY_CURRENT_USER);
  SetStringValue(HKEY_CURRENT_USER, kDocumentClassPath + L"\\shell\\open\\command", nullptr, OpenCommandFor(folder));
  CreateKey(HKEY_CURRENT_USER, extra);
  ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, extra)) << "the other program's key was not made";
  EXPECT_NE(RemoveRegistrationOf(folder.c_str()), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, extra));
}

INSTANTIATE_TEST_SUITE_P(Below, SurvivingRecordTest,
                         ::testing::Values(L"SOFTWARE\\Clients\\StartMenuInternet\\Kestelon\\Extra",
                                           L"Software\\Classes\\KestrelonHTM\\Extra"),
                         [](const auto& info) { return info.index == 0 ? "TheClient" : "TheDocumentClass"; });

TEST_F(CleanupTest, NeighboursAreBothRemovedAndDecoysStay) {
  WriteClient(HKEY_CURRENT_USER, L"Kestelon");
  WriteClient(HKEY_CURRENT_USER, L"Kestrelon.Portable");
  WriteClient(HKEY_CURRENT_USER, L"kestrelon");
  WriteClient(HKEY_CURRENT_USER, L"Zeta Kestrelon");
  RemovePriorRegistration(nullptr);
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
  RemovePriorRegistration(nullptr);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestelon\\Extra\\Deep"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestelon\\Capabilities"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestrelon"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kList + L"\\Kestelon\\Extra"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kList + L"\\KestelonB"));
}

TEST_F(CleanupTest, NameOf100CharactersEndsTheWalk) {
  std::wstring long_name = L"A" + std::wstring(99, L'x');
  CreateKey(HKEY_CURRENT_USER, kList + L"\\" + long_name);
  WriteClient(HKEY_CURRENT_USER, L"Kestelon");  // enumerated after the long name
  RemovePriorRegistration(nullptr);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestelon"));
  std::wstring fits = L"Kestelon" + std::wstring(91, L'y');
  DeleteTree(HKEY_CURRENT_USER, kList + L"\\" + long_name);
  WriteClient(HKEY_CURRENT_USER, fits);
  RemovePriorRegistration(nullptr);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kList + L"\\" + fits));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kList + L"\\Kestelon"));
}

}  // namespace

namespace {

// A per-user setup's clean-up may drop the machine-wide client, but never the
// installed-programs entry of a folder that still holds an installation:
// without it that installation could no longer be removed from the list of
// installed programs. An entry whose folder holds none goes as before.
TEST_F(CleanupTest, TheMachineWideEntryOfAFolderThatHoldsAnInstallationStays) {
  TempDir dir(L"entry");
  std::wstring installed = dir / L"Machine\\Kestrelon", gone = dir / L"Gone\\Kestrelon";
  MakeFolders(installed);
  WriteFileText(installed + L"\\Kestrelon.files", "Kestrelon file list 1 installed\r\n");
  ASSERT_TRUE(Exists(installed + L"\\Kestrelon.files"));
  WriteClientFor(HKEY_LOCAL_MACHINE, L"Kestelon", installed);
  SetStringValue(HKEY_LOCAL_MACHINE, kUninstall, L"UninstallString", L"\"" + installed + L"\\uninstall.exe\"");
  RemovePriorRegistration(HKEY_CURRENT_USER);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall)) << "the installation lost its only way out";
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kList + L"\\Kestelon"));
  // Named by its location, the same.
  DeleteTree(HKEY_LOCAL_MACHINE, kUninstall);
  SetStringValue(HKEY_LOCAL_MACHINE, kUninstall, L"InstallLocation", installed);
  RemovePriorRegistration(HKEY_CURRENT_USER);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall));
  // A folder that holds no installation: the stale entry goes.
  DeleteTree(HKEY_LOCAL_MACHINE, kUninstall);
  SetStringValue(HKEY_LOCAL_MACHINE, kUninstall, L"UninstallString", L"\"" + gone + L"\\uninstall.exe\"");
  CreateKey(HKEY_CURRENT_USER, kList + L"\\Firefox");
  RemovePriorRegistration(HKEY_CURRENT_USER);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall));
}

}  // namespace

namespace {

// Where 32-bit builds that wrote in their own registry view left their
// machine-wide records on 64-bit Windows, as the 64-bit view names it.
const std::wstring kLegacyList = L"SOFTWARE\\WOW6432Node\\Clients\\StartMenuInternet";
const std::wstring kLegacyUninstall = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrelon";

void WriteLegacyClientFor(const std::wstring& name, const std::wstring& folder) {
  CreateKey(HKEY_LOCAL_MACHINE, kLegacyList + L"\\" + name + L"\\Capabilities\\StartMenu");
  SetStringValue(HKEY_LOCAL_MACHINE, kLegacyList + L"\\" + name + L"\\shell\\open\\command", nullptr,
                 OpenCommandFor(folder));
}

// The uninstaller removes what a 32-bit build registered for the folder in
// the 32-bit view, and only that.
TEST_F(CleanupTest, TheRecordsOfOneFolderGoFromThe32BitViewToo) {
  const std::wstring folder = L"C:\\Apps\\Kestrelon";
  WriteLegacyClientFor(L"Kestelon", folder);
  WriteLegacyClientFor(L"Kestelon Beta", L"C:\\Apps\\Beta");
  SetStringValue(HKEY_LOCAL_MACHINE, kLegacyUninstall, L"InstallLocation", folder);
  ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kLegacyList + L"\\Kestelon\\shell\\open\\command"));
  EXPECT_EQ(RemoveRegistrationOf(folder.c_str()), (DWORD)ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kLegacyList + L"\\Kestelon"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kLegacyUninstall));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kLegacyList + L"\\Kestelon Beta\\shell\\open\\command"));
  // An entry that names another folder stays.
  SetStringValue(HKEY_LOCAL_MACHINE, kLegacyUninstall, L"InstallLocation", L"C:\\Apps\\Beta");
  EXPECT_EQ(RemoveRegistrationOf(folder.c_str()), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kLegacyUninstall));
}

// Setup replaces a 32-bit build's records: one installation, one client and
// one installed-programs entry. A per-user run keeps the 32-bit view's entry
// while its folder holds an installation, as it keeps the machine's.
TEST_F(CleanupTest, SetupReplacesThe32BitViewsRecords) {
  TempDir dir(L"legacy");
  std::wstring installed = dir / L"Old\\Kestrelon";
  MakeFolders(installed);
  WriteFileText(installed + L"\\Kestrelon.files", "Kestrelon file list 1 installed\r\n");
  ASSERT_TRUE(Exists(installed + L"\\Kestrelon.files"));

  WriteLegacyClientFor(L"Kestelon", installed);
  SetStringValue(HKEY_LOCAL_MACHINE, kLegacyUninstall, L"InstallLocation", installed);
  RemovePriorRegistration(HKEY_CURRENT_USER);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kLegacyList + L"\\Kestelon"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kLegacyUninstall)) << "the installation lost its only way out";

  // Written for all users just now: the machine's new entry replaces it.
  WriteLegacyClientFor(L"Kestelon", installed);
  WriteClientFor(HKEY_LOCAL_MACHINE, L"Kestelon", installed);
  SetStringValue(HKEY_LOCAL_MACHINE, kUninstall, L"InstallLocation", installed);
  RemovePriorRegistration(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kLegacyList + L"\\Kestelon"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kLegacyUninstall));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kList + L"\\Kestelon\\shell\\open\\command"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall));

  // A stale one, whose folder holds nothing, goes on a per-user run too.
  SetStringValue(HKEY_LOCAL_MACHINE, kLegacyUninstall, L"InstallLocation", dir / L"Gone\\Kestrelon");
  RemovePriorRegistration(HKEY_CURRENT_USER);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kLegacyUninstall));
}

}  // namespace
