#include "uninstall_options.h"

#include "bounded_string.h"

namespace {
const wchar_t kLogOption[] = L"--log=";
const size_t kLogOptionLength = 6;
}  // namespace

void ParseUninstallCommandLine(int argc, wchar_t** argv, UninstallOptions* out) {
  ZeroMemory(out, sizeof(*out));
  for (int i = 1; i < argc; ++i) {
    const wchar_t* argument = argv[i];
    if (FindText(argument, L"--payload") != NULL) out->payload = 1;
    if (FindText(argument, L"--silent") != NULL) out->silent = 1;
    if (FindText(argument, L"--delete-user-data") != NULL) out->delete_user_data = 1;
    if (out->log == NULL && StartsWith(argument, kLogOption) && TextLength(argument) > kLogOptionLength) {
      out->log = argument + kLogOptionLength;
    }
  }
}
