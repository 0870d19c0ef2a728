// Listing a folder through its handle: the whole listing is read before any
// entry is acted on, with file IDs where the file system gives them.
#include "nt_file.h"

#include "nt_calls.h"

namespace {

const int kClassDirectory = 1;                  // FileDirectoryInformation
const int kClassIdBothDirectory = 37;           // FileIdBothDirectoryInformation
const LONG kNoMoreFiles = (LONG)0x80000006L;    // STATUS_NO_MORE_FILES
const LONG kInvalidInfoClass = (LONG)0xC0000003L;
const LONG kInvalidParameter = (LONG)0xC000000DL;
const LONG kNotSupported = (LONG)0xC00000BBL;

// Offsets in the two listing records (the layouts are fixed by the interface
// and the same for 32- and 64-bit programs).
const SIZE_T kNextOffset = 0;
const SIZE_T kEndOfFileOffset = 40;
const SIZE_T kAttributesOffset = 56;
const SIZE_T kNameLengthOffset = 60;
const SIZE_T kDirectoryNameOffset = 64;          // FileDirectoryInformation: the name
const SIZE_T kIdBothFileIdOffset = 96;           // FileIdBothDirectoryInformation: the ID
const SIZE_T kIdBothNameOffset = 104;            //   and the name

const SIZE_T kFirstListingBytes = 16384;
const SIZE_T kMinimumFreeBytes = 4096;

template <typename T>
T ReadAt(const BYTE* record, SIZE_T offset) {
  T value;
  CopyMemory(&value, record + offset, sizeof(T));
  return value;
}

}  // namespace

DWORD ListFolder(HANDLE folder, FolderListing* listing) {
  listing->used = 0;
  listing->with_ids = TRUE;
  listing->block = NULL;
  if (Nt().query_directory == NULL) return ERROR_PROC_NOT_FOUND;
  SIZE_T capacity = kFirstListingBytes;
  listing->block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, capacity));
  if (listing->block == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  SIZE_T last = (SIZE_T)-1;  // the last record of the previous chunk, linked to the next one
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    if (capacity - listing->used < kMinimumFreeBytes) {
      BYTE* grown = static_cast<BYTE*>(HeapReAlloc(GetProcessHeap(), 0, listing->block, capacity * 2));
      if (grown == NULL) {
        FreeFolderListing(listing);
        return ERROR_NOT_ENOUGH_MEMORY;
      }
      listing->block = grown;
      capacity *= 2;
    }
    IO_STATUS_BLOCK io;
    int information_class = listing->with_ids ? kClassIdBothDirectory : kClassDirectory;
    LONG status = Nt().query_directory(folder, NULL, NULL, NULL, &io, listing->block + listing->used,
                                       (ULONG)(capacity - listing->used), information_class, FALSE, NULL, restart);
    if (restart && listing->with_ids &&
        (status == kInvalidInfoClass || status == kInvalidParameter || status == kNotSupported)) {
      // A file system without file IDs in its listing (some network redirectors).
      listing->with_ids = FALSE;
      restart = TRUE;
      status = Nt().query_directory(folder, NULL, NULL, NULL, &io, listing->block, (ULONG)capacity, kClassDirectory,
                                    FALSE, NULL, TRUE);
    }
    if (status == kNoMoreFiles) break;
    if (status < 0) {
      FreeFolderListing(listing);
      return Win32FromNtStatus(status);
    }
    if (io.Information == 0) break;
    // Link the chunk behind the previous one and find its last record.
    if (last != (SIZE_T)-1) {
      ULONG next = (ULONG)(listing->used - last);
      CopyMemory(listing->block + last + kNextOffset, &next, sizeof(next));
    }
    SIZE_T at = listing->used;
    for (;;) {
      ULONG next = ReadAt<ULONG>(listing->block + at, kNextOffset);
      if (next == 0) break;
      at += next;
    }
    last = at;
    // The next chunk starts behind the last record, 8-byte aligned.
    SIZE_T name_offset = listing->with_ids ? kIdBothNameOffset : kDirectoryNameOffset;
    SIZE_T end = at + name_offset + ReadAt<ULONG>(listing->block + at, kNameLengthOffset);
    listing->used = (end + 7) & ~(SIZE_T)7;
  }
  if (last == (SIZE_T)-1) listing->used = 0;
  return ERROR_SUCCESS;
}

BOOL NextListedEntry(const FolderListing& listing, SIZE_T* cursor, ListedEntry* entry) {
  SIZE_T name_offset = listing.with_ids ? kIdBothNameOffset : kDirectoryNameOffset;
  while (*cursor != (SIZE_T)-1 && *cursor < listing.used) {
    const BYTE* record = listing.block + *cursor;
    ULONG next = ReadAt<ULONG>(record, kNextOffset);
    *cursor = next != 0 ? *cursor + next : (SIZE_T)-1;
    entry->name = reinterpret_cast<const wchar_t*>(record + name_offset);
    entry->name_length = ReadAt<ULONG>(record, kNameLengthOffset) / sizeof(wchar_t);
    entry->attributes = ReadAt<ULONG>(record, kAttributesOffset);
    entry->size = (ULONGLONG)ReadAt<LONGLONG>(record, kEndOfFileOffset);
    entry->id = listing.with_ids ? ReadAt<LONGLONG>(record, kIdBothFileIdOffset) : 0;
    BOOL dot = entry->name[0] == L'.' &&
               (entry->name_length == 1 || (entry->name_length == 2 && entry->name[1] == L'.'));
    if (!dot) return TRUE;
  }
  return FALSE;
}

void FreeFolderListing(FolderListing* listing) {
  if (listing->block != NULL) HeapFree(GetProcessHeap(), 0, listing->block);
  listing->block = NULL;
  listing->used = 0;
}

