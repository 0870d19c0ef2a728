/*
 * Checks how the work folder beside a target is named, marked, recognised and cleaned up.
 * CreateWorkFolder takes the operation and the target from a WorkRecord and fills in the work and
 * stage paths; ReadWorkFolder and ForEachWorkFolder then go by the marker file inside the folder.
 * ParseWorkMarker is tested on text alone, the folder functions on real folders in a temporary
 * directory. The rule behind the cases: a folder that may hold something of the user's is neither
 * taken nor deleted, while one with less than the marker's opening note goes.
 */
#include "work_folder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "test_files.h"
#include "unix_link.h"

namespace {

TEST(WorkFolder, PathIsTheTargetAndTheSuffix) {
  PathBuffer work;
  ASSERT_TRUE(MakeWorkFolderPath(L"C:\\Apps\\Kestrelon", work));
  EXPECT_EQ(std::wstring(work), L"C:\\Apps\\Kestrelon.Kestrelon-work");
  ASSERT_TRUE(MakeWorkFolderPath(L"C:\\Apps\\Kestrelon\\", work));
  EXPECT_EQ(std::wstring(work), L"C:\\Apps\\Kestrelon.Kestrelon-work") << "never inside the target";
  // The suffix has 15 characters: 3 for the drive, 241 letters and the suffix make 259, the
  // longest path accepted. One more letter makes 260, which is refused and leaves the buffer
  // empty.
  std::wstring longest = L"C:\\" + std::wstring(259 - 3 - 15, L'k');
  EXPECT_TRUE(MakeWorkFolderPath(longest.c_str(), work));
  EXPECT_FALSE(MakeWorkFolderPath((longest + L"k").c_str(), work));
  EXPECT_EQ(work[0], L'\0');
}

// Must equal the note the program writes, character for character: the marker cases start with it,
// and the unfinished cases are cut from it.
const std::wstring kNote = L"Kestrelon setup's work folder: removed when done, or by the next run.\r\n";

// Builds a marker's text: the note, then operation, target, stage and data choice, each ended by a
// line feed. A removal has no stage but keeps its empty line, as in "removal", the target, "",
// "keep"; without that line the fields would shift.
std::wstring Marker(const wchar_t* operation, const std::wstring& target, const std::wstring& stage,
                    const wchar_t* data) {
  return kNote + operation + L"\n" + target + L"\n" + stage + L"\n" + data + L"\n";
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
  // The comparison with FALSE turns the BOOL into a bool, so that any nonzero result equals true.
  EXPECT_EQ(ParseWorkMarker(GetParam().text.c_str(), L"C:\\Apps\\Kestrelon", &record) != FALSE, GetParam().ours);
}

// The target may differ in case but must be the one asked for. An update's stage must be the
// target followed by .Kestrelon-new- and its digits, with nothing after them, so a marker cannot
// point the next run at another folder. A removal must have no stage, and text after the fourth
// field spoils the marker.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkerTest,
    ::testing::Values(
        MarkerCase{"Update", Marker(L"update", L"C:\\Apps\\Kestrelon", L"C:\\Apps\\Kestrelon.Kestrelon-new-0123abcd", L"keep"), true},
        MarkerCase{"Removal", Marker(L"removal", L"C:\\Apps\\Kestrelon", L"", L"delete"), true},
        MarkerCase{"TargetInOtherCase", Marker(L"removal", L"c:\\apps\\KESTRELON", L"", L"keep"), true},
        MarkerCase{"AnotherTarget", Marker(L"removal", L"C:\\Apps\\Other", L"", L"keep"), false},
        MarkerCase{"StageElsewhere", Marker(L"update", L"C:\\Apps\\Kestrelon", L"C:\\Users\\me\\Documents", L"keep"), false},
        MarkerCase{"StageInsideTheTarget",
                   Marker(L"update", L"C:\\Apps\\Kestrelon", L"C:\\Apps\\Kestrelon\\.Kestrelon-new-0123abcd", L"keep"), false},
        MarkerCase{"StageWithMoreAfterIt",
                   Marker(L"update", L"C:\\Apps\\Kestrelon", L"C:\\Apps\\Kestrelon.Kestrelon-new-0123abcd\\..\\x", L"keep"), false},
        MarkerCase{"StageOfAnotherName", Marker(L"update", L"C:\\Apps\\Kestrelon", L"C:\\Apps\\Kestrelon.Kestrelon-new", L"keep"), false},
        MarkerCase{"RemovalWithAStage",
                   Marker(L"removal", L"C:\\Apps\\Kestrelon", L"C:\\Apps\\Kestrelon.Kestrelon-new-0123abcd", L"keep"), false},
        MarkerCase{"UnknownOperation", Marker(L"erase", L"C:\\Apps\\Kestrelon", L"", L"keep"), false},
        MarkerCase{"UnknownChoice", Marker(L"removal", L"C:\\Apps\\Kestrelon", L"", L"maybe"), false},
        MarkerCase{"MoreAfterTheFields", Marker(L"removal", L"C:\\Apps\\Kestrelon", L"", L"keep") + L"extra\n", false},
        MarkerCase{"FieldsMissing", kNote + L"removal\nC:\\Apps\\Kestrelon\n", false},
        MarkerCase{"OnlyTheNote", kNote, false},
        MarkerCase{"Empty", L"", false}),
    [](const auto& info) { return std::string(info.param.name); });

