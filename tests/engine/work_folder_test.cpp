// The work folder: the one record of unfinished work. What it holds, how it
// is made (protected from the start, vouched for in the registry before it is
// used), and when a later run takes one it finds beside a target for ours.
#include "work_folder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "nt_file.h"
#include "path_identity.h"
#include "registry_sandbox.h"
#include "security_fake.h"
#include "test_files.h"
#include "unix_link.h"
#include "work_records.h"

namespace {

const std::wstring kNote = L"Kestrelon setup's work folder: removed when done, or by the next run.\r\n";
const wchar_t kTarget[] = L"C:\\Apps\\Kestrelon";
const std::wstring kStage = L"C:\\Apps\\Kestrelon.Kestrelon-new-0123abcd";

std::wstring Marker(const wchar_t* operation, const std::wstring& target, const std::wstring& stage,
                    const wchar_t* data, const std::wstring& user_data = L"", const std::wstring& sid = L"",
                    const std::wstring& carried = L"") {
  return kNote + operation + L"\n" + target + L"\n" + stage + L"\n" + data + L"\n" + user_data + L"\n" + sid + L"\n" +
         carried;
}

// The marker decides what a stopped run was doing; anything else is no
// marker of ours.
struct MarkerCase {
  const char* name;
  std::wstring text;
  bool ours;
};

class MarkerTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerTest, Decision) {
  WorkRecord record;
  BeginWorkRecord(&record, kWorkRemoval, kAudienceUser, L"");
  EXPECT_EQ(ParseWorkMarker(GetParam().text.c_str(), kTarget, &record) != FALSE, GetParam().ours);
  FreeWorkRecord(&record);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MarkerTest,
    ::testing::Values(
        MarkerCase{"Update", Marker(L"update", kTarget, kStage, L"keep"), true},
        MarkerCase{"UpdateCarrying", Marker(L"update", kTarget, kStage, L"keep", L"", L"", L"notes.txt\nold\\x.dll\n"),
                   true},
        MarkerCase{"Removal", Marker(L"removal", kTarget, L"", L"keep"), true},
        MarkerCase{"RemovalDeletingTheUsersData",
                   Marker(L"removal", kTarget, L"", L"delete", L"C:\\Users\\u\\AppData\\Local\\Kestrelon\\User Data",
                          L"S-1-5-21-1-2-3-1001"),
                   true},
        MarkerCase{"TargetInOtherCase", Marker(L"removal", L"c:\\apps\\KESTRELON", L"", L"keep"), true},
        MarkerCase{"AnotherTarget", Marker(L"removal", L"C:\\Apps\\Other", L"", L"keep"), false},
        MarkerCase{"StageElsewhere", Marker(L"update", kTarget, L"C:\\Users\\me\\Documents", L"keep"), false},
        MarkerCase{"StageInsideTheTarget",
                   Marker(L"update", kTarget, L"C:\\Apps\\Kestrelon\\.Kestrelon-new-0123abcd", L"keep"), false},
        MarkerCase{"StageWithMoreAfterIt", Marker(L"update", kTarget, kStage + L"\\..\\x", L"keep"), false},
        MarkerCase{"StageOfAnotherName", Marker(L"update", kTarget, L"C:\\Apps\\Kestrelon.Kestrelon-new", L"keep"),
                   false},
        MarkerCase{"RemovalWithAStage", Marker(L"removal", kTarget, kStage, L"keep"), false},
        MarkerCase{"RemovalCarrying", Marker(L"removal", kTarget, L"", L"keep", L"", L"", L"notes.txt\n"), false},
        MarkerCase{"CarriedOutside", Marker(L"update", kTarget, kStage, L"keep", L"", L"", L"..\\outside\n"), false},
        MarkerCase{"CarriedAbsolute", Marker(L"update", kTarget, kStage, L"keep", L"", L"", L"C:\\Windows\n"), false},
        MarkerCase{"CarriedEmptyLine", Marker(L"update", kTarget, kStage, L"keep", L"", L"", L"\n"), false},
        MarkerCase{"CarriedWithoutItsLineEnd", Marker(L"update", kTarget, kStage, L"keep", L"", L"", L"notes.txt"),
                   false},
        MarkerCase{"UnknownOperation", Marker(L"erase", kTarget, L"", L"keep"), false},
        MarkerCase{"UnknownChoice", Marker(L"removal", kTarget, L"", L"maybe"), false},
        MarkerCase{"FieldsMissing", kNote + L"removal\nC:\\Apps\\Kestrelon\n", false},
        MarkerCase{"AnEarlierVersionsMarker", kNote + L"removal\nC:\\Apps\\Kestrelon\n\nkeep\n", false},
        MarkerCase{"OnlyTheNote", kNote, false},
        MarkerCase{"Empty", L"", false}),
    [](const auto& info) { return std::string(info.param.name); });

