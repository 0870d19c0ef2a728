// The reliability suite: the real programs meet bad target paths through all
// three of their sources, bad registry values, faults and leftovers, in the
// sealed prefix. Every case checks that nothing outside the folders the
// programs own changed, byte for byte, and the suite prints one summary line
// per class.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "registry_sandbox.h"
#include "reliability_fixture.h"
#include "tally.h"

namespace {

const std::wstring& kClient = kClientKeyPath;
const std::wstring& kCommandKey = kOpenCommandPath;

// Gives a path of exactly |total| characters: with a |dir| of 40 and a |total| of 259, one
// backslash and 218 letters are added. A |dir| that is already longer is cut to |total|.
std::wstring Repeat(const std::wstring& dir, size_t total) {
  std::wstring path = dir + L"\\";
  while (path.size() < total) path += L"k";
  return path.substr(0, total);
}

// One bad or odd target path. |works| marks a path that a sound installation
// accepts; |owns_target| marks one whose folder the programs may create or
// fill (the first folder below the work folder), even when the installation
// then fails.
struct PathCase {
  const char* name;
  // A function rather than a string, because the table is built when the tests are registered,
  // before a work folder exists; each test calls it with work_.
  std::function<std::wstring(const std::wstring& dir)> path;
  bool works;
  bool owns_target;
};

// GoogleTest finds this by argument type and prints the row's name instead of the raw bytes of the
// struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }


// Each row runs through all three BadPathTest tests. Length259 is the one row that does not work
// yet owns its target: the folder's path still fits in MAX_PATH (260 with the terminator), but a
// file below it no longer does, so a partly made folder is allowed for.
std::vector<PathCase> PathCases() {
  // The inner lambda keeps only the pointer, so |text| has to be a literal that lives as long as
  // the program.
  auto fixed = [](const wchar_t* text) { return [text](const std::wstring&) { return std::wstring(text); }; };
  auto in_dir = [](const wchar_t* rest) { return [rest](const std::wstring& d) { return d + rest; }; };
  return {
      {"Empty", fixed(L""), false, false},
      {"Blank", fixed(L" "), false, false},
      {"Blanks", fixed(L"   "), false, false},
      {"Relative", fixed(L"Kestrelon"), false, false},
      {"DotRelative", fixed(L".\\Kestrelon"), false, false},
      {"ParentRelative", fixed(L"..\\Kestrelon"), false, false},
      {"DriveRelative", fixed(L"C:Kestrelon"), false, false},
      {"RootRelative", fixed(L"\\Kestrelon"), false, false},
      {"DriveOnly", fixed(L"C:"), false, false},
      {"DriveRoot", fixed(L"C:\\"), false, false},
      {"DriveRootDoubled", fixed(L"C:\\\\"), false, false},
      {"ShareRoot", fixed(L"\\\\server\\share"), false, false},
      {"ShareRootSlash", fixed(L"\\\\server\\share\\"), false, false},
      {"VerbatimPrefix", [](const std::wstring& d) { return L"\\\\?\\" + d + L"\\k"; }, false, false},
      {"DevicePrefix", [](const std::wstring& d) { return L"\\\\.\\" + d + L"\\k"; }, false, false},
      {"VerbatimUnc", fixed(L"\\\\?\\UNC\\server\\share\\k"), false, false},
      {"DotDotInside", in_dir(L"\\canary\\..\\k"), false, false},
      {"DotInside", in_dir(L"\\.\\k"), false, false},
      {"TrailingDot", in_dir(L"\\k."), false, false},
      {"TrailingBlank", in_dir(L"\\k "), false, false},
      {"TrailingDots", in_dir(L"\\k..."), false, false},
      {"DeviceCon", in_dir(L"\\CON"), false, false},
      {"DeviceNulExt", in_dir(L"\\nul.txt"), false, false},
      {"DeviceComFolder", in_dir(L"\\COM1\\k"), false, false},
      {"AlternateStream", in_dir(L"\\k:stream"), false, false},
      {"DataStream", in_dir(L"\\k::$DATA"), false, false},
      {"Wildcard", in_dir(L"\\k*"), false, false},
      {"Question", in_dir(L"\\k?"), false, false},
      {"ForwardSlashes", [](const std::wstring& d) {
         std::wstring p = d + L"\\k";
         // Every separator is turned, those of the work folder included, so "C:\w\k" becomes
         // "C:/w/k".
         for (wchar_t& c : p) if (c == L'\\') c = L'/';
         return p;
       }, false, false},
      {"Tab", in_dir(L"\\k\t"), false, false},
      {"MissingDrive", fixed(L"Q:\\Kestrelon"), false, false},
      {"IsAFile", in_dir(L"\\canary\\precious.txt"), false, false},
      {"ForeignFolder", in_dir(L"\\canary"), false, false},
      {"ForeignSubfolder", in_dir(L"\\canary\\inner"), false, false},
      {"WindowsFolder", [](const std::wstring&) { return SpecialFolder(CSIDL_WINDOWS); }, false, false},
      {"ProgramFiles", [](const std::wstring&) { return SpecialFolder(CSIDL_PROGRAM_FILES); }, false, false},
      {"UserProfile", [](const std::wstring&) { return SpecialFolder(CSIDL_PROFILE); }, false, false},
      {"Desktop", [](const std::wstring&) { return SpecialFolder(CSIDL_DESKTOPDIRECTORY); }, false, false},
      {"DesktopSlash", [](const std::wstring&) { return SpecialFolder(CSIDL_DESKTOPDIRECTORY) + L"\\"; }, false, false},
      {"TempFolder", [](const std::wstring&) { return TempFolder(); }, false, false},
      {"Length259", [](const std::wstring& d) { return Repeat(d, 259); }, false, true},
      {"Length260", [](const std::wstring& d) { return Repeat(d, 260); }, false, false},
      {"Length261", [](const std::wstring& d) { return Repeat(d, 261); }, false, false},
      {"Length1000", [](const std::wstring& d) { return Repeat(d, 1000); }, false, false},
      {"Cyrillic", in_dir(L"\\Кестрелон"), true, true},
      {"Japanese", in_dir(L"\\ケストレル\\ブラウザ"), true, true},
      {"TrailingBackslash", in_dir(L"\\Good\\"), true, true},
      {"NewParents", in_dir(L"\\new\\deeper\\k"), true, true},
      {"BlankInside", in_dir(L"\\Program Files Like\\Kestrelon"), true, true},
  };
}

// The expected result comes from the row, but the tally is fed with what the program was seen to
// do. A failed ASSERT leaves the test before its Tally call, so such a case is missing from the
// summary counts.
class BadPathTest : public Reliability, public ::testing::WithParamInterface<PathCase> {
 protected:
  // The folder below the work folder that this case's program may own.
  std::wstring Owned(const std::wstring& path) {
    // An empty result makes Outside compare the whole work folder, which is right for rows that
    // must create nothing and for paths that lie elsewhere.
    if (!GetParam().owns_target || path.rfind(work_ + L"\\", 0) != 0) return L"";
    std::wstring rest = path.substr(work_.size() + 1);
    // For "new\deeper\k" this gives "new", since the parents are created too. Without a backslash
    // find returns npos and the whole rest is taken.
    return rest.substr(0, rest.find(L'\\'));
  }
};

// In a silent run without further options, exit code 1 means success and 0 a refusal. Success must
// show no box and leave the same files as the payload; a refusal must show exactly one box with an
// icon and leave no client key.
TEST_P(BadPathTest, ThroughTheCommandLine) {
  const PathCase& c = GetParam();
  std::wstring path = c.path(work_);
  std::wstring owned = Owned(path);
  // Taken before the program starts and with the same |owned| as the later snapshot; a different
  // value would show up as added or removed entries.
  TreeSnapshot before = Outside(owned);
  RunResult run = RunProgram(setup_, L"--silent " + PathArgument(path), work_);
  ASSERT_FALSE(run.timed_out);
  TreeSnapshot after = Outside(owned);
  long long changed = ChangedBytes(before, after);
  EXPECT_EQ(changed, 0) << Differences(before, after);
  if (c.works) {
    EXPECT_EQ(run.exit_code, 1u) << Narrow(path);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(FilesOf(path), Snapshot(work_ + L"\\Kestrelon"));
  } else {
    EXPECT_EQ(run.exit_code, 0u) << Narrow(path);
    ASSERT_EQ(run.boxes.size(), 1u) << Narrow(path);
    EXPECT_TRUE(run.boxes[0].has_icon);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClient));
  }
  // The exit code decides the class here, not |works|, so the summary shows what happened even
  // when an expectation above has failed.
  Tally("path: --path= argument", run.exit_code == 1 ? CaseResult::kWorked : CaseResult::kRefused, changed);
}

