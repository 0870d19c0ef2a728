#include "system_library.h"

#include "bounded_string.h"

namespace {

struct SystemLibrary {
  const wchar_t* name;
  unsigned uses;
};

// The one list of the DLLs that Windows' own libraries load by name on the
// programs' roads. Their own static imports come along from the system folder.
const SystemLibrary kSystemLibraries[] = {
    // Wine's shell32 loads COM by name for the special folders (Windows'
    // shell32 imports it); ole32 brings combase and rpcrt4.
    {L"ole32.dll", kLibrariesForShellFolders},
    // Vista and 7: shell32 takes the profile's folders from userenv, which
    // loads profapi; shell32 delay-loads the property system.
    {L"userenv.dll", kLibrariesForShellFolders},
    {L"profapi.dll", kLibrariesForShellFolders},
    {L"propsys.dll", kLibrariesForShellFolders},
    // Themed boxes and controls: user32 and the common controls load uxtheme
    // by name; uxtheme delay-loads msimg32 and, on Vista and 7, dwmapi.
    {L"uxtheme.dll", kLibrariesForBoxes},
    {L"msimg32.dll", kLibrariesForBoxes},
    {L"dwmapi.dll", kLibrariesForBoxes},
    // The cryptographic provider: advapi32 loads it by the bare name that the
    // registry gives (rsaenh.dll); Windows 7 takes random bytes from cryptbase.
    {L"rsaenh.dll", kLibrariesForRandom},
    {L"cryptbase.dll", kLibrariesForRandom},
    // Shortcuts on XP: ole32 loads the COM+ catalog, and shell32 the link
    // information library, by name.
    {L"clbcatq.dll", kLibrariesForShortcuts},
    {L"linkinfo.dll", kLibrariesForShortcuts},
    // Access lists: advapi32 loads its provider for GetSecurityInfo and
    // SetSecurityInfo by name on XP, Vista and 7.
    {L"ntmarta.dll", kLibrariesForSecurity},
};

unsigned PreloadedUses = 0;

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* name) {
  PathBuffer system;
  ZeroMemory(system, sizeof(system));
  UINT length = GetSystemDirectoryW(system, kPathCapacity);
  if (length == 0) return NULL;
  PathBuffer path;
  if (length >= kPathCapacity || !JoinPath(path, kPathCapacity, system, name)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return NULL;
  }
  return LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void PreloadSystemLibraries(unsigned uses) {
  unsigned missing = uses & ~PreloadedUses;
  if (missing == 0) return;
  PreloadedUses |= missing;
  DWORD kept = GetLastError();
  for (size_t i = 0; i < CountOf(kSystemLibraries); ++i) {
    if (kSystemLibraries[i].uses & missing) LoadSystemLibrary(kSystemLibraries[i].name);
  }
  SetLastError(kept);
}