class WorkFolderTest : public ::testing::Test {
 protected:
  // Makes the parent but not the target, so names beside the target are free at the start of each
  // test. Operation and target are what CreateWorkFolder needs set; the rest of the record starts
  // as zeros.
  void SetUp() override {
    MakeFolders(dir_ / L"missing parent");
    target_ = dir_ / L"missing parent\\target";
    ZeroMemory(&record_, sizeof(record_));
    record_.operation = kWorkUpdate;
    wcscpy_s(record_.target, target_.c_str());
  }
  TempDir dir_{L"work"};
  std::wstring target_;
  WorkRecord record_;
};

TEST_F(WorkFolderTest, IsMadeWithItsMarkerAndAFreshStageName) {
  ASSERT_EQ(CreateWorkFolder(kAudienceUser, &record_), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(record_.work), target_ + L".Kestrelon-work");
  std::wstring stage = record_.stage;
  // rfind with position 0 looks only at the start of the text, so a result of 0 means "starts
  // with".
  EXPECT_EQ(stage.rfind(target_ + L".Kestrelon-new-", 0), 0u);
  // The 23 characters are the 15 of .Kestrelon-new- and 8 digits, as in 0123abcd.
  EXPECT_EQ(stage.size(), target_.size() + 23);
  EXPECT_FALSE(Exists(stage)) << "the stage is made by the update";
  WorkRecord read;
  EXPECT_EQ(ReadWorkFolder(record_.work, target_.c_str(), &read), kWorkOurs);
  EXPECT_EQ(read.operation, kWorkUpdate);
  EXPECT_EQ(std::wstring(read.stage), stage);
  // The same folder asked about for another target is refused: a marker belongs to the target it
  // names.
  EXPECT_EQ(ReadWorkFolder(record_.work, (dir_ / L"missing parent\\other").c_str(), &read), kWorkNotOurs);
  MakeFolders(std::wstring(record_.work) + L"\\old\\anything");
  EXPECT_EQ(ReadWorkFolder(record_.work, target_.c_str(), &read), kWorkOurs) << "its own entries may hold anything";
  // The marker says what the run was doing, and nothing of the user's.
  std::string marker = ReadFileBytes(std::wstring(record_.work) + L"\\owner.Kestrelon");
  // The marker is UTF-16, two bytes to a character, so an odd size would mean a cut character.
  EXPECT_EQ(marker.size() % 2, 0u);
}

// When the plain name is taken, the new folder gets the name with a dash and more after it, and
// the folder already there keeps its contents.
TEST_F(WorkFolderTest, ATakenNameGivesAFreshOne) {
  MakeFolders(target_ + L".Kestrelon-work");
  WriteFileText(target_ + L".Kestrelon-work\\thesis.docx", "the user's");
  ASSERT_EQ(CreateWorkFolder(kAudienceUser, &record_), (DWORD)ERROR_SUCCESS);
  std::wstring work = record_.work;
  EXPECT_EQ(work.rfind(target_ + L".Kestrelon-work-", 0), 0u);
  EXPECT_EQ(ReadFileBytes(target_ + L".Kestrelon-work\\thesis.docx"), "the user's");
  // Both are found by name; only ours is taken.
  std::vector<std::wstring> found;
  // The lambda captures nothing, so it can be passed as a plain function pointer; the list reaches
  // it through |context|.
  ForEachWorkFolder(
      target_.c_str(),
      [](const WorkRecord& record, void* context) -> DWORD {
        static_cast<std::vector<std::wstring>*>(context)->push_back(record.work);
        return ERROR_SUCCESS;
      },
      &found);
  // Comparing the whole list shows that the user's folder was not visited and that ours was
  // visited once.
  EXPECT_EQ(found, std::vector<std::wstring>{work});
}

// Each step adds to the folder of the step before: no folder, then an empty one, then one with a
// foreign file under the marker's name.
TEST_F(WorkFolderTest, AFolderTheUserMadeIsNeverOurs) {
  WorkRecord read;
  std::wstring work = target_ + L".Kestrelon-work";
  EXPECT_EQ(ReadWorkFolder(work.c_str(), target_.c_str(), &read), kWorkNotOurs);  // nothing there
  MakeFolders(work);
  EXPECT_EQ(ReadWorkFolder(work.c_str(), target_.c_str(), &read), kWorkNotOurs);  // no marker
  WriteFileText(work + L"\\owner.Kestrelon", "something else");
  EXPECT_EQ(ReadWorkFolder(work.c_str(), target_.c_str(), &read), kWorkNotOurs);  // another text
}

