// The bundle, the one file a person downloads, started as a person or winget
// starts it: by its full path, from another folder, with exactly the
// switches a manifest passes. The bundles come from tools/make_test_bundles.sh
// (the release layout it carries is bundles\release); the damaged ones are
// made by the packer or here, from the good one.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

std::wstring Bundles() { return ProgramFolder() + L"\\bundles"; }

// The entries of |folder| whose names begin with the unpack folders' stem.
std::vector<std::wstring> UnpackFoldersIn(const std::wstring& folder) {
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\Kestrelon-setup-*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return found;
  do {
    found.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

// A visible top-level window of |cls| of any process (setup is the bundle's
// child), waiting up to |timeout_ms| while |owner| runs.
HWND WaitForWindowOfClass(const RunningProgram& owner, const wchar_t* cls, DWORD timeout_ms) {
  for (DWORD waited = 0; waited < timeout_ms && owner.running(); waited += 20) {
    HWND window = FindWindowW(cls, nullptr);
    if (window != nullptr && IsWindowVisible(window)) return window;
    Sleep(20);
  }
  return nullptr;
}

class BundleTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    downloads_ = dir_ / L"Downloads";
    elsewhere_ = dir_ / L"Elsewhere";
    temp_ = dir_ / L"Temp";
    for (const std::wstring& folder : {downloads_, elsewhere_, temp_}) MakeFolders(folder);
    bundle_ = downloads_ + L"\\kestrelon-setup.exe";
    ASSERT_TRUE(CopyFileW((Bundles() + L"\\good.exe").c_str(), bundle_.c_str(), FALSE));
    release_ = Bundles() + L"\\release\\Kestrelon";
    ASSERT_TRUE(Exists(release_ + L"\\quarlix.exe"));
  }

  RunOptions Options(std::vector<int> answers = {}) {
    RunOptions options;
    options.answers = answers;
    options.environment = {L"TEMP=" + temp_, L"TMP=" + temp_, L"LOCALAPPDATA=" + local_};
    options.follow_children = true;
    return options;
  }

  // The bundle by its full path from an unrelated folder, as winget starts it.
  RunResult RunBundle(const std::wstring& arguments, std::vector<int> answers = {}) {
    RunResult run = RunProgram(bundle_, arguments, elsewhere_, Options(answers));
    EXPECT_TRUE(run.started) << "error " << run.start_error;
    EXPECT_FALSE(run.timed_out) << "the bundle did not end";
    return run;
  }

  void ExpectNothingLeft() {
    EXPECT_TRUE(UnpackFoldersIn(temp_).empty()) << "an unpack folder is left in " << Narrow(temp_);
  }

  std::wstring downloads_, elsewhere_, temp_, bundle_, release_;
};

TEST_F(BundleTest, InstallsAsWingetStartsIt) {
  struct Case {
    const wchar_t* arguments;  // after the target, when one is given
    bool give_target;
    std::wstring installed;
  };
  const Case cases[] = {
      {L"--silent --standard-exit-codes", true, target_},
      // The manifest's per-user switches: the default folder of a per-user installation.
      {L"--silent --user-level --standard-exit-codes", false, local_ + L"\\Kestrelon\\Application"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.arguments));
    std::wstring arguments = std::wstring(c.arguments) + (c.give_target ? L" " + PathArgument(target_) : L"");
    RunResult run = RunBundle(arguments);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_TRUE(FilesOf(c.installed) == FilesOf(release_)) << "the installed files differ from the release's";
    EXPECT_EQ(ReadFileBytes(c.installed + L"\\uninstall.exe"), ReadFileBytes(release_ + L"\\uninstall.exe"));
    ExpectNothingLeft();
    // Nothing was unpacked beside the bundle or where it was started from.
    EXPECT_EQ(Snapshot(downloads_).size(), 1u);
    EXPECT_TRUE(Snapshot(elsewhere_).empty());
  }
}

