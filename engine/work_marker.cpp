// The marker's text: this note, then one field a line (the operation, the
// target, the stage or nothing, the user data's fate, the user data folder
// and the user's SID or nothing), then one line for each of the user's
// entries that an update carries. UTF-16.
#include "work_folder.h"

#include "fresh_name.h"
#include "path_shape.h"
#include "product_names.h"

namespace {

const wchar_t kUpdate[] = L"update";
const wchar_t kRemoval[] = L"removal";
const wchar_t kKeep[] = L"keep";
const wchar_t kDelete[] = L"delete";
const wchar_t kAsideName[] = L"old";

// Cuts the next line off |*at| and returns it; NULL when none ends there.
wchar_t* NextField(wchar_t** at) {
  wchar_t* start = *at;
  wchar_t* end = start;
  while (*end != L'\0' && *end != L'\n') ++end;
  if (*end != L'\n') return NULL;
  *end = L'\0';
  *at = end + 1;
  return start;
}

// The carried entries, one a line, into record->carried.
BOOL ParseCarried(wchar_t* at, WorkRecord* record) {
  while (*at != L'\0') {
    wchar_t* line = NextField(&at);
    size_t length = line != NULL ? TextLength(line) : 0;
    if (line == NULL || !IsPlainRelativePath(line, length) || !AddToPathSet(&record->carried, line, length)) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOL Assign(wchar_t* out, const wchar_t* text) { return CopyBounded(out, kPathCapacity, text) == kBoundedOk; }

}  // namespace

BOOL FamilyStem(const wchar_t* target, const wchar_t* suffix, PathBuffer out) {
  if (!Assign(out, target)) return FALSE;
  out[TrimmedLength(out)] = L'\0';
  return out[0] != L'\0' && AppendBounded(out, kPathCapacity, suffix) == kBoundedOk;
}

BOOL FillWorkPaths(WorkRecord* record) {
  return JoinPath(record->aside, kPathCapacity, record->work, kAsideName) &&
         (record->staging_folder[0] == L'\0' || JoinPath(record->new_installation, kPathCapacity, record->staging_folder, kStagedFolder));
}

void BeginWorkRecord(WorkRecord* record, WorkOperation operation, FolderAudience audience, const wchar_t* target) {
  ZeroMemory(record, sizeof(*record));
  record->operation = operation;
  record->audience = audience;
  record->roots = VoucherRootsFor(audience == kAudienceMachine);
  if (!Assign(record->target, target)) record->target[0] = L'\0';
  record->target[TrimmedLength(record->target)] = L'\0';
}

void FreeWorkRecord(WorkRecord* record) { FreePathSet(&record->carried); }

size_t WorkFolderOverhead() {
  return TextLength(kWorkFolderSuffix) + 1 + kFamilyDigits + 1 + TextLength(kAsideName);
}

size_t StageOverhead() {
  return TextLength(kStageFolderSuffix) + 1 + kFamilyDigits + 1 + TextLength(kStagedFolder);
}

wchar_t* BuildWorkMarker(const WorkRecord& record, size_t* length) {
  BOOL update = record.operation == kWorkUpdate;
  const wchar_t* const fields[] = {kWorkMarkerNote, update ? kUpdate : kRemoval, L"\n", record.target, L"\n",
                                   record.staging_folder, L"\n", record.delete_user_data ? kDelete : kKeep, L"\n",
                                   record.user_data, L"\n", record.user_sid, L"\n"};
  size_t capacity = record.carried.used + 1;
  for (size_t i = 0; i < CountOf(fields); ++i) capacity += TextLength(fields[i]);
  wchar_t* text = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(wchar_t)));
  if (text == NULL) return NULL;
  text[0] = L'\0';
  BOOL built = AppendAll(text, capacity, fields, CountOf(fields)) == kBoundedOk;
  for (const wchar_t* at = FirstPath(record.carried); built && at != NULL; at = NextPath(record.carried, at)) {
    built = AppendBounded(text, capacity, at) == kBoundedOk && AppendBounded(text, capacity, L"\n") == kBoundedOk;
  }
  if (!built) {
    HeapFree(GetProcessHeap(), 0, text);
    return NULL;
  }
  *length = TextLength(text);
  return text;
}

BOOL ParseWorkMarker(const wchar_t* given, const wchar_t* target, WorkRecord* record) {
  size_t length = TextLength(given);
  if (!StartsWith(given, kWorkMarkerNote)) return FALSE;
  wchar_t* text = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (length + 1) * sizeof(wchar_t)));
  if (text == NULL) return FALSE;
  CopyMemory(text, given, (length + 1) * sizeof(wchar_t));
  wchar_t* at = text + TextLength(kWorkMarkerNote);
  const wchar_t* field[6] = {NULL, NULL, NULL, NULL, NULL, NULL};
  BOOL parsed = TRUE;
  for (size_t i = 0; parsed && i < CountOf(field); ++i) parsed = (field[i] = NextField(&at)) != NULL;
  BOOL update = parsed && SameText(field[0], kUpdate);
  parsed = parsed && (update || SameText(field[0], kRemoval)) && (SameText(field[3], kDelete) || SameText(field[3], kKeep)) &&
           SamePathText(field[1], target) && Assign(record->target, field[1]) && Assign(record->staging_folder, field[2]) &&
           Assign(record->user_data, field[4]) &&
           CopyBounded(record->user_sid, kSidTextCapacity, field[5]) == kBoundedOk && ParseCarried(at, record);
  if (parsed) {
    record->operation = update ? kWorkUpdate : kWorkRemoval;
    record->delete_user_data = SameText(field[3], kDelete);
    // The stage is a sibling of the target of the family's own name, never
    // anything else that a marker could name; a removal has none, and
    // carries nothing.
    PathBuffer stem;
    parsed = update ? FamilyStem(record->target, kStageFolderSuffix, stem) &&
                          InFamily(record->staging_folder, stem, kFamilyDigits, FALSE)
                    : record->staging_folder[0] == L'\0' && record->carried.count == 0;
  }
  HeapFree(GetProcessHeap(), 0, text);
  return parsed;
}
