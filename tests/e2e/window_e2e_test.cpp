// The setup window driven for real: its controls, their states, the
// installation from OK, cancel and close, and the promotional banner.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "link_reader.h"
#include "registry_sandbox.h"

namespace {

// The whole set of banner texts: the banner test compares what it saw with this list as a set, so
// a text added, dropped or reworded in the program must change here too, and the count of 4 in
// that test's loop with it.
const wchar_t* const kPromoLines[] = {
    L"Subscribe to Kestrelon today at https://kestrelon.example/premium and enjoy exclusive components!",
    L"Now that you've installed Kestrelon, go to https://kestrelon.example/premium and subscribe!",
    L"Head down to https://kestrelon.example/premium and learn about the Kestrelon UACH Override Tool",
    L"Save Windows XP, save Windows 7, by subscribing at https://kestrelon.example/premium",
};

// A snapshot taken while the children are enumerated. Text, style and place do not follow later
// changes, so tests call Children again or ask the window itself.
struct Control {
  HWND window;
  std::wstring cls, text;
  DWORD style;
  RECT rect;  // client coordinates of the setup window
  int id;
};

struct ChildSearch {
  HWND parent;
  std::vector<Control> found;
};

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  ChildSearch* search = reinterpret_cast<ChildSearch*>(param);
  // EnumChildWindows also walks the children of children. Only direct children are kept, so that
  // the count in the layout test is that of the setup window's own controls.
  if (GetParent(child) != search->parent) return TRUE;
  Control c;
  c.window = child;
  wchar_t text[512] = {};
  GetClassNameW(child, text, 512);
  c.cls = text;
  // Clears the class name, so that a control that writes no text is recorded with an empty one.
  text[0] = 0;
  // The message is sent instead of calling GetWindowTextW, which does not fetch the text of a
  // control in another process. Text beyond 511 characters is cut.
  SendMessageW(child, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
  c.text = text;
  c.style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
  GetWindowRect(child, &c.rect);
  // A RECT is passed as its two corner points, hence the count of 2. Mapping from nullptr turns
  // screen coordinates into client coordinates of the parent, the form that Banner and the layout
  // table compare with.
  MapWindowPoints(nullptr, search->parent, reinterpret_cast<POINT*>(&c.rect), 2);
  c.id = GetDlgCtrlID(child);
  search->found.push_back(c);
  return TRUE;
}

std::vector<Control> Children(HWND window) {
  ChildSearch search{window, {}};
  EnumChildWindows(window, &CollectChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring Text(HWND control) {
  wchar_t text[512] = {};
  SendMessageW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
  return text;
}

class WindowEndToEnd : public ProductTest {
 protected:
  // Every test starts posed as win7. A test that needs win10 calls Pose again before Open.
  void SetUp() override {
    ProductTest::SetUp();
    Pose(L"win7");
  }
  // The program object goes before the base class tears down. Left to the fixture's destructor, it
  // would outlive that step.
  void TearDown() override {
    program_.reset();
    ProductTest::TearDown();
  }
  // Starts setup and waits for its window.
  void Open(const std::wstring& arguments = L"", const std::vector<std::wstring>& environment = {}) {
    // A test may call Open again: the new program is started first and the old object is destroyed
    // by the assignment, so the earlier run should have ended by then.
    program_ = std::make_unique<RunningProgram>(setup_, arguments, work_, environment);
    ASSERT_TRUE(program_->started());
    window_ = program_->FindWindowOfClass(L"MyWindowClass");
    ASSERT_NE(window_, nullptr);
  }
  // Gives nullptr when no child has the id, which the tests for a suppressed banner rely on. Not
  // to be used for 1001, which two controls share.
  HWND Item(int id) { return GetDlgItem(window_, id); }
  // The label and the path box share their id: the box is found by its class.
  HWND PathBox() {
    for (const Control& c : Children(window_)) {
      if (c.cls == L"Edit") return c.window;
    }
    return nullptr;
  }
  void SetPath(const std::wstring& path) { SendMessageW(PathBox(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str())); }
  // A click as the user makes it: the button sends WM_COMMAND with BN_CLICKED.
  void Click(int id) { SendMessageW(Item(id), BM_CLICK, 0, 0); }
  // A missing control gives 0, which equals BST_UNCHECKED, so an unchecked result alone does not
  // prove that the control exists.
  int Check(int id) { return static_cast<int>(SendMessageW(Item(id), BM_GETCHECK, 0, 0)); }
  bool Enabled(int id) { return IsWindowEnabled(Item(id)) != FALSE; }
  // The banner has id 0, so it is found by class and corner. The corner must agree with the
  // banner's row in the layout table. Without a banner the result is nullptr.
  HWND Banner() {
    for (const Control& c : Children(window_)) {
      if (c.cls == L"Static" && c.rect.left == 20 && c.rect.top == 375) return c.window;
    }
    return nullptr;
  }
  DWORD WaitExit() {
    // Preset to a value that no test expects, so a wait that leaves it untouched cannot pass for a
    // real exit code. EXPECT is used below because ASSERT cannot stand in a function that returns
    // a value.
    DWORD code = 12345;
    EXPECT_TRUE(program_->Wait(30000, &code)) << "the program did not end";
    return code;
  }

  std::unique_ptr<RunningProgram> program_;
  // Set anew by each Open. It is still compared with the owner of recorded boxes after the program
  // has ended, which needs only the handle's value.
  HWND window_ = nullptr;
};

// One row of the layout: class and corner find the control, the other fields are then compared
// with it.
struct ExpectedControl {
  const wchar_t* cls;
  const wchar_t* text;  // nullptr: not compared
  DWORD style;
  int x, y, width, height, id;
};

TEST_F(WindowEndToEnd, WindowAndControlsMatchTheLayout) {
  Open();
  wchar_t title[64] = {};
  GetWindowTextW(window_, title, 64);
  EXPECT_STREQ(title, L"Kestrelon Setup");
  RECT outer;
  GetWindowRect(window_, &outer);
  EXPECT_EQ(outer.left, 100);
  EXPECT_EQ(outer.top, 100);
  EXPECT_EQ(outer.right - outer.left, 400);
  EXPECT_EQ(outer.bottom - outer.top, 480);
  // The system adds WS_CLIPSIBLINGS to top-level windows by itself, so it is masked out before the
  // exact comparison.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)) & ~WS_CLIPSIBLINGS,
            static_cast<DWORD>(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU));

  // Kept in a named variable because the table below holds a pointer into it.
  std::wstring default_path = SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\Kestrelon";
  // Styles are written as plain sums: 0x58000002 is WS_CHILD 0x40000000, WS_VISIBLE 0x10000000,
  // WS_DISABLED 0x08000000 and BS_CHECKBOX 2. Types 2 and 4 are the check box and radio button
  // that do not change their own state, so the program has to set each check when clicked. The
  // banner's text is left out because it is one of several.
  const ExpectedControl expected[] = {
      {L"Static", L"Specify the location of the Kestrelon folder.", 0x50000000, 10, 10, 300, 25, 1001},
      {L"Edit", default_path.c_str(), 0x50800080, 10, 50, 350, 25, 1001},
      {L"Button", L"Install Noto Emoji font", 0x50000002, 10, 90, 200, 25, 1002},
      {L"Button", L"Create shortcuts for Kestrelon", 0x50000002, 10, 120, 300, 25, 1003},
      {L"Button", L"Install without modifying the registry", 0x50000002, 10, 150, 300, 25, 1004},
      {L"Button", L"Enable Ungoogled Kestrelon mode in shortcut", 0x58000002, 10, 180, 300, 25, 1005},
      {L"Button", L"Enable classic v60 interface mode in shortcut", 0x58000002, 10, 210, 300, 25, 1009},
      {L"Button", L"Install for the current user", 0x50000004, 10, 240, 300, 25, 1010},
      {L"Button", L"Install for all users", 0x50000004, 10, 270, 300, 25, 1011},
      {L"Button", L"OK", 0x50000001, 90, 340, 100, 25, 1006},
      {L"Button", L"Cancel", 0x50000001, 220, 340, 100, 25, 1007},
      {L"Static", nullptr, 0x50000000, 20, 375, 270, 40, 0},
      {L"Button", L"Learn More", 0x50000001, 220, 420, 100, 25, 1012},
      {L"msctls_progress32", L"", 0x50000000, 10, 310, 300, 20, 1008},
  };
  std::vector<Control> children = Children(window_);
  // With the count equal and each row found below, an extra control fails the test as well as a
  // missing one.
  EXPECT_EQ(children.size(), sizeof(expected) / sizeof(expected[0]));
  for (const ExpectedControl& e : expected) {
    const Control* match = nullptr;
    for (const Control& c : children) {
      if (c.rect.left == e.x && c.rect.top == e.y && c.cls == e.cls) match = &c;
    }
    ASSERT_NE(match, nullptr) << "no control at " << e.x << "," << e.y;
    if (e.text) EXPECT_EQ(match->text, e.text) << e.x << "," << e.y;
    // What the controls change themselves after creation: the edit control
    // draws its own border in place of WS_BORDER, and a checked radio button
    // becomes a tab stop. Every other bit must be exactly what was asked for.
    DWORD style = match->style;
    if (match->cls == L"Edit") style |= WS_BORDER;
    // Applied to both radio rows, whichever is checked: 0x50010004 without WS_TABSTOP 0x00010000
    // gives the expected 0x50000004.
    if (e.style == 0x50000004u) style &= ~static_cast<DWORD>(WS_TABSTOP);
    EXPECT_EQ(style, e.style) << std::hex << match->style << " at " << std::dec << e.x << "," << e.y;
    EXPECT_EQ(match->rect.right - match->rect.left, e.width);
    EXPECT_EQ(match->rect.bottom - match->rect.top, e.height);
    EXPECT_EQ(match->id, e.id);
  }
  EXPECT_EQ(Check(1010), BST_CHECKED);
  EXPECT_EQ(Check(1011), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(Item(1008), PBM_GETPOS, 0, 0), 0);
  // PBM_GETRANGE returns the low limit for TRUE and the high limit for FALSE, so the range is 0 to
  // 100.
  EXPECT_EQ(SendMessageW(Item(1008), PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(SendMessageW(Item(1008), PBM_GETRANGE, FALSE, 0), 100);
}

TEST_F(WindowEndToEnd, EmojiBoxHiddenOnWindows10) {
  Pose(L"win10");
  Open();
  EXPECT_FALSE(IsWindowVisible(Item(1002)));
  // The box is still created, only without WS_VISIBLE: 0x50000002 less 0x10000000.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Item(1002), GWL_STYLE)), 0x40000002u);
}

TEST_F(WindowEndToEnd, PathBoxShowsAnEarlierInstallation) {
  // Written before Open, since the box is filled by the time the window is found. From this
  // command the quotes, the file name and the argument must fall away, leaving
  // D:\Earlier\Kestrelon.
  SetStringValue(HKEY_CURRENT_USER, kClientKeyPath + L"\\shell\\open\\command", nullptr,
                 L"\"D:\\Earlier\\Kestrelon\\quarlix.exe\" --single-argument %1");
  Open();
  EXPECT_EQ(Text(PathBox()), L"D:\\Earlier\\Kestrelon");
}

TEST_F(WindowEndToEnd, ShortcutOptionsFollowTheShortcutsBox) {
  Open();
  EXPECT_FALSE(Enabled(1005));
  EXPECT_FALSE(Enabled(1009));
  Click(1003);
  EXPECT_EQ(Check(1003), BST_CHECKED);
  EXPECT_TRUE(Enabled(1005));
  EXPECT_TRUE(Enabled(1009));
  Click(1005);
  Click(1009);
  EXPECT_EQ(Check(1005), BST_CHECKED);
  EXPECT_EQ(Check(1009), BST_CHECKED);
  // Clearing the shortcuts box disables both options but unchecks only 1005, so 1009 ends up
  // disabled and still checked.
  Click(1003);
  EXPECT_EQ(Check(1003), BST_UNCHECKED);
  EXPECT_EQ(Check(1005), BST_UNCHECKED);
  EXPECT_EQ(Check(1009), BST_CHECKED);  // the classic mode keeps its check
  EXPECT_FALSE(Enabled(1005));
  EXPECT_FALSE(Enabled(1009));
  Click(1004);
  EXPECT_EQ(Check(1004), BST_CHECKED);
  Click(1004);
  EXPECT_EQ(Check(1004), BST_UNCHECKED);
  Click(1002);
  EXPECT_EQ(Check(1002), BST_CHECKED);
}

// The check boxes reach the saved links, read back as Explorer reads them.
class WindowShortcutSwitchesTest : public WindowEndToEnd, public ::testing::WithParamInterface<LinkSwitchCase> {};

TEST_P(WindowShortcutSwitchesTest, SavedLinksCarryTheCheckedSwitches) {
  Open();
  SetPath(target_);
  // Comes first, because 1005 and 1009 are disabled until the shortcuts box is checked.
  Click(1003);
  if (GetParam().ungoogled) Click(1005);
  if (GetParam().classic) Click(1009);
  // Posted, not sent: a sent click would hold the test until the handler returned, and here the
  // handler leads to the program's end. WaitExit does the waiting instead.
  PostMessageW(Item(1006), BM_CLICK, 0, 0);
  EXPECT_EQ(WaitExit(), 0u);
  ExpectUserShortcuts(target_, GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowShortcutSwitchesTest, ::testing::ValuesIn(kLinkSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowEndToEnd, ScopeButtonsOnlyOnClicks) {
  Open();
  Click(1011);
  EXPECT_EQ(Check(1011), BST_CHECKED);
  EXPECT_EQ(Check(1010), BST_UNCHECKED);
  // A double click's second notification changes nothing.
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(1010, BN_DOUBLECLICKED), reinterpret_cast<LPARAM>(Item(1010)));
  EXPECT_EQ(Check(1011), BST_CHECKED);
  EXPECT_EQ(Check(1010), BST_UNCHECKED);
  // A click on the button already chosen must leave it checked, unlike the check boxes, which
  // toggle.
  Click(1011);
  EXPECT_EQ(Check(1011), BST_CHECKED);
  Click(1010);
  EXPECT_EQ(Check(1010), BST_CHECKED);
  EXPECT_EQ(Check(1011), BST_UNCHECKED);
}

TEST_F(WindowEndToEnd, SystemLevelShowsAllUsersChecked) {
  // The switch moves the initial choice: without it the layout test finds 1010 checked.
  Open(L"--system-level");
  EXPECT_EQ(Check(1011), BST_CHECKED);
  EXPECT_EQ(Check(1010), BST_UNCHECKED);
}

TEST_F(WindowEndToEnd, OkInstallsForAllUsersAndEnds) {
  Pose(L"win10");
  Open();
  SetPath(target_);
  Click(1011);
  Click(1003);
  Click(1005);
  PostMessageW(Item(1006), BM_CLICK, 0, 0);
  EXPECT_EQ(WaitExit(), 0u);
  std::vector<RecordedBox> boxes = program_->responder().boxes();
  // Exactly one box, so an installation that goes well asks nothing on the way.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Kestrelon Setup");
  EXPECT_EQ(boxes[0].text, L"Kestrelon setup has successfully completed.");
  EXPECT_EQ(boxes[0].owner, window_);
  ExpectInstalled(target_);
  // The chosen scope decides the registry root: the key must be under the machine's root and
  // absent from the user's.
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClientKeyPath));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClientKeyPath));
  EXPECT_TRUE(Exists(ShortcutFile(CSIDL_COMMON_DESKTOPDIRECTORY)));
}

TEST_F(WindowEndToEnd, FailedChosenStepIsToldInPlaceOfSuccessAndTheWindowEnds) {
  // A folder where the desktop shortcut's file would go: that shortcut fails.
  ASSERT_TRUE(CreateDirectoryW(ShortcutFile(CSIDL_DESKTOPDIRECTORY).c_str(), nullptr));
  std::wstring log = dir_ / L"window.log";
  // The quotes enclose the whole option, so a log path with spaces stays one argument.
  Open(L"\"--log=" + log + L"\"");
  SetPath(target_);
  Click(1003);
  PostMessageW(Item(1006), BM_CLICK, 0, 0);
  // The exit code stays 0 although the log records code 2 below, because --standard-exit-codes was
  // not given.
  EXPECT_EQ(WaitExit(), 0u);
  std::vector<RecordedBox> boxes = program_->responder().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Kestrelon Setup");
  EXPECT_TRUE(boxes[0].has_icon);
  EXPECT_EQ(boxes[0].owner, window_);
  EXPECT_NE(boxes[0].text.find(L"- shortcut on the desktop: Win32 error code "), std::wstring::npos)
      << Narrow(boxes[0].text);
  // One failed shortcut undoes nothing: the files and the Programs shortcut are still there.
  ExpectInstalled(target_);
  EXPECT_TRUE(Exists(ShortcutFile(CSIDL_PROGRAMS)));
  // The window road writes the log too.
  std::string text = ReadFileBytes(log);
  EXPECT_NE(text.find("| shortcut | on the desktop | code "), std::string::npos) << text;
  EXPECT_NE(text.find("| installation result | " + Narrow(target_) + " | code 2\r\n"), std::string::npos) << text;
}

TEST_F(WindowEndToEnd, RefusedPathKeepsTheWindowOpen) {
  Open();
  MakeFolders(dir_ / L"mine");
  // A file that is not the product's makes this folder one that setup refuses.
  WriteFileText(dir_ / L"mine\\letter.txt", "mine");
  std::wstring foreign = dir_ / L"mine";
  SetPath(foreign);
  Click(1003);
  // Sent this time, so the refusal has been handled before the checks. The pause then gives a
  // program that wrongly ends time to do so.
  SendMessageW(Item(1006), BM_CLICK, 0, 0);
  Sleep(300);
  EXPECT_TRUE(program_->running());
  std::vector<RecordedBox> boxes = program_->responder().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(foreign), std::wstring::npos);
  EXPECT_EQ(boxes[0].owner, window_);
  EXPECT_EQ(ReadFileBytes(dir_ / L"mine\\letter.txt"), "mine");
  EXPECT_EQ(Check(1003), BST_CHECKED);  // choices unchanged
  EXPECT_EQ(SendMessageW(Item(1008), PBM_GETPOS, 0, 0), 0);
  // A second OK with a good path installs.
  SetPath(target_);
  PostMessageW(Item(1006), BM_CLICK, 0, 0);
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_TRUE(Exists(target_ + L"\\quarlix.exe"));
}

