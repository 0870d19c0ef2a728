/*
 * Finds the archive at the end of a program file and accepts it only once its sizes, offsets and
 * counts agree with the bytes around them. ReadArchive works from the outside in: the archive's
 * end, the footer there, the index that the footer names, the stream table, then the entries. Each
 * stage relies on the ranges that the one before has checked, so their order matters. The streams
 * and entries of a finished Archive point into its one index block, so they last only until
 * FreeArchive.
 */
#include "archive.h"

#include "bounded_string.h"
#include "content_hash.h"
#include "path_shape.h"
#include "run_log.h"

namespace {

// Logs the reason and hands back the one code for damage, so that a check can refuse with a single
// return. Which check it was stands only in the log.
DWORD Damaged(const wchar_t* reason) {
  LogStep("bundle damaged", reason, ERROR_INVALID_DATA);
  return ERROR_INVALID_DATA;
}

// The zero fill is relied on: CheckEntries counts up from zero in |filled| and writes no
// terminators into the paths.
void* Allocate(SIZE_T bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes); }

// Where the archive ends: at the certificate table of a signed file, which
// must then end the file, or at the file's end.
DWORD ArchiveEnd(HANDLE file, ULONGLONG file_size, ULONGLONG* end) {
  IMAGE_DOS_HEADER dos;
  DWORD status = ReadAt(file, 0, &dos, sizeof(dos));
  if (status != ERROR_SUCCESS) return status;
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0) return Damaged(L"no program image");
  // The signature, the file header and as much of the optional header as a
  // 64-bit image has: the data directories sit at another place in each.
  BYTE headers[sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER) + sizeof(IMAGE_OPTIONAL_HEADER64)];
  // A 32-bit image's optional header is shorter, so the block's tail then holds other bytes of the
  // file, which go unused. A file that ends inside the block gives ERROR_HANDLE_EOF, which
  // ReadArchive turns into damage.
  status = ReadAt(file, (ULONGLONG)dos.e_lfanew, headers, sizeof(headers));
  if (status != ERROR_SUCCESS) return status;
  const BYTE* optional = headers + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
  // Both forms of the optional header begin with this word, so it can be read before the form is
  // known.
  WORD magic = *(const WORD*)optional;
  const IMAGE_DATA_DIRECTORY* directories;
  DWORD directory_count;
  if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    const IMAGE_OPTIONAL_HEADER64* header = (const IMAGE_OPTIONAL_HEADER64*)optional;
    directories = header->DataDirectory;
    directory_count = header->NumberOfRvaAndSizes;
  } else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    const IMAGE_OPTIONAL_HEADER32* header = (const IMAGE_OPTIONAL_HEADER32*)optional;
    directories = header->DataDirectory;
    directory_count = header->NumberOfRvaAndSizes;
  } else {
    return Damaged(L"no program image");
  }
  *end = file_size;
  if (directory_count > IMAGE_DIRECTORY_ENTRY_SECURITY && directories[IMAGE_DIRECTORY_ENTRY_SECURITY].Size != 0) {
    // The certificate table's entry holds a file offset, not an address.
    ULONGLONG table = directories[IMAGE_DIRECTORY_ENTRY_SECURITY].VirtualAddress;
    ULONGLONG size = directories[IMAGE_DIRECTORY_ENTRY_SECURITY].Size;
    // Testing the offset first keeps the subtraction from wrapping. In a file of 10000 bytes a
    // table at 9000 must have exactly 1000 bytes: 900 would leave bytes behind it, 1100 would run
    // past the end.
    if (table > file_size || size > file_size - table || table + size != file_size) {
      return Damaged(L"the signature does not end the file");
    }
    *end = table;
  }
  return ERROR_SUCCESS;
}

// The folder of |item| must be named, as a folder, by an earlier entry.
BOOL FolderNamedBefore(const Archive& archive, DWORD at) {
  const ArchiveItem& item = archive.items[at];
  // Cuts the last name off the path. For a\b\c.txt the loop stops at 4, behind the second
  // backslash, and the decrement leaves 3, the length of a\b. A path without a backslash ends at
  // 0: it stands at the top and needs no folder.
  size_t folder = item.length;
  while (folder > 0 && item.path[folder - 1] != L'\\') --folder;
  if (folder == 0) return TRUE;
  --folder;
  // Each earlier entry has passed this same check in its turn, so a parent found here has its own
  // parents named earlier still.
  for (DWORD i = 0; i < at; ++i) {
    const ArchiveItem& before = archive.items[i];
    if (before.entry->kind == kBundleFolder && before.length == folder &&
        CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, before.path, (int)folder, item.path, (int)folder) ==
            CSTR_EQUAL) {
      return TRUE;
    }
  }
  return FALSE;
}

