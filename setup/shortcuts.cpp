#include "shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "bounded_string.h"
#include "install_scope.h"
#include "shell_ops.h"

namespace {
const wchar_t kDescription[] = L"Kestrelon Web Browser";
const wchar_t kShortcutName[] = L"\\Kestrelon.lnk";
const wchar_t kUngoogled[] = L"--ungoogled-kestrelon";
const wchar_t kClassic[] =
    L"--classic-omnibox --classic-omnibox-border --compact-ui "
    L"--disable-features=DownloadBubble,TabHoverCards,PowerBookmarksSidePanel "
    L"--kestrelon-tab-options=v60 --compact-tab-ui";
const wchar_t kUngoogledClassic[] =
    L"--ungoogled-kestrelon --classic-omnibox --classic-omnibox-border --compact-ui "
    L"--disable-features=DownloadBubble,TabHoverCards,PowerBookmarksSidePanel "
    L"--kestrelon-tab-options=v60 --compact-tab-ui";

// Saves the link at the special folder |csidl| + "\Kestrelon.lnk"; skipped
// when the folder cannot be had or the path would be cut.
void SaveInFolder(IPersistFile* file, int csidl) {
  PathBuffer path;
  if (GetSpecialFolder(csidl, path) != S_OK) return;
  if (AppendInto(path, kShortcutName) != kBoundedOk) return;
  file->Save(path, TRUE);
}
}  // namespace

const wchar_t* ShortcutArguments(int ungoogled, int classic_theme) {
  if (ungoogled && classic_theme) return kUngoogledClassic;
  if (classic_theme) return kClassic;
  if (ungoogled) return kUngoogled;
  return NULL;
}

void CreateShortcuts(const wchar_t* target, int ungoogled, int classic_theme) {
  PathBuffer program;
  ZeroMemory(program, sizeof(program));
  // A link to a cut path would start nothing; make none.
  if (CopyInto(program, target) != kBoundedOk || AppendInto(program, L"\\quarlix.exe") != kBoundedOk) return;
  int desktop = InstallScope != 0 ? CSIDL_DESKTOPDIRECTORY : CSIDL_COMMON_DESKTOPDIRECTORY;
  int programs = InstallScope != 0 ? CSIDL_PROGRAMS : CSIDL_COMMON_PROGRAMS;

  if (FAILED(CoInitialize(NULL))) return;
  IShellLinkW* link = NULL;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    link->SetPath(program);
    link->SetDescription(kDescription);
    const wchar_t* arguments = ShortcutArguments(ungoogled, classic_theme);
    if (arguments != NULL) link->SetArguments(arguments);
    IPersistFile* file = NULL;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      SaveInFolder(file, desktop);
      SaveInFolder(file, programs);
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
}
