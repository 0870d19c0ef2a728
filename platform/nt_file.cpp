/*
 * Wraps the native file calls so that entries can be opened, made, queried, renamed and deleted
 * through handles, with failures returned as Win32 codes. Nt() looks the functions up on first use
 * and keeps the table for later calls. Opens and creations below a parent meet in OpenOrCreate;
 * most queries and the changes go through QueryInformation and SetInformation with a buffer laid
 * out as the information class expects. The retry helpers at the end compare Win32 codes, so they
 * depend on that translation.
 */
#include "nt_file.h"

#include <winternl.h>

#include "bounded_string.h"
#include "handles.h"
#include "run_log.h"
#include "nt_calls.h"
#include "system_library.h"

namespace {

// Values fixed by the NT interface; not all are declared for XP targets.
const ULONG kFileOpen = 1;                      // FILE_OPEN
const ULONG kFileCreate = 2;                    // FILE_CREATE
const ULONG kFileOpenIf = 3;                    // FILE_OPEN_IF
const ULONG kOptionFolder = 0x00000001;         // FILE_DIRECTORY_FILE
const ULONG kOptionSynchronous = 0x00000020;    // FILE_SYNCHRONOUS_IO_NONALERT
const ULONG kOptionNonFolder = 0x00000040;      // FILE_NON_DIRECTORY_FILE
const ULONG kOptionDeleteOnClose = 0x00001000;  // FILE_DELETE_ON_CLOSE
const ULONG kOptionOpenReparse = 0x00200000;    // FILE_OPEN_REPARSE_POINT
const ULONG kCaseInsensitive = 0x00000040;      // OBJ_CASE_INSENSITIVE
const int kClassBasic = 4;                      // FileBasicInformation
const int kClassInternal = 6;                   // FileInternalInformation
const int kClassRename = 10;                    // FileRenameInformation
const int kClassDisposition = 13;               // FileDispositionInformation
const int kClassAttributeTag = 35;              // FileAttributeTagInformation
const int kClassFileId = 59;                    // FileIdInformation
const DWORD kFinalPathNormal = 0;               // FILE_NAME_NORMAL | VOLUME_NAME_DOS

}  // namespace

