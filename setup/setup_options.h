// The choices of one installation, as the command line or the window's
// controls give them. RunInstallation takes them as one value.
#pragma once
#include <windows.h>

struct SetupOptions {
  const wchar_t* path;     // the target folder: owned by the caller, only read
  int install_emoji;       // 0 or 1: the emoji font
  int shortcuts;           // 0 or 1: desktop and Start-menu shortcuts
  int no_registry_writes;  // 0 or 1: no clean-up of earlier records, no new records
  int ungoogled;           // 0 or 1: the shortcuts start the browser ungoogled
  int classic_theme;       // 0 or 1: the shortcuts start the classic interface
  // The scope: 0 (the start value) the current user, 1 all users. It
  // chooses the registry roots, the shortcuts' folders and the new
  // installation's access list.
  int all_users;
};
