/*
 * Checks which folders setup may install to and the uninstaller may clear, and how a refusal is
 * told to the user. The tests go from the spelling of a path alone, through what stands on the
 * disk and in the registry, to the room left for long paths, the browser's user data and the
 * shell's special folders. The fixtures put a sample payload and a target in a temporary folder,
 * and registry entries in a sandbox. Each check fills a FolderLook, which the refusal text reads,
 * so the text has to be made before the look is freed.
 */
#include "path_guard.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

#include "installation_builder.h"
#include "test_files.h"
#include "tree_walk.h"
#include "unix_link.h"
#include "registry_sandbox.h"
#include "work_folder.h"
#include "test_names.h"

namespace {

// The refusal of |refused| told as |lead| "\"" path "\": " reason "." |tail|,
// in |capacity| characters.
std::wstring RefusalText(const RefusedPath& refused, const wchar_t* lead, const wchar_t* tail,
                         size_t capacity = kMessageCapacity) {
  // The row keeps only a pointer to this string, so the string has to live until ComposeOutcome
  // has run. Argument 0 is the path and argument 1 the reason, which comes without its full stop;
  // the shape adds it.
  std::wstring shape = std::wstring(lead) + L"\"" MESSAGE_ARG0 L"\": " MESSAGE_ARG1 L"." + tail;
  const MessageText row = {kMessageRemovalRefused, 0, L"", {shape.c_str()}};
  const MessageTable table = {&row, 1};
  // The same row serves as the table's only entry and as the fallback, so the text has this shape
  // whichever way the row is found.
  const ProgramMessages messages = {&table, 1, &row};
  std::vector<wchar_t> text(capacity);
  ComposeOutcome(RefusalFailure(kExitRefusedFolder, kMessageRemovalRefused, refused), messages, text.data(), capacity);
  return text.data();
}

struct ShapeCase {
  std::wstring path;
  PathVerdict verdict;
};

class PathShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PathShapeTest, Verdict) {
  EXPECT_EQ(CheckPathShape(GetParam().path.c_str()), GetParam().verdict) << GetParam().path;
}

// Several rows show which rule wins. "C:/Kestrelon" has no backslash after the colon and so is no
// full path, while "C:\a/b" is full and fails on its characters. A doubled backslash is forgiven
// after a drive but not between names. Windows drops dots and spaces at the end of a name, so such
// a path would lead to another folder than it says. Device names count in any part and with any
// extension, but only as the whole name: "con.txt" is refused, "console" is not.
INSTANTIATE_TEST_SUITE_P(
    Table, PathShapeTest,
    ::testing::Values(
        ShapeCase{L"", kPathEmpty},
        ShapeCase{L"C:\\Program Files\\Kestrelon", kPathAccepted},
        ShapeCase{L"c:\\k", kPathAccepted},
        ShapeCase{L"C:\\Kestrelon\\", kPathAccepted},
        ShapeCase{L"\\\\server\\share\\Kestrelon", kPathAccepted},
        ShapeCase{L"C:\\", kPathRoot},
        ShapeCase{L"C:\\\\", kPathRoot},
        ShapeCase{L"\\\\server\\share", kPathRoot},
        ShapeCase{L"\\\\server\\share\\", kPathRoot},
        ShapeCase{L"\\\\server", kPathNotFull},
        ShapeCase{L"\\\\server\\", kPathNotFull},
        ShapeCase{L"\\\\?\\C:\\Kestrelon", kPathNotFull},
        ShapeCase{L"\\\\.\\C:\\Kestrelon", kPathNotFull},
        ShapeCase{L"Kestrelon", kPathNotFull},
        ShapeCase{L".\\Kestrelon", kPathNotFull},
        ShapeCase{L"\\Kestrelon", kPathNotFull},
        ShapeCase{L"C:Kestrelon", kPathNotFull},
        ShapeCase{L" C:\\Kestrelon", kPathNotFull},
        ShapeCase{L"C:\\a\\\\b", kPathNotFull},
        ShapeCase{L"C:/Kestrelon", kPathNotFull},
        ShapeCase{L"C:\\a/b", kPathBadCharacters},
        ShapeCase{L"C:\\Kestrelon:stream", kPathBadCharacters},
        ShapeCase{L"C:\\Kes*", kPathBadCharacters},
        ShapeCase{L"C:\\Kes\"trelon", kPathBadCharacters},
        ShapeCase{L"C:\\Kes\ttrelon", kPathBadCharacters},
        ShapeCase{L"C:\\a\\..\\Windows", kPathDotParts},
        ShapeCase{L"C:\\a\\.\\b", kPathDotParts},
        ShapeCase{L"C:\\..", kPathDotParts},
        ShapeCase{L"C:\\Kestrelon.", kPathDotParts},
        ShapeCase{L"C:\\Kestrelon \\x", kPathDotParts},
        ShapeCase{L"C:\\.hidden", kPathAccepted},
        ShapeCase{L"C:\\a\\NUL", kPathDeviceName},
        ShapeCase{L"C:\\con.txt", kPathDeviceName},
        ShapeCase{L"C:\\com1\\x", kPathDeviceName},
        ShapeCase{L"C:\\Lpt9", kPathDeviceName},
        ShapeCase{L"C:\\console", kPathAccepted},
        ShapeCase{L"C:\\com0", kPathAccepted},
        ShapeCase{L"C:\\Кестрелон\\ケストレロン", kPathAccepted}));

