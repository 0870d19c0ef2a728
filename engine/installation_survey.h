// One walk over a folder gives what both programs need to know of it before
// they change anything: how deep it goes, whether it is empty, what of it is
// the user's, and, when asked, whether everything that is to change can
// change now. Walking it once keeps the look and the change consistent and
// the programs fast.
#pragma once
#include <windows.h>

#include "install_list.h"
#include "ownership.h"
#include "safe_delete.h"

// What the walk checks besides the shape of the tree.
const DWORD kSurveyChange = 0x1;      // each entry of ours can be deleted now (CheckTreeDeletable's rules)
const DWORD kSurveyUsersMove = 0x2;   // each of the user's entries can be moved as itself (an update carries them)

struct Survey {
  size_t deepest;         // the longest path below the folder, relative to it
  DWORD entries;          // how many entries were seen (with no list: at most 1)
  Ownership owned;        // with a list: the user's entries and the listed folders that hold them
  DeleteProblem blocked;  // code ERROR_SUCCESS, or what cannot change now (or where the walk failed)
};

// Walks the folder |folder| (held open with listing rights, and with DELETE
// and FILE_WRITE_ATTRIBUTES for kSurveyChange). With
// |list| NULL only whether it holds anything is looked at. |rename_only|
// (or NULL) names a file that needs only to be renamable (the uninstaller's
// running first stage). A walk that fails is noted in out->blocked; the
// result is ERROR_SUCCESS or ERROR_NOT_ENOUGH_MEMORY.
DWORD SurveyFolder(const HeldFolder& folder, const InstallList* list, DWORD flags,
                   const wchar_t* rename_only, Survey* out);

void FreeSurvey(Survey* survey);