// What a record writes, its marker gives back whole.
TEST(WorkMarker, WhatIsWrittenIsReadBack) {
  WorkRecord record;
  BeginWorkRecord(&record, kWorkUpdate, kAudienceMachine, L"C:\\Apps\\Kestrelon\\");
  ASSERT_EQ(CopyBounded(record.staging_folder, MAX_PATH, kStage.c_str()), kBoundedOk);
  for (const wchar_t* entry : {L"notes.txt", L"old\\dropped in.dll", L"plugins"}) {
    ASSERT_TRUE(AddToPathSet(&record.carried, entry, wcslen(entry)));
  }
  size_t length = 0;
  wchar_t* text = BuildWorkMarker(record, &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::wstring(text, length), Marker(L"update", kTarget, kStage, L"keep", L"", L"",
                                               L"notes.txt\nold\\dropped in.dll\nplugins\n"));
  WorkRecord read;
  BeginWorkRecord(&read, kWorkRemoval, kAudienceUser, L"");
  ASSERT_TRUE(ParseWorkMarker(text, kTarget, &read));
  EXPECT_EQ(read.operation, kWorkUpdate);
  EXPECT_EQ(std::wstring(read.staging_folder), kStage);
  EXPECT_EQ(read.carried.count, 3u);
  EXPECT_TRUE(PathSetHolds(read.carried, L"old\\dropped in.dll", 18));
  HeapFree(GetProcessHeap(), 0, text);
  FreeWorkRecord(&read);
  FreeWorkRecord(&record);
}

class WorkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ok());
    MakeFolders(dir_ / L"missing parent");
    target_ = dir_ / L"missing parent\\target";
    BeginWorkRecord(&record_, kWorkUpdate, kAudienceUser, target_.c_str());
  }
  void TearDown() override { FreeWorkRecord(&record_); }
  WorkTrust Read(const std::wstring& work) {
    WorkRecord read;
    WorkTrust trust = ReadWorkFolder(work.c_str(), target_.c_str(), kVouchersOfUserOrMachine, &read);
    FreeWorkRecord(&read);
    return trust;
  }
  RegistrySandbox sandbox_;
  TempDir dir_{L"work"};
  std::wstring target_;
  WorkRecord record_;
};

