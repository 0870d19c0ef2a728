// What the end-to-end suites share: a fresh work folder holding copies of the
// real programs and the sample payload (with the real uninstaller in it), the
// product's registry records wiped before and after each test, the programs
// posed as a Windows version, and the helpers that start them.
#pragma once
#include "test_names.h"
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_runner.h"
#include "test_files.h"

// The path of a special folder (a CSIDL value).
std::wstring SpecialFolder(int csidl);
// The temporary folder, without its trailing backslash.
std::wstring TempFolder();
// "Kestrelon.lnk" in a special folder.
std::wstring ShortcutFile(int csidl);
// "--path=" with |path|, quoted as one argument (a trailing backslash doubled,
// or it would escape the closing quote).
std::wstring PathArgument(const std::wstring& path);
// |text| as ASCII for messages (anything else as '?').
std::string Narrow(const std::wstring& text);


class ProductTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Poses both programs as |version| ("winxp", "win7", "win8", "win10"; "" for Wine's own).
  void Pose(const std::wstring& version);
  // kestrelon_setup.exe --silent --path=|target| |extra|, from the work folder.
  RunResult Install(const std::wstring& target, const std::wstring& extra = L"", std::vector<int> answers = {});
  // The removal stage (--payload |extra|) run directly from a copy outside the
  // installation, with LOCALAPPDATA set to |local_|.
  RunResult Remove(std::vector<int> answers, const std::wstring& extra = L"");
  // The installed uninstall.exe started as Windows starts it, from the
  // installed folder with |arguments|; its relaunched copy is followed too.
  RunResult RemoveAsWindowsDoes(const std::wstring& arguments, std::vector<int> answers = {},
                                std::vector<std::wstring> environment = {});
  // The payload's files as an installation must hold them.
  TreeSnapshot Payload() { return Snapshot(work_ + L"\\Kestrelon"); }
  // |folder| holds the payload's files, and its list names exactly them.
  void ExpectInstalled(const std::wstring& folder) {
    EXPECT_TRUE(FilesOf(folder) == Payload()) << "the installed files differ from the payload";
    EXPECT_EQ(ListedEntries(folder), SizesOf(Payload()));
  }
  // The product's browser client is registered under either root.
  bool Registered();
  // The texts of a run's message boxes, each checked for the caption |caption|.
  std::vector<std::wstring> Texts(const RunResult& run, const wchar_t* caption = L"Kestrelon Setup");

  TempDir dir_{L"e2e"};
  std::wstring work_;         // the work folder: setup, the payload, the runner
  std::wstring setup_;        // work\kestrelon_setup.exe
  std::wstring uninstaller_;  // work\runner\uninstall.exe
  std::wstring target_;       // work\Apps\Kestrelon, where most tests install
  std::wstring local_;        // work\Local: the local application data, as the shell and LOCALAPPDATA give it
};
