// The setup window's specified work and nothing else: the common controls,
// the Tahoma font, the same controls at the same places, the banner's line
// drawn from the cryptographic random source, and the progress bar. The
// baseline of the window start benchmark: what the setup program does on top
// (the earlier installation's lookup, the default folder, the move of the
// temporary item, the opt-out probe, the DLLs it loads from the system folder
// first) is its own cost.
#include <windows.h>
#include <commctrl.h>
#include <wincrypt.h>

namespace {
struct Control {
  const wchar_t* cls;
  const wchar_t* text;
  DWORD style;
  int x, y, width, height, id;
};

const Control kControls[] = {
    {L"STATIC", L"Specify the location of the Kestrelon folder.", 0x50000000, 10, 10, 300, 25, 1001},
    {L"EDIT", L"C:\\Program Files\\Kestrelon", 0x50800080, 10, 50, 350, 25, 1001},
    {L"BUTTON", L"Install Noto Emoji font", 0x50000002, 10, 90, 200, 25, 1002},
    {L"BUTTON", L"Create shortcuts for Kestrelon", 0x50000002, 10, 120, 300, 25, 1003},
    {L"BUTTON", L"Install without modifying the registry", 0x50000002, 10, 150, 300, 25, 1004},
    {L"BUTTON", L"Enable Ungoogled Kestrelon mode in shortcut", 0x58000002, 10, 180, 300, 25, 1005},
    {L"BUTTON", L"Enable classic v60 interface mode in shortcut", 0x58000002, 10, 210, 300, 25, 1009},
    {L"BUTTON", L"Install for the current user", 0x50000004, 10, 240, 300, 25, 1010},
    {L"BUTTON", L"Install for all users", 0x50000004, 10, 270, 300, 25, 1011},
    {L"BUTTON", L"OK", 0x50000001, 90, 340, 100, 25, 1006},
    {L"BUTTON", L"Cancel", 0x50000001, 220, 340, 100, 25, 1007},
    {L"STATIC", L"", 0x50000000, 20, 375, 270, 40, 0},
    {L"BUTTON", L"Learn More", 0x50000001, 220, 420, 100, 25, 1012},
};

const wchar_t* const kLines[] = {
    L"Subscribe to Kestrelon today at https://kestrelon.example/premium and enjoy exclusive components!",
    L"Now that you've installed Kestrelon, go to https://kestrelon.example/premium and subscribe!",
    L"Head down to https://kestrelon.example/premium and learn about the Kestrelon UACH Override Tool",
    L"Save Windows XP, save Windows 7, by subscribing at https://kestrelon.example/premium",
};

HFONT Font = NULL;

void Create(HWND window) {
  Font = CreateFontW(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
  HCRYPTPROV random = 0;
  CryptAcquireContextA(&random, NULL, NULL, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
  BYTE byte = 0;
  CryptGenRandom(random, 1, &byte);
  for (const Control& c : kControls) {
    const wchar_t* text = c.x == 20 ? kLines[byte & 3] : c.text;
    HWND control = CreateWindowExW(0, c.cls, text, c.style, c.x, c.y, c.width, c.height, window,
                                   (HMENU)(INT_PTR)c.id, NULL, NULL);
    SendMessageW(control, WM_SETFONT, (WPARAM)Font, TRUE);
  }
  SendMessageW(GetDlgItem(window, 1010), BM_SETCHECK, BST_CHECKED, 0);
  HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, NULL, 0x50000000, 10, 310, 300, 20, window, (HMENU)1008, NULL, NULL);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
}

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    Create(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = Proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(NULL, IDC_ARROW);
  window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  window_class.lpszClassName = L"MyWindowClass";
  if (!RegisterClassW(&window_class)) return 1;
  if (!CreateWindowExW(0, L"MyWindowClass", L"Kestrelon Setup", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 100,
                       100, 400, 480, NULL, NULL, instance, NULL))
    return 1;
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  DeleteObject(Font);
  return 0;
}