// Walks the entries, which vary in length, from |at| to |end|. For each stream, |filled| holds how
// many unpacked bytes the files so far account for, which is where the stream's next file must
// begin.
DWORD CheckEntries(Archive* archive, const BYTE* at, const BYTE* end) {
  ULONGLONG* filled = (ULONGLONG*)Allocate(archive->stream_count * sizeof(ULONGLONG));
  archive->items = (ArchiveItem*)Allocate(archive->item_count * sizeof(ArchiveItem));
  // Each path widens to at most as many characters as it has bytes.
  archive->paths = (wchar_t*)Allocate((SIZE_T)(end - at) * sizeof(wchar_t) + archive->item_count * sizeof(wchar_t));
  // After a failed allocation the items and paths stay in |*archive| for FreeArchive; only
  // |filled| is released here.
  DWORD status = filled && archive->items && archive->paths ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
  wchar_t* text = archive->paths;
  for (DWORD i = 0; status == ERROR_SUCCESS && i < archive->item_count; ++i) {
    if ((SIZE_T)(end - at) < sizeof(BundleEntry)) {
      status = Damaged(L"the index is cut short");
      break;
    }
    const BundleEntry* entry = (const BundleEntry*)at;
    at += sizeof(BundleEntry);
    // One UTF-16 unit stands for at most three bytes of UTF-8, so a name of kPathCapacity * 3
    // bytes or more could not fit with its terminator.
    if (entry->path_bytes == 0 || entry->path_bytes >= kPathCapacity * 3 || (SIZE_T)(end - at) < entry->path_bytes) {
      status = Damaged(L"an entry's name is cut short");
      break;
    }
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, (const char*)at, entry->path_bytes, text,
                                     (int)kPathCapacity);
    at += entry->path_bytes;
    ArchiveItem& item = archive->items[i];
    item.entry = entry;
    item.path = text;
    item.length = (size_t)(length > 0 ? length : 0);
    if (length <= 0 || length >= (int)kPathCapacity || !IsPlainRelativePath(text, item.length)) {
      status = Damaged(L"an entry's name is no plain relative path");
      break;
    }
    // Steps over the name and one zero left from the allocation, which terminates it: a conversion
    // with an explicit byte count writes none.
    text += length + 1;
    if (item.length > archive->deepest) archive->deepest = item.length;
    // The refusals from here on need no break, as the loop's condition ends it.
    if ((entry->kind != kBundleFolder && entry->kind != kBundleFile) || entry->reserved != 0) {
      status = Damaged(L"an entry of an unknown kind");
    } else if (!FolderNamedBefore(*archive, i)) {
      status = Damaged(L"an entry's folder is not named before it");
    } else if (entry->kind == kBundleFile) {
      // Files lie end to end in the index's order. In a stream of 150 bytes, files of 100 and 50
      // must have the offsets 0 and 100, and |filled| goes 0, 100, 150; a second file at 90, or
      // one of 51 bytes, is refused. |filled| never passes unpacked_size, so the subtraction
      // cannot wrap.
      if (entry->stream >= archive->stream_count || entry->offset != filled[entry->stream] ||
          entry->size > archive->streams[entry->stream].unpacked_size - filled[entry->stream]) {
        status = Damaged(L"a file lies outside its stream");
      } else {
        filled[entry->stream] += entry->size;
        archive->unpacked_bytes += entry->size;
      }
    }
  }
  // Finds unpacked bytes that belong to no file. A stream without files passes only with a size of
  // zero.
  for (DWORD s = 0; status == ERROR_SUCCESS && s < archive->stream_count; ++s) {
    if (filled[s] != archive->streams[s].unpacked_size) status = Damaged(L"a stream holds more than its files");
  }
  if (status == ERROR_SUCCESS && at != end) status = Damaged(L"the index holds more than its entries");
  if (filled != NULL) HeapFree(GetProcessHeap(), 0, filled);
  return status;
}

}  // namespace

// The offset travels in the OVERLAPPED as two halves of 32 bits. A read that starts at the file's
// end fails with ERROR_HANDLE_EOF, but one that starts before it and runs over succeeds with fewer
// bytes, so the count is compared too.
DWORD ReadAt(HANDLE file, ULONGLONG offset, void* into, DWORD size) {
  OVERLAPPED at;
  ZeroMemory(&at, sizeof(at));
  at.Offset = (DWORD)offset;
  at.OffsetHigh = (DWORD)(offset >> 32);
  DWORD read = 0;
  if (!ReadFile(file, into, size, &read, &at)) {
    DWORD status = GetLastError();
    return status == ERROR_HANDLE_EOF ? ERROR_HANDLE_EOF : status;
  }
  return read == size ? ERROR_SUCCESS : ERROR_HANDLE_EOF;
}

