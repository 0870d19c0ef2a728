/*
 * Judges the folder that a removal works on and keeps the result as a verdict and a look in the
 * caller's Removal. The first look comes after recovery; after the questions, the caller looks
 * again, checks for work begun meanwhile, then compares with what Remember saved. The lock is the
 * caller's to hold around these looks.
 */
#include "removal_look.h"

#include "path_guard.h"
#include "product_names.h"
#include "recovery.h"
#include "removal.h"
#include "removal_messages.h"
#include "run_log.h"
#include "work_folder.h"

namespace {

VoucherRoots RootsOf(const Removal& removal) {
  return VoucherRootsFor(RegistrationIsMachineWide(removal.folder));
}

// What the walk beside the folder met first of another run's work.
struct WorkMet {
  BOOL any;
  WorkOperation operation;
};

DWORD StopAtWork(WorkRecord* record, void* context) {
  WorkMet* met = static_cast<WorkMet*>(context);
  met->any = TRUE;
  met->operation = record->operation;
  return ERROR_CANCELLED;
}

// The identity of the installation's list: a new list is a new installation.
BOOL ListIdentity(const Removal& removal, FileIdentity* identity) {
  PathBuffer list;
  return removal.folder[0] != L'\0' && JoinPath(list, kPathCapacity, removal.folder, kInstallListFile) &&
         IdentityOf(list, identity);
}

}  // namespace

void LookAtFolder(Removal* removal, LookPurpose purpose, const wchar_t* waiting_file) {
  // Frees the earlier look before zeroing it, since a second look would otherwise lose what the
  // first one holds. The caller must have zeroed the Removal before the first call.
  FreeFolderLook(&removal->look);
  ZeroMemory(&removal->look, sizeof(removal->look));
  removal->verdict = kPathAccepted;
  if (removal->folder[0] == L'\0') return;
  removal->verdict =
      CheckRemovalTarget(removal->folder, purpose == kLookToRemove ? kLookChange : 0, waiting_file, &removal->look);
  LogStep("guard", removal->folder, (DWORD)removal->verdict);
}

void RecoverThenLook(Removal* removal, LookPurpose purpose, const wchar_t* waiting_file) {
  if (removal->folder[0] != L'\0') {
    RecoveryReport recovered;
    RecoverWorkFolders(removal->folder, RootsOf(*removal), NULL, &recovered);
    RunOutcome warnings[kMaxLeftoverWarnings];
    for (int i = 0, count = LeftoverWarnings(recovered, warnings); i < count; ++i) ShowOutcome(warnings[i]);
    // Returns without the guard's look, so callers test Refused before they use removal->look.
    if (recovered.updates_left > 0) {
      removal->verdict = kPathStoppedUpdate;
      LogStep("guard", removal->folder, (DWORD)removal->verdict);
      return;
    }
  }
  LookAtFolder(removal, purpose, waiting_file);
}

BOOL WorkBegunMeanwhile(Removal* removal) {
  WorkMet met = {FALSE, kWorkRemoval};
  if (removal->folder[0] == L'\0') return FALSE;
  DWORD status = ForEachWorkFolder(removal->folder, RootsOf(*removal), StopAtWork, &met, NULL);
  LogStep("work begun meanwhile", removal->folder, met.any ? ERROR_ALREADY_EXISTS : status);
  // Must come after LookAtFolder, which sets the verdict anew and would wipe this one out.
  if (met.any && met.operation == kWorkUpdate) removal->verdict = kPathStoppedUpdate;
  return met.any;
}

BOOL Refused(const Removal& removal) {
  // kPathNotInstallation is no refusal: the run goes on to RemoveEmpty, which still clears the
  // records.
  return removal.verdict != kPathAccepted && removal.verdict != kPathNotInstallation;
}

BOOL HoldsInstallation(const Removal& removal) {
  return removal.verdict == kPathAccepted && IsInstallation(removal.look.state);
}

FirstLook Remember(const Removal& removal) {
  FirstLook first;
  first.state = removal.look.state;
  first.verdict = removal.verdict;
  first.list_known = ListIdentity(removal, &first.list);
  return first;
}

BOOL LooksAsFirst(const Removal& removal, const FirstLook& first) {
  FirstLook now = Remember(removal);
  // A list found first and missing now counts as a change. With no list either time, the
  // identities are not compared, as neither was obtained.
  BOOL same_list = now.list_known == first.list_known && (!now.list_known || SameIdentity(now.list, first.list));
  return same_list && now.verdict == first.verdict && now.state == first.state;
}