TEST_F(WorkFolderTest, AMarkerWithASecondNameOrALinkIsNotOurs) {
  ASSERT_EQ(CreateWorkFolder(kAudienceUser, &record_), (DWORD)ERROR_SUCCESS);
  std::wstring marker = std::wstring(record_.work) + L"\\owner.Kestrelon";
  std::wstring other = dir_ / L"another name";
  ASSERT_TRUE(CreateHardLinkW(other.c_str(), marker.c_str(), nullptr));
  WorkRecord read;
  EXPECT_EQ(ReadWorkFolder(record_.work, target_.c_str(), &read), kWorkNotOurs);
  // With the second name gone the same marker is accepted again, so the extra hard link alone
  // caused the refusal above.
  DeleteFileW(other.c_str());
  EXPECT_EQ(ReadWorkFolder(record_.work, target_.c_str(), &read), kWorkOurs);
  // The whole folder a link to one of ours: not taken.
  ASSERT_EQ(MakeUnixLink(dir_ / L"missing parent\\linked.Kestrelon-work", record_.work), "");
  // Shows that the marker can be reached through the link, so a missing file is not why the folder
  // is refused below.
  ASSERT_TRUE(Exists(dir_ / L"missing parent\\linked.Kestrelon-work\\owner.Kestrelon")) << "the link leads nowhere";
  EXPECT_EQ(ReadWorkFolder((dir_ / L"missing parent\\linked.Kestrelon-work").c_str(),
                           (dir_ / L"missing parent\\linked").c_str(), &read),
            kWorkNotOurs);
  RemoveUnixLink(dir_ / L"missing parent\\linked.Kestrelon-work");
}

// A run stopped between making its work folder and writing the marker
// leaves a folder that is empty or holds only the start of the marker: the
// next run deletes it. Anything more, or anything else, stays.
std::string Utf16(const std::wstring& text) {
  // Takes the characters' bytes as they lie in memory, two for each on Windows and without a
  // terminator. The explicit length matters: the zero byte in each Latin character would otherwise
  // end the string.
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

struct UnfinishedCase {
  const char* name;
  bool marker;              // the marker file stands there
  std::string marker_bytes;
  const wchar_t* other;     // another entry, a file ("name") or a folder ("name\\")
  // Whether the folder must be gone after one pass of ForEachWorkFolder.
  bool deleted;
};

// gtest finds this by its name and signature and shows the case's name in failure messages instead
// of the struct's raw bytes.
void PrintTo(const UnfinishedCase& c, std::ostream* os) { *os << c.name; }

class UnfinishedWorkFolderTest : public ::testing::TestWithParam<UnfinishedCase> {
 protected:
  TempDir dir_{L"unfinished"};
};

// Counts the folders handed to the visitor; |context| must point to an int.
DWORD CountVisit(const WorkRecord&, void* context) {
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
  // A trailing backslash asks for a folder, anything else for a file, and an empty text for no
  // further entry.
  if (!other.empty() && other.back() == L'\\') MakeFolders(work + L"\\" + other);
  else if (!other.empty()) WriteFileText(work + L"\\" + other, "the user's");
  // Taken before the pass, so that a folder that stays can be shown to be unchanged inside, not
  // merely present.
  TreeSnapshot before = Snapshot(work);
  int visited = 0;
  EXPECT_EQ(ForEachWorkFolder(target.c_str(), CountVisit, &visited), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(visited, 0) << "no marker of ours: nothing to finish";
  EXPECT_EQ(!Exists(work), c.deleted);
  if (!c.deleted) EXPECT_EQ(Snapshot(work), before);
}

// Only a true beginning of the note in UTF-16 counts as unfinished: its first 20 characters are 40
// bytes, and a cut of one byte leaves half a character, which still matches. The whole note is no
// longer a mere beginning and stays. A further entry keeps the folder too, even an empty
// subfolder.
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
  // An empty marker alone would get the folder deleted, as in the EmptyMarker case; the second
  // name made below is what keeps it.
  WriteFileText(work + L"\\owner.Kestrelon", "");
  std::wstring other = dir_ / L"another name";
  ASSERT_TRUE(CreateHardLinkW(other.c_str(), (work + L"\\owner.Kestrelon").c_str(), nullptr));
  int visited = 0;
  ForEachWorkFolder(target_.c_str(), CountVisit, &visited);
  EXPECT_TRUE(Exists(work + L"\\owner.Kestrelon"));
  EXPECT_TRUE(Exists(other));
  DeleteFileW(other.c_str());
  // Frees the name, which the link made below takes over.
  RemoveTree(work);

  std::wstring empty = dir_ / L"empty elsewhere";
  MakeFolders(empty);
  WriteFileText(empty + L"\\probe", "through");
  ASSERT_EQ(MakeUnixLink(work, empty), "");
  ASSERT_EQ(ReadFileBytes(work + L"\\probe"), "through") << "the link leads nowhere";
  // The probe has shown that the link works. It must go before the pass, because an empty folder
  // is what would be deleted if it were not reached through a link.
  DeleteFileW((empty + L"\\probe").c_str());
  ForEachWorkFolder(target_.c_str(), CountVisit, &visited);
  EXPECT_TRUE(IsFolder(work)) << "the link went";
  EXPECT_TRUE(IsFolder(empty)) << "the folder the link leads to went";
  // The counter is not reset between the two passes, so this covers both.
  EXPECT_EQ(visited, 0);
  RemoveUnixLink(work);
}

}  // namespace