TEST(PathShape, LengthLimitIs259Characters) {
  std::wstring path = L"C:\\";
  path += std::wstring(256, L'k');
  // Three characters of "C:\" and 256 more make 259, which with the terminator fills MAX_PATH
  // (260). The longer path of 5259 characters makes sure that the length is judged without a fixed
  // buffer running over.
  ASSERT_EQ(path.size(), 259u);
  EXPECT_EQ(CheckPathShape(path.c_str()), kPathAccepted);
  EXPECT_EQ(CheckPathShape((path + L"k").c_str()), kPathTooLong);
  EXPECT_EQ(CheckPathShape((path + std::wstring(5000, L'k')).c_str()), kPathTooLong);
  EXPECT_EQ(CheckPathShape(nullptr), kPathEmpty);
}

// What stands at the target before the guard looks: one table row each.
struct FolderCase {
  const char* name;
  void (*make)(const std::wstring& target, const std::wstring& payload);
  PathVerdict install;  // CheckInstallTarget
  PathVerdict removal;  // CheckRemovalTarget
  FolderState state;    // what both saw, when they accepted
};

// The default value of this key holds the command that opens the program. It is what tells a
// registered older installation from a mere copy of its files.
const std::wstring kCommandKey = kOpenCommandPath;

void Nothing(const std::wstring&, const std::wstring&) {}
void Empty(const std::wstring& target, const std::wstring&) { MakeFolders(target); }
void Listed(const std::wstring& target, const std::wstring&) { MakeListedInstallation(target); }
void ListedLostTheProgram(const std::wstring& target, const std::wstring&) {
  MakeListedInstallation(target);
  // The list stays behind, and it alone has to be enough: the folder must still count as a listed
  // installation without its program, so that it can be repaired or removed.
  DeleteFileW((target + L"\\quarlix.exe").c_str());  // a virus scanner's quarantine
  RemoveTree(target + L"\\resources");                // partly deleted
}
void ListedWithTheUsersFiles(const std::wstring& target, const std::wstring&) {
  MakeListedInstallation(target);
  WriteFileText(target + L"\\notes.txt", "the user's");
  MakeFolders(target + L"\\User Data\\Default");
}
void OlderRegistered(const std::wstring& target, const std::wstring&) {
  MakeFolders(target);
  WriteFileText(target + L"\\quarlix.exe", "old");
  WriteFileText(target + L"\\uninstall.exe", "old");
  // This value is the only difference from OlderUnregistered, and it turns the verdict from
  // refused to accepted. A folder with the two programs but without a list is taken for an
  // installation only when the open command leads into it.
  SetStringValue(HKEY_CURRENT_USER, kCommandKey, nullptr, OpenCommandFor(target));
}
void OlderUnregistered(const std::wstring& target, const std::wstring&) {
  MakeFolders(target);
  WriteFileText(target + L"\\quarlix.exe", "old");
  WriteFileText(target + L"\\uninstall.exe", "old");
}
void OlderRegisteredElsewhere(const std::wstring& target, const std::wstring& payload) {
  OlderUnregistered(target, payload);
  // A registered command is not enough by itself. It names a program in another folder, so it says
  // nothing about this one.
  SetStringValue(HKEY_CURRENT_USER, kCommandKey, nullptr, L"\"C:\\Elsewhere\\quarlix.exe\" --single-argument %1");
}
void DownloadsWithTheProgram(const std::wstring& target, const std::wstring&) {
  MakeFolders(target + L"\\photos");
  WriteFileText(target + L"\\quarlix.exe", "a download");
  WriteFileText(target + L"\\statement.pdf", "the user's");
  WriteFileText(target + L"\\photos\\holiday.jpg", "the user's");
}
void ReleaseFolder(const std::wstring& target, const std::wstring&) {
  MakeFolders(target);
  WriteFileText(target + L"\\quarlix.exe", "x");
  WriteFileText(target + L"\\uninstall.exe", "x");
  // The snapshot is an argument and so is taken before the file is written, which keeps the list
  // out of itself. The list is well formed, but it is marked "release" where an installed one says
  // "installed", so an unpacked release is not mistaken for an installation.
  WriteFileText(target + L"\\Kestrelon.files", InstalledListText(Snapshot(target), "release"));
}
void DamagedList(const std::wstring& target, const std::wstring&) {
  MakeListedInstallation(target);
  // The first line is that of a proper installed list, while the entry climbs out of the folder
  // with "..". Both checks must refuse the whole list rather than pass over this entry, since
  // removal follows the list.
  WriteFileText(target + L"\\Kestrelon.files", "Kestrelon file list 1 installed\r\nF\t5\t..\\..\\Windows\r\n");
}
void UninstallerOnly(const std::wstring& target, const std::wstring&) {
  MakeFolders(target);
  WriteFileText(target + L"\\uninstall.exe", "some program's uninstaller");
}
void OtherProgramsFolder(const std::wstring& target, const std::wstring&) {
  MakeFolders(target);
  WriteFileText(target + L"\\Uninstall.exe", "another installer's uninstaller");
  WriteFileText(target + L"\\editor.exe", "another program");
}
void UserFolderWithPayloadNames(const std::wstring& target, const std::wstring&) {
  // Only a "resources" folder, as the payload has one: the user's documents.
  MakeFolders(target + L"\\resources");
  WriteFileText(target + L"\\resources\\thesis.docx", "years of work");
}
void ProgramNameIsAFolder(const std::wstring& target, const std::wstring&) { MakeFolders(target + L"\\quarlix.exe"); }
void FileInPlace(const std::wstring& target, const std::wstring&) { WriteFileText(target, "a file"); }
void ForeignWorkFolderBeside(const std::wstring& target, const std::wstring&) {
  // The name lacks the dash and the eight digits that a real work folder ends in. The target
  // itself is absent, so both checks accept it, and the snapshots in the test show that the user's
  // file beside it is left as it was.
  MakeFolders(target + L".Kestrelon-work");
  WriteFileText(target + L".Kestrelon-work\\mine.txt", "the user's");
}

