// Starts the real programs, answers their message boxes and collects the outcome.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "msgbox_responder.h"

struct RunResult {
  bool started = false;
  DWORD start_error = 0;  // CreateProcessW's error when it did not start
  bool timed_out = false;
  DWORD exit_code = 0;
  int children = 0;            // with follow_children: child processes seen
  DWORD child_exit_code = 0;   // with follow_children: the last child's exit code
  std::vector<RecordedBox> boxes;
};

struct RunOptions {
  std::vector<int> answers;                 // message-box answers, in order
  std::vector<std::wstring> environment;    // "NAME=value" set for the program on top of ours, "NAME" removed
  bool follow_children = false;             // also answer the boxes of any other process, and wait
                                            // until no message box and no child of the program is left
  DWORD timeout_ms = 60000;
};

// Runs "|program|" |arguments| in |folder| and waits for it.
RunResult RunProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                     const RunOptions& options);
inline RunResult RunProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                            std::vector<int> answers = {}) {
  RunOptions options;
  options.answers = answers;
  return RunProgram(program, arguments, folder, options);
}

// A program left running while a test drives it; its message boxes are
// answered by a responder whose answers the test can change.
class RunningProgram {
 public:
  RunningProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                 const std::vector<std::wstring>& environment = {});
  ~RunningProgram();  // ends the program if it still runs
  bool started() const { return process_.hProcess != nullptr; }
  DWORD id() const { return process_.dwProcessId; }
  bool running() const;
  // Ends the program at once, as a crash or a killed task would.
  void Kill();
  // Waits for the end; false on time-out.
  bool Wait(DWORD timeout_ms, DWORD* exit_code);
  CrossProcessResponder& responder() { return *responder_; }
  // The first visible top-level window of class |cls|, waiting up to |timeout_ms|.
  HWND FindWindowOfClass(const wchar_t* cls, DWORD timeout_ms = 20000) const;

 private:
  PROCESS_INFORMATION process_ = {};
  std::unique_ptr<CrossProcessResponder> responder_;
};

// Makes Wine report |version| ("winxp", "win7", "win8", "win10") to programs
// of the file name |exe_name|; an empty |version| removes the setting. "winxp"
// is the XP of this build's width: XP x64 ("winxp64") for a 64-bit build.
void PoseAsWindows(const std::wstring& exe_name, const std::wstring& version);
