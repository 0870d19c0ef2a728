#include "command_line.h"

#include <wchar.h>

namespace {
const wchar_t kPathOption[] = L"--path=";
const size_t kPathOptionLength = 7;
}  // namespace

void ParseSetupCommandLine(int argc, wchar_t** argv, SetupCommandLine* out) {
  ZeroMemory(out, sizeof(*out));
  for (int i = 1; i < argc; ++i) {
    const wchar_t* argument = argv[i];
    if (wcsstr(argument, L"--silent") != NULL) out->silent = 1;
    if (wcsstr(argument, kPathOption) != NULL && wcslen(argument) > kPathOptionLength && out->path == NULL) {
      out->path = argument + kPathOptionLength;
    }
    if (wcsstr(argument, L"--system-level") != NULL) {
      out->system_level = 1;
      if (out->path == NULL) out->default_folder_needed = 1;
    }
    if (wcsstr(argument, L"--install_emoji") != NULL) out->install_emoji = 1;
    if (wcsstr(argument, L"--shortcuts") != NULL) out->shortcuts = 1;
    if (wcsstr(argument, L"--no_registry_writes") != NULL) out->no_registry_writes = 1;
    if (wcsstr(argument, L"--ungoogled") != NULL) out->ungoogled = 1;
    if (wcsstr(argument, L"--classic_theme") != NULL) out->classic_theme = 1;
  }
}