// The deepest path below the payload folder |payload|, relative to it.
size_t PayloadDepth(const std::wstring& payload) {
  // A failure to walk the payload is reported by the check below but does not stop the test; the
  // value then stays what the walk left in it.
  size_t deepest = 0;
  EXPECT_EQ(DeepestRelativePath(payload.c_str(), &deepest), (DWORD)ERROR_SUCCESS);
  return deepest;
}

class FolderVerdictTest : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    // The sandbox has to stand before the case's function runs, because some of these functions
    // write to HKEY_CURRENT_USER. The payload is made first too, as the case is handed its path.
    ASSERT_TRUE(sandbox_.ok());
    MakeSamplePayload(dir_.path());
    payload_ = dir_ / L"Kestrelon";
    target_ = dir_ / L"target";
    GetParam().make(target_, payload_);
  }
  RegistrySandbox sandbox_;
  TempDir dir_{L"guard"};
  std::wstring payload_, target_;
};

TEST_P(FolderVerdictTest, InstallAndRemoval) {
  // Taken after the case has made its folders, so that the comparison at the end shows only what
  // the two checks did. Both are meant to look and nothing more, whatever their verdict.
  TreeSnapshot before = Snapshot(dir_.path());
  FolderLook look;
  EXPECT_EQ(CheckInstallTarget(target_.c_str(), payload_.c_str(), PayloadDepth(payload_), &look), GetParam().install);
  // The state is compared only for an accepted folder. In the rows that both checks refuse,
  // kFolderAbsent merely fills the field.
  if (GetParam().install == kPathAccepted) EXPECT_EQ(look.state, GetParam().state);
  FreeFolderLook(&look);
  EXPECT_EQ(CheckRemovalTarget(target_.c_str(), 0, nullptr, &look), GetParam().removal);
  if (GetParam().removal == kPathAccepted) EXPECT_EQ(look.state, GetParam().state);
  FreeFolderLook(&look);
  EXPECT_EQ(Snapshot(dir_.path()), before) << "the guard changed something";
}