DWORD ReadArchive(HANDLE file, Archive* archive) {
  // Cleared before the first return, so that FreeArchive finds null pointers for whatever was not
  // reached.
  ZeroMemory(archive, sizeof(*archive));
  archive->file = file;
  LARGE_INTEGER file_size;
  if (!GetFileSizeEx(file, &file_size)) return GetLastError();
  ULONGLONG end = 0;
  DWORD status = ArchiveEnd(file, (ULONGLONG)file_size.QuadPart, &end);
  if (status != ERROR_SUCCESS) return status == ERROR_HANDLE_EOF ? Damaged(L"cut short") : status;
  BundleFooter footer;
  if (end < sizeof(footer)) return Damaged(L"no archive");
  status = ReadAt(file, end - sizeof(footer), &footer, sizeof(footer));
  if (status != ERROR_SUCCESS) return status;
  for (int i = 0; i < 8; ++i) {
    if (footer.magic[i] != kBundleMagic[i]) return Damaged(L"no archive, or cut short");
  }
  // Wraps when archive_size is below 64, but the first test of the condition then refuses before
  // |body| is used.
  const ULONGLONG body = footer.archive_size - sizeof(footer);
  if (footer.archive_size < sizeof(footer) || footer.archive_size > end || footer.reserved != 0 ||
      footer.index_size < sizeof(BundleIndexHead) || footer.index_size > kMaxIndexBytes ||
      footer.index_offset > body || footer.index_size > body - footer.index_offset) {
    return Damaged(L"the footer names no index inside the archive");
  }
  // With |end| at 10000 and an archive_size of 4000 the archive starts at 6000; an index_offset of
  // 3000 then means byte 9000 of the file, and the index may have up to 936 bytes before the
  // footer.
  archive->start = end - footer.archive_size;
  archive->index = (BYTE*)Allocate(footer.index_size);
  if (archive->index == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  status = ReadAt(file, archive->start + footer.index_offset, archive->index, footer.index_size);
  if (status != ERROR_SUCCESS) return status == ERROR_HANDLE_EOF ? Damaged(L"cut short") : status;

  Sha256Digest digest, expected;
  CopyMemory(expected.bytes, footer.index_sha256, kSha256Bytes);
  status = Sha256OfBlock(archive->index, footer.index_size, &digest);
  if (status != ERROR_SUCCESS) return status;
  // A matching digest shows that the index is the one the footer describes, not that its numbers
  // make sense, so the range checks still follow.
  if (!SameDigest(digest, expected)) return Damaged(L"the index differs from its SHA-256");
  const BundleIndexHead* head = (const BundleIndexHead*)archive->index;
  // The stream count is bounded before it is multiplied: the table takes at most 64 * 32 bytes.
  if (head->stream_count == 0 || head->stream_count > kMaxBundleStreams || head->entry_count == 0 ||
      head->entry_count > kMaxBundleEntries ||
      footer.index_size < sizeof(*head) + head->stream_count * sizeof(BundleStream)) {
    return Damaged(L"the index's counts are out of range");
  }
  archive->stream_count = head->stream_count;
  archive->item_count = head->entry_count;
  archive->streams = (const BundleStream*)(archive->index + sizeof(*head));
  for (DWORD s = 0; s < archive->stream_count; ++s) {
    const BundleStream& stream = archive->streams[s];
    if (stream.offset > footer.index_offset || stream.packed_size > footer.index_offset - stream.offset) {
      return Damaged(L"a stream lies outside the archive");
    }
    // An LZMA stream must at least hold its 13 byte head; a stored one has the same size packed
    // and unpacked.
    BOOL lzma = stream.method == kStreamLzma && stream.packed_size >= kLzmaHeadBytes;
    BOOL stored = stream.method == kStreamStored && stream.packed_size == stream.unpacked_size;
    if ((!lzma && !stored) || stream.reserved != 0) return Damaged(L"a stream of an unknown kind");
  }
  const BYTE* entries = (const BYTE*)(archive->streams + archive->stream_count);
  return CheckEntries(archive, entries, archive->index + footer.index_size);
}

// The streams and entries need no release of their own, being part of the index. The file stays
// open, as it belongs to the caller, and the clearing makes a second call harmless.
void FreeArchive(Archive* archive) {
  if (archive->index != NULL) HeapFree(GetProcessHeap(), 0, archive->index);
  if (archive->items != NULL) HeapFree(GetProcessHeap(), 0, archive->items);
  if (archive->paths != NULL) HeapFree(GetProcessHeap(), 0, archive->paths);
  ZeroMemory(archive, sizeof(*archive));
}

DWORD CheckArchivePaths(const Archive& archive, const wchar_t* root_path, PathBuffer failed_at) {
  for (DWORD i = 0; i < archive.item_count; ++i) {
    PathBuffer full;
    const ArchiveItem& item = archive.items[i];
    if (!JoinPath(full, kPathCapacity, root_path, item.path) || CheckPathShape(full) != kPathAccepted) {
      // The caller gets the entry's relative path, or an empty text when even that does not fit.
      if (CopyBounded(failed_at, kPathCapacity, item.path) != kBoundedOk) failed_at[0] = L'\0';
      LogStep("bundle damaged: an entry's name cannot stand below", full, ERROR_INVALID_DATA);
      return ERROR_INVALID_DATA;
    }
  }
  return ERROR_SUCCESS;
}
