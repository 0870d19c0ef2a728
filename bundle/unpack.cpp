/*
 * Makes the archive's folders on the calling thread, then lets threads draw stream numbers from a
 * shared counter and turn each stream's bytes into files. A stream is read in chunks, decoded or
 * taken as it stands, and passed to Deliver, which cuts the bytes at the sizes given in the index
 * and has each file's hash checked after its last byte. Nothing in the data marks where a file
 * ends, so the index order of the items decides. The threads share one Job: its first failure is
 * kept, and its flag stops the others at their next check.
 */
#include "unpack.h"

#include "LzmaDec.h"
#include "content_hash.h"
#include "handles.h"
#include "nt_file.h"
#include "path_shape.h"
#include "run_log.h"

namespace {

const DWORD kInChunk = 1 << 20;
const DWORD kOutChunk = 1 << 20;

// The decoder's memory comes from the process heap, which serialises its callers, so all threads
// can use the one kLzmaHeap at a time.
void* LzmaAlloc(void*, size_t size) { return size == 0 ? NULL : HeapAlloc(GetProcessHeap(), 0, size); }
void LzmaFree(void*, void* block) {
  if (block != NULL) HeapFree(GetProcessHeap(), 0, block);
}
ISzAlloc kLzmaHeap = {LzmaAlloc, LzmaFree};

struct Job {
  const Archive* archive;
  HANDLE root;
  HCRYPTPROV provider;
  UnpackProgress* progress;
  // The next stream number to hand out; a thread takes it by an interlocked increment, so no two
  // threads get the same stream.
  volatile LONG next_stream;
  volatile LONG failed;  // set once a thread fails: the others stop
  CRITICAL_SECTION lock;
  DWORD status;          // the first failure
  PathBuffer failed_at;
};

// Logs every failure but keeps only the first. Status and path are stored together under the lock,
// so that they describe the same failure, and the flag is raised after them: a thread that sees
// |failed| set finds an error in |status|.
DWORD Fail(Job* job, DWORD status, const char* step, const wchar_t* path) {
  LogStep(step, path, status);
  EnterCriticalSection(&job->lock);
  if (job->status == ERROR_SUCCESS) {
    job->status = status;
    // A path that does not fit is dropped whole rather than kept cut short.
    if (CopyBounded(job->failed_at, kPathCapacity, path) != kBoundedOk) job->failed_at[0] = L'\0';
  }
  LeaveCriticalSection(&job->lock);
  InterlockedExchange(&job->failed, 1);
  return status;
}

// The file that the stream's bytes go into now.
struct OpenFile {
  HANDLE handle;
  HCRYPTHASH hash;
  // Bytes of the file still to come; at 0 the file is finished.
  ULONGLONG left;
  // NULL while no file is open, which is how Deliver and FinishStream know that the next one is
  // due.
  const ArchiveItem* item;
};

// Can be called with nothing open, so the stream functions call it on success and failure alike. A
// hash still under way is ended and its digest dropped.
void CloseOpenFile(OpenFile* file) {
  CloseHandleAndReset(&file->handle);
  if (file->hash != 0) {
    Sha256Digest ignored;
    FinishSha256(&file->hash, &ignored);
  }
  file->item = NULL;
}

// Windows has two codes for a full disk; both become ERROR_DISK_FULL, so that callers need to test
// for one only.
DWORD WriteFailure(DWORD status) {
  return status == ERROR_HANDLE_DISK_FULL ? ERROR_DISK_FULL : status;
}

// Ends the file whose last byte was written: its digest must be the index's.
DWORD FinishFile(Job* job, OpenFile* file) {
  Sha256Digest digest, expected;
  CopyMemory(expected.bytes, file->item->entry->sha256, kSha256Bytes);
  DWORD status = FinishSha256(&file->hash, &digest);
  // Kept aside because CloseOpenFile clears |file->item|, and the messages below still need the
  // path.
  const ArchiveItem* item = file->item;
  CloseOpenFile(file);
  if (status != ERROR_SUCCESS) return Fail(job, status, "file hashed", item->path);
  if (!SameDigest(digest, expected)) {
    // The differing file is closed by now but stays on disk; the error tells the caller that the
    // contents are no good.
    return Fail(job, ERROR_INVALID_DATA, "file differs from its SHA-256", item->path);
  }
  return ERROR_SUCCESS;
}

DWORD StartFile(Job* job, OpenFile* file, const ArchiveItem* item) {
  DWORD status = CreateFileRelative({job->root, item->path, item->length}, GENERIC_WRITE | SYNCHRONIZE, 0, kCreateOnlyNew, &file->handle);
  // Files are only ever created new, so a name that exists already is taken as one the archive
  // uses twice, and reported as damage.
  if (status == ERROR_ALREADY_EXISTS) return Fail(job, ERROR_INVALID_DATA, "file named twice", item->path);
  if (status != ERROR_SUCCESS) return Fail(job, WriteFailure(status), "file made", item->path);
  status = BeginSha256(job->provider, &file->hash);
  if (status != ERROR_SUCCESS) {
    CloseOpenFile(file);
    return Fail(job, status, "file hashed", item->path);
  }
  file->item = item;
  file->left = item->entry->size;
  // An empty file gets no bytes from Deliver, so it is finished here and leaves |item| NULL again,
  // with its digest checked like any other.
  return file->left == 0 ? FinishFile(job, file) : ERROR_SUCCESS;
}

// The next file of |stream| from |*cursor| on, or NULL.
const ArchiveItem* NextFileOf(const Archive& archive, DWORD stream, DWORD* cursor) {
  while (*cursor < archive.item_count) {
    // The cursor moves past the item before it is looked at, so a later call goes on behind it and
    // no file is returned twice.
    const ArchiveItem* item = &archive.items[(*cursor)++];
    if (item->entry->kind == kBundleFile && item->entry->stream == stream) return item;
  }
  return NULL;
}

// Where one stream's bytes go: its files in order, from |cursor| on, the
// one being written open.
struct StreamWrite {
  DWORD stream;
  // An index into all of the archive's items, not a count of this stream's files.
  DWORD cursor;
  OpenFile file;
};

// Writes |size| decoded bytes into the files of the stream, in order.
DWORD Deliver(Job* job, StreamWrite* writing, const BYTE* bytes, SIZE_T size) {
  OpenFile* file = &writing->file;
  while (size > 0) {
    // A loop, not a single test: StartFile finishes an empty file at once, and the search must go
    // on until a file that takes bytes is open.
    while (file->item == NULL) {
      const ArchiveItem* item = NextFileOf(*job->archive, writing->stream, &writing->cursor);
      if (item == NULL) return Fail(job, ERROR_INVALID_DATA, "stream longer than its files", L"");
      DWORD status = StartFile(job, file, item);
      if (status != ERROR_SUCCESS) return status;
    }
    // The bytes are cut at the file's end. With 1,048,576 bytes in hand and 300,000 left in the
    // file, 300,000 are written and the other 748,576 go to the files after it.
    DWORD part = (DWORD)(size < file->left ? size : file->left);
    DWORD written = 0;
    if (!WriteFile(file->handle, bytes, part, &written, NULL) || written != part) {
      // A write that fell short with no error recorded counts as a full disk.
      DWORD status = written != part && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
      return Fail(job, WriteFailure(status), "file written", file->item->path);
    }
    DWORD status = AddToSha256(file->hash, bytes, part);
    if (status != ERROR_SUCCESS) return Fail(job, status, "file hashed", file->item->path);
    // Rounded down for each part: 1,500 bytes add 1 KiB, and fewer than 1,024 add nothing.
    InterlockedExchangeAdd(&job->progress->done_kib, (LONG)(part >> 10));
    bytes += part;
    size -= part;
    file->left -= part;
    if (file->left == 0) {
      status = FinishFile(job, file);
      if (status != ERROR_SUCCESS) return status;
    }
  }
  return ERROR_SUCCESS;
}

// Once the stream's bytes are all written: the zero-length files at its end
// are made, and no file may be left waiting for more.
DWORD FinishStream(Job* job, StreamWrite* writing) {
  OpenFile* file = &writing->file;
  DWORD status = ERROR_SUCCESS;
  // Empty files are made one after another. A file with a size stays open after StartFile, ends
  // the loop and is reported below, as is one that was already open on entry.
  while (status == ERROR_SUCCESS && file->item == NULL) {
    const ArchiveItem* item = NextFileOf(*job->archive, writing->stream, &writing->cursor);
    if (item == NULL) return ERROR_SUCCESS;
    status = StartFile(job, file, item);
  }
  if (status == ERROR_SUCCESS) status = Fail(job, ERROR_INVALID_DATA, "stream shorter than its files", file->item->path);
  return status;
}

// The files' bytes as they stand in the archive.
DWORD CopyStoredStream(Job* job, DWORD number, BYTE* in) {
  const Archive& archive = *job->archive;
  const BundleStream& stream = archive.streams[number];
  ULONGLONG at = archive.start + stream.offset, left = stream.unpacked_size;
  StreamWrite writing = {number, 0, {NULL, 0, 0, NULL}};
  DWORD status = ERROR_SUCCESS;
  // The flag is looked at before each chunk, so a failure in another thread stops this one after
  // at most the chunk in hand.
  while (status == ERROR_SUCCESS && left > 0 && !job->failed) {
    DWORD chunk = left < kInChunk ? (DWORD)left : kInChunk;
    if (ReadAt(archive.file, at, in, chunk) != ERROR_SUCCESS) {
      status = Fail(job, ERROR_INVALID_DATA, "stream read", L"");
      break;
    }
    at += chunk;
    left -= chunk;
    status = Deliver(job, &writing, in, chunk);
  }
  // Skipped after a failure, since the stream was then cut off on purpose and would be reported as
  // too short.
  if (status == ERROR_SUCCESS && !job->failed) status = FinishStream(job, &writing);
  CloseOpenFile(&writing.file);
  return job->failed ? job->status : status;
}

DWORD UnpackStream(Job* job, DWORD number, BYTE* in, BYTE* out) {
  const Archive& archive = *job->archive;
  const BundleStream& stream = archive.streams[number];
  if (stream.method == kStreamStored) return CopyStoredStream(job, number, in);
  ULONGLONG at = archive.start + stream.offset;
  DWORD status = ReadAt(archive.file, at, in, kLzmaHeadBytes);
  if (status != ERROR_SUCCESS) return Fail(job, ERROR_INVALID_DATA, "stream read", L"");
  // The dictionary size, low byte first: 00 00 00 04 gives 4 << 24, which is 64 MiB. The cast
  // keeps a top byte of 0x80 or more out of the sign bit.
  DWORD dictionary = in[1] | (in[2] << 8) | (in[3] << 16) | ((DWORD)in[4] << 24);
  ULONGLONG declared = 0;
  // The unpacked size, also low byte first, so it is built from the last byte down. All ones mean
  // that the size is not stated.
  for (int i = 12; i >= 5; --i) declared = (declared << 8) | in[i];
  // Checked before LzmaDec_Allocate, which takes memory for the dictionary: a damaged head cannot
  // ask for more than the limit.
  if (dictionary > kMaxDictionaryBytes || (declared != ~0ULL && declared != stream.unpacked_size)) {
    return Fail(job, ERROR_INVALID_DATA, "stream head out of range", L"");
  }
  CLzmaDec decoder;
  LzmaDec_Construct(&decoder);
  if (LzmaDec_Allocate(&decoder, in, kLzmaPropsBytes, &kLzmaHeap) != SZ_OK) {
    return Fail(job, ERROR_INVALID_DATA, "stream head out of range", L"");
  }
  LzmaDec_Init(&decoder);
  at += kLzmaHeadBytes;
  ULONGLONG packed_left = stream.packed_size - kLzmaHeadBytes, unpacked_left = stream.unpacked_size;
  StreamWrite writing = {number, 0, {NULL, 0, 0, NULL}};
  SizeT in_size = 0, in_pos = 0;
  // Zero-length files at the stream's start are made before any byte comes.
  status = Deliver(job, &writing, NULL, 0);
  while (status == ERROR_SUCCESS && unpacked_left > 0 && !job->failed) {
    // Input is read only when the last chunk is used up; what the decoder left over is offered
    // again from |in_pos|.
    if (in_pos == in_size && packed_left > 0) {
      DWORD chunk = packed_left < kInChunk ? (DWORD)packed_left : kInChunk;
      if (ReadAt(archive.file, at, in, chunk) != ERROR_SUCCESS) {
        status = Fail(job, ERROR_INVALID_DATA, "stream read", L"");
        break;
      }
      at += chunk;
      packed_left -= chunk;
      in_size = chunk;
      in_pos = 0;
    }
    // Never more than the index promises. With 2.5 MiB to come, the calls ask for at most 1, 1 and
    // 0.5 MiB if each fills its buffer.
    SizeT out_size = unpacked_left < kOutChunk ? (SizeT)unpacked_left : kOutChunk;
    SizeT consumed = in_size - in_pos;
    ELzmaStatus lzma;
    SRes result = LzmaDec_DecodeToBuf(&decoder, out, &out_size, in + in_pos, &consumed, LZMA_FINISH_ANY, &lzma);
    in_pos += consumed;
    // No output and no input used means that the packed bytes ran out too early; without this test
    // the loop would not end.
    if (result != SZ_OK || (out_size == 0 && consumed == 0)) {
      status = Fail(job, ERROR_INVALID_DATA, "stream does not decode", L"");
      // From the allocation on, failures leave by break and not by return, so that the open file
      // and the decoder's memory are released below.
      break;
    }
    unpacked_left -= out_size;
    status = Deliver(job, &writing, out, out_size);
  }
  if (status == ERROR_SUCCESS && !job->failed) status = FinishStream(job, &writing);
  CloseOpenFile(&writing.file);
  LzmaDec_Free(&decoder, &kLzmaHeap);
  return job->failed ? job->status : status;
}

DWORD WINAPI UnpackThread(void* context) {
  Job* job = (Job*)context;
  OwnedHeap<BYTE> in(static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, kInChunk)));
  OwnedHeap<BYTE> out(static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, kOutChunk)));
  if (in.get() == NULL || out.get() == NULL) Fail(job, ERROR_NOT_ENOUGH_MEMORY, "unpack buffers", L"");
  for (;;) {
    LONG number = InterlockedIncrement(&job->next_stream) - 1;
    // A failed buffer allocation has set the flag too, so the thread leaves here before it touches
    // a NULL buffer.
    if (job->failed || number >= (LONG)job->archive->stream_count) break;
    if (UnpackStream(job, (DWORD)number, in.get(), out.get()) != ERROR_SUCCESS) break;
  }
  return 0;
}

}  // namespace

