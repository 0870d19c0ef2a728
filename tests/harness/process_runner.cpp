#include "process_runner.h"

RunResult RunProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                     std::vector<int> answers, DWORD timeout_ms) {
  RunResult result;
  std::wstring command = L"\"" + program + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    return result;
  }
  result.started = true;
  {
    CrossProcessResponder responder(process.dwProcessId, answers);
    if (WaitForSingleObject(process.hProcess, timeout_ms) != WAIT_OBJECT_0) {
      result.timed_out = true;
      TerminateProcess(process.hProcess, 999);
      WaitForSingleObject(process.hProcess, 5000);
    }
    result.boxes = responder.boxes();
  }
  GetExitCodeProcess(process.hProcess, &result.exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

void PoseAsWindows(const std::wstring& exe_name, const std::wstring& version) {
  std::wstring path = L"Software\\Wine\\AppDefaults\\" + exe_name;
  if (version.empty()) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, path.c_str(), L"Version");
    return;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                 static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}