// The two verdicts often differ in kind for the same folder. Setup calls a folder foreign where
// the uninstaller finds no installation, and a file at the target is kPathIsFile to the one and
// kPathNotInstallation to the other. A damaged list is named as such by both, since it is a sign
// of an installation whose contents can no longer be told.
INSTANTIATE_TEST_SUITE_P(
    Table, FolderVerdictTest,
    ::testing::Values(
        FolderCase{"Missing", Nothing, kPathAccepted, kPathAccepted, kFolderAbsent},
        FolderCase{"Empty", Empty, kPathAccepted, kPathAccepted, kFolderEmpty},
        FolderCase{"Listed", Listed, kPathAccepted, kPathAccepted, kFolderListed},
        FolderCase{"ListedLostTheProgram", ListedLostTheProgram, kPathAccepted, kPathAccepted, kFolderListed},
        FolderCase{"ListedWithTheUsersFiles", ListedWithTheUsersFiles, kPathAccepted, kPathAccepted, kFolderListed},
        FolderCase{"OlderRegistered", OlderRegistered, kPathAccepted, kPathAccepted, kFolderBeforeList},
        FolderCase{"OlderUnregistered", OlderUnregistered, kPathForeignFolder, kPathNotInstallation, kFolderAbsent},
        FolderCase{"OlderRegisteredElsewhere", OlderRegisteredElsewhere, kPathForeignFolder, kPathNotInstallation,
                   kFolderAbsent},
        FolderCase{"DownloadsWithTheProgram", DownloadsWithTheProgram, kPathForeignFolder, kPathNotInstallation,
                   kFolderAbsent},
        FolderCase{"ReleaseFolder", ReleaseFolder, kPathForeignFolder, kPathNotInstallation, kFolderAbsent},
        FolderCase{"DamagedList", DamagedList, kPathBadList, kPathBadList, kFolderAbsent},
        FolderCase{"UninstallerOnly", UninstallerOnly, kPathForeignFolder, kPathNotInstallation, kFolderAbsent},
        FolderCase{"OtherProgramsFolder", OtherProgramsFolder, kPathForeignFolder, kPathNotInstallation, kFolderAbsent},
        FolderCase{"UserFolderWithPayloadNames", UserFolderWithPayloadNames, kPathForeignFolder, kPathNotInstallation,
                   kFolderAbsent},
        FolderCase{"ProgramNameIsAFolder", ProgramNameIsAFolder, kPathForeignFolder, kPathNotInstallation,
                   kFolderAbsent},
        FolderCase{"File", FileInPlace, kPathIsFile, kPathNotInstallation, kFolderAbsent},
        FolderCase{"ForeignWorkFolderBeside", ForeignWorkFolderBeside, kPathAccepted, kPathAccepted, kFolderAbsent}),
    [](const auto& info) { return std::string(info.param.name); });

// Only "not found", below a folder that was opened, means nothing is there;
// any other failure to look is no permission to go ahead: "path not found"
// is a drive, share or folder above that is not there for this user. (Wine
// cannot deny access or take a share offline: the decision is tested here,
// the look itself below.)
struct LookCase {
  DWORD error;
  PathVerdict verdict;
};

class FailedLookTest : public ::testing::TestWithParam<LookCase> {};

TEST_P(FailedLookTest, OnlyNotFoundIsAbsent) {
  EXPECT_EQ(VerdictForFailedLook(GetParam().error), GetParam().verdict) << GetParam().error;
}

// ERROR_SUCCESS stands here for a look that failed without leaving a reason. It must not pass for
// absence either, so one code alone is accepted and everything else is refused.
INSTANTIATE_TEST_SUITE_P(Table, FailedLookTest,
                         ::testing::Values(LookCase{ERROR_FILE_NOT_FOUND, kPathAccepted},
                                           LookCase{ERROR_PATH_NOT_FOUND, kPathUnreachable},
                                           LookCase{ERROR_ACCESS_DENIED, kPathUnreachable},
                                           LookCase{ERROR_NOT_READY, kPathUnreachable},
                                           LookCase{ERROR_BAD_NETPATH, kPathUnreachable},
                                           LookCase{ERROR_BAD_NET_NAME, kPathUnreachable},
                                           LookCase{ERROR_NETWORK_UNREACHABLE, kPathUnreachable},
                                           LookCase{ERROR_SUCCESS, kPathUnreachable}));

