#include "installation_survey.h"

#include "handles.h"
#include "held_move.h"

namespace {

struct SurveyWalk {
  const InstallList* list;
  DWORD flags;
  const wchar_t* rename_only;
  OwnershipFinder finder;
  Survey* survey;
};

void Block(Survey* survey, DWORD code, const wchar_t* path) {
  if (survey->blocked.code != ERROR_SUCCESS) return;
  survey->blocked.code = code;
  if (CopyInto(survey->blocked.path, path) != kBoundedOk) survey->blocked.path[0] = L'\0';
}

// A user's entry that the update carries must open for delete with full
// sharing, and as itself (a folder: the walk holds it so already).
DWORD CheckMovable(const WalkEntry& entry) {
  if (entry.event == kWalkFolder) return ERROR_SUCCESS;
  OwnedHandle handle;
  return OpenToMove(entry.parent, entry.name, entry.name_length, handle.out());
}

// Can |entry| change now, as what the list makes it?
DWORD CheckChange(const SurveyWalk& walk, const WalkEntry& entry) {
  if (entry.event == kWalkFolderDone || InsideUsersEntry(walk.finder, entry)) return ERROR_SUCCESS;
  if (IsOurs(*walk.list, entry)) return CheckWalkedEntry(entry, walk.rename_only);
  return (walk.flags & kSurveyUsersMove) ? CheckMovable(entry) : ERROR_SUCCESS;
}

DWORD SurveyEntry(const WalkEntry& entry, void* context) {
  SurveyWalk* walk = static_cast<SurveyWalk*>(context);
  Survey* survey = walk->survey;
  if (entry.event != kWalkFolderDone) {
    ++survey->entries;
    if (entry.relative_length > survey->deepest) survey->deepest = entry.relative_length;
  }
  if (walk->list == NULL) return kWalkStop;
  // The check before the finder: it tells whether the entry is inside one of
  // the user's entries as the finder stood before it.
  if (walk->flags & kSurveyChange) {
    DWORD check = CheckChange(*walk, entry);
    if (check != ERROR_SUCCESS) Block(survey, check, entry.path);
  }
  return OwnershipStep(&walk->finder, entry);
}

}  // namespace

DWORD SurveyFolder(const HeldFolder& folder, const InstallList* list, DWORD flags, const wchar_t* rename_only,
                   Survey* out) {
  ZeroMemory(out, sizeof(*out));
  SurveyWalk walk;
  walk.list = list;
  walk.flags = flags;
  walk.rename_only = rename_only;
  walk.survey = out;
  if (list != NULL) BeginOwnership(&walk.finder, *list, &out->owned);
  PathBuffer failed_at;
  DWORD status = WalkHeldTree(folder, (flags & kSurveyChange) ? kWalkForChange : 0, SurveyEntry, &walk, failed_at);
  if (status == ERROR_NOT_ENOUGH_MEMORY) {
    FreeSurvey(out);
    return status;
  }
  if (status != ERROR_SUCCESS) Block(out, status, failed_at[0] != L'\0' ? failed_at : folder.path);
  return ERROR_SUCCESS;
}

void FreeSurvey(Survey* survey) { FreeOwnership(&survey->owned); }