TEST_F(WorkFolderTest, IsMadeWithItsMarkerItsVoucherAndAFreshStageName) {
  ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(record_.work), target_ + L".Kestrelon-work");
  EXPECT_EQ(std::wstring(record_.aside), target_ + L".Kestrelon-work\\old");
  std::wstring stage = record_.staging_folder;
  EXPECT_EQ(stage.rfind(target_ + L".Kestrelon-new-", 0), 0u);
  EXPECT_EQ(stage.size(), target_.size() + 23);
  EXPECT_EQ(std::wstring(record_.new_installation), stage + L"\\Kestrelon");
  EXPECT_FALSE(Exists(stage)) << "the stage is made by the update";
  WorkRecord read;
  EXPECT_EQ(ReadWorkFolder(record_.work, target_.c_str(), kVouchersOfUserOrMachine, &read), kWorkOurs);
  EXPECT_EQ(read.operation, kWorkUpdate);
  EXPECT_EQ(std::wstring(read.staging_folder), stage);
  EXPECT_TRUE(SameFileId(read.voucher.work_id, IdentityOfPath(record_.work)));
  FreeWorkRecord(&read);
  EXPECT_EQ(ReadWorkFolder(record_.work, (dir_ / L"missing parent\\other").c_str(), kVouchersOfUserOrMachine, &read), kWorkNotOurs);
  FreeWorkRecord(&read);
  MakeFolders(std::wstring(record_.work) + L"\\old\\anything");
  EXPECT_EQ(Read(record_.work), kWorkOurs) << "its own entries may hold anything";
  // Withdrawn with the folder: nothing of it is left in the registry.
  DeleteProblem problem;
  EXPECT_EQ(DeleteWorkFolder(record_, &problem), (DWORD)ERROR_SUCCESS);
  EXPECT_FALSE(Exists(record_.work));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon Setup"));
}

TEST_F(WorkFolderTest, ItsDescriptorIsTheProtectedOneOfItsAudience) {
  FakeSecurity security;
  wchar_t user[kSidTextCapacity];
  ASSERT_TRUE(CurrentUserSidText(user, kSidTextCapacity));
  ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
  ASSERT_EQ(CreateStagingFolder(&record_), (DWORD)ERROR_SUCCESS);
  std::wstring mine = std::wstring(L"D:P(A;OICI;FA;;;") + user + L")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
  EXPECT_EQ(security.created, (std::vector<std::wstring>{mine, mine}));
  WorkRecord machine;
  BeginWorkRecord(&machine, kWorkRemoval, kAudienceMachine, (dir_ / L"missing parent\\machine").c_str());
  ASSERT_EQ(CreateWorkFolder(&machine), (DWORD)ERROR_SUCCESS);
  // Owned by Administrators where the token may make it so (Wine never
  // refuses); the list is the same either way.
  std::wstring made = security.created.back();
  EXPECT_TRUE(made == L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)" ||
              made == L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)")
      << std::string(made.begin(), made.end());
  FreeWorkRecord(&machine);
}

TEST_F(WorkFolderTest, ATakenNameGivesAFreshOne) {
  MakeFolders(target_ + L".Kestrelon-work");
  WriteFileText(target_ + L".Kestrelon-work\\thesis.docx", "the user's");
  ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
  std::wstring work = record_.work;
  EXPECT_EQ(work.rfind(target_ + L".Kestrelon-work-", 0), 0u);
  EXPECT_EQ(ReadFileBytes(target_ + L".Kestrelon-work\\thesis.docx"), "the user's");
  // Both are found by name; only ours is taken.
  std::vector<std::wstring> found;
  WorkScan scan;
  ForEachWorkFolder(
      target_.c_str(), kVouchersOfUserOrMachine,
      [](WorkRecord* record, void* context) -> DWORD {
        static_cast<std::vector<std::wstring>*>(context)->push_back(record->work);
        return ERROR_SUCCESS;
      },
      &found, &scan);
  EXPECT_EQ(found, std::vector<std::wstring>{work});
  EXPECT_EQ(scan.left, 1);
}

// A fresh name is never made of anything but the system's random bytes.
TEST_F(WorkFolderTest, FreshNamesComeFromTheRandomSourceAlone) {
  FakeSecurity security;
  MakeFolders(target_ + L".Kestrelon-work");
  security.random = {0x01};
  ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(record_.work), target_ + L".Kestrelon-work-01020304");
  EXPECT_EQ(std::wstring(record_.staging_folder), target_ + L".Kestrelon-new-05060708");
  WorkRecord other;
  BeginWorkRecord(&other, kWorkUpdate, kAudienceUser, target_.c_str());
  security.random_fails = true;
  int calls = security.random_calls;
  EXPECT_NE(CreateWorkFolder(&other), (DWORD)ERROR_SUCCESS) << "a name made without random bytes";
  EXPECT_GT(security.random_calls, calls);
  FreeWorkRecord(&other);
}