// A share that cannot be reached (Wine has no network; its look fails with
// something else than "not found") is refused by both, with the code shown.
TEST(Guard, AnUnreachableShareIsNoAbsentFolder) {
  const wchar_t share[] = L"\\\\no-such-server-kestrelon\\share\\Kestrelon";
  ASSERT_EQ(GetFileAttributesW(share), INVALID_FILE_ATTRIBUTES);
  // Read at once, before another call can replace it. The two checks that follow make sure the
  // machine gives the kind of error this test is about; otherwise a pass would prove little.
  DWORD error = GetLastError();
  ASSERT_NE(error, (DWORD)ERROR_FILE_NOT_FOUND);
  ASSERT_NE(error, (DWORD)ERROR_PATH_NOT_FOUND);
  FolderLook look;
  EXPECT_EQ(CheckRemovalTarget(share, 0, nullptr, &look), kPathUnreachable);
  // The message is made while the look is still held, because the code shown in it comes from
  // there.
  std::wstring text = RefusalText({share, kPathUnreachable, &look}, L"The folder ", L"");
  EXPECT_NE(text.find(L"(Win32 error code " + std::to_wstring(look.code) + L")"), std::wstring::npos)
      << text;
  FreeFolderLook(&look);
  // Setup cannot look at it either.
  EXPECT_EQ(CheckInstallTarget(share, nullptr, 0, &look), kPathUnreachable);
  FreeFolderLook(&look);
  EXPECT_TRUE(IsRemotePath(share));
  EXPECT_FALSE(IsRemotePath(L"C:\\Apps\\Kestrelon"));
}

class InstallTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSamplePayload(dir_.path());
    payload_ = dir_ / L"Kestrelon";
    target_ = dir_ / L"target";
  }
  // The look is freed after a refusal as well as after an acceptance, as a check may fill it in
  // either case. The tests that need its contents call the check themselves.
  PathVerdict Install(const std::wstring& path) {
    FolderLook look;
    PathVerdict verdict = CheckInstallTarget(path.c_str(), payload_.c_str(), PayloadDepth(payload_), &look);
    FreeFolderLook(&look);
    return verdict;
  }
  PathVerdict Removal(const std::wstring& path) {
    FolderLook look;
    PathVerdict verdict = CheckRemovalTarget(path.c_str(), 0, nullptr, &look);
    FreeFolderLook(&look);
    return verdict;
  }
  TempDir dir_{L"guard"};
  std::wstring payload_, target_;
};

TEST_F(InstallTargetTest, LinkIsRefusedBySetupAndLeftAloneByTheUninstaller) {
  MakeFolders(dir_ / L"elsewhere");
  WriteFileText(dir_ / L"elsewhere\\canary.txt", "keep me");
  ASSERT_EQ(MakeUnixLink(target_, dir_ / L"elsewhere"), "");
  // Without this, a link that leads nowhere could be refused for another reason and the test would
  // still pass.
  ASSERT_EQ(ReadFileBytes(target_ + L"\\canary.txt"), "keep me") << "the link does not lead to the canary";
  EXPECT_EQ(Install(target_), kPathIsLink);
  EXPECT_EQ(Removal(target_), kPathNotInstallation);
  ASSERT_EQ(RemoveUnixLink(target_), "");
}

TEST_F(InstallTargetTest, PayloadFolderItselfInsideOrHeldIsRefusedHoweverSpelled) {
  // The same folder in capitals, and below by its short 8.3 name, so a plain comparison of strings
  // would miss the overlap. The loop also tries a folder inside the payload and the one that holds
  // it, as installing to either would mix the files read with the files written.
  std::wstring upper = payload_;
  for (wchar_t& c : upper) c = towupper(c);
  wchar_t short_path[MAX_PATH] = {};
  ASSERT_NE(GetShortPathNameW(dir_.path().c_str(), short_path, MAX_PATH), 0u);
  std::wstring short_form = std::wstring(short_path) + L"\\Kestrelon";
  ASSERT_NE(short_form, payload_) << "no short name to try";
  for (const std::wstring& path :
       {payload_, payload_ + L"\\", upper, payload_ + L"\\locales", dir_.path(), short_form, short_form + L"\\new"}) {
    EXPECT_EQ(Install(path), kPathHoldsPayload) << path;
  }
  // A sibling whose name only begins like the payload's is no overlap.
  EXPECT_EQ(Install(payload_ + L"2"), kPathAccepted);
}

TEST_F(InstallTargetTest, TargetMustLeaveRoomForTheDeepestPathBelowTheStagingFolder) {
  size_t deepest = 0;
  ASSERT_EQ(DeepestRelativePath(payload_.c_str(), &deepest), (DWORD)ERROR_SUCCESS);
  // resources\<long name>.txt is the deepest entry of the sample payload.
  EXPECT_EQ(deepest, std::wstring(L"resources\\a file with a rather long name that still fits well below the limit "
                                  L"of the file system.txt").size());
  // The payload is staged in target + ".Kestrelon-new-", eight digits and
  // "\Kestrelon".
  const size_t overhead = std::wstring(L".Kestrelon-new-12345678\\Kestrelon").size();
  ASSERT_EQ(StageOverhead(), overhead);
  std::wstring fits = dir_.path() + L"\\";
  // With the sample payload the numbers are 33 for the staging names, 1 for a backslash and 100
  // for the deepest entry, which leaves 259 - 134 = 125 characters for the target. The subtraction
  // is unsigned, so the temporary folder's own path has to be shorter than that.
  fits += std::wstring(259 - overhead - 1 - deepest - fits.size(), L'f');
  ASSERT_EQ(fits.size() + overhead + 1 + deepest, 259u);
  EXPECT_EQ(Install(fits), kPathAccepted);
  // A backslash at the end takes no room: it is not counted, so the path that just fits still
  // fits. One real character more is refused.
  EXPECT_EQ(Install(fits + L"\\"), kPathAccepted);
  EXPECT_EQ(Install(fits + L"g"), kPathNoRoomForPayload);
}

