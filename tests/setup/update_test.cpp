// The update touches only what the earlier installation's list names: the
// user's entries move into the new installation inside the swap and back
// on a roll-back, and an entry of the user's that the new payload would
// cover refuses the update before anything changes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "outcome.h"
#include "e2e_fixture.h"
#include "run_log.h"

#include "install_fixture.h"
#include "installation_lock.h"
#include "registry_sandbox.h"
#include "test_files.h"
#include "tree_walk.h"
#include "unix_link.h"

namespace {

const wchar_t kClearingText[] =
    L"Clearing of target directory failed. Kestrelon is likely running or a file permission issue is occurring.\n"
    L"Check Task Manager's Processes tab for instances of quarlix.exe, close them and try again.";

class UpdateTest : public InstallFixture {
 protected:
  // An earlier installation with the user's own entries beside and inside
  // what was installed.
  void MakeEarlierWithUsersEntries() { MakeEarlierInstallation(UsersEntries()); }
  TreeSnapshot UsersEntries() {
    return {{L"notes.txt", "the user's notes"},
            {L"plugins", "<dir>"},
            {L"plugins\\inner", "<dir>"},
            {L"plugins\\inner\\tool.dll", "the user's plugin"},
            {L"old", "<dir>"},
            {L"old\\dropped in.dll", "the user's, inside a listed folder"}};
  }
  TreeSnapshot PayloadWithUsersEntries() {
    TreeSnapshot tree = SamplePayloadTree();
    for (const auto& entry : UsersEntries()) tree.insert(entry);
    return tree;
  }
};

TEST_F(UpdateTest, TheUsersEntriesMoveIntoTheNewInstallation) {
  MakeEarlierWithUsersEntries();
  EXPECT_EQ(Install(target_), kInstallCompleted);
  EXPECT_TRUE(boxes_.empty());
  // The listed stale file is gone, every entry of the user's is in its place.
  EXPECT_EQ(FilesOf(target_), PayloadWithUsersEntries());
  EXPECT_EQ(ListedEntries(target_), SizesOf(SamplePayloadTree())) << "the list names only what setup installed";
  EXPECT_TRUE(Leftovers(target_).empty());
}

TEST_F(UpdateTest, AUsersEntryWhereThePayloadHasOneRefusesBeforeAnythingChanges) {
  MakeEarlierWithUsersEntries();
  MakeFolders(target_ + L"\\locales");
  WriteFileText(target_ + L"\\locales\\de-DE.pak", "the user's own translation");
  WriteInstalledList(target_, {L"notes.txt", L"plugins", L"old\\dropped in.dll", L"locales\\de-DE.pak"});
  WriteFileText(payload_ + L"\\locales\\de-DE.pak", "the new version's translation");
  TreeSnapshot before = Snapshot(dir_->path());
  // The box waits on the user: the lock is let go before it shows.
  DWORD lock_at_box = ERROR_INVALID_FUNCTION;
  on_box_ = [&](const RecordedBox&) {
    HANDLE lock = nullptr;
    lock_at_box = AcquireInstallationLock(target_.c_str(), kAudienceUser, 0, &lock);
    ReleaseInstallationLock(&lock);
  };
  EXPECT_EQ(Install(target_), kInstallFailed);
  EXPECT_EQ(lock_at_box, (DWORD)ERROR_SUCCESS) << "the box was shown while the installation was locked";
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, L"Kestrelon Setup");
  EXPECT_EQ(boxes_[0].text, L"Kestrelon cannot be installed into \"" + target_ + L"\": \"" + target_ +
                                L"\\locales\\de-DE.pak\" is not one of the files that setup installed there, and "
                                L"the new version has a file or folder of that name.\nNothing has been changed. Move "
                                L"it elsewhere and try again.");
  EXPECT_EQ(Snapshot(dir_->path()), before);
  EXPECT_EQ(progress_->position(), 0);
}

// An installation made before the list existed: all is ours but the user data.
TEST_F(UpdateTest, AnOlderInstallationKeepsItsUserData) {
  MakeFolders(target_ + L"\\User Data\\Default");
  WriteFileText(target_ + L"\\quarlix.exe", "old version");
  WriteFileText(target_ + L"\\uninstall.exe", "old uninstaller");
  WriteFileText(target_ + L"\\stale.dll", "stale");
  WriteFileText(target_ + L"\\User Data\\Default\\Bookmarks", "the user's bookmarks");
  SetStringValue(HKEY_CURRENT_USER, kOpenCommandPath, nullptr,
                 L"\"" + target_ + L"\\quarlix.exe\" --single-argument %1");
  EXPECT_EQ(Install(target_), kInstallCompleted);
  TreeSnapshot expected = SamplePayloadTree();
  expected[L"User Data"] = "<dir>";
  expected[L"User Data\\Default"] = "<dir>";
  expected[L"User Data\\Default\\Bookmarks"] = "the user's bookmarks";
  EXPECT_EQ(FilesOf(target_), expected);
  EXPECT_EQ(ListedEntries(target_), SizesOf(SamplePayloadTree()));
}