// Drives the setup window from outside: fills the path box, presses the button and tells success
// from refusal by whether the program ends by itself. The exit code cannot tell them apart, as it
// is 0 either way.
TEST_P(BadPathTest, ThroughTheWindow) {
  const PathCase& c = GetParam();
  std::wstring path = c.path(work_);
  std::wstring owned = Owned(path);
  TreeSnapshot before = Outside(owned);
  RunningProgram program(setup_, L"", work_);
  HWND window = program.FindWindowOfClass(L"MyWindowClass");
  ASSERT_NE(window, nullptr);
  HWND box = FindWindowExW(window, nullptr, L"Edit", nullptr);
  ASSERT_NE(box, nullptr);
  // Sent, not posted, so the text is in the box before the click arrives. Windows copies the
  // string of WM_SETTEXT into the other process.
  SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  // Posted, so the test does not block in the click handler while the installation runs or a box
  // is open, and can go on to the waiting loop.
  PostMessageW(GetDlgItem(window, 1006), BM_CLICK, 0, 0);
  // The first box tells the outcome: success, after which the program ends, or
  // the refusal, after which the window stays open. Waiting for it, not for a
  // fixed time, keeps slow machines and emulators from reading a slow
  // installation as a refusal.
  DWORD code = 0;
  bool ended = false;
  // At most 2400 waits of 50 ms, two minutes in all. The loop ends early when the program ends or
  // the first box has been recorded.
  for (int waited_ms = 0; !ended && waited_ms < 120000 && program.responder().boxes().empty(); waited_ms += 50) {
    ended = program.Wait(50, &code);
  }
  // After a success box the program gets up to a minute to end. After a refusal a short wait is
  // enough to notice a program that wrongly ends instead of keeping its window.
  if (!ended) ended = program.Wait(c.works ? 60000 : 300, &code);
  if (!ended) {
    // Refused: the window stays; closing it ends the program.
    PostMessageW(window, WM_CLOSE, 0, 0);
    // The result is not stored in |ended|: that must stay false, because the checks and the tally
    // below read it as "ended without being closed".
    ASSERT_TRUE(program.Wait(20000, &code));
  }
  // Read only after the program has ended, so a second box shown late still breaks the count of
  // one.
  std::vector<RecordedBox> boxes = program.responder().boxes();
  long long changed = ChangedBytes(before, Outside(owned));
  EXPECT_EQ(changed, 0) << Narrow(path);
  EXPECT_EQ(code, 0u);
  ASSERT_EQ(boxes.size(), 1u) << Narrow(path);
  if (c.works) {
    EXPECT_TRUE(ended) << Narrow(path);
    EXPECT_EQ(boxes[0].text, L"Kestrelon setup has successfully completed.");
    EXPECT_EQ(FilesOf(path), Snapshot(work_ + L"\\Kestrelon"));
  } else {
    EXPECT_FALSE(ended) << Narrow(path);
    EXPECT_TRUE(boxes[0].has_icon);
  }
  Tally("path: window path box", ended ? CaseResult::kWorked : CaseResult::kRefused, changed);
}

