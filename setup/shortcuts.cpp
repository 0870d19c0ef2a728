#include "shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "bounded_string.h"
#include "product_names.h"
#include "run_log.h"
#include "shell_link.h"
#include "shell_ops.h"
#include "system_library.h"

namespace {
const wchar_t kDescription[] = KESTRELON_PRODUCT L" Web Browser";
const wchar_t kUngoogled[] = L"--ungoogled-kestrelon";
// The classic switches alone are the tail of the combined text.
const wchar_t kUngoogledClassic[] =
    L"--ungoogled-kestrelon --classic-omnibox --classic-omnibox-border --compact-ui "
    L"--disable-features=DownloadBubble,TabHoverCards,PowerBookmarksSidePanel "
    L"--kestrelon-tab-options=v60 --compact-tab-ui";
const size_t kClassicAt = sizeof(kUngoogled) / sizeof(wchar_t);  // behind "--ungoogled-kestrelon "
const wchar_t kShortcutStep[] = L"shortcut";
const wchar_t kDesktop[] = L"on the desktop";
const wchar_t kPrograms[] = L"in the Start menu's programs folder";

// Saves the link at the special folder |csidl| + "\Kestrelon.lnk"; skipped,
// and noted as failed, when the folder cannot be had or the path would be cut.
void SaveInFolder(IPersistFile* file, int csidl, const wchar_t* where, StepReport* report) {
  PathBuffer folder, path;
  HRESULT hr = GetSpecialFolder(csidl, folder);
  if (SUCCEEDED(hr)) hr = JoinPath(path, kPathCapacity, folder, kShortcutFile) ? S_OK : E_FAIL;
  if (SUCCEEDED(hr)) {
    hr = file->Save(path, TRUE);
    LogStep("shortcut saved", path, CodeOfResult(hr));
  }
  NoteStep(report, kShortcutStep, NULL, where, SUCCEEDED(hr) ? ERROR_SUCCESS : CodeOfResult(hr));
}

void NoteBoth(StepReport* report, DWORD code) {
  NoteStep(report, kShortcutStep, NULL, kDesktop, code);
  NoteStep(report, kShortcutStep, NULL, kPrograms, code);
}

// The link to |program| saved in both folders; ends with COM initialised.
void SaveLinks(const Com& com, const wchar_t* program, const wchar_t* arguments, BOOL all_users, StepReport* report) {
  int desktop = all_users ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY;
  int programs = all_users ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS;
  IShellLinkW* link = NULL;
  HRESULT hr = com.create_instance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link));
  if (FAILED(hr)) return NoteBoth(report, CodeOfResult(hr));
  link->SetPath(program);
  link->SetDescription(kDescription);
  if (arguments != NULL) link->SetArguments(arguments);
  IPersistFile* file = NULL;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(hr)) {
    SaveInFolder(file, desktop, kDesktop, report);
    SaveInFolder(file, programs, kPrograms, report);
    file->Release();
  } else {
    NoteBoth(report, CodeOfResult(hr));
  }
  link->Release();
}
}  // namespace

const wchar_t* ShortcutArguments(int ungoogled, int classic_theme) {
  if (ungoogled && classic_theme) return kUngoogledClassic;
  if (classic_theme) return kUngoogledClassic + kClassicAt;
  if (ungoogled) return kUngoogled;
  return NULL;
}

void CreateShortcuts(const SetupOptions& options, StepReport* report) {
  PathBuffer program;
  // A link to a cut path would start nothing; make none.
  if (!JoinPath(program, kPathCapacity, options.path, kProgramFile)) return NoteBoth(report, ERROR_FILENAME_EXCED_RANGE);
  Com com = {NULL, NULL, NULL};
  DWORD status = LoadCom(&com);
  if (status != ERROR_SUCCESS) return NoteBoth(report, status);
  HRESULT hr = com.initialize(NULL);
  if (FAILED(hr)) return NoteBoth(report, CodeOfResult(hr));
  SaveLinks(com, program, ShortcutArguments(options.ungoogled, options.classic_theme), options.all_users, report);
  com.uninitialize();
}
