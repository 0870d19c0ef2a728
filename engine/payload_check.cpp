/*
 * Compares three views of one release: the payload folder as walked, the release list it may
 * carry, and the staged copy. SurveyPayload runs first, since it fills the entries that both
 * checks look up. CheckPayloadAgainstList comes before CheckCopy, because the release list it
 * leaves in the Payload decides whether contents are hashed. Both checks work in two directions: a
 * pass over what is there marks the matching list entries in a byte array, and FirstUnseen then
 * reports an entry left unmarked.
 */
#include "payload_check.h"

#include "content_hash.h"
#include "handles.h"
#include "nt_file.h"
#include "ownership.h"
#include "path_shape.h"
#include "run_log.h"
#include "tree_walk.h"

namespace {

// The code for an entry of the copy that the payload lacks.
const DWORD kExtraEntryError = ERROR_FILE_EXISTS;

// Passes |code| through so that a caller can name the entry and fail in one return. A path too
// long for the buffer leaves it empty, not cut, so a wrong name is never reported.
DWORD Note(wchar_t* entry, DWORD code, const wchar_t* path) {
  if (CopyBounded(entry, kPathCapacity, path) != kBoundedOk) entry[0] = L'\0';
  return code;
}

struct PayloadWalk {
  Payload* payload;
};

DWORD AddPayloadEntry(const WalkEntry& entry, void* context) {
  Payload* payload = static_cast<PayloadWalk*>(context)->payload;
  // Skipping the list file here keeps it out of both the new list and the depth. CheckCopiedEntry
  // skips it too, so a copied list does not count as an extra entry.
  if (entry.event == kWalkFolderDone || IsListFile(entry)) return ERROR_SUCCESS;
  if (entry.event == kWalkLink) return kLinkRootError;
  // Counted in characters below the folder: with "bin\a.dll" (9) and "lang\de.pak" (11), deepest
  // becomes 11.
  if (entry.relative_length > payload->deepest) payload->deepest = entry.relative_length;
  AddToList(&payload->list, entry.relative, entry.relative_length, entry.event == kWalkFolder, entry.size);
  return payload->list.status;
}

// |seen| runs parallel to payload->entries, one byte per entry. |entry| is the caller's buffer for
// the name of a difference.
struct CopyWalk {
  const Payload* payload;
  BYTE* seen;
  wchar_t* entry;
  HCRYPTPROV provider;  // one for the whole check; 0 when the release list gives no digests
};

// What setup installs must not block its own later update or removal.
DWORD ClearReadOnly(const WalkEntry& entry) {
  if (!(entry.attributes & FILE_ATTRIBUTE_READONLY)) return ERROR_SUCCESS;
  OwnedHandle handle;
  DWORD status =
      OpenRelative({entry.parent, entry.name, entry.name_length}, FILE_WRITE_ATTRIBUTES, kShareAll, kOpenAny, handle.out());
  // The new attributes are the ones the walk reported minus the read-only bit, so a hidden file
  // stays hidden.
  return status == ERROR_SUCCESS ? SetAttributesByHandle(handle.get(), entry.attributes & ~FILE_ATTRIBUTE_READONLY)
                                 : status;
}

// The staged file's SHA-256 against its release list's. The file is read
// through a handle of this check's, with nobody else let write while it is
// read; the stage is setup's and protected, so this is what is swapped in.
DWORD CheckContents(const WalkEntry& entry, const CopyWalk& copy) {
  const ListEntry* released = FindInList(copy.payload->release, entry.relative, entry.relative_length);
  OwnedHandle file;
  DWORD status = OpenRelative({entry.parent, entry.name, entry.name_length}, FILE_READ_DATA, FILE_SHARE_READ,
                              kOpenNonFolder, file.out());
  Sha256Digest digest;
  if (status == ERROR_SUCCESS) status = Sha256OfFile(copy.provider, file.get(), &digest);
  file.reset();
  if (status != ERROR_SUCCESS) return Note(copy.entry, status, entry.path);
  // A file without a digest in the release list fails just like one whose digest differs; neither
  // passes on its size alone.
  if (released != NULL && released->digest != NULL && SameDigest(digest, *released->digest)) return ERROR_SUCCESS;
  wchar_t found[kSha256HexLength + 1];
  FormatDigest(digest, found);
  LogStep2("copy check: not the contents that the release list gives", entry.path, found, kContentsDifferError);
  // The message names the payload's file, not the stage's.
  return Note(copy.entry, kContentsDifferError, entry.relative);
}

DWORD CheckCopiedEntry(const WalkEntry& entry, void* context) {
  CopyWalk* copy = static_cast<CopyWalk*>(context);
  // A release list in the payload is replaced by the installed one.
  if (entry.event == kWalkFolderDone || IsListFile(entry)) return ERROR_SUCCESS;
  const InstallList& entries = copy->payload->entries;
  const ListEntry* listed = FindInList(entries, entry.relative, entry.relative_length);
  // A link is refused even when its name is listed, and before its type or size is compared with
  // the list.
  if (listed == NULL || entry.event == kWalkLink) return Note(copy->entry, kExtraEntryError, entry.path);
  // The type is compared before the size, because a size means something for files only. A folder
  // standing where the payload has a file gives ERROR_DIRECTORY.
  if (listed->folder != (entry.event == kWalkFolder)) return Note(copy->entry, ERROR_DIRECTORY, entry.path);
  if (!listed->folder && listed->size != entry.size) return Note(copy->entry, ERROR_FILE_INVALID, entry.path);
  if (!listed->folder && copy->provider != 0) {
    DWORD checked = CheckContents(entry, *copy);
    if (checked != ERROR_SUCCESS) return checked;
  }
  // The distance from the start of the array is the entry's index: a match at entries.entries + 3
  // marks seen[3]. It is set only once type, size and any digest have matched.
  copy->seen[listed - entries.entries] = 1;
  DWORD status = ClearReadOnly(entry);
  return status == ERROR_SUCCESS ? status : Note(copy->entry, status, entry.path);
}

// The first entry of |list| that |seen| does not mark, joined to |folder|.
DWORD FirstUnseen(const InstallList& list, const BYTE* seen, const wchar_t* folder, wchar_t* entry, BOOL full) {
  for (DWORD i = 0; i < list.count; ++i) {
    if (seen[i]) continue;
    PathBuffer path;
    // With |full| FALSE the test ends before |folder| is used, so NULL is allowed there. A joined
    // path that does not fit falls back to the relative one, so the entry is still named.
    if (!full || !JoinPath(path, kPathCapacity, folder, list.entries[i].path)) return Note(entry, ERROR_FILE_NOT_FOUND, list.entries[i].path);
    return Note(entry, ERROR_FILE_NOT_FOUND, path);
  }
  return ERROR_SUCCESS;
}

}  // namespace

