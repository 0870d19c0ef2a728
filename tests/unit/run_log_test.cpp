#include "run_log.h"

#include <gtest/gtest.h>

#include <string>

#include "message_box.h"
#include "msgbox_responder.h"
#include "test_files.h"

namespace {

class RunLogTest : public ::testing::Test {
 protected:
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
  LogStep(L"copy", L"C:\\Кестрелон", 5);
  EXPECT_EQ(GetLastError(), 1234u) << "logging changed the last error";
  LogStep2(L"message", L"Kestrelon Setup", L"two\nlines", 0);
  std::string text = ReadFileBytes(log);
  std::string pid = std::to_string(GetCurrentProcessId());
  size_t first = text.find(" kestrelon_setup " + pid + " | copy | C:\\\xD0\x9A\xD0\xB5\xD1\x81", 0);
  EXPECT_EQ(first, 23u) << text;  // after "YYYY-MM-DD hh:mm:ss.mmm"
  EXPECT_NE(text.find("| code 5\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("| message | Kestrelon Setup -> two lines | code 0\r\n"), std::string::npos) << text;
  // Appended, never replaced.
  StartRunLog(log.c_str(), L"uninstall");
  LogStep(L"next", nullptr, 0);
  EXPECT_EQ(ReadFileBytes(log).rfind(text, 0), 0u);
}

TEST_F(RunLogTest, ADetailTooLongForALineIsCutAndTheCodeKept) {
  std::wstring log = dir_ / L"run.log";
  ASSERT_TRUE(StartRunLog(log.c_str(), L"uninstall"));
  std::wstring detail(3000, L'd');
  LogStep2(L"removal", detail.c_str(), L"more", 4294967295u);
  LogStep(L"after", L"short", 0);
  std::string text = ReadFileBytes(log);
  size_t first_end = text.find("\r\n");
  ASSERT_NE(first_end, std::string::npos) << text;
  std::string first = text.substr(0, first_end);
  EXPECT_EQ(first.size(), 1023u) << "a line is as long as the line buffer allows";
  EXPECT_EQ(first.substr(first.size() - 25), "d [cut] | code 4294967295") << first;
  EXPECT_NE(text.find("| after | short | code 0\r\n"), std::string::npos) << text;
}

TEST_F(RunLogTest, APathThatIsNotFullIsNotUsed) {
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  SetCurrentDirectoryW(dir_.path().c_str());
  for (const wchar_t* path : {L"run.log", L".\\run.log", L"\\run.log", L"C:run.log", L"", L"C:\\a\\..\\run.log"}) {
    EXPECT_FALSE(StartRunLog(path, L"kestrelon_setup")) << path;
    EXPECT_EQ(RunLogPath(), nullptr);
    LogStep(L"step", nullptr, 0);
  }
  EXPECT_FALSE(StartRunLog(nullptr, L"kestrelon_setup"));
  SetCurrentDirectoryW(saved);
  EXPECT_TRUE(Snapshot(dir_.path()).empty()) << "something was written";
}

TEST_F(RunLogTest, ALogThatCannotBeWrittenIsSkipped) {
  std::wstring folder = dir_ / L"a folder";
  MakeFolders(folder);
  ASSERT_TRUE(StartRunLog(folder.c_str(), L"kestrelon_setup"));
  SetLastError(77);
  LogStep(L"step", L"detail", 0);  // must neither fail nor change anything
  EXPECT_EQ(GetLastError(), 77u);
  EXPECT_TRUE(IsFolder(folder));
}

TEST_F(RunLogTest, SuppressedBoxesAreLoggedAndNotShown) {
  std::wstring log = dir_ / L"run.log";
  ASSERT_TRUE(StartRunLog(log.c_str(), L"kestrelon_setup"));
  MessageBoxesSuppressed = 1;
  InProcessResponder responder;
  EXPECT_EQ(ShowMessage(nullptr, L"Would you like to uninstall Kestrelon?", L"Kestrelon Setup", MB_YESNO), 0);
  EXPECT_EQ(ShowMessageA(nullptr, "Failed to allocate memory.", "Kestrelon Setup", MB_ICONERROR), 0);
  EXPECT_TRUE(responder.boxes().empty());
  std::string text = ReadFileBytes(log);
  EXPECT_NE(text.find("| message not shown | Kestrelon Setup -> Would you like to uninstall Kestrelon? |"),
            std::string::npos) << text;
  EXPECT_NE(text.find("| message not shown | Kestrelon Setup -> Failed to allocate memory. |"), std::string::npos)
      << text;
  MessageBoxesSuppressed = 0;
  EXPECT_EQ(ShowMessage(nullptr, L"shown", L"Kestrelon Setup", MB_OK), IDOK);
  ASSERT_EQ(responder.boxes().size(), 1u);
  EXPECT_NE(ReadFileBytes(log).find("| message | Kestrelon Setup -> shown |"), std::string::npos);
}

}  // namespace
