#include "progress.h"

#include <commctrl.h>

HWND InstallProgressBar = NULL;

void ReportProgress(int position) {
  if (InstallProgressBar != NULL) SendMessageW(InstallProgressBar, PBM_SETPOS, (WPARAM)position, 0);
}