TEST_F(InstallTargetTest, EarlierInstallationMustFitBelowTheWorkFolderToo) {
  // A short payload, and an earlier installation with a deep path of its own.
  TempDir short_dir(L"p");
  MakeFolders(short_dir / L"Kestrelon");
  // Eleven characters are the payload's whole depth, so the limit met below is that of the earlier
  // installation and not the payload's.
  WriteFileText(short_dir / L"Kestrelon\\quarlix.exe", "x");
  payload_ = short_dir / L"Kestrelon";
  std::wstring target = dir_ / L"t";
  MakeFolders(target);
  WriteFileText(target + L"\\quarlix.exe", "old");
  // The earlier installation is set aside in target + ".Kestrelon-work-",
  // eight digits and "\old"; the user's entries of it go into the staged
  // installation, which lies deeper still.
  ASSERT_EQ(WorkFolderOverhead(), std::wstring(L".Kestrelon-work-12345678\\old").size());
  // The overheads are 33 and 28, so there are lengths that can still be set aside for removal but
  // not staged for setup. The loop depends on this gap of five characters.
  ASSERT_GT(StageOverhead(), WorkFolderOverhead());
  for (size_t overhead : {StageOverhead(), WorkFolderOverhead()}) {
    // With the staging overhead the file just fits for setup, and one character more is refused
    // there but is still fine for removal. With the work folder's overhead the file is five
    // characters longer: setup refuses it already, removal takes it, and one character more is too
    // long for both.
    const size_t room = 259 - target.size() - overhead - 1;
    std::wstring deep = target + L"\\" + std::wstring(room, L'd');
    WriteFileText(deep, "fits exactly");
    // The list is written anew after each change of the files, so that it names the long one.
    // Without a list this unregistered folder would be refused as foreign before its depth
    // mattered.
    WriteInstalledList(target);
    EXPECT_EQ(Install(target), overhead == StageOverhead() ? kPathAccepted : kPathNoRoomForPayload);
    EXPECT_EQ(Removal(target), kPathAccepted);
    DeleteFileW(deep.c_str());
    WriteFileText(deep + L"d", "one too long");
    WriteInstalledList(target);
    EXPECT_EQ(Install(target), kPathNoRoomForPayload);
    EXPECT_EQ(Removal(target), overhead == StageOverhead() ? kPathAccepted : kPathNoRoomForPayload);
    DeleteFileW((deep + L"d").c_str());
  }
}

TEST_F(InstallTargetTest, BadShapeIsRefusedBeforeAnyLook) {
  EXPECT_EQ(Install(L"C:\\"), kPathRoot);
  EXPECT_EQ(Install(target_ + L"\\.."), kPathDotParts);
  EXPECT_EQ(Removal(L"C:\\"), kPathRoot);
  FolderLook look;
  // Called directly because the helper takes a string and cannot pass null. The look can be freed
  // even when the path was refused before anything was looked at.
  EXPECT_EQ(CheckRemovalTarget(nullptr, 0, nullptr, &look), kPathEmpty);
  FreeFolderLook(&look);
}

// The browser's user data is never an installation's place: not the folder
// itself, nothing inside it, nothing that holds it. The local application
// data folder is the shell's (redirected here through the sandbox's user
// shell folders), and LOCALAPPDATA only where the shell gives none.
class UserDataTest : public InstallTargetTest {
 protected:
  void SetUp() override {
    // The base comes first, since the folders below are made in the temporary folder it prepares.
    InstallTargetTest::SetUp();
    ASSERT_TRUE(sandbox_.ok());
    local_ = dir_ / L"Local";
    MakeFolders(local_ + L"\\Kestrelon\\User Data\\Default");
    RedirectLocalAppData(local_);
    GetEnvironmentVariableW(L"LOCALAPPDATA", saved_, MAX_PATH);
    MakeFolders(dir_ / L"Variable\\Kestrelon\\User Data");
    // The variable leads to a second folder with user data of its own, so a test can tell which of
    // the two places the guard goes by.
    SetEnvironmentVariableW(L"LOCALAPPDATA", (dir_ / L"Variable").c_str());
  }
  // An empty buffer means the variable was not set before, and a null value removes it again.
  void TearDown() override { SetEnvironmentVariableW(L"LOCALAPPDATA", saved_[0] ? saved_ : nullptr); }
  RegistrySandbox sandbox_;
  wchar_t saved_[MAX_PATH] = {};
  std::wstring local_;
};