TEST_F(WorkFolderTest, AFolderTheUserMadeIsNeverOurs) {
  std::wstring work = target_ + L".Kestrelon-work";
  EXPECT_EQ(Read(work), kWorkNotOurs);  // nothing there
  MakeFolders(work);
  EXPECT_EQ(Read(work), kWorkNotOurs);  // no marker
  WriteFileText(work + L"\\owner.Kestrelon", "something else");
  EXPECT_EQ(Read(work), kWorkNotOurs);  // another text
}

// A folder beside the installation, named and marked as a work folder of
// ours by someone who could move one there (a standard user beside a
// machine-wide installation): nothing in the registry vouches for it.
TEST_F(WorkFolderTest, APlantedMarkerIsNotOursWhateverItSays) {
  ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
  std::wstring planted = target_ + L".Kestrelon-work-0badc0de";
  MakeFolders(planted);
  CopyFileW((std::wstring(record_.work) + L"\\owner.Kestrelon").c_str(), (planted + L"\\owner.Kestrelon").c_str(),
            TRUE);
  ASSERT_EQ(ReadFileBytes(planted + L"\\owner.Kestrelon"), ReadFileBytes(std::wstring(record_.work) + L"\\owner.Kestrelon"));
  // Its marker names the target, so it is told; no voucher names it.
  EXPECT_EQ(Read(planted), kWorkUnvouched);
  // Ours moved away and a copy put in its place: not the folder vouched for.
  ASSERT_TRUE(MoveFileW(record_.work, (dir_ / L"moved").c_str()));
  ASSERT_TRUE(MoveFileW(planted.c_str(), record_.work));
  EXPECT_EQ(Read(record_.work), kWorkUnvouched);
}

// Ours, but its marker no longer says what was vouched for: someone wrote it.
TEST_F(WorkFolderTest, AMarkerRewrittenSinceIsNotTrusted) {
  ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
  std::wstring marker = std::wstring(record_.work) + L"\\owner.Kestrelon";
  std::string text = ReadFileBytes(marker);
  ASSERT_TRUE(AddToPathSet(&record_.carried, L"version.dll", 11));
  size_t length = 0;
  wchar_t* forged = BuildWorkMarker(record_, &length);
  ASSERT_NE(forged, nullptr);
  DeleteFileW(marker.c_str());
  WriteFileText(marker, std::string(reinterpret_cast<char*>(forged), length * sizeof(wchar_t)));
  HeapFree(GetProcessHeap(), 0, forged);
  EXPECT_EQ(Read(record_.work), kWorkUntrusted);
}

// Vouched for, but its owner or list lets someone else change it; a
// machine-wide one on a volume without lists is never acted on, a user's is.
TEST_F(WorkFolderTest, ItsOwnerAndListDecideToo) {
  ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
  WorkRecord machine;
  BeginWorkRecord(&machine, kWorkRemoval, kAudienceMachine, target_.c_str());
  FakeSecurity security;
  security.read_as = L"O:S-1-5-21-1-2-3-1002D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1002)";
  EXPECT_EQ(Read(record_.work), kWorkUntrusted);
  security.read_as = L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)";
  EXPECT_EQ(Read(record_.work), kWorkUntrusted);
  security.read_as.clear();
  security.keeps_lists = false;
  EXPECT_EQ(Read(record_.work), kWorkOurs) << "the user's own record on the user's volume";
  // The same folder vouched for in the machine's registry.
  record_.audience = kAudienceMachine;
  RewriteMarkerAndVoucher(record_);
  EXPECT_EQ(Read(record_.work), kWorkNoLists);
  FreeWorkRecord(&machine);
}