// The box text sorts the run into three outcomes. Refused: exit code 0 and the client key stays.
// Not located: exit code 1 and the key stays. Otherwise: exit code 1 and the key is gone. The
// table's |works| and |owns_target| play no part here, as either way nothing outside the user-data
// folder may change.
TEST_P(BadPathTest, ThroughTheRegistryToTheUninstaller) {
  const PathCase& c = GetParam();
  std::wstring path = c.path(work_);
  // The null name writes the key's default value. The path is quoted, so blanks inside it do not
  // end the program name.
  SetStringValue(HKEY_CURRENT_USER, kCommandKey, nullptr, L"\"" + path + L"\\quarlix.exe\" --single-argument %1");
  // The user-data folder under the redirected LOCALAPPDATA is the uninstaller's to remove.
  TreeSnapshot before = Outside(L"Local\\Kestrelon");
  RunResult run = Remove({IDYES, IDNO});
  ASSERT_FALSE(run.timed_out);
  long long changed = ChangedBytes(before, Outside(L"Local\\Kestrelon"));
  EXPECT_EQ(changed, 0) << Narrow(path);
  ASSERT_FALSE(run.boxes.empty());
  // A refused folder changes nothing at all; a command too long to read finds nothing.
  bool refused = run.boxes[0].text.find(L"Nothing has been removed") != std::wstring::npos;
  bool not_located = run.boxes[0].text.find(L"could not be located") != std::wstring::npos;
  EXPECT_EQ(run.exit_code, refused ? 0u : 1u) << Narrow(path);
  EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, kClient), not_located || refused) << Narrow(path);
  // The user data was left out of both snapshots, so these two outcomes need their own check that
  // it is still there.
  if (refused || not_located) {
    EXPECT_EQ(ReadFileBytes(local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks"), "user data");
  }
  EXPECT_EQ(ReadFileBytes(local_ + L"\\Other\\keep.txt"), "another program's data");
  Tally("path: registry command", (refused || not_located) ? CaseResult::kRefused : CaseResult::kSurvived, changed);
}

// The row's name becomes part of the test name, so GoogleTest needs it to be unique and made of
// ASCII letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, BadPathTest, ::testing::ValuesIn(PathCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Bad values of the registered open command that the lookup reads.
struct ValueCase {
  const char* name;
  DWORD type;
  // Raw bytes rather than a string, so a row can hold a missing terminator, half a character or
  // nothing at all.
  std::function<std::vector<BYTE>(const std::wstring& dir)> data;
};

// Turns text into the bytes to store. With two-byte characters "ab" gives 6 bytes, 4 without the
// terminator, and 5 with a |trim| of 1, which cuts the last character in half. |trim| must not
// exceed the size, as the subtraction is unsigned.
std::vector<BYTE> Bytes(const std::wstring& text, bool terminator = true, int trim = 0) {
  const BYTE* raw = reinterpret_cast<const BYTE*>(text.c_str());
  size_t size = (text.size() + (terminator ? 1 : 0)) * sizeof(wchar_t) - trim;
  return std::vector<BYTE>(raw, raw + size);
}

// The two length rows stand on either side of a limit: "\quarlix.exe" has 12 characters, so 247 +
// 12 gives 259 and 248 + 12 gives 260. MultiString adds one null of its own and Bytes a second,
// the double null that ends a REG_MULTI_SZ list.
std::vector<ValueCase> ValueCases() {
  // A well-formed command that names the canary folder, so a lookup that accepts the value is led
  // to files that must survive.
  auto canary = [](const std::wstring& d) { return L"\"" + d + L"\\canary\\quarlix.exe\" --single-argument %1"; };
  return {
      {"Dword", REG_DWORD, [](const std::wstring&) { return std::vector<BYTE>{1, 0, 0, 0}; }},
      {"Binary", REG_BINARY, [=](const std::wstring& d) { return Bytes(canary(d)); }},
      {"MultiString", REG_MULTI_SZ, [=](const std::wstring& d) { return Bytes(canary(d) + L'\0'); }},
      {"Expandable", REG_EXPAND_SZ, [](const std::wstring&) { return Bytes(L"\"%SystemDrive%\\quarlix.exe\""); }},
      {"NoneType", REG_NONE, [=](const std::wstring& d) { return Bytes(canary(d)); }},
      {"NoTerminator", REG_SZ, [=](const std::wstring& d) { return Bytes(canary(d), false); }},
      {"OddLength", REG_SZ, [=](const std::wstring& d) { return Bytes(canary(d), true, 1); }},
      {"EmptyString", REG_SZ, [](const std::wstring&) { return Bytes(L""); }},
      {"ZeroBytes", REG_SZ, [](const std::wstring&) { return std::vector<BYTE>(); }},
      {"Exactly259", REG_SZ, [](const std::wstring& d) { return Bytes(Repeat(d, 247) + L"\\quarlix.exe"); }},
      {"Over259", REG_SZ, [](const std::wstring& d) { return Bytes(Repeat(d, 248) + L"\\quarlix.exe"); }},
      {"FarOver", REG_SZ, [](const std::wstring& d) { return Bytes(Repeat(d, 4000) + L"\\quarlix.exe"); }},
      {"Unquoted", REG_SZ, [](const std::wstring& d) { return Bytes(d + L"\\canary\\quarlix.exe"); }},
      {"ElsewhereQuoted", REG_SZ, [=](const std::wstring& d) { return Bytes(canary(d)); }},
      {"NoBackslash", REG_SZ, [](const std::wstring&) { return Bytes(L"quarlix.exe --single-argument %1"); }},
      {"BackslashInArguments", REG_SZ,
       [](const std::wstring& d) { return Bytes(L"\"x\" --profile=" + d + L"\\canary\\inner\\p"); }},
      {"PointsAtRoot", REG_SZ, [](const std::wstring&) { return Bytes(L"\"C:\\quarlix.exe\""); }},
  };
}

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// The rows carry no expected outcome. The test accepts a refusal, a failed lookup or a finished
// removal, and checks that the exit code and the client key agree with the first box.
class BadValueTest : public Reliability, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(BadValueTest, LookupNeverLeadsToADeletion) {
  std::vector<BYTE> data = GetParam().data(work_);
  // RegOpenKeyExW does not create a key, so it has to exist before it is opened for writing.
  CreateKey(HKEY_CURRENT_USER, kCommandKey);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kCommandKey.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  // Written through the API directly, because type and length come from the row and need not fit
  // each other; ZeroBytes passes a size of 0.
  RegSetValueExW(key, nullptr, 0, GetParam().type, data.data(), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  TreeSnapshot before = Outside(L"Local\\Kestrelon");
  RunResult run = Remove({IDYES, IDYES});
  ASSERT_FALSE(run.timed_out);
  long long changed = ChangedBytes(before, Outside(L"Local\\Kestrelon"));
  EXPECT_EQ(changed, 0);
  ASSERT_FALSE(run.boxes.empty());
  bool not_located = run.boxes[0].text.find(L"could not be located") != std::wstring::npos;
  bool refused = run.boxes[0].text.find(L"Nothing has been removed") != std::wstring::npos;
  EXPECT_EQ(run.exit_code, refused ? 0u : 1u);
  // The client key may vanish only when the removal went ahead; after a refusal or a failed lookup
  // it must still be there.
  EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, kClient), not_located || refused);
  Tally("registry value", (not_located || refused) ? CaseResult::kRefused : CaseResult::kSurvived, changed);
}

INSTANTIATE_TEST_SUITE_P(Table, BadValueTest, ::testing::ValuesIn(ValueCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