TEST_F(BundleTest, SetupsExitCodePassesThrough) {
  struct Case {
    std::wstring arguments;
    DWORD exit_code;
  };
  const Case cases[] = {
      {L"--silent " + PathArgument(target_), 1},
      {L"--silent --standard-exit-codes " + PathArgument(SpecialFolder(CSIDL_WINDOWS)), 2},
      {L"--silent --standard-exit-codes --system-level --user-level", 2},
      {L"--silent " + PathArgument(SpecialFolder(CSIDL_WINDOWS)), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.arguments));
    RunResult run = RunBundle(c.arguments, {IDOK});
    EXPECT_EQ(run.exit_code, c.exit_code);
    ExpectNothingLeft();
  }
  EXPECT_TRUE(Exists(target_ + L"\\quarlix.exe"));
}

TEST_F(BundleTest, ArgumentsReachSetupExactly) {
  // A value with blanks and quotes, and one that looks like a switch: setup
  // reads them as the bundle was given them.
  std::wstring odd = dir_ / L"Apps\\Kest relon --silent";
  std::wstring log = dir_ / L"bundle log.txt";
  RunResult run = RunBundle(L"--silent " + PathArgument(odd) + L" \"--log=" + log + L"\"");
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_TRUE(Exists(odd + L"\\quarlix.exe"));
  std::string text = ReadFileBytes(log);
  EXPECT_NE(text.find("kestrelon_bundle"), std::string::npos) << "the bundle logs to the same file";
  EXPECT_NE(text.find("kestrelon_setup"), std::string::npos) << "setup got the same --log=";
}

TEST_F(BundleTest, StartedByHandItShowsProgressThenSetupsWindow) {
  std::wstring log = dir_ / L"window.log";
  RunningProgram bundle(bundle_, L"\"--log=" + log + L"\"", elsewhere_,
                        {L"TEMP=" + temp_, L"TMP=" + temp_});
  ASSERT_TRUE(bundle.started());
  HWND setup = WaitForWindowOfClass(bundle, L"MyWindowClass", 30000);
  ASSERT_NE(setup, nullptr) << "setup's window did not open";
  // The unpack folder is there while setup runs from it.
  EXPECT_EQ(UnpackFoldersIn(temp_).size(), 1u);
  PostMessageW(setup, WM_CLOSE, 0, 0);
  DWORD code = 99;
  ASSERT_TRUE(bundle.Wait(30000, &code));
  EXPECT_EQ(code, 0u);
  std::string text = ReadFileBytes(log);
  size_t progress = text.find("progress window");
  size_t started = text.find("setup started");
  ASSERT_NE(progress, std::string::npos) << text;
  ASSERT_NE(started, std::string::npos) << text;
  EXPECT_LT(progress, started) << "the progress window comes before setup";
  ExpectNothingLeft();
}

// A damaged download: how to make it from the good bundle.
enum class Damage { kNone, kFlipIndex, kRenameInIndex, kFlipStream, kCutShort, kCutFooter };

struct DamagedCase {
  const char* name;
  const wchar_t* source;  // in the bundles folder
  Damage damage;
};

class DamagedBundleTest : public BundleTest, public ::testing::WithParamInterface<DamagedCase> {};

// The footer's numbers, read from the good bundle (bundle/bundle_format.h).
struct Footer {
  unsigned long long archive_size, index_offset;
  unsigned int index_size;
};

Footer ReadFooter(const std::string& bytes) {
  Footer footer = {};
  const char* at = bytes.data() + bytes.size() - 64;
  EXPECT_EQ(std::string(at, 8), "KSTBNDL1");
  std::memcpy(&footer.archive_size, at + 8, 8);
  std::memcpy(&footer.index_offset, at + 16, 8);
  std::memcpy(&footer.index_size, at + 24, 4);
  return footer;
}

