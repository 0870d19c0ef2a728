#include "process_runner.h"

#include <tlhelp32.h>

#include <cstdio>

#include <algorithm>
#include <map>

namespace {
// The environment block of this process with |overrides| applied: "NAME=value"
// sets a variable, "NAME" removes it.
std::vector<wchar_t> EnvironmentWith(const std::vector<std::wstring>& overrides) {
  std::map<std::wstring, std::wstring> variables;  // upper-case name -> "NAME=value"
  auto upper = [](std::wstring text) {
    for (wchar_t& c : text) c = towupper(c);
    return text;
  };
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry; entry += lstrlenW(entry) + 1) {
    std::wstring text(entry);
    size_t equals = text.find(L'=', 1);
    variables[upper(text.substr(0, equals))] = text;
  }
  FreeEnvironmentStringsW(block);
  // "NAME=value" sets a variable, "NAME" alone removes it.
  for (const std::wstring& text : overrides) {
    if (text.find(L'=') == std::wstring::npos) {
      variables.erase(upper(text));
    } else {
      variables[upper(text.substr(0, text.find(L'=')))] = text;
    }
  }
  std::vector<wchar_t> result;
  for (const auto& [name, text] : variables) {
    result.insert(result.end(), text.begin(), text.end());
    result.push_back(L'\0');
  }
  result.push_back(L'\0');
  return result;
}

// Processes started by |parent|, directly.
ULONGLONG CreationTime(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The processes that |parent| started, opened. A process records only its
// parent's id, and ids are used again: one made before |parent| (whose id
// its own long-gone parent once had) is no child of it.
std::vector<HANDLE> ChildrenOf(DWORD parent, ULONGLONG parent_created, std::vector<DWORD>* seen) {
  std::vector<HANDLE> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    DWORD id = entry.th32ProcessID;
    if (entry.th32ParentProcessID != parent || id == parent) continue;
    if (std::find(seen->begin(), seen->end(), id) != seen->end()) continue;
    HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
    if (handle == nullptr) continue;
    if (CreationTime(handle) < parent_created) {
      CloseHandle(handle);
      continue;
    }
    seen->push_back(id);
    children.push_back(handle);
  }
  CloseHandle(snapshot);
  return children;
}
}  // namespace

RunResult RunProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                     const RunOptions& options) {
  RunResult result;
  std::wstring command = L"\"" + program + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  std::vector<wchar_t> environment;
  if (!options.environment.empty()) environment = EnvironmentWith(options.environment);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // Suspended, so a child cannot start and end before it is looked for. A
  // start that fails is tried once more (a loaded machine's Wine has been
  // seen to fail one); the error goes with the result.
  for (int attempt = 0; attempt < 2 && !result.started; ++attempt) {
    if (attempt > 0) {
      fprintf(stderr, "starting %ls failed with %lu: trying once more\n", program.c_str(), result.start_error);
      Sleep(500);
    }
    result.started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                    CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                                    environment.empty() ? nullptr : environment.data(),
                                    folder.empty() ? nullptr : folder.c_str(), &startup, &process) != FALSE;
    if (!result.started) result.start_error = GetLastError();
  }
  if (!result.started) return result;
  {
    CrossProcessResponder responder(options.follow_children ? 0 : process.dwProcessId, options.answers);
    std::vector<HANDLE> children;
    std::vector<DWORD> seen;
    const ULONGLONG parent_created = CreationTime(process.hProcess);
    ResumeThread(process.hThread);
    DWORD waited = 0;
    const DWORD step = 20;
    bool parent_done = false;
    while (waited < options.timeout_ms) {
      if (!parent_done && WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) parent_done = true;
      if (options.follow_children) {
        for (HANDLE child : ChildrenOf(process.dwProcessId, parent_created, &seen)) children.push_back(child);
      }
      bool children_done = true;
      for (HANDLE child : children) {
        if (WaitForSingleObject(child, 0) != WAIT_OBJECT_0) children_done = false;
      }
      if (parent_done && children_done) break;
      Sleep(step);
      waited += step;
    }
    if (waited >= options.timeout_ms) {
      result.timed_out = true;
      TerminateProcess(process.hProcess, 999);
      for (HANDLE child : children) TerminateProcess(child, 999);
      WaitForSingleObject(process.hProcess, 5000);
    }
    if (!children.empty()) GetExitCodeProcess(children.back(), &result.child_exit_code);
    result.children = static_cast<int>(children.size());
    for (HANDLE child : children) CloseHandle(child);
    result.boxes = responder.boxes();
  }
  GetExitCodeProcess(process.hProcess, &result.exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}
RunningProgram::RunningProgram(const std::wstring& program, const std::wstring& arguments,
                               const std::wstring& folder, const std::vector<std::wstring>& environment) {
  std::wstring command = L"\"" + program + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  std::vector<wchar_t> block;
  if (!environment.empty()) block = EnvironmentWith(environment);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      block.empty() ? nullptr : block.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
                      &process_)) {
    process_ = {};
    return;
  }
  responder_ = std::make_unique<CrossProcessResponder>(process_.dwProcessId);
}

RunningProgram::~RunningProgram() {
  if (process_.hProcess == nullptr) return;
  if (running()) {
    TerminateProcess(process_.hProcess, 999);
    WaitForSingleObject(process_.hProcess, 5000);
  }
  responder_.reset();
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

void RunningProgram::Kill() {
  if (!running()) return;
  TerminateProcess(process_.hProcess, 998);
  WaitForSingleObject(process_.hProcess, 5000);
}

bool RunningProgram::running() const {
  return process_.hProcess != nullptr && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool RunningProgram::Wait(DWORD timeout_ms, DWORD* exit_code) {
  if (process_.hProcess == nullptr || WaitForSingleObject(process_.hProcess, timeout_ms) != WAIT_OBJECT_0) return false;
  GetExitCodeProcess(process_.hProcess, exit_code);
  return true;
}

namespace {
struct WindowSearch {
  DWORD pid;
  const wchar_t* cls;
  HWND found;
};

BOOL CALLBACK FindOfClass(HWND window, LPARAM param) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  if (pid == search->pid && IsWindowVisible(window) && lstrcmpW(cls, search->cls) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

HWND RunningProgram::FindWindowOfClass(const wchar_t* cls, DWORD timeout_ms) const {
  for (DWORD waited = 0; waited < timeout_ms; waited += 20) {
    WindowSearch search{process_.dwProcessId, cls, nullptr};
    EnumWindows(&FindOfClass, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    if (!running()) return nullptr;
    Sleep(20);
  }
  return nullptr;
}

void PoseAsWindows(const std::wstring& exe_name, const std::wstring& version) {
  std::wstring path = L"Software\\Wine\\AppDefaults\\" + exe_name;
  if (version.empty()) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, path.c_str(), L"Version");
    return;
  }
  std::wstring name = version;
  if (name == L"winxp" && sizeof(void*) == 8) name = L"winxp64";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                 static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}
