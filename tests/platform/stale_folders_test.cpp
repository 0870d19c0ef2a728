// The sweep of a family's stale private folders: a folder goes only when it
// is of the family, this user's alone (or on a drive without access lists)
// and holds only what the family allows; what follows a deletion is done for
// it alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "folder_security.h"
#include "security_fake.h"
#include "stale_folders.h"
#include "test_files.h"

namespace {

const wchar_t kFolderName[] = L"Family-0123456789abcdef";

std::vector<std::wstring>* Deleted() {
  static std::vector<std::wstring> deleted;
  return &deleted;
}
void NoteDeleted(const wchar_t* folder) { Deleted()->push_back(folder); }

// The family holds notes, and nothing else.
DWORD OnlyNotes(const WalkEntry& entry, void*) {
  return entry.event == kWalkFile && lstrcmpiW(entry.name, L"note.txt") == 0 ? ERROR_SUCCESS : ERROR_DIRECTORY;
}

const StaleSweep kSweep = {L"Family", 0, OnlyNotes, "stale folder deleted", NoteDeleted};

std::wstring UsersOwnList() {
  wchar_t sid[kSidTextCapacity];
  EXPECT_TRUE(CurrentUserSidText(sid, kSidTextCapacity));
  return std::wstring(L"O:") + sid + L"D:P(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;SY)";
}

struct StaleCase {
  const char* name;
  const wchar_t* folder;     // its name under the temporary folder
  const wchar_t* file;       // what it holds
  const wchar_t* read_as;    // its owner and list (NULL: the user's own)
  bool keeps_lists;
  bool goes;
};

class StaleFoldersTest : public ::testing::TestWithParam<StaleCase> {
 protected:
  TempDir temp_{L"stale"};
  FakeSecurity security_;
};

TEST_P(StaleFoldersTest, OnlyTheUsersOwnOfTheFamilyGo) {
  const StaleCase& c = GetParam();
  std::wstring folder = temp_ / c.folder;
  MakeFolders(folder);
  WriteFileText(folder + L"\\" + c.file, "left by a killed run");
  security_.read_as = c.read_as != nullptr ? c.read_as : UsersOwnList();
  security_.keeps_lists = c.keeps_lists;
  Deleted()->clear();
  RemoveStaleFolders(temp_.path().c_str(), kSweep);
  EXPECT_EQ(Exists(folder), !c.goes);
  EXPECT_EQ(*Deleted(), c.goes ? std::vector<std::wstring>{folder} : std::vector<std::wstring>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, StaleFoldersTest,
    ::testing::Values(
        StaleCase{"TheUsersOwn", kFolderName, L"note.txt", nullptr, true, true},
        StaleCase{"OnADriveWithoutLists", kFolderName, L"note.txt", L"O:S-1-5-21-1-2-3-1002D:(A;;FA;;;WD)", false,
                  true},
        StaleCase{"AnotherUsers", kFolderName, L"note.txt",
                  L"O:S-1-5-21-1-2-3-1002D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1002)(A;OICI;FA;;;SY)", true, false},
        StaleCase{"OpenToOthers", kFolderName, L"note.txt", L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;WD)", true, false},
        StaleCase{"HoldingWhatTheFamilyDoesNot", kFolderName, L"program.exe", nullptr, true, false},
        StaleCase{"ShortOfTheFamilysDigits", L"Family-0123", L"note.txt", nullptr, true, false},
        StaleCase{"OfAnotherStem", L"Familiar-0123456789abcdef", L"note.txt", nullptr, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
