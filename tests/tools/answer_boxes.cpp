// answer_boxes.exe [--fast] ID...: answers the next message boxes of any other process
// with the given button ids (1 OK, 6 Yes, 7 No), in order, and prints each box
// as it answers it. Ends when every answer is used, or after 60 seconds.
// --fast looks every 2 ms and clicks at once (for timings).
// A test and demo tool: it ships with nothing.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "msgbox_responder.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<int> answers;
  bool fast = false;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--fast") == 0) fast = true;
    else answers.push_back(_wtoi(argv[i]));
  }
  CrossProcessResponder responder(0, answers, fast ? 2 : 20, fast ? 0 : 50);
  for (int waited = 0; waited < 60000; waited += 5) {
    if (responder.boxes().size() >= answers.size()) break;
    Sleep(5);
  }
  std::vector<RecordedBox> boxes = responder.boxes();
  for (size_t i = 0; i < boxes.size(); ++i) {
    std::wstring text = boxes[i].text;
    for (wchar_t& c : text) if (c == L'\n') c = L' ';
    wprintf(L"[%ls] %ls -> %ls\n", boxes[i].caption.c_str(), text.c_str(),
            i < answers.size() ? (answers[i] == IDYES ? L"Yes" : answers[i] == IDNO ? L"No" : L"OK") : L"default");
  }
  return boxes.size() >= answers.size() ? 0 : 1;
}