// An installation that lost listed files (a virus scanner took quarlix.exe,
// a folder was deleted) is still one: setup repairs it.
TEST_F(UpdateTest, AnInstallationThatLostFilesIsRepaired) {
  MakeEarlierWithUsersEntries();
  DeleteFileW((target_ + L"\\quarlix.exe").c_str());
  RemoveTree(target_ + L"\\old");
  MakeFolders(target_ + L"\\old");  // left empty: its listed file and the user's went
  EXPECT_EQ(Install(target_), kInstallCompleted);
  TreeSnapshot expected = PayloadWithUsersEntries();
  expected.erase(L"old\\dropped in.dll");
  expected.erase(L"old");
  EXPECT_EQ(FilesOf(target_), expected);
}

// The swap's renames fail at each of their two steps, and go on failing
// however often they are tried again: everything goes back.
struct FailingRename {
  int call = 0;  // renames of distinct folders asked for
  int fail_at = 0;
  std::wstring failing;  // the folder whose rename keeps failing
  std::wstring last;
};
FailingRename g_rename;

DWORD RenameFailingAt(const wchar_t* path, const wchar_t* parent, const wchar_t* name) {
  if (g_rename.last != path) ++g_rename.call;
  g_rename.last = path;
  if (g_rename.call == g_rename.fail_at) g_rename.failing = path;
  if (!g_rename.failing.empty() && g_rename.failing == path) return ERROR_SHARING_VIOLATION;
  return RenameFolderInto(path, parent, name);
}

class SwapRollBackTest : public UpdateTest, public ::testing::WithParamInterface<int> {};

TEST_P(SwapRollBackTest, PutsTheEarlierInstallationAndTheUsersEntriesBack) {
  MakeEarlierWithUsersEntries();
  TreeSnapshot before = Snapshot(target_);
  g_rename = FailingRename{0, GetParam(), L"", L""};
  seams_.rename = RenameFailingAt;
  EXPECT_EQ(Install(target_), kInstallFailed);
  EXPECT_EQ(g_rename.call, GetParam()) << "the failing rename was not reached";
  EXPECT_EQ(outcome_.kind, kExitSwap);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, kClearingText);
  EXPECT_EQ(Snapshot(target_), before);
  EXPECT_TRUE(Leftovers(target_).empty());
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kDocumentClassPath));
  seams_.rename = RenameFolderInto;
  EXPECT_EQ(Install(target_), kInstallCompleted);
  EXPECT_EQ(FilesOf(target_), PayloadWithUsersEntries());
}

// 1: the earlier installation cannot be set aside; 2: the new one cannot be put in its place.
INSTANTIATE_TEST_SUITE_P(Steps, SwapRollBackTest, ::testing::Values(1, 2));

