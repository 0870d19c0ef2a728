#include "work_folder.h"

#include "fresh_name.h"
#include "handles.h"
#include "nt_file.h"
#include "path_open.h"
#include "path_shape.h"
#include "product_names.h"
#include "run_log.h"

namespace {

const DWORD kWorkRights = FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES |
                          READ_CONTROL;
const size_t kMarkerNameLength = sizeof(kWorkMarkerFile) / sizeof(wchar_t) - 1;
// The largest marker read, in bytes.
const DWORD kMaxMarkerBytes = 128 * 1024;

DWORD WriteMarkerIn(HANDLE work, const wchar_t* text, size_t length) {
  OwnedHandle file;
  DWORD status =
      CreateFileRelative({work, kWorkMarkerFile, kMarkerNameLength}, FILE_WRITE_DATA, 0, kCreateOnlyNew, file.out());
  DWORD bytes = (DWORD)(length * sizeof(wchar_t)), written = 0;
  if (status == ERROR_SUCCESS) status = WriteFile(file.get(), text, bytes, &written, NULL) ? ERROR_SUCCESS : GetLastError();
  if (status == ERROR_SUCCESS && written != bytes) status = ERROR_WRITE_FAULT;
  return status;
}

// TRUE when the open |file| is a plain file (no folder, no reparse point)
// with one name; |information| is filled.
BOOL IsPlainFileWithOneName(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  return GetFileInformationByHandle(file, information) && information->nNumberOfLinks == 1 &&
         !(information->dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

// Opens the marker of the held work folder as itself, a plain file with one
// name: ERROR_SUCCESS with |*file| and |*information|.
DWORD OpenMarker(HANDLE work, DWORD access, HANDLE* file, BY_HANDLE_FILE_INFORMATION* information) {
  DWORD status = OpenRelative({work, kWorkMarkerFile, kMarkerNameLength}, access | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, kOpenNonFolder, file);
  if (status == ERROR_SUCCESS && (!IsPlainFileWithOneName(*file, information) ||
                                  !OpenedChildIsNamed(work, *file, kWorkMarkerFile, kMarkerNameLength))) {
    status = ERROR_INVALID_DATA;
  }
  if (status != ERROR_SUCCESS) CloseHandleAndReset(file);
  return status;
}

// The marker of the held work folder in a new heap block (terminated), or NULL.
wchar_t* ReadMarker(HANDLE work) {
  OwnedHandle file;
  BY_HANDLE_FILE_INFORMATION information;
  if (OpenMarker(work, FILE_READ_DATA, file.out(), &information) != ERROR_SUCCESS) return NULL;
  DWORD size = information.nFileSizeLow, read = 0;
  wchar_t* text = NULL;
  if (information.nFileSizeHigh == 0 && size <= kMaxMarkerBytes && size % sizeof(wchar_t) == 0) {
    text = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, size + sizeof(wchar_t)));
  }
  if (text != NULL && (!ReadFile(file.get(), text, size, &read, NULL) || read != size)) {
    HeapFree(GetProcessHeap(), 0, text);
    text = NULL;
  }
  if (text != NULL) text[size / sizeof(wchar_t)] = L'\0';
  return text;
}

// TRUE when the held work folder's marker holds the start of the marker's
// note and less than the whole note (what a run stopped between making the
// marker and writing it leaves); it is then marked for deletion.
BOOL IsStartOfMarker(HANDLE work) {
  OwnedHandle file;
  BY_HANDLE_FILE_INFORMATION information;
  if (OpenMarker(work, FILE_READ_DATA | DELETE, file.out(), &information) != ERROR_SUCCESS) return FALSE;
  const DWORD note_bytes = (DWORD)(sizeof(kWorkMarkerNote) - sizeof(wchar_t));
  wchar_t text[sizeof(kWorkMarkerNote) / sizeof(wchar_t)];
  DWORD read = 0;
  BOOL start = information.nFileSizeHigh == 0 && information.nFileSizeLow < note_bytes &&
               ReadFile(file.get(), text, information.nFileSizeLow, &read, NULL) && read == information.nFileSizeLow;
  const BYTE* got = reinterpret_cast<const BYTE*>(text);
  const BYTE* note = reinterpret_cast<const BYTE*>(kWorkMarkerNote);
  for (DWORD i = 0; start && i < read; ++i) start = got[i] == note[i];
  if (start) start = MarkForDeletion(file.get()) == ERROR_SUCCESS;
  return start;
}

// The identity of what stands at |path| (opened without following links),
// or 0 when nothing does.
FileId IdentityAt(const wchar_t* path, DWORD* volume) {
  OwnedHandle held;
  FileId id = {0, 0};
  if (OpenFolderChecked(path, 0, held.out()) == ERROR_SUCCESS && !HandleIdentity(held.get(), volume, &id)) {
    id.low = id.high = 0;
  }
  return id;
}

// Writes the voucher of |record| with its marker's text.
DWORD WriteWorkVoucher(const WorkRecord& record) {
  size_t length = 0;
  OwnedText text(BuildWorkMarker(record, &length));
  if (text.get() == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  Voucher voucher = record.voucher;
  voucher.audience = record.audience;
  return WriteVoucher(record.work, record.roots, voucher, {text.get(), length}, NULL);
}

}  // namespace

BOOL RemoveUnfinishedWorkFolder(const wchar_t* work) {
  OwnedHandle folder;
  FolderListing listing = {NULL, 0, FALSE};
  DWORD trust = ERROR_INVALID_OWNER;
  BOOL unfinished = OpenFolderChecked(work, DELETE | READ_CONTROL, folder.out()) == ERROR_SUCCESS &&
                    ((trust = CheckTrustedOwner(folder.get(), work, kAudienceUser)) == ERROR_SUCCESS ||
                     trust == ERROR_NOT_SUPPORTED) &&
                    ListFolder(folder.get(), &listing) == ERROR_SUCCESS;
  SIZE_T cursor = 0;
  ListedEntry entry;
  // One entry: it must be the marker, or the open by the marker's name fails.
  if (unfinished && NextListedEntry(listing, &cursor, &entry)) {
    unfinished = !NextListedEntry(listing, &cursor, &entry) && IsStartOfMarker(folder.get());
  }
  unfinished = unfinished && MarkForDeletion(folder.get()) == ERROR_SUCCESS;
  FreeFolderListing(&listing);
  folder.reset();  // the folder goes now: its voucher after it
  if (unfinished) WithdrawVoucher(work);
  return unfinished;
}

DWORD CreateWorkFolder(WorkRecord* record) {
  PathBuffer stem, stage_stem;
  OwnedHandle held;
  if (!FamilyStem(record->target, kWorkFolderSuffix, stem)) return ERROR_FILENAME_EXCED_RANGE;
  DWORD status =
      CreateFamilyFolder({stem, kFamilyDigits, kPlainNameFirst}, record->audience, kWorkRights, record->work, held.out());
  if (status != ERROR_SUCCESS) return status;
  BOOL named = record->operation != kWorkUpdate || (FamilyStem(record->target, kStageFolderSuffix, stage_stem) &&
                                                    FamilyName(stage_stem, kFamilyDigits, record->staging_folder));
  if (!named || !FillWorkPaths(record)) status = ERROR_FILENAME_EXCED_RANGE;
  if (status == ERROR_SUCCESS && !HandleIdentity(held.get(), &record->voucher.volume, &record->voucher.work_id)) {
    status = ERROR_NOT_SUPPORTED;
  }
  DWORD earlier_volume = 0;
  record->voucher.earlier_id = IdentityAt(record->target, &earlier_volume);
  // The voucher first: a marker nothing vouches for is never acted on.
  if (status == ERROR_SUCCESS) status = WriteWorkVoucher(*record);
  size_t length = 0;
  OwnedText text(status == ERROR_SUCCESS ? BuildWorkMarker(*record, &length) : NULL);
  if (status == ERROR_SUCCESS) {
    status = text.get() != NULL ? WriteMarkerIn(held.get(), text.get(), length) : ERROR_NOT_ENOUGH_MEMORY;
  }
  held.reset();  // let go before a failed folder is deleted
  if (status != ERROR_SUCCESS) {
    DeleteProblem problem;
    DeleteTreeSafely(record->work, &problem);
    WithdrawVoucher(record->work);
  }
  return status;
}

DWORD CreateStagingFolder(WorkRecord* record) {
  OwnedHandle held;
  DWORD status = CreateProtectedFolder(record->staging_folder, record->audience, FILE_READ_ATTRIBUTES, held.out());
  DWORD volume = 0;
  if (status == ERROR_SUCCESS && !HandleIdentity(held.get(), &volume, &record->voucher.stage_id)) {
    status = ERROR_NOT_SUPPORTED;
  }
  held.reset();
  if (status == ERROR_SUCCESS) status = WriteWorkVoucher(*record);
  return status;
}

BOOL IsVouchedFolder(const wchar_t* path, const FileId& id, const WorkRecord& record) {
  OwnedHandle held;
  DWORD volume = 0, trust = ERROR_INVALID_OWNER;
  FileId found = {0, 0};
  return (id.low != 0 || id.high != 0) && OpenFolderChecked(path, READ_CONTROL, held.out()) == ERROR_SUCCESS &&
         HandleIdentity(held.get(), &volume, &found) && volume == record.voucher.volume && SameFileId(found, id) &&
         ((trust = CheckTrustedOwner(held.get(), path, record.audience)) == ERROR_SUCCESS ||
          trust == ERROR_NOT_SUPPORTED);
}

DWORD DeleteWorkFolder(const WorkRecord& record, DeleteProblem* problem) {
  DWORD status = DeleteTreeSafely(record.work, problem);
  if (status == ERROR_SUCCESS) WithdrawVoucher(record.work);
  return status;
}

WorkTrust ReadWorkFolder(const wchar_t* work, const wchar_t* target, VoucherRoots roots, WorkRecord* record) {
  BeginWorkRecord(record, kWorkRemoval, kAudienceUser, target);
  record->roots = roots;
  OwnedHandle folder;
  if (OpenFolderChecked(work, READ_CONTROL, folder.out()) != ERROR_SUCCESS) return kWorkNotOurs;
  OwnedText text(ReadMarker(folder.get())), vouched;
  HKEY root = NULL;
  DWORD volume = 0;
  FileId id = {0, 0};
  BOOL marked = text.get() != NULL && ParseWorkMarker(text.get(), target, record);
  WorkTrust trust = !marked ? kWorkNotOurs
                    : ReadVoucher(work, roots, &record->voucher, vouched.out(), &root) &&
                            HandleIdentity(folder.get(), &volume, &id) && volume == record->voucher.volume &&
                            SameFileId(id, record->voucher.work_id)
                        ? kWorkOurs
                        : kWorkUnvouched;
  // Our folder with a marker that is not the one vouched for: someone wrote it.
  if (trust == kWorkOurs && !SameText(text.get(), vouched.get())) trust = kWorkUntrusted;
  if (trust == kWorkOurs) {
    // Only the rightful writers of the root say whose the folder is.
    record->audience = record->voucher.audience;
    DWORD lists = CheckTrustedOwner(folder.get(), work, record->audience);
    if (lists == ERROR_NOT_SUPPORTED) {
      trust = record->audience == kAudienceMachine ? kWorkNoLists : kWorkOurs;
    } else if (lists != ERROR_SUCCESS) {
      trust = kWorkUntrusted;
    }
  }
  if (trust == kWorkOurs && (CopyInto(record->work, work) != kBoundedOk || !FillWorkPaths(record))) trust = kWorkNotOurs;
  return trust;
}