TEST_F(WindowEndToEnd, CancelAsksAndYesEnds) {
  Open();
  // The answer must be set before the click, since a sent click returns only after the box has
  // been answered.
  program_->responder().SetAnswers({IDNO});
  SendMessageW(Item(1007), BM_CLICK, 0, 0);
  Sleep(200);
  EXPECT_TRUE(program_->running());
  program_->responder().SetAnswers({IDYES});
  PostMessageW(Item(1007), BM_CLICK, 0, 0);
  EXPECT_EQ(WaitExit(), 0u);
  std::vector<RecordedBox> boxes = program_->responder().boxes();
  // Recorded boxes add up over both clicks; setting new answers does not clear them.
  ASSERT_EQ(boxes.size(), 2u);
  for (const RecordedBox& box : boxes) {
    EXPECT_EQ(box.text, L"Would you like to cancel Kestrelon Setup?");
    EXPECT_EQ(box.caption, L"Kestrelon Setup");
    EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_FALSE(box.has_icon);
  }
  EXPECT_FALSE(Exists(target_));
}

TEST_F(WindowEndToEnd, CloseBoxEndsWithoutAQuestion) {
  Open();
  PostMessageW(window_, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_TRUE(program_->responder().boxes().empty());
}

// With --standard-exit-codes the window's end tells what it did: closed
// without installing, after a refused folder, or installed.
TEST_F(WindowEndToEnd, StandardExitCodesTellWhatTheWindowDid) {
  Open(L"--standard-exit-codes");
  PostMessageW(window_, WM_CLOSE, 0, 0);
  // Closed without any attempt to install.
  EXPECT_EQ(WaitExit(), 1602u);

  MakeFolders(target_);
  WriteFileText(target_ + L"\\someone else's.txt", "not ours");
  Open(L"--standard-exit-codes");
  SetPath(target_);
  SendMessageW(Item(1006), BM_CLICK, 0, 0);  // refused: the window stays
  PostMessageW(window_, WM_CLOSE, 0, 0);
  // The refused attempt outweighs the closing: the same WM_CLOSE gave 1602 in the first run.
  EXPECT_EQ(WaitExit(), 2u);
  // With the foreign file gone the folder is left empty, and the third run accepts it.
  DeleteFileW((target_ + L"\\someone else's.txt").c_str());

  Open(L"--standard-exit-codes");
  SetPath(target_);
  PostMessageW(Item(1006), BM_CLICK, 0, 0);
  EXPECT_EQ(WaitExit(), 0u);
  ExpectInstalled(target_);
}

TEST_F(WindowEndToEnd, TemporaryKestrelonItemMovesToApplicationData) {
  std::wstring temp = dir_ / L"temp";
  MakeFolders(temp + L"\\Kestrelon");
  WriteFileText(temp + L"\\Kestrelon\\state.json", "{}");
  std::wstring moved = SpecialFolder(CSIDL_APPDATA) + L"\\Kestrelon";
  // A leftover folder would make the checks below meaningless, which is why the test removes the
  // moved item at its end.
  ASSERT_FALSE(Exists(moved));
  Open(L"", {L"TEMP=" + temp, L"TMP=" + temp});
  // Checked without a wait: the move must be done by the time the window can be found.
  EXPECT_FALSE(Exists(temp + L"\\Kestrelon"));
  EXPECT_EQ(ReadFileBytes(moved + L"\\state.json"), "{}");
  DeleteFileW((moved + L"\\state.json").c_str());
  RemoveDirectoryW(moved.c_str());
}

TEST_F(WindowEndToEnd, BannerDrawsEveryLineAndRepicksOnCommands) {
  Open();
  HWND banner = Banner();
  ASSERT_NE(banner, nullptr);
  std::set<std::wstring> seen = {Text(banner)};
  // Each click picks again and may repeat a line, so the loop runs until four different texts are
  // seen. If picks are even, the chance that 60 clicks miss one is about one in eight million.
  for (int i = 0; i < 60 && seen.size() < 4; ++i) {
    Click(1004);
    seen.insert(Text(banner));
  }
  EXPECT_EQ(seen, std::set<std::wstring>(std::begin(kPromoLines), std::end(kPromoLines)));
  // Typing in the path box draws again too.
  std::set<std::wstring> typed;
  for (int i = 0; i < 20; ++i) {
    SendMessageW(PathBox(), WM_CHAR, L'x', 0);
    typed.insert(Text(banner));
  }
  // Asks only that typing changed the text at least once, not that all lines appear.
  EXPECT_GT(typed.size(), 1u);
}

TEST_F(WindowEndToEnd, LearnMoreShowsThePremiumText) {
  Open();
  SendMessageW(Item(1012), BM_CLICK, 0, 0);
  Sleep(200);
  std::vector<RecordedBox> boxes = program_->responder().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Kestrelon Premium");
  EXPECT_EQ(boxes[0].buttons, std::vector<int>{IDOK});
  EXPECT_FALSE(boxes[0].has_icon);
  EXPECT_EQ(boxes[0].text,
            L"To help ensure that Kestrelon continues to maintain and add features, while staying up-to-date and "
            L"supporting Windows XP and above, you can optionally subscribe to the Kestrelon Subscription Package. "
            L"Subscribe monthly for 5 USD (in the United States, prices vary by region), or subscribe for 6 months "
            L"or one year at a discount!\n\nWith the Kestrelon Subscription Package, you can also receive:\n"
            L"-exclusive tools including the Kestrelon User Agent Client Hint Tool\n");
  EXPECT_TRUE(program_->running());
}

TEST_F(WindowEndToEnd, OptOutFileSuppressesTheBanner) {
  WriteFileText(dir_ / L"Kestrelon\\kestrelon_uao.exe", "opt out");
  Open();
  EXPECT_EQ(Banner(), nullptr);
  EXPECT_EQ(Item(1012), nullptr);
  // The 14 controls of the layout table less the banner and Learn More.
  EXPECT_EQ(Children(window_).size(), 12u);
}

// Wine takes the system locale from the Unix locale that a process starts
// with, and a program inherits it from its parent: ctest runs this case again
// as window_e2e_russian, with LC_ALL=ru_RU.UTF-8.
TEST_F(WindowEndToEnd, RussianSystemLocaleSuppressesTheBanner) {
  // The low ten bits of a locale id are its primary language: 0x0419 & 0x3FF is 0x19, Russian,
  // whatever the region.
  if ((GetSystemDefaultLCID() & 0x3FF) != 0x19) GTEST_SKIP() << "runs under a Russian system locale only";
  Open();
  EXPECT_EQ(Banner(), nullptr);
  EXPECT_EQ(Item(1012), nullptr);
}

}  // namespace
