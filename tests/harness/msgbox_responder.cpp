#include "msgbox_responder.h"

#include <algorithm>

namespace {
// Control ids inside a message box: the text and the icon.
const int kTextId = 0xFFFF;
const int kIconId = 0x0440;
const int kButtonIds[] = {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO, IDTRYAGAIN, IDCONTINUE};

thread_local InProcessResponder* g_current = nullptr;

std::wstring WindowText(HWND window) {
  wchar_t text[4096] = {};
  GetWindowTextW(window, text, 4096);
  return text;
}

bool IsMessageBox(HWND window) {
  wchar_t cls[32] = {};
  GetClassNameW(window, cls, 32);
  return lstrcmpW(cls, L"#32770") == 0 && GetDlgItem(window, kTextId) != nullptr;
}

struct BoxSearch {
  DWORD pid;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectBoxes(HWND window, LPARAM param) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  bool wanted = search->pid == 0 ? pid != GetCurrentProcessId() : pid == search->pid;
  if (wanted && IsWindowVisible(window) && IsMessageBox(window)) search->found.push_back(window);
  return TRUE;
}

int DefaultAnswer(const std::vector<int>& buttons) {
  for (int id : {IDOK, IDNO, IDCANCEL}) {
    if (std::find(buttons.begin(), buttons.end(), id) != buttons.end()) return id;
  }
  return buttons.empty() ? IDOK : buttons.front();
}

std::vector<int> ButtonsOf(HWND box) {
  std::vector<int> buttons;
  for (int id : kButtonIds) {
    HWND button = GetDlgItem(box, id);
    if (button != nullptr && IsWindowVisible(button)) buttons.push_back(id);
  }
  return buttons;
}

std::vector<int> ButtonsOfStyle(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    default: return {IDOK};
  }
}
}  // namespace

std::wstring MessageBoxText(HWND box) { return WindowText(GetDlgItem(box, kTextId)); }

InProcessResponder::InProcessResponder(std::vector<int> answers, std::function<void(const RecordedBox&)> on_box)
    : answers_(answers.begin(), answers.end()), on_box_(std::move(on_box)) {
  g_current = this;
  hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &InProcessResponder::Hook, nullptr, GetCurrentThreadId());
}

InProcessResponder::~InProcessResponder() {
  if (hook_) UnhookWindowsHookEx(hook_);
  g_current = nullptr;
}

LRESULT CALLBACK InProcessResponder::Hook(int code, WPARAM wparam, LPARAM lparam) {
  const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
  InProcessResponder* self = g_current;
  if (code == HC_ACTION && self != nullptr && message->message == WM_INITDIALOG && message->lParam != 0) {
    const MSGBOXPARAMSW* params = reinterpret_cast<const MSGBOXPARAMSW*>(message->lParam);
    if (params->cbSize == sizeof(MSGBOXPARAMSW)) {
      RecordedBox box;
      box.caption = params->lpszCaption ? params->lpszCaption : L"";
      box.text = params->lpszText ? params->lpszText : L"";
      box.style = params->dwStyle;
      box.owner = params->hwndOwner;
      box.buttons = ButtonsOfStyle(params->dwStyle);
      box.has_icon = (params->dwStyle & MB_ICONMASK) != 0;
      int answer = DefaultAnswer(box.buttons);
      if (!self->answers_.empty()) {
        answer = self->answers_.front();
        self->answers_.pop_front();
      }
      self->boxes_.push_back(box);
      if (self->on_box_) self->on_box_(box);
      PostMessageW(message->hwnd, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

CrossProcessResponder::CrossProcessResponder(DWORD process_id, std::vector<int> answers, DWORD poll_ms,
                                             DWORD settle_ms)
    : process_id_(process_id),
      poll_ms_(poll_ms),
      settle_ms_(settle_ms),
      answers_(answers.begin(), answers.end()),
      thread_([this] { Watch(); }) {}

CrossProcessResponder::~CrossProcessResponder() {
  stop_ = true;
  thread_.join();
}

std::vector<RecordedBox> CrossProcessResponder::boxes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_;
}

void CrossProcessResponder::SetAnswers(std::vector<int> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.assign(answers.begin(), answers.end());
}

void CrossProcessResponder::Watch() {
  while (!stop_) {
    BoxSearch search{process_id_, {}};
    EnumWindows(&CollectBoxes, reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.found) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (std::find(answered_.begin(), answered_.end(), window) != answered_.end()) continue;
      // Give the box a moment to finish its set-up before reading it.
      if (settle_ms_ != 0) Sleep(settle_ms_);
      RecordedBox box;
      box.caption = WindowText(window);
      box.text = MessageBoxText(window);
      box.buttons = ButtonsOf(window);
      HWND icon = GetDlgItem(window, kIconId);
      box.has_icon = icon != nullptr && IsWindowVisible(icon) && SendMessageW(icon, STM_GETICON, 0, 0) != 0;
      box.owner = GetWindow(window, GW_OWNER);
      // A box that closed while it was read (another test's, answered in its
      // own process at once) is no box of the program's: nothing of it was read.
      if (!IsWindow(window)) {
        answered_.push_back(window);
        continue;
      }
      int answer = DefaultAnswer(box.buttons);
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
      boxes_.push_back(box);
      answered_.push_back(window);
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    }
    Sleep(poll_ms_);
  }
}