TEST_F(UserDataTest, IsRefusedWhereTheShellKeepsIt) {
  wchar_t shell_local[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, shell_local), S_OK);
  ASSERT_EQ(std::wstring(shell_local), local_) << "the shell's folder is not redirected";
  // In order: the folder that holds the user data, the user data itself, a folder inside it, and
  // one that does not exist yet, spelled in small letters. The verdict is the same for all, so it
  // does not depend on the last folder being there.
  for (const std::wstring& path : {local_ + L"\\Kestrelon", local_ + L"\\Kestrelon\\User Data",
                                   local_ + L"\\Kestrelon\\User Data\\Default", local_ + L"\\kestrelon\\user data\\x"}) {
    EXPECT_EQ(Install(path), kPathUserData) << path;
  }
  EXPECT_EQ(Install(local_ + L"\\Kestrelon\\Application"), kPathAccepted) << "beside the user data is fine";
  EXPECT_EQ(Install(local_ + L"\\Other"), kPathAccepted);
  // The variable counts only where the shell gives no folder.
  EXPECT_EQ(Install(dir_ / L"Variable\\Kestrelon\\User Data"), kPathAccepted);
}

TEST(SpecialFolders, AreRefusedEvenWhenEmptyHoweverSpelled) {
  for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAM_FILES, CSIDL_PROFILE, CSIDL_WINDOWS, CSIDL_APPDATA,
                    CSIDL_PERSONAL, CSIDL_PROGRAMS}) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, 0, folder), S_OK);
    std::wstring path(folder);
    EXPECT_TRUE(IsSpecialFolder(path.c_str())) << csidl;
    EXPECT_TRUE(IsSpecialFolder((path + L"\\").c_str())) << csidl;
    std::wstring upper = path;
    for (wchar_t& c : upper) c = towupper(c);
    EXPECT_TRUE(IsSpecialFolder(upper.c_str())) << csidl;
    // Only the folder itself is special. Program Files is refused, but a folder of its own below
    // it is the usual place to install to.
    EXPECT_FALSE(IsSpecialFolder((path + L"\\Kestrelon").c_str())) << csidl;
    FolderLook look;
    EXPECT_EQ(CheckInstallTarget(path.c_str(), nullptr, 0, &look), kPathSpecialFolder) << csidl;
    EXPECT_EQ(CheckRemovalTarget(path.c_str(), 0, nullptr, &look), kPathSpecialFolder) << csidl;
  }
  // By a short name: the same folder.
  wchar_t program_files[MAX_PATH] = {}, short_path[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, program_files), S_OK);
  ASSERT_NE(GetShortPathNameW(program_files, short_path, MAX_PATH), 0u);
  ASSERT_NE(std::wstring(short_path), std::wstring(program_files)) << "no short name to try";
  // A short name such as PROGRA~1 has no text in common with the long one beyond its first
  // letters, so the two have to be compared as folders and not as strings.
  EXPECT_TRUE(IsSpecialFolder(short_path)) << short_path;
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW gives the path with a backslash at its end, so this covers that spelling too.
  EXPECT_TRUE(IsSpecialFolder(temp));
  EXPECT_FALSE(IsSpecialFolder(L"C:\\Apps"));
}

TEST(SpecialFolders, TheKnownFoldersOfVistaAndLater) {
  typedef HRESULT(WINAPI * KnownFn)(const GUID&, DWORD, HANDLE, wchar_t**);
  // Looked up at run time, so that the test program does not need the function in order to start
  // on a Windows older than Vista. The step through void* keeps the compiler from warning about
  // the cast between function types.
  KnownFn known = reinterpret_cast<KnownFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"shell32.dll"), "SHGetKnownFolderPath")));
  ASSERT_NE(known, nullptr);
  const GUID downloads = {0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};
  wchar_t* path = nullptr;
  ASSERT_EQ(known(downloads, 0, nullptr, &path), S_OK);
  // The shell allocates the string and the caller has to free it, so it is copied first.
  std::wstring folder = path;
  CoTaskMemFree(path);
  EXPECT_TRUE(IsSpecialFolder(folder.c_str())) << folder;
  EXPECT_FALSE(IsSpecialFolder((folder + L"\\Kestrelon").c_str()));
}