const NtFunctions& Nt() {
  static NtFunctions functions;
  static BOOL looked = FALSE;
  if (!looked) {
    // Both modules are already loaded in every Win32 process, so GetModuleHandleW is enough; it
    // takes no reference, and there is nothing to free.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    functions.create = LibraryFunction<NtCreateFileFn>(ntdll, "NtCreateFile");
    functions.query_directory = LibraryFunction<NtQueryDirectoryFileFn>(ntdll, "NtQueryDirectoryFile");
    functions.query_information = LibraryFunction<NtFileInformationFn>(ntdll, "NtQueryInformationFile");
    functions.set_information = LibraryFunction<NtFileInformationFn>(ntdll, "NtSetInformationFile");
    functions.status_to_error = LibraryFunction<StatusToErrorFn>(ntdll, "RtlNtStatusToDosError");
    functions.final_path =
        LibraryFunction<FinalPathFn>(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW");
    looked = TRUE;
  }
  return functions;
}

namespace {

// Held as a pointer, not a copy: the struct given to SetNtFileSeam must live until another one, or
// NULL, replaces it.
const NtFileSeam* Seam = NULL;

// An NTSTATUS with the top bit set is a warning or an error, and negative as a LONG; zero and
// positive values are successes. 0xC0000043, a sharing violation, becomes ERROR_SHARING_VIOLATION
// (32), one of the codes Retry looks for.
DWORD Result(LONG status) { return status >= 0 ? ERROR_SUCCESS : Win32FromNtStatus(status); }

DWORD QueryInformation(HANDLE handle, void* data, ULONG bytes, int information_class) {
  if (Nt().query_information == NULL) return ERROR_PROC_NOT_FOUND;
  IO_STATUS_BLOCK io;
  return Result(Nt().query_information(handle, &io, data, bytes, information_class));
}

DWORD SetInformation(HANDLE handle, void* data, ULONG bytes, int information_class) {
  if (Nt().set_information == NULL) return ERROR_PROC_NOT_FOUND;
  IO_STATUS_BLOCK io;
  return Result(Nt().set_information(handle, &io, data, bytes, information_class));
}

// A name of at most 32767 characters, as the NT interface counts it in bytes.
BOOL MakeName(const wchar_t* name, size_t length, UNICODE_STRING* out) {
  // The byte count is a USHORT: 32767 characters give 65534 bytes, while 32768 would give 65536
  // and wrap to 0. |out| borrows |name|, which must stay alive as long as |out| is used.
  if (length == 0 || length > 0x7FFF) return FALSE;
  out->Buffer = const_cast<wchar_t*>(name);
  out->Length = (USHORT)(length * sizeof(wchar_t));
  out->MaximumLength = out->Length;
  return TRUE;
}

// What NtCreateFile is asked for.
struct CreateRequest {
  DWORD access;
  DWORD share;
  ULONG disposition;
  ULONG options;
  PSECURITY_DESCRIPTOR security;
};

DWORD OpenOrCreate(const RelativeName& at, const CreateRequest& request, HANDLE* out) {
  *out = NULL;
  if (Nt().create == NULL) return ERROR_PROC_NOT_FOUND;
  UNICODE_STRING text;
  if (!MakeName(at.name, at.length, &text)) return ERROR_INVALID_NAME;
  OBJECT_ATTRIBUTES attributes;
  ZeroMemory(&attributes, sizeof(attributes));
  attributes.Length = sizeof(attributes);
  attributes.RootDirectory = at.parent;
  attributes.ObjectName = &text;
  attributes.Attributes = kCaseInsensitive;
  attributes.SecurityDescriptor = request.security;
  IO_STATUS_BLOCK io;
  // A local takes the handle, so |*out| stays NULL on every failure. SYNCHRONIZE is added to the
  // access below because the synchronous I/O option requires it.
  HANDLE handle = NULL;
  // Never with backup intent: a token that inherited an enabled backup or
  // restore privilege would then pass by the access checks that the lock
  // and the in-use check rely on. Folders open without it through this call.
  LONG status = Nt().create(&handle, request.access | SYNCHRONIZE, &attributes, &io, NULL, FILE_ATTRIBUTE_NORMAL,
                            request.share, request.disposition,
                            request.options | kOptionSynchronous | kOptionOpenReparse, NULL, 0);
  if (status < 0) return Win32FromNtStatus(status);
  *out = handle;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD Win32FromNtStatus(LONG status) {
  if (Nt().status_to_error == NULL) return ERROR_GEN_FAILURE;
  DWORD error = Nt().status_to_error(status);
  // A failed status must not turn into ERROR_SUCCESS, or callers would go on with a handle that
  // was never opened.
  return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

BOOL NtFilesAvailable() {
  // |final_path| is left out of the test: it is missing before Vista, and FinalPathsAvailable
  // answers for it.
  const NtFunctions& nt = Nt();
  return nt.create != NULL && nt.query_directory != NULL && nt.query_information != NULL &&
         nt.set_information != NULL && nt.status_to_error != NULL;
}

DWORD OpenRelative(const RelativeName& at, DWORD access, DWORD share, NtOpenKind kind, HANDLE* out) {
  if (at.parent == NULL) {
    // A full Win32 path: the system turns it into its NT form.
    *out = CreateFileW(at.name, access, share, NULL, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (*out == INVALID_HANDLE_VALUE) {
      *out = NULL;
      return GetLastError();
    }
    DWORD attributes = 0, tag = 0;
    DWORD status = QueryAttributeTag(*out, &attributes, &tag);
    BOOL folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // CreateFileW has no option that limits the kind, so the opened entry is checked here. The
    // codes match those of the native branch: ERROR_ACCESS_DENIED for a folder where a file was
    // wanted, ERROR_DIRECTORY for the reverse.
    if (status == ERROR_SUCCESS && kind != kOpenAny && folder != (kind == kOpenFolder)) status = folder ? ERROR_ACCESS_DENIED : ERROR_DIRECTORY;
    if (status != ERROR_SUCCESS) CloseHandleAndReset(out);
    return status;
  }
  ULONG options = kind == kOpenFolder ? kOptionFolder : (kind == kOpenNonFolder ? kOptionNonFolder : 0);
  CreateRequest request = {access, share, kFileOpen, options, NULL};
  return OpenOrCreate(at, request, out);
}

DWORD CreateFileRelative(const RelativeName& at, DWORD access, DWORD share, CreateKind kind, HANDLE* out) {
  // FILE_OPEN_IF opens a standing file with its contents kept; FILE_CREATE fails on it.
  CreateRequest request = {access, share, kind == kCreateOnlyNew ? kFileCreate : kFileOpenIf, kOptionNonFolder, NULL};
  DWORD status = OpenOrCreate(at, request, out);
  return status == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : status;
}

DWORD CreateLockFolderRelative(const RelativeName& at, DWORD access, HANDLE* out) {
  // Sharing 0 is what locks: a second open fails with a sharing violation while this handle lives.
  // Delete-on-close needs DELETE, hence the added right, and FILE_OPEN_IF accepts a folder that
  // already stands.
  CreateRequest request = {access | DELETE, 0, kFileOpenIf, kOptionFolder | kOptionDeleteOnClose, NULL};
  return OpenOrCreate(at, request, out);
}

DWORD CreateFolderRelative(const RelativeName& at, DWORD access, PSECURITY_DESCRIPTOR security, HANDLE* out) {
  CreateRequest request = {access, kShareAll, kFileCreate, kOptionFolder,
                           security};
  DWORD status = OpenOrCreate(at, request, out);
  return status == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : status;
}

DWORD QueryFileId(HANDLE handle, LONGLONG* id) {
  LARGE_INTEGER value;
  value.QuadPart = 0;
  DWORD status = QueryInformation(handle, &value, sizeof(value), kClassInternal);
  *id = status == ERROR_SUCCESS ? value.QuadPart : 0;
  return status;
}

DWORD QueryFileIdentity(HANDLE handle, DWORD* volume, FileId* id) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return GetLastError();
  // The volume as every release has recorded it, whatever gives the ID.
  *volume = information.dwVolumeSerialNumber;
  // Joins the two halves: high 1 and low 2 give 0x100000002. The cast must come before the shift,
  // since a 32-bit value cannot be shifted by 32.
  id->low = ((ULONGLONG)information.nFileIndexHigh << 32) | information.nFileIndexLow;
  id->high = 0;
  struct {
    ULONGLONG volume;
    FileId id;
  } whole;
  // A failure here does not fail the function: |*id| keeps the 64-bit index and ERROR_SUCCESS is
  // returned.
  DWORD status = Seam != NULL && Seam->file_id != NULL ? Seam->file_id(handle, &whole.id)
                                                       : QueryInformation(handle, &whole, sizeof(whole), kClassFileId);
  // Before Windows 8 the class is unknown: the 64-bit index is the whole ID.
  if (status == ERROR_SUCCESS) *id = whole.id;
  return ERROR_SUCCESS;
}

DWORD QueryAttributeTag(HANDLE handle, DWORD* attributes, DWORD* tag) {
  if (Seam != NULL && Seam->attribute_tag != NULL) return Seam->attribute_tag(handle, attributes, tag);
  // Starts as zeros, so a failed query reports no attributes and no tag instead of leftovers.
  ULONG data[2] = {0, 0};
  DWORD status = QueryInformation(handle, data, sizeof(data), kClassAttributeTag);
  *attributes = data[0];
  *tag = data[1];
  return status;
}

DWORD SetAttributesByHandle(HANDLE handle, DWORD attributes) {
  // Four times (left as they are when 0) and the attributes.
  struct {
    LARGE_INTEGER times[4];
    ULONG attributes;
    ULONG padding;
  } basic;
  ZeroMemory(&basic, sizeof(basic));
  // 0 would leave the attributes unchanged, as it does the times. Taking read-only off a file that
  // has no other attribute gives 0, and FILE_ATTRIBUTE_NORMAL is what clears it.
  basic.attributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetInformation(handle, &basic, sizeof(basic), kClassBasic);
}

DWORD MarkForDeletion(HANDLE handle) {
  BOOLEAN delete_file = TRUE;
  return SetInformation(handle, &delete_file, sizeof(delete_file), kClassDisposition);
}

DWORD RenameByHandle(HANDLE handle, HANDLE new_parent, const wchar_t* name, size_t length) {
  // FILE_RENAME_INFORMATION with the name inline: room for one name.
  struct {
    BOOLEAN replace;
    HANDLE root;
    ULONG name_bytes;
    wchar_t name[MAX_PATH];
  } rename;
  if (length == 0 || length >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  ZeroMemory(&rename, sizeof(rename));
  rename.replace = FALSE;
  rename.root = new_parent;
  // In bytes and without a terminator: a.txt counts 10. The whole struct is passed below, and this
  // count tells where the name ends.
  rename.name_bytes = (ULONG)(length * sizeof(wchar_t));
  CopyMemory(rename.name, name, length * sizeof(wchar_t));
  return SetInformation(handle, &rename, sizeof(rename), kClassRename);
}

BOOL FinalPathOf(HANDLE handle, wchar_t* out, DWORD capacity) {
  if (Nt().final_path == NULL || capacity == 0) return FALSE;
  DWORD length = Nt().final_path(handle, out, capacity, kFinalPathNormal);
  // On success the length leaves out the terminator; when |out| is too small it is the size
  // needed, terminator included. With a capacity of 520, 519 is the longest path that passes.
  if (length == 0 || length >= capacity) {
    out[0] = L'\0';
    return FALSE;
  }
  return TRUE;
}

BOOL FinalPathsAvailable() { return Seam != NULL ? Seam->final_paths : Nt().final_path != NULL; }

void SetNtFileSeam(const NtFileSeam* seam) { Seam = seam; }

namespace {
DWORD Retry(RetriedOperation operation, void* context, const char* step, const wchar_t* path, BOOL denied_too) {
  DWORD status = operation(context);
  // One first try and up to kSharingRetries more: at most 11 calls and 10 pauses of 200 ms, spent
  // on the calling thread. Any other code ends the loop at once, and the caller gets the code of
  // the last try.
  for (int attempt = 1; (status == ERROR_SHARING_VIOLATION || (denied_too && status == ERROR_ACCESS_DENIED)) &&
                        attempt <= kSharingRetries;
       ++attempt) {
    LogStep(step, path, status);
    Sleep(kSharingRetryPauseMs);
    status = operation(context);
  }
  return status;
}
}  // namespace

DWORD RetryWhileShared(RetriedOperation operation, void* context, const char* step, const wchar_t* path) {
  return Retry(operation, context, step, path, FALSE);
}

DWORD RetryWhileHeld(RetriedOperation operation, void* context, const char* step, const wchar_t* path) {
  return Retry(operation, context, step, path, TRUE);
}
