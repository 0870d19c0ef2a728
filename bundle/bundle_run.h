// One run of the bundle: unpack the release into a private folder, start
// setup there with the bundle's own arguments, wait, clean up.
#pragma once
#include <windows.h>

#include "outcome.h"

struct BundleRun {
  BOOL silent;          // --silent: no window, also while unpacking
  HINSTANCE instance;
};

// The arguments after the program's own path, exactly as they stand in
// |command_line| (Windows' rules for the first argument: quoted up to the
// next quote, else up to the first blank), the blanks before them skipped.
// Pure.
const wchar_t* ArgumentsAfterProgram(const wchar_t* command_line);

// Unpacks the archive of the program file |image| into a private folder
// under |temp| and runs setup from there. |*setup_exit| receives setup's
// exit code when setup ran (the outcome is then kExitSuccess); otherwise
// the outcome says what failed, and the message has been shown.
RunOutcome RunBundle(const BundleRun& run, const wchar_t* image, const wchar_t* temp, DWORD* setup_exit);