// Each refusal, made by what stands on the disk, tells the user which folder
// and why, in words they can act on.
struct RefusalCase {
  const char* name;
  // A plain function pointer, which the lambdas in the table convert to because they capture
  // nothing. It runs after SetUp, so the payload already stands in the folder it is given.
  std::wstring (*make)(const std::wstring& dir);  // makes the situation, gives the target
  PathVerdict verdict;
  const wchar_t* reason;  // what the message must say
};

class RefusalTextTest : public InstallTargetTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTextTest, NamesTheFolderAndWhatIsWrongWithIt) {
  std::wstring target = GetParam().make(dir_.path());
  FolderLook look;
  PathVerdict verdict = CheckInstallTarget(target.c_str(), payload_.c_str(), PayloadDepth(payload_), &look);
  ASSERT_EQ(verdict, GetParam().verdict);
  std::wstring shown = RefusalText({target.c_str(), verdict, &look}, L"Lead ", L" Tail");
  FreeFolderLook(&look);
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message begins with the lead and the quoted folder.
  EXPECT_EQ(shown.rfind(L"Lead \"" + target + L"\": ", 0), 0u) << shown;
  EXPECT_NE(shown.find(GetParam().reason), std::wstring::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 6), L". Tail") << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusalTextTest,
    ::testing::Values(
        RefusalCase{"Root", [](const std::wstring&) { return std::wstring(L"C:\\"); }, kPathRoot, L"root of a drive"},
        RefusalCase{"File",
                    [](const std::wstring& d) {
                      WriteFileText(d + L"\\a file", "x");
                      return d + L"\\a file";
                    },
                    kPathIsFile, L"a file, not a folder"},
        RefusalCase{"Foreign",
                    [](const std::wstring& d) {
                      MakeFolders(d + L"\\mine");
                      WriteFileText(d + L"\\mine\\thesis.docx", "years of work");
                      return d + L"\\mine";
                    },
                    kPathForeignFolder, L"not empty and is no Kestrelon installation"},
        RefusalCase{"DamagedList",
                    [](const std::wstring& d) {
                      MakeFolders(d + L"\\t");
                      WriteFileText(d + L"\\t\\Kestrelon.files", "Kestrelon file list 1 installed\r\nX\r\n");
                      return d + L"\\t";
                    },
                    kPathBadList, L"list of installed files is damaged (line 2: not a file or folder entry)"},
        RefusalCase{"Payload", [](const std::wstring& d) { return d + L"\\Kestrelon\\locales"; }, kPathHoldsPayload,
                    L"folder of the files to install"},
        RefusalCase{"MissingDrive", [](const std::wstring&) { return std::wstring(L"Q:\\Apps\\Kestrelon"); },
                    kPathUnreachable, L"cannot be looked at now (Win32 error code "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RefusalFailure, ATextThatDoesNotFitIsShownCut) {
  EXPECT_EQ(RefusalText({L"C:\\", kPathRoot, nullptr}, L"Lead ", L" Tail"),
            L"Lead \"C:\\\": it is the root of a drive or share. Tail");
  // Nineteen characters can be shown. The mark takes six, which leaves 13 for the text and cuts
  // the reason after its first letter. No look is needed here, because the reason for a root holds
  // no detail from the disk.
  EXPECT_EQ(RefusalText({L"C:\\", kPathRoot, nullptr}, L"Lead ", L" Tail", 20), L"Lead \"C:\\\": i [cut]");
}

TEST(RefusalFailure, CarriesTheKindTheMessageAndTheLooksCode) {
  FolderLook look = {};
  // The look is filled by hand, so the numbers are known: ERROR_ACCESS_DENIED is 5, and it has to
  // turn up both in the outcome's code and in the words of the reason.
  look.code = ERROR_ACCESS_DENIED;
  RunOutcome refused = RefusalFailure(kExitRefusedFolder, kMessageRemovalRefused, {L"D:\\x", kPathUnreachable, &look});
  EXPECT_EQ(refused.kind, kExitRefusedFolder);
  EXPECT_EQ(refused.message, kMessageRemovalRefused);
  EXPECT_EQ(refused.code, (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_EQ(std::wstring(OutcomeArg(refused, 0)), L"D:\\x");
  EXPECT_EQ(std::wstring(OutcomeArg(refused, 1)), L"it cannot be looked at now (Win32 error code 5)");
  // Without a look there is no error to pass on, and the code stays ERROR_SUCCESS although the
  // outcome is a refusal. The kind tells success from failure, not the code.
  EXPECT_EQ(RefusalFailure(kExitBadTarget, kMessageTargetRefused, {L"C:\\", kPathRoot, nullptr}).code,
            (DWORD)ERROR_SUCCESS);
}

}  // namespace
