#include "command_line.h"

#include "bounded_string.h"

namespace {
const wchar_t kPathOption[] = L"--path=";
const size_t kPathOptionLength = 7;
const wchar_t kLogOption[] = L"--log=";
const size_t kLogOptionLength = 6;

// Sets |*flag| when |argument| holds |option|.
void Flag(const wchar_t* argument, const wchar_t* option, int* flag) {
  if (FindText(argument, option) != NULL) *flag = 1;
}
}  // namespace

void ParseSetupCommandLine(int argc, wchar_t** argv, SetupCommandLine* out) {
  ZeroMemory(out, sizeof(*out));
  SetupOptions* options = &out->options;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* argument = argv[i];
    // An argument that gives --path= or --log= its value is that value: a
    // folder named "D:\x--silent" turns nothing on. An argument that begins
    // with --log= is the log's, whatever it holds.
    if (out->log == NULL && StartsWith(argument, kLogOption) && TextLength(argument) > kLogOptionLength) {
      out->log = argument + kLogOptionLength;
      continue;
    }
    if (options->path == NULL && FindText(argument, kPathOption) != NULL &&
        TextLength(argument) > kPathOptionLength) {
      options->path = argument + kPathOptionLength;
      continue;
    }
    Flag(argument, L"--silent", &out->silent);
    if (FindText(argument, L"--system-level") != NULL) {
      out->system_level = 1;
      if (options->path == NULL) out->default_folder_needed = 1;
    }
    if (FindText(argument, L"--user-level") != NULL) {
      out->user_level = 1;
      if (options->path == NULL) out->default_folder_needed = 1;
    }
    Flag(argument, L"--standard-exit-codes", &out->standard_exit_codes);
    Flag(argument, L"--install_emoji", &options->install_emoji);
    Flag(argument, L"--shortcuts", &options->shortcuts);
    Flag(argument, L"--no_registry_writes", &options->no_registry_writes);
    Flag(argument, L"--ungoogled", &options->ungoogled);
    Flag(argument, L"--classic_theme", &options->classic_theme);
    Flag(argument, L"--suppress-boxes", &out->suppress_boxes);
  }
}
