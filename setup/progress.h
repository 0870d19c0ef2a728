// The installation's progress bar: a process-wide handle, NULL without a window.
#pragma once
#include <windows.h>

extern HWND InstallProgressBar;

// Sets the bar to |position| (0..100); does nothing without a bar.
void ReportProgress(int position);
