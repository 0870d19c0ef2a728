#include "message_box.h"

#include "bounded_string.h"
#include "run_log.h"
#include "system_library.h"

int MessageBoxesSuppressed = 0;

namespace {
// Written before the box shows, so that a run that waits for an answer no one
// gives still tells why in its log.
void LogBox(const wchar_t* caption, const wchar_t* text) {
  LogStep2(MessageBoxesSuppressed ? "message not shown" : "message", caption, text, 0);
}

// FALSE when boxes are suppressed; otherwise loads what a box needs from the
// system folder first.
BOOL ReadyForBox() {
  if (MessageBoxesSuppressed) return FALSE;
  PreloadSystemLibraries(kLibrariesForBoxes);
  return TRUE;
}

int LogAnswer(const wchar_t* caption, int answer) {
  LogStep("answer", caption, (DWORD)answer);
  return answer;
}
}  // namespace

int ShowMessage(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style) {
  LogBox(caption, text);
  if (!ReadyForBox()) return 0;
  // The log that was asked for and refused is told with the first box.
  const wchar_t* log = NULL;
  const wchar_t* refusal = RunLogRefusal(&log);
  wchar_t told[2048];
  if (refusal != NULL) {
    const wchar_t* const parts[] = {text, L"\n\nThe log \"", log, L"\" was not written: ", refusal, L"."};
    if (CopyInto(told, L"") == kBoundedOk && AppendAll(told, CountOf(told), parts, CountOf(parts)) == kBoundedOk) {
      text = told;
    }
  }
  return LogAnswer(caption, MessageBoxW(owner, text, caption, style));
}

int ShowMessageA(HWND owner, const char* text, const char* caption, UINT style) {
  if (RunLogPath() != NULL) {
    wchar_t wide_caption[64], wide_text[1024];
    if (MultiByteToWideChar(CP_ACP, 0, caption, -1, wide_caption, 64) == 0) wide_caption[0] = L'\0';
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide_text, 1024) == 0) wide_text[0] = L'\0';
    LogBox(wide_caption, wide_text);
  }
  if (!ReadyForBox()) return 0;
  return LogAnswer(NULL, MessageBoxA(owner, text, caption, style));
}
