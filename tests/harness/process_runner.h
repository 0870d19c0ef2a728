// Starts the real programs, answers their message boxes and collects the outcome.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "msgbox_responder.h"

struct RunResult {
  bool started = false;
  bool timed_out = false;
  DWORD exit_code = 0;
  std::vector<RecordedBox> boxes;
};

// Runs "|program|" |arguments| in |folder| and waits (at most |timeout_ms|),
// answering message boxes with |answers| in order.
RunResult RunProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                     std::vector<int> answers = {}, DWORD timeout_ms = 60000);

// Makes Wine report |version| ("winxp64", "win7", "win8", "win10") to programs
// of the file name |exe_name|; an empty |version| removes the setting.
void PoseAsWindows(const std::wstring& exe_name, const std::wstring& version);
