// Answers message boxes with scripted buttons and records what each showed.
//
// InProcessResponder hooks the calling thread: each message box that the code
// under test opens on it is recorded at its creation (caption, text and the
// exact style from its parameters) and answered at once with the next scripted
// button. CrossProcessResponder watches another process from a thread of its
// own, reads the boxes it finds (caption, text, buttons, whether an icon shows)
// and clicks the next scripted button.
#pragma once
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RecordedBox {
  std::wstring caption;
  std::wstring text;
  UINT style = 0;          // in-process only: the MB_ flags exactly
  bool has_icon = false;   // cross-process: an icon is shown
  std::vector<int> buttons;  // cross-process: IDOK, IDYES, IDNO, ... present
  HWND owner = nullptr;
};

class InProcessResponder {
 public:
  // |answers| are button ids (IDOK, IDYES, IDNO, ...), used in order; when they
  // run out, a box is answered with IDOK, IDNO or IDCANCEL, whichever it has.
  // |on_box|, when given, is called on the box's thread as each box is
  // recorded, before it is answered: a test acts there at that moment.
  explicit InProcessResponder(std::vector<int> answers = {},
                              std::function<void(const RecordedBox&)> on_box = nullptr);
  ~InProcessResponder();
  InProcessResponder(const InProcessResponder&) = delete;
  InProcessResponder& operator=(const InProcessResponder&) = delete;

  const std::vector<RecordedBox>& boxes() const { return boxes_; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam);
  HHOOK hook_ = nullptr;
  std::deque<int> answers_;
  std::function<void(const RecordedBox&)> on_box_;
  std::vector<RecordedBox> boxes_;
};

class CrossProcessResponder {
 public:
  // |process_id| 0 watches the message boxes of every process but this one.
  // It looks every |poll_ms| and reads a box |settle_ms| after finding it.
  CrossProcessResponder(DWORD process_id, std::vector<int> answers = {}, DWORD poll_ms = 20, DWORD settle_ms = 50);
  ~CrossProcessResponder();  // stops watching
  CrossProcessResponder(const CrossProcessResponder&) = delete;
  CrossProcessResponder& operator=(const CrossProcessResponder&) = delete;

  std::vector<RecordedBox> boxes();
  // Replaces the answers still to be used.
  void SetAnswers(std::vector<int> answers);

 private:
  void Watch();
  DWORD process_id_;
  DWORD poll_ms_;
  DWORD settle_ms_;
  std::deque<int> answers_;
  std::mutex mutex_;
  std::vector<RecordedBox> boxes_;
  std::vector<HWND> answered_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The text of a message box's static text control.
std::wstring MessageBoxText(HWND box);