DWORD SurveyPayload(const wchar_t* folder, Payload* payload, PathBuffer failed_at) {
  // Zeroed before anything can fail, so FreePayload gets defined fields even after the early
  // return for a folder path that is too long.
  ZeroMemory(payload, sizeof(*payload));
  failed_at[0] = L'\0';
  if (CopyInto(payload->folder, folder) != kBoundedOk) return ERROR_FILENAME_EXCED_RANGE;
  BeginList(&payload->list, kListInstalled);
  PayloadWalk walk = {payload};
  DWORD status = WalkTree(folder, 0, AddPayloadEntry, &walk, failed_at);
  ListProblem problem;
  if (status == ERROR_SUCCESS) {
    // The list text just written is parsed back, so the lookup entries come from the same bytes as
    // the new installation's list.
    status = ParseInstallList(payload->list.bytes, payload->list.used, TrimmedLength(folder), &payload->entries, &problem);
  }
  return status;
}

void FreePayload(Payload* payload) {
  DiscardList(&payload->list);
  FreeInstallList(&payload->entries);
  FreeInstallList(&payload->release);
}

DWORD CheckPayloadAgainstList(Payload* checked, ListProblem* problem, PathBuffer entry) {
  entry[0] = L'\0';
  const Payload& payload = *checked;
  InstallList& release = checked->release;
  DWORD status = ReadInstallList(payload.folder, &release, problem);
  // A payload without a release list passes. Its digests then stay NULL, and CheckCopy compares
  // types and sizes only.
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  // The extra byte keeps the request above zero for an empty list. The result is tested only after
  // the list's kind, so a wrong kind is reported even when memory is short.
  BYTE* seen = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, release.count + 1));
  if (release.kind != kListRelease) {
    problem->line = 1;
    problem->reason = L"the payload's list is not of the kind \"release\"";
    status = ERROR_INVALID_DATA;
  } else if (seen == NULL) {
    status = ERROR_NOT_ENOUGH_MEMORY;
  }
  // Looks for payload entries that the list lacks or describes differently. With a payload of a
  // and b and a list of a and c, this pass stops at b; c would be found only by FirstUnseen below.
  for (DWORD i = 0; status == ERROR_SUCCESS && i < payload.entries.count; ++i) {
    const ListEntry& mine = payload.entries.entries[i];
    const ListEntry* listed = FindInList(release, mine.path, mine.length);
    if (listed == NULL) status = Note(entry, ERROR_FILE_NOT_FOUND, mine.path);
    else if (listed->folder != mine.folder) status = Note(entry, ERROR_DIRECTORY, mine.path);
    else if (!mine.folder && listed->size != mine.size) status = Note(entry, ERROR_FILE_INVALID, mine.path);
    else seen[listed - release.entries] = 1;
  }
  if (status == ERROR_SUCCESS) status = FirstUnseen(release, seen, NULL, entry, FALSE);
  if (seen != NULL) HeapFree(GetProcessHeap(), 0, seen);
  // A refused list is released at once; only one that matched the payload stays for CheckCopy.
  if (status != ERROR_SUCCESS) FreeInstallList(&release);
  return status;
}

DWORD CheckCopy(const wchar_t* staged, const Payload& payload, PathBuffer entry) {
  entry[0] = L'\0';
  BYTE* seen = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, payload.entries.count + 1));
  if (seen == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  CopyWalk copy = {&payload, seen, entry, 0};
  DWORD status = ERROR_SUCCESS;
  if (payload.release.digests != NULL) {
    status = OpenHashProvider(&copy.provider);
    if (status != ERROR_SUCCESS) Note(entry, status, staged);
  } else if (payload.release.kind == kListRelease) {
    // An older release's list: what it gives is checked, sizes alone.
    LogStep("copy check: the release list gives no digests (version 1), sizes only", payload.folder, 0);
  }
  PathBuffer failed_at;
  if (status == ERROR_SUCCESS) status = WalkTree(staged, kWalkForChange, CheckCopiedEntry, &copy, failed_at);
  // A name noted by CheckCopiedEntry is kept. A failure that noted none, such as one of the walk
  // itself, gets the place where the walk stopped, or else the staged folder.
  if (status != ERROR_SUCCESS && entry[0] == L'\0') Note(entry, status, failed_at[0] != L'\0' ? failed_at : staged);
  // Asked only after a complete walk: after one that stopped early, entries not yet reached would
  // look missing.
  if (status == ERROR_SUCCESS) status = FirstUnseen(payload.entries, seen, staged, entry, TRUE);
  CloseHashProvider(&copy.provider);
  HeapFree(GetProcessHeap(), 0, seen);
  return status;
}