TEST_F(UpdateTest, ReadOnlyFilesOfThePayloadAreInstalledWritable) {
  ASSERT_TRUE(SetFileAttributesW((payload_ + L"\\locales\\en-US.pak").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Install(target_), kInstallCompleted);
  EXPECT_EQ(GetFileAttributesW((target_ + L"\\locales\\en-US.pak").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // And the next update replaces them.
  WriteFileText(payload_ + L"\\quarlix.exe", "version 2");
  EXPECT_EQ(Install(target_), kInstallCompleted);
  EXPECT_EQ(ReadFileBytes(target_ + L"\\quarlix.exe"), "version 2");
}

// A release that carries its list is checked against it before anything
// changes; the installation's list is of its own kind.
class ReleaseListTest : public UpdateTest {
 protected:
  void WriteReleaseList() {
    WriteFileText(payload_ + L"\\Kestrelon.files", InstalledListText(Snapshot(payload_), "release"));
  }
  void WriteReleaseListWithDigests() {
    WriteFileText(payload_ + L"\\Kestrelon.files", ReleaseListText(Snapshot(payload_)));
  }
  void ExpectRefused(const std::wstring& part) {
    TreeSnapshot before = Snapshot(target_);
    EXPECT_EQ(Install(target_), kInstallFailed);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find(part), std::wstring::npos) << boxes_[0].text;
    EXPECT_NE(boxes_[0].text.find(L"Nothing has been changed."), std::wstring::npos) << boxes_[0].text;
    EXPECT_EQ(Snapshot(target_), before);
    EXPECT_TRUE(Leftovers(target_).empty());
  }
};

TEST_F(ReleaseListTest, AMatchingPayloadIsInstalled) {
  WriteReleaseList();
  EXPECT_EQ(Install(target_), kInstallCompleted);
  EXPECT_EQ(FilesOf(target_), SamplePayloadTree());
  EXPECT_EQ(ReadFileBytes(target_ + L"\\Kestrelon.files").rfind("Kestrelon file list 1 installed\r\n", 0), 0u);
}

TEST_F(ReleaseListTest, AnEntryTheListDoesNotNameIsRefused) {
  MakeEarlierInstallation();
  WriteReleaseList();
  WriteFileText(payload_ + L"\\locales\\planted.dll", "not released");
  ExpectRefused(L"\"locales\\planted.dll\" is missing, or is not in its list");
}

TEST_F(ReleaseListTest, AListedEntryThatIsMissingIsRefused) {
  MakeEarlierInstallation();
  WriteReleaseList();
  DeleteFileW((payload_ + L"\\resources\\nested\\deeper\\data.bin").c_str());
  ExpectRefused(L"\"resources\\nested\\deeper\\data.bin\" is missing, or is not in its list");
}

TEST_F(ReleaseListTest, AnotherSizeIsRefused) {
  MakeEarlierInstallation();
  WriteReleaseList();
  WriteFileText(payload_ + L"\\quarlix.exe", "a different build");
  ExpectRefused(L"\"quarlix.exe\" has another size than its list gives");
}

// What the installation's list holds is the same whichever release list the
// payload carried, or none: version 1, which earlier programs read.
TEST_F(ReleaseListTest, AListWithDigestsInstallsAndTheInstalledListStaysAtVersion1) {
  WriteReleaseListWithDigests();
  ASSERT_EQ(ReadFileBytes(payload_ + L"\\Kestrelon.files").rfind("Kestrelon file list 2 release\r\n", 0), 0u);
  EXPECT_EQ(Install(target_), kInstallCompleted);
  ExpectInstalled(target_);
  std::string installed = ReadFileBytes(target_ + L"\\Kestrelon.files");
  EXPECT_EQ(installed.rfind("Kestrelon file list 1 installed\r\n", 0), 0u);
  WriteReleaseList();
  EXPECT_EQ(Install(target_), kInstallCompleted);
  EXPECT_EQ(ReadFileBytes(target_ + L"\\Kestrelon.files"), installed) << "a version 1 release list";
  DeleteFileW((payload_ + L"\\Kestrelon.files").c_str());
  EXPECT_EQ(Install(target_), kInstallCompleted);
  EXPECT_EQ(ReadFileBytes(target_ + L"\\Kestrelon.files"), installed) << "no release list";
}

// A file of the same size with other bytes: where it was swapped in, and
// the proof that it really was.
struct SameSizeSwap {
  bool same_size = false;
  bool other_bytes = false;
};
SameSizeSwap g_staged_swap;

SameSizeSwap SwapForTheSameSize(const std::wstring& file) {
  std::string before = ReadFileBytes(file);
  WriteFileText(file, "ENGLISH");
  std::string after = ReadFileBytes(file);
  return {before != "<missing>" && before.size() == after.size(), before != after};
}

// In the stage, between the shell's copy and its check: what the check
// reads is the stage's own file, not the payload's.
ShellResult CopyAndSwapAStagedFile(const wchar_t* from, const wchar_t* to) {
  ShellResult result = ShellCopyTree(from, to);
  g_staged_swap = SwapForTheSameSize(std::wstring(to) + L"\\locales\\en-US.pak");
  return result;
}

struct SwapCase {
  const char* name;
  bool in_stage;  // otherwise in the payload, after its list was written
};

class SameSizeSwapTest : public ReleaseListTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SameSizeSwapTest, IsRefusedBeforeTheSwapAndNamesTheFile) {
  MakeEarlierInstallation();
  WriteReleaseListWithDigests();
  SameSizeSwap swap;
  if (GetParam().in_stage) {
    g_staged_swap = SameSizeSwap();
    seams_.copy = CopyAndSwapAStagedFile;
  } else {
    swap = SwapForTheSameSize(payload_ + L"\\locales\\en-US.pak");
  }
  std::wstring log = *dir_ / L"update.log";
  ASSERT_TRUE(StartRunLog(log.c_str(), L"test"));
  ExpectRefused(L"do not match their list: \"locales\\en-US.pak\" has other contents than its list gives.");
  StartRunLog(nullptr, L"test");
  if (GetParam().in_stage) swap = g_staged_swap;
  ASSERT_TRUE(swap.same_size) << "the swapped file has another size, or was not there";
  ASSERT_TRUE(swap.other_bytes) << "the swapped file has the same bytes";
  EXPECT_EQ(outcome_.kind, kExitPayload);
  EXPECT_EQ(outcome_.code, (DWORD)ERROR_FILE_CORRUPT);
  // Logged where it was found, with the staged file's path and what it holds.
  std::string text = ReadFileBytes(log);
  EXPECT_NE(text.find("| copy check: not the contents that the release list gives | " + Narrow(target_) +
                      ".Kestrelon-new-"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\\Kestrelon\\locales\\en-US.pak -> " + DigestText("ENGLISH") + " | code 1392"),
            std::string::npos)
      << text;
}

INSTANTIATE_TEST_SUITE_P(Places, SameSizeSwapTest,
                         ::testing::Values(SwapCase{"InThePayload", false}, SwapCase{"InTheStage", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An older release's list gives sizes alone: a file of the same size passes,
// as it always did, and the log says why.
TEST_F(ReleaseListTest, AVersion1ListChecksSizesAloneAndSaysSo) {
  WriteReleaseList();
  g_staged_swap = SameSizeSwap();
  seams_.copy = CopyAndSwapAStagedFile;
  std::wstring log = *dir_ / L"update.log";
  ASSERT_TRUE(StartRunLog(log.c_str(), L"test"));
  EXPECT_EQ(Install(target_), kInstallCompleted);
  StartRunLog(nullptr, L"test");
  ASSERT_TRUE(g_staged_swap.same_size && g_staged_swap.other_bytes) << "no file of the same size was swapped in";
  EXPECT_EQ(ReadFileBytes(target_ + L"\\locales\\en-US.pak"), "ENGLISH");
  EXPECT_NE(ReadFileBytes(log).find("| copy check: the release list gives no digests (version 1), sizes only | " +
                                    Narrow(payload_) + " | code 0"),
            std::string::npos);
}

TEST_F(ReleaseListTest, ADamagedListIsRefusedWithItsLine) {
  MakeEarlierInstallation();
  WriteFileText(payload_ + L"\\Kestrelon.files", "Kestrelon file list 1 release\r\nF\t1\t..\\outside\r\n");
  ExpectRefused(L"is damaged (line 2: a \".\" or \"..\" part");
}

TEST_F(ReleaseListTest, AnInstalledListInAPayloadIsRefused) {
  MakeEarlierInstallation();
  WriteFileText(payload_ + L"\\Kestrelon.files", InstalledListText(Snapshot(payload_), "installed"));
  ExpectRefused(L"is damaged (line 1: the payload's list is not of the kind \"release\")");
}

// The earlier files set aside are deleted once the new ones stand: a folder
// of theirs swapped for a link to a folder outside, between its listing and
// its delete, sends the delete nowhere.
TEST_F(UpdateTest, AFolderSwappedForALinkDuringTheClearUpLeavesItsTargetWhole) {
  MakeEarlierInstallation();
  std::wstring canary = *dir_ / L"canary";
  MakeFolders(canary + L"\\inner");
  for (int i = 0; i < 20; ++i) WriteFileText(canary + L"\\inner\\file" + std::to_wstring(i), "keep me");
  TreeSnapshot outside = Snapshot(canary);
  std::wstring aside = WorkFolderOf(target_) + L"\\old";
  LinkSwap swap{aside, aside + L"\\old", canary};
  SetWalkListedHook(SwapForLinkWhenListed, &swap);
  InstallResult result = Install(target_);
  SetWalkListedHook(nullptr, nullptr);
  ASSERT_TRUE(swap.done) << "the set-aside folder was never listed";
  ASSERT_EQ(ReadFileBytes(aside + L"\\old\\inner\\file0"), "keep me") << "the link does not lead to the canary";
  EXPECT_EQ(result, kInstallCompleted);
  EXPECT_EQ(FilesOf(target_), SamplePayloadTree());
  EXPECT_EQ(Snapshot(canary), outside) << "the delete went through the link";
  RemoveUnixLink(aside + L"\\old");
}

}  // namespace

namespace {

// A virus scanner that opens the new installation as the swap puts it in
// place, and lets go half a second later: the rename is tried again and goes
// through. How Windows refuses the rename meanwhile depends on what the
// scanner holds: the folder itself gives a sharing violation (Wine shows
// it); a file inside it gives access denied on NTFS, which Wine does not,
// so the seam answers as NTFS would while that hold stands.
enum class ScannerHolds { kTheFolder, kAFileInside };

struct Scanner {
  ScannerHolds holds = ScannerHolds::kTheFolder;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::thread release;
  bool proved = false;  // the hold really stood when the rename was refused
};
Scanner g_scanner;

DWORD RenameWhileAScannerHoldsTheStage(const wchar_t* path, const wchar_t* parent, const wchar_t* name) {
  std::wstring folder = path;
  if (folder.find(L".Kestrelon-new-") == std::wstring::npos) return RenameFolderInto(path, parent, name);
  if (g_scanner.handle == INVALID_HANDLE_VALUE && !g_scanner.release.joinable()) {
    std::wstring held = g_scanner.holds == ScannerHolds::kTheFolder ? folder : folder + L"\\quarlix.exe";
    g_scanner.handle = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (g_scanner.handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    // The hold really refuses another open for delete.
    g_scanner.proved = OpenIsRefused(held, DELETE, kShareEverything);
    g_scanner.release = std::thread([] {
      Sleep(500);
      HANDLE handle = g_scanner.handle;
      g_scanner.handle = INVALID_HANDLE_VALUE;
      CloseHandle(handle);
    });
  }
  if (g_scanner.holds == ScannerHolds::kAFileInside && g_scanner.handle != INVALID_HANDLE_VALUE) {
    return ERROR_ACCESS_DENIED;
  }
  return RenameFolderInto(path, parent, name);
}

class ScannerTest : public UpdateTest, public ::testing::WithParamInterface<ScannerHolds> {};

TEST_P(ScannerTest, AMomentaryHoldOnTheNewInstallationIsWaitedOut) {
  MakeEarlierWithUsersEntries();
  std::wstring log = *dir_ / L"update.log";
  ASSERT_TRUE(StartRunLog(log.c_str(), L"test"));
  g_scanner.holds = GetParam();
  seams_.rename = RenameWhileAScannerHoldsTheStage;
  InstallResult result = Install(target_);
  StartRunLog(nullptr, L"test");
  if (g_scanner.release.joinable()) g_scanner.release.join();
  bool proved = g_scanner.proved;
  g_scanner = Scanner();
  ASSERT_TRUE(proved) << "the scanner's hold refused nothing: the test would prove nothing";
  EXPECT_EQ(result, kInstallCompleted) << (boxes_.empty() ? std::wstring() : boxes_[0].text);
  EXPECT_EQ(FilesOf(target_), PayloadWithUsersEntries());
  // Each retry is logged with the refusal's code.
  std::string text = ReadFileBytes(log), retry = "| move: retry | " + Narrow(target_) + ".Kestrelon-new-";
  std::string code = GetParam() == ScannerHolds::kTheFolder ? "| code 32\r\n" : "| code 5\r\n";
  size_t at = text.find(retry);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.substr(at, text.find('\n', at) + 1 - at).find(code) != std::string::npos, true) << text;
}

INSTANTIATE_TEST_SUITE_P(Holds, ScannerTest, ::testing::Values(ScannerHolds::kTheFolder, ScannerHolds::kAFileInside),
                         [](const auto& info) {
                           return std::string(info.param == ScannerHolds::kTheFolder ? "TheFolder" : "AFileInside");
                         });

// A read-only file of the installation that a running program holds (as
// Windows holds a program's image: reading and deleting shared, writing
// not) is in use, although it could be opened for delete alone.
TEST_F(UpdateTest, AHeldReadOnlyFileIsInUse) {
  MakeEarlierInstallation();
  std::wstring image = target_ + L"\\quarlix.exe";
  ASSERT_TRUE(SetFileAttributesW(image.c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE held = HoldFile(image, FILE_SHARE_READ | FILE_SHARE_DELETE);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  HANDLE delete_only = CreateFileW(image.c_str(), DELETE, kShareEverything, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(delete_only, INVALID_HANDLE_VALUE) << "the hold refuses a delete: the case needs one it allows";
  CloseHandle(delete_only);
  TreeSnapshot before = Snapshot(target_);
  InstallResult result = Install(target_);
  CloseHandle(held);
  EXPECT_EQ(result, kInstallFailed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, kClearingText);
  EXPECT_EQ(Snapshot(target_), before);
  EXPECT_EQ(GetFileAttributesW(image.c_str()) & FILE_ATTRIBUTE_READONLY, (DWORD)FILE_ATTRIBUTE_READONLY)
      << "the check changed the attribute";
  // Let go, the read-only file is replaced.
  EXPECT_EQ(Install(target_), kInstallCompleted);
  EXPECT_EQ(FilesOf(target_), SamplePayloadTree());
}

}  // namespace
