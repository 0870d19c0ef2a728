// Finding the work folders of a stopped run beside an installation: every
// member of the family, each read and handed on or noted as left.
#include "work_folder.h"

#include "fresh_name.h"
#include "handles.h"
#include "nt_file.h"
#include "path_open.h"
#include "path_shape.h"
#include "product_names.h"
#include "run_log.h"

namespace {

// Carries the arguments of ForEachWorkFolder through the one context pointer that reaches
// VisitFamilyMember. All its pointers are borrowed, and |stem| points into that function's stack,
// so a walk must not outlive the call.
struct FamilyWalk {
  const wchar_t* target;
  VoucherRoots roots;
  const wchar_t* stem;
  WorkFolderVisitor visit;
  void* context;
  WorkScan* scan;
};

// The user's entries that |record| names, ", "-separated, into |out|; a cut
// text ends with " [cut]".
void NameEntries(const WorkRecord& record, wchar_t* out, size_t capacity) {
  out[0] = L'\0';
  for (const wchar_t* at = FirstPath(record.carried); at != NULL; at = NextPath(record.carried, at)) {
    // The entry at the very start of the set's block is the first one and gets no separator.
    const wchar_t* const parts[] = {at != record.carried.block ? L", " : L"", at};
    if (AppendAll(out, capacity, parts, CountOf(parts)) != kBoundedOk) {
      // A failed append has filled |out| to its end, so the mark and its terminator replace the
      // last 7 characters: at a capacity of 100, those from 93 to 99. |capacity| must be at least
      // 7.
      CopyMemory(out + capacity - CountOf(kCutMark), kCutMark, sizeof(kCutMark));
      return;
    }
  }
}

void NoteFolderLeft(FamilyWalk* walk, WorkTrust trust, const WorkRecord& record, const wchar_t* work) {
  const char* why = trust == kWorkUntrusted   ? "work folder others may change: left alone"
                    : trust == kWorkNoLists   ? "work folder on a volume without access lists: left alone"
                    : trust == kWorkUnvouched ? "work folder without a voucher this run trusts: left alone"
                                              : "not our work folder: left alone";
  LogStep(why, work, trust == kWorkNotOurs ? ERROR_ALREADY_EXISTS : ERROR_INVALID_OWNER);
  if (walk->scan == NULL) return;
  WorkScan* scan = walk->scan;
  ++scan->left;
  // The counter moves only for this kind of trust, since && stops before it otherwise. The first
  // such folder gives its path, later ones are only counted.
  if (trust == kWorkNoLists && ++scan->no_lists == 1 && CopyInto(scan->no_lists_path, work) != kBoundedOk) {
    scan->no_lists_path[0] = L'\0';
  }
  if (trust == kWorkUnvouched && ++scan->unvouched == 1) {
    if (CopyInto(scan->unvouched_path, work) != kBoundedOk) scan->unvouched_path[0] = L'\0';
    NameEntries(record, scan->unvouched_entries, CountOf(scan->unvouched_entries));
    LogStep("the user's entries in it", scan->unvouched_entries, (DWORD)record.carried.count);
  }
}

DWORD VisitFamilyMember(const wchar_t* path, DWORD attributes, void* context) {
  FamilyWalk* walk = static_cast<FamilyWalk*>(context);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || !InFamily(path, walk->stem, kFamilyDigits, TRUE)) return ERROR_SUCCESS;
  WorkRecord record;
  // |record| is not initialised here: ReadWorkFolder has to leave it fit for NoteFolderLeft and
  // FreeWorkRecord whatever trust it returns.
  WorkTrust trust = ReadWorkFolder(path, walk->target, walk->roots, &record);
  DWORD status = ERROR_SUCCESS;
  if (trust == kWorkOurs) {
    // Only the visitor can make this function return an error; a folder that is deleted or left
    // counts as success.
    status = walk->visit(&record, walk->context);
  } else if (trust == kWorkNotOurs && RemoveUnfinishedWorkFolder(path)) {
    LogStep("unfinished work folder deleted", path, ERROR_SUCCESS);
  } else {
    NoteFolderLeft(walk, trust, record, path);
  }
  // The carried entries go here, after the visit, so a visitor must not keep pointers into them.
  FreeWorkRecord(&record);
  return status;
}

}  // namespace

DWORD ForEachWorkFolder(const wchar_t* target, VoucherRoots roots, WorkFolderVisitor visit, void* context,
                        WorkScan* scan) {
  // Cleared before the first return, so the caller reads zeros even when no walk takes place.
  if (scan != NULL) ZeroMemory(scan, sizeof(*scan));
  PathBuffer stem, parent;
  const wchar_t* name = NULL;
  // A target whose stem does not fit a PathBuffer counts as having no work folders.
  if (!FamilyStem(target, kWorkFolderSuffix, stem) || !SplitFolderPath(stem, parent, &name)) return ERROR_SUCCESS;
  FamilyWalk walk = {target, roots, stem, visit, context, scan};
  DWORD status = ForEachNamed(parent, name, VisitFamilyMember, &walk);
  // A missing parent folder or no matching name means there is nothing to visit, which is no
  // failure.
  return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : status;
}
