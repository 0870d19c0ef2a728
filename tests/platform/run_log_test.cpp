/*
 * Runs the log of a run against real files in a temporary folder: StartRunLog chooses the file,
 * LogStep and LogStep2 append a line for a step, and the bytes read back are compared. The log's
 * path and the switch that suppresses message boxes are shared by the whole process, so the
 * fixture resets both after a test. In the planted cases a refused path leaves nothing to write
 * to, and the reason travels on to the next message box, which a responder in the same process
 * answers and records.
 */
#include "run_log.h"

#include <gtest/gtest.h>

#include <string>

#include "message_box.h"
#include "msgbox_responder.h"
#include "test_files.h"
#include "unix_link.h"

namespace {

// Drops the path that RunLogRefusal also hands out and keeps the reason; null means that no log
// was refused.
const wchar_t* RunLogRefusalText() {
  const wchar_t* path = nullptr;
  return RunLogRefusal(&path);
}

class RunLogTest : public ::testing::Test {
 protected:
  // Both settings outlive a test: without this the next one could still log into a folder that is
  // gone, or find its message boxes suppressed.
  void TearDown() override {
    StartRunLog(nullptr, L"");
    MessageBoxesSuppressed = 0;
  }
  TempDir dir_{L"log"};
};

TEST_F(RunLogTest, AppendsUtf8LinesWithStepDetailAndCode) {
  std::wstring log = dir_ / L"run.log";
  ASSERT_TRUE(StartRunLog(log.c_str(), L"kestrelon_setup"));
  EXPECT_EQ(std::wstring(RunLogPath()), log);
  SetLastError(1234);
  LogStep("copy", L"C:\\Кестрелон", 5);
  EXPECT_EQ(GetLastError(), 1234u) << "logging changed the last error";
  // The line feed inside the second text becomes a space, so that a step stays on one line.
  LogStep2("message", L"Kestrelon Setup", L"two\nlines", 0);
  std::string text = ReadFileBytes(log);
  std::string pid = std::to_string(GetCurrentProcessId());
  // D0 9A, D0 B5 and D1 81 are the UTF-8 bytes of the first three Cyrillic letters; text in an
  // ANSI code page would not match.
  size_t first = text.find(" kestrelon_setup " + pid + " | copy | C:\\\xD0\x9A\xD0\xB5\xD1\x81", 0);
  // 10 characters of date, a space and 12 of time make 23. A byte order mark at the start would
  // move it to 26.
  EXPECT_EQ(first, 23u) << text;  // after "YYYY-MM-DD hh:mm:ss.mmm"
  EXPECT_NE(text.find("| code 5\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("| message | Kestrelon Setup -> two lines | code 0\r\n"), std::string::npos) << text;
  // Appended, never replaced.
  StartRunLog(log.c_str(), L"uninstall");
  LogStep("next", nullptr, 0);
  // rfind from position 0 looks only at the start, so 0 means that the earlier lines still open
  // the file unchanged.
  EXPECT_EQ(ReadFileBytes(log).rfind(text, 0), 0u);
}

TEST_F(RunLogTest, ADetailTooLongForALineIsCutAndTheCodeKept) {
  std::wstring log = dir_ / L"run.log";
  ASSERT_TRUE(StartRunLog(log.c_str(), L"uninstall"));
  std::wstring detail(3000, L'd');
  // 3000 letters overfill a line, so the second text is lost to the cut as well. 4294967295 is the
  // largest DWORD and makes the code as wide as it can get.
  LogStep2("removal", detail.c_str(), L"more", 4294967295u);
  LogStep("after", L"short", 0);
  std::string text = ReadFileBytes(log);
  size_t first_end = text.find("\r\n");
  ASSERT_NE(first_end, std::string::npos) << text;
  std::string first = text.substr(0, first_end);
  EXPECT_EQ(first.size(), 1023u) << "a line is as long as the line buffer allows";
  // "d [cut]" is 7 characters, " | " is 3 and "code 4294967295" is 15: together the last 25.
  EXPECT_EQ(first.substr(first.size() - 25), "d [cut] | code 4294967295") << first;
  EXPECT_NE(text.find("| after | short | code 0\r\n"), std::string::npos) << text;
}

TEST_F(RunLogTest, APathThatIsNotFullIsNotUsed) {
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  // A relative path is resolved against the current directory; inside dir_ a file made by mistake
  // would show in the snapshot at the end.
  SetCurrentDirectoryW(dir_.path().c_str());
  // "C:run.log" depends on the current directory of drive C and "\run.log" on the current drive.
  // The last path names its drive and root but climbs through "..", and is refused as well.
  for (const wchar_t* path : {L"run.log", L".\\run.log", L"\\run.log", L"C:run.log", L"", L"C:\\a\\..\\run.log"}) {
    EXPECT_FALSE(StartRunLog(path, L"kestrelon_setup")) << path;
    EXPECT_EQ(RunLogPath(), nullptr);
    LogStep("step", nullptr, 0);
  }
  EXPECT_FALSE(StartRunLog(nullptr, L"kestrelon_setup"));
  // A process holds its current directory open, so dir_ could not be removed while it is the
  // current one.
  SetCurrentDirectoryW(saved);
  EXPECT_TRUE(Snapshot(dir_.path()).empty()) << "something was written";
}

TEST_F(RunLogTest, ALogThatCannotBeWrittenIsSkipped) {
  std::wstring log = dir_ / L"no such folder\\run.log";
  // TRUE does not promise that the file can be written: the missing folder is no reason for a
  // refusal, and it is not made either.
  ASSERT_TRUE(StartRunLog(log.c_str(), L"kestrelon_setup"));
  SetLastError(77);
  LogStep("step", L"detail", 0);  // must neither fail nor change anything
  EXPECT_EQ(GetLastError(), 77u);
  EXPECT_TRUE(Snapshot(dir_.path()).empty());
}

TEST_F(RunLogTest, SuppressedBoxesAreLoggedAndNotShown) {
  std::wstring log = dir_ / L"run.log";
  ASSERT_TRUE(StartRunLog(log.c_str(), L"kestrelon_setup"));
  MessageBoxesSuppressed = 1;
  InProcessResponder responder;
  // 0 is no button's identifier, so a caller that asked Yes or No gets neither answer.
  EXPECT_EQ(ShowMessage(nullptr, L"Would you like to uninstall Kestrelon?", L"Kestrelon Setup", MB_YESNO), 0);
  EXPECT_EQ(ShowMessageA(nullptr, "Failed to allocate memory.", "Kestrelon Setup", MB_ICONERROR), 0);
  EXPECT_TRUE(responder.boxes().empty());
  std::string text = ReadFileBytes(log);
  EXPECT_NE(text.find("| message not shown | Kestrelon Setup -> Would you like to uninstall Kestrelon? |"),
            std::string::npos) << text;
  EXPECT_NE(text.find("| message not shown | Kestrelon Setup -> Failed to allocate memory. |"), std::string::npos)
      << text;
  // With the switch off the same responder does see a box, so its empty list above meant that none
  // was shown.
  MessageBoxesSuppressed = 0;
  EXPECT_EQ(ShowMessage(nullptr, L"shown", L"Kestrelon Setup", MB_OK), IDOK);
  ASSERT_EQ(responder.boxes().size(), 1u);
  EXPECT_NE(ReadFileBytes(log).find("| message | Kestrelon Setup -> shown |"), std::string::npos);
}

// A log in a folder that others can write must never write where a planted
// entry sends it: a link, a second name of another file, or no file at all
// are refused, the file they lead to stays as it was, and the refusal is
// told with the first message box.
struct PlantedLog {
  const char* name;
  std::string (*plant)(const std::wstring& log, const std::wstring& canary);  // "" or why it failed
  const wchar_t* reason;
  const wchar_t* canary = L"canary.txt";  // below the test's folder
};

// Reading the canary's text through the log's path proves the link. A dead link would leave the
// canary untouched too, and the test would prove nothing.
std::string PlantLink(const std::wstring& log, const std::wstring& canary) {
  std::string made = MakeUnixLink(log, canary);
  if (made.empty() && ReadFileBytes(log) != "the canary's own text") return "the link does not lead to the canary";
  return made;
}

std::string PlantHardLink(const std::wstring& log, const std::wstring& canary) {
  if (!CreateHardLinkW(log.c_str(), canary.c_str(), nullptr)) return "no hard link";
  return ReadFileBytes(log) == "the canary's own text" ? "" : "the hard link does not lead to the canary";
}

std::string PlantFolder(const std::wstring& log, const std::wstring&) {
  MakeFolders(log);
  return IsFolder(log) ? "" : "no folder";
}

// The log's folder a link to the folder of the canary, which has the log's name.
std::string PlantParentLink(const std::wstring& log, const std::wstring& canary) {
  // For "shared\setup.log" the folder is "shared". It is still empty, as RemoveDirectoryW
  // requires, and the link put in its place leads to "elsewhere", so the log's path now reaches
  // "elsewhere\setup.log".
  std::wstring folder = log.substr(0, log.rfind(L'\\'));
  if (!RemoveDirectoryW(folder.c_str())) return "the log's folder could not be replaced";
  std::string made = MakeUnixLink(folder, canary.substr(0, canary.rfind(L'\\')));
  if (made.empty() && ReadFileBytes(log) != "the canary's own text") return "the link does not lead to the canary";
  return made;
}

class PlantedLogTest : public RunLogTest, public ::testing::WithParamInterface<PlantedLog> {};

TEST_P(PlantedLogTest, IsRefusedAndToldAndItsTargetStays) {
  std::wstring log = dir_ / L"shared\\setup.log";
  std::wstring canary = dir_ / GetParam().canary;
  MakeFolders(dir_ / L"shared");
  MakeFolders(canary.substr(0, canary.rfind(L'\\')));
  WriteFileText(canary, "the canary's own text");
  ASSERT_EQ(GetParam().plant(log, canary), "");
  EXPECT_FALSE(StartRunLog(log.c_str(), L"test"));
  LogStep("step", L"detail", 0);
  EXPECT_EQ(RunLogPath(), nullptr);
  EXPECT_EQ(ReadFileBytes(canary), "the canary's own text");
  InProcessResponder responder({IDOK, IDOK});
  ShowMessage(nullptr, L"First.", L"Caption", MB_OK);
  ShowMessage(nullptr, L"Second.", L"Caption", MB_OK);
  ASSERT_EQ(responder.boxes().size(), 2u);
  EXPECT_EQ(responder.boxes()[0].text,
            L"First.\n\nThe log \"" + log + L"\" was not written: " + GetParam().reason + L".");
  EXPECT_EQ(responder.boxes()[1].text, L"Second.") << "told once";
  // The fixture's TearDown knows of no links, so the planted ones are taken away here, before dir_
  // goes.
  if (std::string(GetParam().name) == "Link") RemoveUnixLink(log);
  if (std::string(GetParam().name) == "ParentLink") RemoveUnixLink(dir_ / L"shared");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedLogTest,
    ::testing::Values(PlantedLog{"Link", PlantLink, L"it is a link"},
                      PlantedLog{"HardLink", PlantHardLink, L"it has more than one name (a hard link)"},
                      PlantedLog{"Folder", PlantFolder, L"it is not a plain file on a disk"},
                      PlantedLog{"ParentLink", PlantParentLink, L"a folder above it is a link", L"elsewhere\\setup.log"}),
    [](const auto& info) { return std::string(info.param.name); });

// A log straight in a drive's root (what a package's LOGFILE often names):
// the drive's final path ends with its backslash already.
TEST_F(RunLogTest, ALogInADrivesRootIsWritten) {
  std::wstring log = L"C:\\kestrelon_root_log_test.log";
  // Logs are appended to, so one left by an earlier run would already hold the expected line. The
  // file lies outside dir_ and has to be deleted by the test itself.
  DeleteFileW(log.c_str());
  ASSERT_TRUE(StartRunLog(log.c_str(), L"test"));
  LogStep("step", L"detail", 0);
  std::string text = ReadFileBytes(log);
  DeleteFileW(log.c_str());
  EXPECT_NE(text.find("| step | detail | code 0\r\n"), std::string::npos) << text;
  EXPECT_EQ(RunLogRefusalText(), nullptr);
}

// Nothing follows the last backslash, so the path names no file and is refused although it is
// full.
TEST_F(RunLogTest, ALogPathEndingInABackslashIsNoFile) {
  std::wstring log = dir_ / L"folder\\";
  EXPECT_FALSE(StartRunLog(log.c_str(), L"test"));
  EXPECT_EQ(RunLogPath(), nullptr);
}

}  // namespace