TEST_F(WorkFolderTest, AMarkerWithASecondNameOrALinkIsNotOurs) {
  ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
  std::wstring marker = std::wstring(record_.work) + L"\\owner.Kestrelon";
  std::wstring other = dir_ / L"another name";
  ASSERT_TRUE(CreateHardLinkW(other.c_str(), marker.c_str(), nullptr));
  EXPECT_EQ(Read(record_.work), kWorkNotOurs);
  DeleteFileW(other.c_str());
  EXPECT_EQ(Read(record_.work), kWorkOurs);
  // The whole folder a link to one of ours: not taken.
  std::wstring linked = dir_ / L"missing parent\\linked.Kestrelon-work";
  ASSERT_EQ(MakeUnixLink(linked, record_.work), "");
  ASSERT_TRUE(Exists(linked + L"\\owner.Kestrelon")) << "the link leads nowhere";
  WorkRecord read;
  EXPECT_EQ(ReadWorkFolder(linked.c_str(), (dir_ / L"missing parent\\linked").c_str(), kVouchersOfUserOrMachine, &read), kWorkNotOurs);
  FreeWorkRecord(&read);
  RemoveUnixLink(linked);
}

// A run stopped between making its work folder and writing the marker
// leaves a folder that is empty or holds only the start of the marker: the
// next run deletes it. Anything more, or anything else, stays.
std::string Utf16(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

struct UnfinishedCase {
  const char* name;
  bool marker;              // the marker file stands there
  std::string marker_bytes;
  const wchar_t* other;     // another entry, a file ("name") or a folder ("name\\")
  bool deleted;
};

void PrintTo(const UnfinishedCase& c, std::ostream* os) { *os << c.name; }

class UnfinishedWorkFolderTest : public ::testing::TestWithParam<UnfinishedCase> {
 protected:
  RegistrySandbox sandbox_;
  TempDir dir_{L"unfinished"};
};

DWORD CountVisit(WorkRecord*, void* context) {
  ++*static_cast<int*>(context);
  return ERROR_SUCCESS;
}

TEST_P(UnfinishedWorkFolderTest, IsDeletedOnlyWhenNothingCanBeAnyonesInIt) {
  const UnfinishedCase& c = GetParam();
  std::wstring target = dir_ / L"Kestrelon";
  std::wstring work = target + L".Kestrelon-work";
  MakeFolders(work);
  if (c.marker) WriteFileText(work + L"\\owner.Kestrelon", c.marker_bytes);
  std::wstring other = c.other;
  if (!other.empty() && other.back() == L'\\') MakeFolders(work + L"\\" + other);
  else if (!other.empty()) WriteFileText(work + L"\\" + other, "the user's");
  TreeSnapshot before = Snapshot(work);
  int visited = 0;
  EXPECT_EQ(ForEachWorkFolder(target.c_str(), kVouchersOfUserOrMachine, CountVisit, &visited, nullptr), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(visited, 0) << "no marker of ours: nothing to finish";
  EXPECT_EQ(!Exists(work), c.deleted);
  if (!c.deleted) EXPECT_EQ(Snapshot(work), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnfinishedWorkFolderTest,
    ::testing::Values(
        UnfinishedCase{"Empty", false, "", L"", true},
        UnfinishedCase{"EmptyMarker", true, "", L"", true},
        UnfinishedCase{"StartOfTheNote", true, Utf16(kNote.substr(0, 20)), L"", true},
        UnfinishedCase{"AllOfTheNoteButOneCharacter", true, Utf16(kNote.substr(0, kNote.size() - 1)), L"", true},
        UnfinishedCase{"AllOfTheNoteButOneByte", true, Utf16(kNote).substr(0, kNote.size() * 2 - 1), L"", true},
        UnfinishedCase{"TheWholeNote", true, Utf16(kNote), L"", false},
        UnfinishedCase{"AnotherText", true, Utf16(L"Kestrelon notes"), L"", false},
        UnfinishedCase{"TheNoteIn8BitText", true, "Kestrelon setup's", L"", false},
        UnfinishedCase{"MarkerAndAFile", true, "", L"thesis.docx", false},
        UnfinishedCase{"AFileAlone", false, "", L"thesis.docx", false},
        UnfinishedCase{"AFileNamedLikeTheStage", false, "", L"old", false},
        UnfinishedCase{"AnEmptyFolder", false, "", L"old\\", false},
        UnfinishedCase{"MarkerAndAnEmptyFolder", true, "", L"photos\\", false},
        UnfinishedCase{"MarkerNameAsAFolder", false, "", L"owner.Kestrelon\\", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The start of a marker with a second name, or a family folder that is a
// link to an empty folder: both are left as they are.
TEST_F(WorkFolderTest, AnUnfinishedFolderThroughALinkOrASecondNameStays) {
  std::wstring work = target_ + L".Kestrelon-work";
  MakeFolders(work);
  WriteFileText(work + L"\\owner.Kestrelon", "");
  std::wstring other = dir_ / L"another name";
  ASSERT_TRUE(CreateHardLinkW(other.c_str(), (work + L"\\owner.Kestrelon").c_str(), nullptr));
  int visited = 0;
  ForEachWorkFolder(target_.c_str(), kVouchersOfUserOrMachine, CountVisit, &visited, nullptr);
  EXPECT_TRUE(Exists(work + L"\\owner.Kestrelon"));
  EXPECT_TRUE(Exists(other));
  DeleteFileW(other.c_str());
  RemoveTree(work);

  std::wstring empty = dir_ / L"empty elsewhere";
  MakeFolders(empty);
  WriteFileText(empty + L"\\probe", "through");
  ASSERT_EQ(MakeUnixLink(work, empty), "");
  ASSERT_EQ(ReadFileBytes(work + L"\\probe"), "through") << "the link leads nowhere";
  DeleteFileW((empty + L"\\probe").c_str());
  ForEachWorkFolder(target_.c_str(), kVouchersOfUserOrMachine, CountVisit, &visited, nullptr);
  EXPECT_TRUE(IsFolder(work)) << "the link went";
  EXPECT_TRUE(IsFolder(empty)) << "the folder the link leads to went";
  EXPECT_EQ(visited, 0);
  RemoveUnixLink(work);
}

}  // namespace

namespace {

// Which roots' vouchers a run trusts: a per-user run both, a run for all
// users or an elevated one (whose user's unelevated programs write the same
// HKEY_CURRENT_USER) the machine's alone.
TEST(VoucherRoots, FollowTheRunsScopeAndElevation) {
  FakeSecurity security;
  security.elevated = false;
  EXPECT_EQ(VoucherRootsFor(FALSE), kVouchersOfUserOrMachine);
  EXPECT_EQ(VoucherRootsFor(TRUE), kVouchersOfMachine);
  security.elevated = true;
  EXPECT_EQ(VoucherRootsFor(FALSE), kVouchersOfMachine);
  EXPECT_EQ(VoucherRootsFor(TRUE), kVouchersOfMachine);
}

// A voucher under HKEY_CURRENT_USER names the folder for a per-user run
// only; under HKEY_LOCAL_MACHINE for both.
TEST_F(WorkFolderTest, AVoucherOfTheUsersRootIsTheUsersAlone) {
  record_.roots = kVouchersOfUserOrMachine;  // a per-user, unelevated run's
  ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
  WorkRecord read;
  EXPECT_EQ(ReadWorkFolder(record_.work, target_.c_str(), kVouchersOfUserOrMachine, &read), kWorkOurs);
  FreeWorkRecord(&read);
  EXPECT_EQ(ReadWorkFolder(record_.work, target_.c_str(), kVouchersOfMachine, &read), kWorkUnvouched);
  FreeWorkRecord(&read);
}

}  // namespace

namespace {

// The audience an HKEY_LOCAL_MACHINE voucher records decides the check: a
// machine-wide record's folder that the user owns and may change (what any
// of the user's programs can make) is not trusted, though the same folder is
// a per-user record's rightful one.
TEST_F(WorkFolderTest, AMachineWideVoucherWantsTheMachinesList) {
  wchar_t sid[kSidTextCapacity];
  ASSERT_TRUE(CurrentUserSidText(sid, kSidTextCapacity));
  std::wstring users_list = std::wstring(L"O:") + sid + L"D:P(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
  record_.audience = kAudienceUser;
  record_.roots = kVouchersOfMachine;  // an elevated run's: under HKEY_LOCAL_MACHINE, for the user's audience
  ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
  FakeSecurity security;
  security.read_as = users_list;
  WorkRecord read;
  ASSERT_EQ(ReadWorkFolder(record_.work, target_.c_str(), kVouchersOfMachine, &read), kWorkOurs)
      << "the user's list is not the user's audience: the test would prove nothing";
  FreeWorkRecord(&read);
  record_.audience = kAudienceMachine;
  RewriteMarkerAndVoucher(record_);
  EXPECT_EQ(ReadWorkFolder(record_.work, target_.c_str(), kVouchersOfMachine, &read), kWorkUntrusted);
  FreeWorkRecord(&read);
}

// ReFS gives 128-bit file IDs, and the 64-bit index that older Windows
// reports is not unique there. Wine's IDs fit in 64 bits, so these tests
// answer the 128-bit query themselves: every file gets the same low half and
// its real index as the high half, as two files of one ReFS volume may.
ULONGLONG RealIndex(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return 0;
  return ((ULONGLONG)information.nFileIndexHigh << 32) | information.nFileIndexLow;
}
DWORD SharedLowHalf(HANDLE handle, FileId* id) {
  id->low = 1;
  id->high = RealIndex(handle);
  return ERROR_SUCCESS;
}
// Another file with the same low half: the high half differs.
DWORD OtherHighHalf(HANDLE handle, FileId* id) {
  id->low = 1;
  id->high = RealIndex(handle) + 0x1000;
  return ERROR_SUCCESS;
}

class WholeFileIdTest : public WorkFolderTest {
 protected:
  void Answer(DWORD (*file_id)(HANDLE, FileId*)) {
    seam_.final_paths = FinalPathsAvailable();
    seam_.attribute_tag = nullptr;
    seam_.file_id = file_id;
    SetNtFileSeam(&seam_);
  }
  void TearDown() override {
    SetNtFileSeam(nullptr);
    WorkFolderTest::TearDown();
  }
  NtFileSeam seam_ = {};
};

TEST_F(WholeFileIdTest, TwoFilesAlikeInTheirLowHalvesAreTwo) {
  MakeFolders(dir_ / L"one");
  MakeFolders(dir_ / L"two");
  Answer(SharedLowHalf);
  FileIdentity one, two;
  ASSERT_TRUE(IdentityOf((dir_ / L"one").c_str(), &one));
  ASSERT_TRUE(IdentityOf((dir_ / L"two").c_str(), &two));
  EXPECT_EQ(one.id.low, 1u) << "the 128-bit ID was not asked for";
  EXPECT_NE(one.id.high, 0u);
  EXPECT_FALSE(SamePlace((dir_ / L"one").c_str(), (dir_ / L"two").c_str())) << "two folders taken as one";
  EXPECT_TRUE(SamePlace((dir_ / L"one").c_str(), (dir_ / L"ONE\\").c_str()));
}

// The voucher keeps the whole ID: a folder with the same low half is not the
// one it vouches for.
TEST_F(WholeFileIdTest, TheVoucherNamesTheWholeId) {
  Answer(SharedLowHalf);
  ASSERT_EQ(CreateWorkFolder(&record_), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(record_.voucher.work_id.low, 1u);
  EXPECT_EQ(Read(record_.work), kWorkOurs);
  Answer(OtherHighHalf);
  EXPECT_EQ(Read(record_.work), kWorkUnvouched) << "vouched for by half its ID";
  Answer(SharedLowHalf);
  DeleteProblem problem;
  EXPECT_EQ(DeleteWorkFolder(record_, &problem), (DWORD)ERROR_SUCCESS);
}

}  // namespace
