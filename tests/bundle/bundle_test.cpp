// The bundle's own rules: where its arguments for setup begin, and which of
// the unpack folders in the temporary folder a run may delete (a killed
// bundle's, never a running one's).
#include <gtest/gtest.h>

#include <string>

#include "archive.h"
#include "bundle_messages.h"
#include "bundle_run.h"
#include "nt_file.h"
#include "private_unpack.h"
#include "e2e_fixture.h"
#include "message_rows.h"
#include "test_files.h"

namespace {

TEST(ArgumentsAfterProgram, AreTheRestOfTheCommandLineAsItStands) {
  struct Case {
    const wchar_t* command_line;
    const wchar_t* arguments;
  };
  const Case cases[] = {
      {L"\"C:\\Downloads\\kestrelon setup.exe\" --silent \"--path=C:\\A b\"", L"--silent \"--path=C:\\A b\""},
      {L"C:\\Downloads\\setup.exe --silent", L"--silent"},
      {L"setup.exe", L""},
      {L"\"C:\\x.exe\"", L""},
      {L"\"C:\\x.exe\"\t  \t--a  --b ", L"--a  --b "},
      // The first argument ends at the next quote, backslashes or not.
      {L"\"C:\\dir\\\" --silent", L"--silent"},
      {L"\"C:\\unterminated --silent", L""},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::wstring(ArgumentsAfterProgram(c.command_line)), c.arguments) << Narrow(c.command_line);
  }
}

// The index is checked whole before anything is made: a name that is no
// plain relative path, or a stream beyond the archive, refuses the archive as
// it is read, whatever the folder it would be unpacked into.
TEST(ReadArchive, TakesTheGoodOneAndRefusesBadNamesAndSizes) {
  struct Case {
    const wchar_t* bundle;
    DWORD status;
  };
  const Case cases[] = {
      {L"good.exe", ERROR_SUCCESS},
      {L"name-parent.exe", ERROR_INVALID_DATA},
      {L"name-drive.exe", ERROR_INVALID_DATA},
      {L"name-stream.exe", ERROR_INVALID_DATA},
      // A stream that would reach past the archive: refused before any read of it.
      {L"size-beyond.exe", ERROR_INVALID_DATA},
      // These two pass the index: a device's name is refused once the folder's
      // path is known, a file's contents once they are unpacked.
      {L"name-device.exe", ERROR_SUCCESS},
      {L"wrong-digest.exe", ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    std::wstring path = ProgramFolder() + L"\\bundles\\" + c.bundle;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << Narrow(path);
    Archive archive;
    EXPECT_EQ(ReadArchive(file, &archive), c.status) << Narrow(c.bundle);
    if (c.status == ERROR_SUCCESS) {
      EXPECT_GT(archive.item_count, 5u);
      EXPECT_GT(archive.unpacked_bytes, 65536u);
    }
    FreeArchive(&archive);
    CloseHandle(file);
  }
}

TEST(UnpackFolders, ARunningBundlesFolderStaysAndAKilledOnesGoes) {
  TempDir temp(L"unpack");
  UnpackFolder running, killed;
  ASSERT_EQ(CreateUnpackFolder(temp.path().c_str(), &running), (DWORD)ERROR_SUCCESS);
  ASSERT_EQ(CreateUnpackFolder(temp.path().c_str(), &killed), (DWORD)ERROR_SUCCESS);
  ASSERT_NE(std::wstring(running.path), std::wstring(killed.path));
  EXPECT_EQ(std::wstring(running.path).rfind(temp / L"Kestrelon-setup-", 0), 0u);
  for (const UnpackFolder* folder : {&running, &killed}) {
    MakeFolders(std::wstring(folder->path) + L"\\Kestrelon");
    WriteFileText(std::wstring(folder->path) + L"\\Kestrelon\\quarlix.exe", "unpacked");
  }
  // Killed: its handles are gone, its folder stays.
  CloseHandle(killed.guard);
  CloseHandle(killed.root);
  ASSERT_TRUE(IsFolder(killed.path));

  RemoveStaleUnpackFolders(temp.path().c_str());
  EXPECT_FALSE(Exists(killed.path)) << "a killed bundle's folder stays";
  EXPECT_TRUE(Exists(std::wstring(running.path) + L"\\Kestrelon\\quarlix.exe")) << "a running bundle's folder went";

  std::wstring path = running.path;
  DeleteUnpackFolder(&running);
  EXPECT_FALSE(Exists(path));
}

TEST(UnpackFolders, OthersOfTheTemporaryFolderStay) {
  TempDir temp(L"unpack");
  // Not of the family, or no folder: never looked at.
  const wchar_t* const names[] = {L"Kestrelon-setup", L"Kestrelon-setup-0123", L"Kestrelon-setup-0123456789abcdefa",
                                  L"Kestrelon-uninstall-0123456789abcdef"};
  for (const wchar_t* name : names) WriteFileText(temp / name + L".keep", "x"), MakeFolders(temp / name);
  WriteFileText(temp / L"Kestrelon-setup-0123456789abcdef", "a file of that name");
  RemoveStaleUnpackFolders(temp.path().c_str());
  for (const wchar_t* name : names) EXPECT_TRUE(IsFolder(temp / name)) << Narrow(name);
  EXPECT_EQ(ReadFileBytes(temp / L"Kestrelon-setup-0123456789abcdef"), "a file of that name");
}

TEST(BundleMessages, EveryIdTheBundleMakesHasItsOwnText) {
  ExpectOwnRows(ComposeBundleMessage,
                {{kMessageWin32Error, 0b000}, {kMessageDownloadDamaged, 0b000}, {kMessageOwnFileUnreadable, 0b001},
                 {kMessageTempMissing, 0b001}, {kMessageTempTooSmall, 0b011}, {kMessageTempFilledUp, 0b001},
                 {kMessageUnpackFolderFailed, 0b001}, {kMessageUnpackFailed, 0b001}, {kMessageSetupNotStarted, 0b001}});
}

}  // namespace