TEST_P(DamagedBundleTest, InstallsNothingAndSaysDownloadAgain) {
  const DamagedCase& c = GetParam();
  std::string bytes = ReadFileBytes(Bundles() + L"\\" + c.source);
  ASSERT_NE(bytes, "<missing>");
  ASSERT_GT(bytes.size(), 64u);
  Footer footer = ReadFooter(bytes);
  size_t start = bytes.size() - footer.archive_size;
  switch (c.damage) {
    case Damage::kNone: break;
    case Damage::kFlipIndex: bytes[start + footer.index_offset + footer.index_size / 2] ^= 0x20; break;
    // A name changed into another good one: only the index's own hash tells.
    case Damage::kRenameInIndex: {
      size_t at = bytes.find("en-US.pak", start + footer.index_offset);
      ASSERT_NE(at, std::string::npos);
      ASSERT_LT(at, start + footer.index_offset + footer.index_size);
      bytes[at] = 'f';
      break;
    }
    // The middle of the first stream, past its 13-byte head.
    case Damage::kFlipStream: bytes[start + 13 + (footer.index_offset - 13) / 2] ^= 0x20; break;
    case Damage::kCutShort: bytes.resize(start + footer.archive_size / 2); break;
    case Damage::kCutFooter: bytes.resize(bytes.size() - 10); break;
  }
  WriteFileText(bundle_, bytes);
  RunResult run = RunBundle(L"--silent --standard-exit-codes " + PathArgument(target_), {IDOK});
  EXPECT_EQ(run.exit_code, 3u);
  std::vector<std::wstring> texts = Texts(run);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find(L"Download it again"), std::wstring::npos) << Narrow(texts[0]);
  EXPECT_FALSE(Exists(target_));
  ExpectNothingLeft();
  // Without the standard codes: setup's own code for nothing installed.
  run = RunBundle(L"--silent --suppress-boxes " + PathArgument(target_));
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_FALSE(Exists(target_));
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedBundleTest,
                         ::testing::Values(DamagedCase{"FlippedIndexByte", L"good.exe", Damage::kFlipIndex},
                                           DamagedCase{"RenamedInTheIndex", L"good.exe", Damage::kRenameInIndex},
                                           DamagedCase{"FlippedStreamByte", L"good.exe", Damage::kFlipStream},
                                           DamagedCase{"CutShort", L"good.exe", Damage::kCutShort},
                                           DamagedCase{"CutInItsFooter", L"good.exe", Damage::kCutFooter},
                                           DamagedCase{"ContentDiffersFromItsHash", L"wrong-digest.exe", Damage::kNone},
                                           DamagedCase{"NameWithParent", L"name-parent.exe", Damage::kNone},
                                           DamagedCase{"NameWithDrive", L"name-drive.exe", Damage::kNone},
                                           DamagedCase{"NameWithStream", L"name-stream.exe", Damage::kNone},
                                           DamagedCase{"NameOfADevice", L"name-device.exe", Damage::kNone},
                                           DamagedCase{"SizeBeyondTheFile", L"size-beyond.exe", Damage::kNone}),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

TEST_F(BundleTest, AFolderLeftByAKilledBundleGoesWithTheNextRun) {
  ASSERT_TRUE(CopyFileW((Bundles() + L"\\big.exe").c_str(), (downloads_ + L"\\big.exe").c_str(), FALSE));
  bool left = false;
  for (DWORD delay : {150, 300, 600, 1000, 1600}) {
    RunningProgram big(downloads_ + L"\\big.exe", L"--silent " + PathArgument(dir_ / L"Big"), elsewhere_,
                       {L"TEMP=" + temp_, L"TMP=" + temp_});
    ASSERT_TRUE(big.started());
    Sleep(delay);
    big.Kill();
    DWORD code = 0;
    big.Wait(10000, &code);
    if (!UnpackFoldersIn(temp_).empty() && !Exists(dir_ / L"Big")) {
      left = true;
      break;
    }
  }
  ASSERT_TRUE(left) << "no kill left an unpack folder behind";
  RunResult run = RunBundle(L"--silent --standard-exit-codes " + PathArgument(target_));
  EXPECT_EQ(run.exit_code, 0u);
  ExpectNothingLeft();
}

}  // namespace