DWORD UnpackArchive(const Archive& archive, const HeldFolder& root, DWORD threads, UnpackProgress* progress,
                    PathBuffer failed_at) {
  failed_at[0] = L'\0';
  DWORD status = CheckArchivePaths(archive, root.path, failed_at);
  if (status != ERROR_SUCCESS) return status;
  for (DWORD i = 0; i < archive.item_count; ++i) {
    const ArchiveItem& item = archive.items[i];
    if (item.entry->kind != kBundleFolder) continue;
    OwnedHandle made;
    status = CreateFolderRelative({root.handle, item.path, item.length}, FILE_LIST_DIRECTORY | SYNCHRONIZE, NULL,
                                  made.out());
    // Only the folder's existence is needed; files are later made by their whole path from the
    // root's handle.
    made.reset();
    if (status != ERROR_SUCCESS) {
      if (CopyBounded(failed_at, kPathCapacity, item.path) != kBoundedOk) failed_at[0] = L'\0';
      if (status == ERROR_ALREADY_EXISTS) status = ERROR_INVALID_DATA;
      LogStep("folder made", item.path, status);
      return WriteFailure(status);
    }
  }
  Job job;
  ZeroMemory(&job, sizeof(job));
  job.archive = &archive;
  job.root = root.handle;
  job.progress = progress;
  status = OpenHashProvider(&job.provider);
  if (status != ERROR_SUCCESS) return status;
  InitializeCriticalSection(&job.lock);
  if (threads < 1) threads = 1;
  // With no streams this gives 0 threads; the calling thread then runs UnpackThread, which finds
  // nothing to do.
  if (threads > archive.stream_count) threads = archive.stream_count;
  if (threads > MAXIMUM_WAIT_OBJECTS) threads = MAXIMUM_WAIT_OBJECTS;
  HANDLE started[MAXIMUM_WAIT_OBJECTS];
  DWORD count = 0;
  for (; count < threads; ++count) {
    started[count] = CreateThread(NULL, 0, UnpackThread, &job, 0, NULL);
    // Fewer threads than asked for are enough, since those that started share all the streams. If
    // none started, the calling thread does the work.
    if (started[count] == NULL) break;
  }
  if (count == 0) {
    UnpackThread(&job);
  } else {
    // All threads must have ended before the lock is deleted and |job|, which lies on this stack,
    // goes away.
    WaitForMultipleObjects(count, started, TRUE, INFINITE);
    for (DWORD i = 0; i < count; ++i) CloseHandle(started[i]);
  }
  DeleteCriticalSection(&job.lock);
  CloseHashProvider(&job.provider);
  if (job.status != ERROR_SUCCESS && CopyBounded(failed_at, kPathCapacity, job.failed_at) != kBoundedOk) {
    failed_at[0] = L'\0';
  }
  return job.status;
}
