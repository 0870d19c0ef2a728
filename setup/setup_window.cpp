#include "setup_window.h"

#include <commctrl.h>
#include <shlobj.h>

#include "bounded_string.h"
#include "install.h"
#include "installed_location.h"
#include "message_box.h"
#include "product_names.h"
#include "progress.h"
#include "promo_banner.h"
#include "setup_messages.h"
#include "shell_ops.h"
#include "outcome.h"
#include "system_library.h"

namespace {

const wchar_t kClassName[] = L"MyWindowClass";
const wchar_t kTitle[] = KESTRELON_PRODUCT L" Setup";
const wchar_t kDone[] = KESTRELON_PRODUCT L" setup has successfully completed.";
const char kCancelQuestion[] = "Would you like to cancel Kestrelon Setup?";
const char kCancelTitle[] = "Kestrelon Setup";
const wchar_t kFolderName[] = L"\\" KESTRELON_PRODUCT;
const DWORD kLabelStyle = WS_CHILD | WS_VISIBLE;                                   // 0x50000000
const DWORD kPathBoxStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL;   // 0x50800080
const DWORD kCheckStyle = WS_CHILD | WS_VISIBLE | BS_CHECKBOX;                    // 0x50000002
const DWORD kDisabledCheckStyle = kCheckStyle | WS_DISABLED;                      // 0x58000002
const DWORD kRadioStyle = WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON;                 // 0x50000004
const DWORD kPushStyle = WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON;                // 0x50000001

// The window procedure's own, used on its thread only: the font made with
// the window, and the outcome of the last installation it started (none yet:
// closed without installing).
HFONT WindowFont = NULL;
// Its kind and code: the messages were shown with each attempt.
StandardExit LastKind = kExitCancelled;
DWORD LastCode = ERROR_SUCCESS;

// One control of the window: its class, text, style, place and id.
struct ControlSpec {
  const wchar_t* cls;
  const wchar_t* text;
  DWORD style;
  short x, y, width, height;
  int id;
};

// The window's controls in the order they are made (and tabbed through); the
// promotional banner and the progress bar follow them.
const ControlSpec kControls[] = {
    {L"STATIC", L"Specify the location of the Kestrelon folder.", kLabelStyle, 10, 10, 300, 25, kPathId},
    {L"EDIT", NULL, kPathBoxStyle, 10, 50, 350, 25, kPathId},
    {L"BUTTON", L"Install Noto Emoji font", kCheckStyle, 10, 90, 200, 25, kEmojiFontId},
    {L"BUTTON", L"Create shortcuts for Kestrelon", kCheckStyle, 10, 120, 300, 25, kShortcutsId},
    {L"BUTTON", L"Install without modifying the registry", kCheckStyle, 10, 150, 300, 25, kNoRegistryId},
    {L"BUTTON", L"Enable Ungoogled Kestrelon mode in shortcut", kDisabledCheckStyle, 10, 180, 300, 25, kUngoogledId},
    {L"BUTTON", L"Enable classic v60 interface mode in shortcut", kDisabledCheckStyle, 10, 210, 300, 25,
     kClassicModeId},
    {L"BUTTON", L"Install for the current user", kRadioStyle, 10, 240, 300, 25, kCurrentUserId},
    {L"BUTTON", L"Install for all users", kRadioStyle, 10, 270, 300, 25, kAllUsersId},
    {L"BUTTON", L"OK", kPushStyle, 90, 340, 100, 25, kOkId},
    {L"BUTTON", L"Cancel", kPushStyle, 220, 340, 100, 25, kCancelId},
};
const ControlSpec kProgressBar = {PROGRESS_CLASSW, NULL, kLabelStyle, 10, 310, 300, 20, kProgressId};

HWND MakeControl(HWND parent, const ControlSpec& spec, DWORD style) {
  return CreateWindowExW(0, spec.cls, spec.text, style, spec.x, spec.y, spec.width, spec.height, parent,
                         (HMENU)(INT_PTR)spec.id, NULL, NULL);
}

void GiveFont(HWND control) { SendMessageW(control, WM_SETFONT, (WPARAM)WindowFont, TRUE); }

int Checked(HWND window, int id) {
  return SendDlgItemMessageW(window, id, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void SetCheck(HWND window, int id, int checked) {
  SendDlgItemMessageW(window, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Toggle(HWND window, int id) { SetCheck(window, id, Checked(window, id) ? 0 : 1); }

// An item named Kestrelon in the temporary folder moves to the roaming
// application data; skipped when either path cannot be had whole.
void MoveTemporaryItem() {
  PathBuffer from, to;
  ZeroMemory(from, sizeof(from));
  DWORD length = GetTempPathW(kPathCapacity, from);
  if (length == 0 || length >= kPathCapacity || AppendInto(from, kFolderName) != kBoundedOk) return;
  if (GetSpecialFolder(CSIDL_APPDATA, to) != S_OK || AppendInto(to, kFolderName) != kBoundedOk) return;
  MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED);
}

// The earlier installation's folder, or Program Files + "\Kestrelon", or
// nothing when neither can be had whole.
void FillPathBox(HWND path_box, wchar_t* found) {
  if (found != NULL) {
    SetWindowTextW(path_box, found[0] != L'\0' ? found + 1 : found);
    return;
  }
  PathBuffer folder;
  if (GetSpecialFolder(CSIDL_PROGRAM_FILES, folder) == S_OK && AppendInto(folder, kFolderName) == kBoundedOk) {
    SetWindowTextW(path_box, folder);
  }
}

void Create(HWND window) {
  MoveTemporaryItem();
  wchar_t* found = FindInstalledLocation();
  WindowFont = CreateFontW(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");

  // The emoji font is Windows' own from Windows 10 on: no box for it there.
  DWORD emoji_style = TrueMajorVersion() >= 10 ? (kCheckStyle & ~WS_VISIBLE) : kCheckStyle;
  for (size_t i = 0; i < CountOf(kControls); ++i) {
    const ControlSpec& spec = kControls[i];
    GiveFont(MakeControl(window, spec, spec.id == kEmojiFontId ? emoji_style : spec.style));
  }
  FillPathBox(FindWindowExW(window, NULL, L"EDIT", NULL), found);
  if (found != NULL) HeapFree(GetProcessHeap(), 0, found);
  SetCheck(window, kCurrentUserId, 1);
  ShowPromoBanner(window, WindowFont);
  InstallProgressBar = MakeControl(window, kProgressBar, kProgressBar.style);
  SendMessageW(InstallProgressBar, PBM_SETPOS, 0, 0);
}

void OnOk(HWND window) {
  // The label and the path box share their ID: the box is the window's edit control.
  HWND path_box = FindWindowExW(window, NULL, L"EDIT", NULL);
  int length = GetWindowTextLengthW(path_box);
  wchar_t* path = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (length + 1) * sizeof(wchar_t)));
  if (path == NULL) return;
  GetWindowTextW(path_box, path, length + 1);
  SetupOptions options;
  ZeroMemory(&options, sizeof(options));
  options.path = path;
  options.install_emoji = Checked(window, kEmojiFontId);
  options.shortcuts = Checked(window, kShortcutsId);
  options.no_registry_writes = Checked(window, kNoRegistryId);
  options.ungoogled = Checked(window, kUngoogledId);
  options.classic_theme = Checked(window, kClassicModeId);
  options.all_users = Checked(window, kAllUsersId);
  RunOutcome attempt = RunInstallation(window, options);
  LastKind = attempt.kind;
  LastCode = attempt.code;
  // A failed chosen step has had its own message in place of this one.
  if (attempt.kind == kExitSuccess) ShowMessage(window, kDone, kTitle, MB_OK);
  HeapFree(GetProcessHeap(), 0, path);
  // Installed: the window's work is done. Not installed: it stays for another try.
  if (Installed(attempt)) DestroyWindow(window);
}

void OnCancel(HWND window) {
  if (ShowMessageA(window, kCancelQuestion, kCancelTitle, MB_YESNO) != IDYES) return;
  // The font goes once the controls that use it are gone: after the loop.
  DestroyWindow(window);
}

void OnShortcuts(HWND window) {
  BOOL checked = Checked(window, kShortcutsId);
  EnableWindow(GetDlgItem(window, kUngoogledId), !checked);
  EnableWindow(GetDlgItem(window, kClassicModeId), !checked);
  SetCheck(window, kShortcutsId, !checked);
  if (checked) SetCheck(window, kUngoogledId, 0);  // the classic mode keeps its check
}

void OnScope(HWND window, int chosen_id, int other_id) {
  SetCheck(window, chosen_id, 1);
  SetCheck(window, other_id, 0);
}

void OnCommand(HWND window, int id, int code) {
  RepickPromoLine();
  switch (id) {
    case kEmojiFontId:
    case kNoRegistryId:
    case kUngoogledId:
    case kClassicModeId: Toggle(window, id); break;
    case kShortcutsId: OnShortcuts(window); break;
    case kOkId: OnOk(window); break;
    case kCancelId: OnCancel(window); break;
    case kCurrentUserId:
      if (code == BN_CLICKED) OnScope(window, kCurrentUserId, kAllUsersId);
      break;
    case kAllUsersId:
      if (code == BN_CLICKED) OnScope(window, kAllUsersId, kCurrentUserId);
      break;
    case kLearnMoreId: ShowLearnMore(window); break;
    default: break;
  }
}

RunOutcome FailWithLastError() {
  RunOutcome outcome = Failure(kExitOther, GetLastError(), kMessageWin32Error);
  ShowOutcome(NULL, outcome);
  return outcome;
}

typedef BOOL(WINAPI* InitCommonControlsExFn)(const INITCOMMONCONTROLSEX*);

// The progress bar's class lives in the common controls. Loaded by name, so
// that the manifest's activation context gives version 6 from the side-by-
// side store; the DLL search is already restricted to the system folder.
void LoadCommonControls() {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  InitCommonControlsExFn init = LibraryFunction<InitCommonControlsExFn>(LoadLibraryW(L"comctl32.dll"),
                                                                        "InitCommonControlsEx");
  if (init != NULL) init(&controls);
}

}  // namespace

DWORD TrueMajorVersion() {
  typedef LONG(WINAPI * RtlGetVersionFn)(OSVERSIONINFOW*);
  OSVERSIONINFOW version;
  ZeroMemory(&version, sizeof(version));
  version.dwOSVersionInfoSize = sizeof(version);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  RtlGetVersionFn get_version =
      ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))) : NULL;
  // RtlGetVersion reads the process environment block, which no manifest shims.
  if (get_version != NULL && get_version(&version) == 0) return version.dwMajorVersion;
  GetVersionExW(&version);
  return version.dwMajorVersion;
}

LRESULT CALLBACK SetupWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      Create(window);
      return 0;
    case WM_COMMAND:
      OnCommand(window, LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_DESTROY:
      // The controls are destroyed after this message; WindowFont is deleted
      // once the message loop has ended.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

RunOutcome RunSetupWindow(HINSTANCE instance, int all_users) {
  PreloadSystemLibraries(kLibrariesForBoxes);
  LoadCommonControls();
  WNDCLASSW window_class;
  ZeroMemory(&window_class, sizeof(window_class));
  window_class.lpfnWndProc = SetupWindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(NULL, IDC_ARROW);
  window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  window_class.lpszClassName = kClassName;
  if (RegisterClassW(&window_class) == 0) return FailWithLastError();
  HWND window = CreateWindowExW(0, kClassName, kTitle, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 100, 100, 400,
                                480, NULL, NULL, instance, NULL);
  // Without a window the loop would wait for ever.
  if (window == NULL) return FailWithLastError();
  // What the user sees is what gets installed: --system-level chose all users.
  if (all_users) OnScope(window, kAllUsersId, kCurrentUserId);
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (WindowFont != NULL) DeleteObject(WindowFont);
  WindowFont = NULL;
  return Outcome(LastKind, LastCode);
}
