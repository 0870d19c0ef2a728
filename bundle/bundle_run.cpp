/*
 * Takes the bundle from its own program file to a finished setup: it checks the archive, unpacks
 * it into a new folder below the temporary one, runs setup from there, waits for it and deletes
 * the folder. RunBundle is the chain of these steps, in which the first failure picks the outcome,
 * and one box at most is asked for at the end. An UnpackTask is shared by the thread that unpacks
 * and the one that keeps the progress window alive. Setup's exit code travels apart from the
 * outcome, through |setup_exit|.
 */
#include "bundle_run.h"

#include <commctrl.h>

#include "archive.h"
#include "bounded_string.h"
#include "bundle_messages.h"
#include "handles.h"
#include "nt_file.h"
#include "path_open.h"
#include "path_shape.h"
#include "private_unpack.h"
#include "product_names.h"
#include "run_log.h"
#include "system_library.h"
#include "unpack.h"

namespace {

// The progress window's, as its boxes'.
const wchar_t kCaption[] = L"Kestrelon Setup";
const wchar_t kClassName[] = L"KestrelonBundleWindow";
const wchar_t kSetupFile[] = L"kestrelon_setup.exe";
// The longest command line that CreateProcessW takes, with its terminator.
const DWORD kCommandCapacity = 32768;

// The progress window while the archive unpacks.
struct UnpackTask {
  // Borrowed, like the root and its path. They and the task itself must outlive the thread, which
  // holds because UnpackShowingProgress returns only after the unpacking has ended.
  const Archive* archive;
  HANDLE root;
  const wchar_t* root_path;
  DWORD threads;
  // Read by the window's thread while the unpacking is still running.
  UnpackProgress progress;
  PathBuffer failed_at;
  // Set as the unpacking ends, and read only after that.
  DWORD status;
};

// The result goes into the task, not into the thread's exit code. UnpackShowingProgress also calls
// this directly when it gets no thread.
DWORD WINAPI UnpackTaskThread(void* context) {
  UnpackTask* task = (UnpackTask*)context;
  task->status = UnpackArchive(*task->archive, {task->root, task->root_path}, task->threads, &task->progress,
                               task->failed_at);
  return 0;
}

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Closing it would leave setup unstarted half-way: the unpacking finishes.
  if (message == WM_CLOSE) return 0;
  return DefWindowProcW(window, message, wparam, lparam);
}

// Returns NULL when there is no window. A missing label or bar is no failure: |*bar| may be NULL
// beside a valid window, and the caller tests for it.
HWND OpenProgressWindow(HINSTANCE instance, HWND* bar) {
  PreloadSystemLibraries(kLibrariesForBoxes);
  typedef BOOL(WINAPI * InitCommonControlsExFn)(const INITCOMMONCONTROLSEX*);
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  InitCommonControlsExFn init =
      LibraryFunction<InitCommonControlsExFn>(LoadSystemLibrary(L"comctl32.dll"), "InitCommonControlsEx");
  if (init != NULL) init(&controls);
  WNDCLASSW window_class;
  ZeroMemory(&window_class, sizeof(window_class));
  window_class.lpfnWndProc = ProgressWindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(NULL, IDC_WAIT);
  window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  window_class.lpszClassName = kClassName;
  // A failed registration needs no test of its own, as the window's creation then fails.
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, kClassName, kCaption, WS_POPUP | WS_VISIBLE | WS_CAPTION, CW_USEDEFAULT,
                                CW_USEDEFAULT, 360, 110, NULL, NULL, instance, NULL);
  if (window == NULL) return NULL;
  HFONT font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
  HWND label = CreateWindowExW(0, L"STATIC", L"Unpacking Kestrelon setup\x2026", WS_CHILD | WS_VISIBLE, 16, 12, 320,
                               18, window, NULL, instance, NULL);
  if (label != NULL) SendMessageW(label, WM_SETFONT, (WPARAM)font, TRUE);
  *bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 16, 38, 320, 18, window, NULL, instance,
                         NULL);
  // Thousandths, the unit in which UnpackShowingProgress sets the position.
  if (*bar != NULL) SendMessageW(*bar, PBM_SETRANGE32, 0, 1000);
  return window;
}

// Unpacks on a thread of its own while this one keeps the window painted.
DWORD UnpackShowingProgress(const BundleRun& run, UnpackTask* task) {
  HWND bar = NULL;
  HWND window = run.silent ? NULL : OpenProgressWindow(run.instance, &bar);
  if (!run.silent) LogStep("progress window", NULL, window != NULL ? ERROR_SUCCESS : GetLastError());
  HANDLE thread = CreateThread(NULL, 0, UnpackTaskThread, task, 0, NULL);
  if (thread == NULL) {
    // Without a thread the unpacking runs right here; the window then stands without repainting
    // until it is done.
    UnpackTaskThread(task);
  } else {
    for (;;) {
      // Wakes when the thread ends, when a message arrives, or after 50 ms to move the bar.
      // Without a window there is nothing to serve, so the wait is for the thread alone.
      DWORD woke = window != NULL ? MsgWaitForMultipleObjects(1, &thread, FALSE, 50, QS_ALLINPUT)
                                  : WaitForSingleObject(thread, INFINITE);
      if (woke == WAIT_OBJECT_0) break;
      MSG message;
      // Empties the queue, because MsgWaitForMultipleObjects wakes only for new input and would
      // sleep on messages left over from an earlier look.
      while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      // The total is 0 for contents below 1 KiB, and dividing by it would crash.
      if (bar != NULL && task->progress.total_kib > 0) {
        // Widened to 64 bits for the product: 3,000,000 KiB done times 1000 is beyond a signed
        // 32-bit number. 50,000 of 200,000 KiB gives 250, a quarter of the bar.
        LONGLONG done = task->progress.done_kib;
        SendMessageW(bar, PBM_SETPOS, (WPARAM)(done * 1000 / task->progress.total_kib), 0);
      }
    }
    CloseHandle(thread);
  }
  if (window != NULL) DestroyWindow(window);
  return task->status;
}

DWORD Processors() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

// Room for the files and, for each entry, a cluster's worth of slack.
BOOL RoomFor(const wchar_t* temp, const Archive& archive, ULONGLONG* needed) {
  *needed = archive.unpacked_bytes + (ULONGLONG)archive.item_count * 4096 + (1 << 20);
  // |available| is what this user may still take, which a quota can make less than the disk's free
  // bytes. For 100 entries with 50 MiB of files, |*needed| is 52,428,800 + 409,600 + 1,048,576 =
  // 53,886,976 bytes.
  ULARGE_INTEGER available, total, free_bytes;
  if (!GetDiskFreeSpaceExW(temp, &available, &total, &free_bytes)) return TRUE;  // the unpacking tells
  return available.QuadPart >= *needed;
}

DWORD StartSetup(const UnpackFolder& folder, const wchar_t* arguments, DWORD* exit_code) {
  PathBuffer setup;
  if (!JoinPath(setup, kPathCapacity, folder.path, kSetupFile)) return ERROR_FILENAME_EXCED_RANGE;
  OwnedText command(
      static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kCommandCapacity * sizeof(wchar_t))));
  if (command.get() == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  // The quotes keep a path with spaces together as setup's first argument; the bundle's own
  // arguments follow as they were typed.
  const wchar_t* parts[] = {L"\"", setup, L"\" ", arguments};
  DWORD status = ERROR_SUCCESS;
  if (!ComposeText(command.get(), kCommandCapacity, parts, CountOf(parts))) status = ERROR_FILENAME_EXCED_RANGE;
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof(process));
  // The path is also given by itself, so Windows does not have to work out the program from the
  // command line. The text is in a buffer of our own because CreateProcessW may write to it.
  if (status == ERROR_SUCCESS &&
      !CreateProcessW(setup, command.get(), NULL, NULL, FALSE, 0, NULL, folder.path, &startup, &process)) {
    status = GetLastError();
  }
  LogStep("setup started", command.get(), status);
  command.reset();  // not kept through the wait for setup
  if (status != ERROR_SUCCESS) return status;
  CloseHandle(process.hThread);
  // RunBundle deletes the folder after this returns, so setup must have ended by then.
  WaitForSingleObject(process.hProcess, INFINITE);
  if (!GetExitCodeProcess(process.hProcess, exit_code)) status = GetLastError();
  CloseHandle(process.hProcess);
  LogStep("setup ended", NULL, *exit_code);
  return status;
}

}  // namespace

// Skips the program's name and the blanks behind it: "C:\My Files\b.exe" /x gives /x. The result
// points into |command_line|, with its quoting untouched, and is an empty text when there are no
// arguments or the closing quote is missing.
const wchar_t* ArgumentsAfterProgram(const wchar_t* command_line) {
  const wchar_t* at = command_line;
  if (*at == L'"') {
    ++at;
    while (*at != L'\0' && *at != L'"') ++at;
    if (*at == L'"') ++at;
  } else {
    while (*at != L'\0' && *at != L' ' && *at != L'\t') ++at;
  }
  while (*at == L' ' || *at == L'\t') ++at;
  return at;
}

// Unpacks |archive| into the new |folder| (in |temp|) and starts setup there.
RunOutcome UnpackAndStart(const BundleRun& run, const Archive& archive, UnpackFolder* folder, const wchar_t* temp,
                          DWORD* setup_exit) {
  UnpackTask task;
  ZeroMemory(&task, sizeof(task));
  task.archive = &archive;
  task.root = folder->root;
  task.root_path = folder->path;
  task.threads = Processors();
  task.progress.total_kib = (LONG)(archive.unpacked_bytes >> 10);
  DWORD status = UnpackShowingProgress(run, &task);
  LogStep("bundle unpacked", folder->path, status);
  // Damage that shows only while unpacking gets the same message as damage in the index.
  if (status == ERROR_INVALID_DATA) return Failure(kExitPayload, status, kMessageDownloadDamaged);
  if (status == ERROR_DISK_FULL) return Failure(kExitDiskFull, status, kMessageTempFilledUp, {temp});
  if (status != ERROR_SUCCESS) return Failure(kExitOther, status, kMessageUnpackFailed, {folder->path});
  // Not held while setup runs. After the failures above it is still open when the folder reaches
  // DeleteUnpackFolder.
  CloseHandleAndReset(&folder->root);
  status = StartSetup(*folder, ArgumentsAfterProgram(GetCommandLineW()), setup_exit);
  if (status != ERROR_SUCCESS) return Failure(kExitOther, status, kMessageSetupNotStarted, {folder->path});
  // Success means that setup ran to its end, whatever code it ended with.
  return Outcome(kExitSuccess);
}

RunOutcome RunBundle(const BundleRun& run, const wchar_t* image, const wchar_t* temp, DWORD* setup_exit) {
  HANDLE file = NULL;
  // Others may read, rename or delete the file meanwhile, but not open it for writing, so the
  // checked index keeps matching the contents. The handle stays open through the unpacking, which
  // reads from it.
  DWORD status = OpenRelative({NULL, image, TextLength(image)}, GENERIC_READ | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_DELETE, kOpenNonFolder, &file);
  LogStep("bundle opened", image, status);
  if (status != ERROR_SUCCESS) return ShowOutcome(Failure(kExitOther, status, kMessageOwnFileUnreadable, {image}));
  Archive archive;
  status = ReadArchive(file, &archive);
  LogStep("bundle index read", image, status);
  RunOutcome outcome = Outcome(kExitSuccess);
  UnpackFolder folder;
  ZeroMemory(&folder, sizeof(folder));
  ULONGLONG needed = 0;
  HANDLE temp_held = NULL;
  if (status == ERROR_INVALID_DATA) {
    outcome = Failure(kExitPayload, status, kMessageDownloadDamaged);
  } else if (status != ERROR_SUCCESS) {
    outcome = Failure(kExitOther, status, kMessageOwnFileUnreadable, {image});
  } else if ((status = OpenFolderChecked(temp, 0, &temp_held)) != ERROR_SUCCESS) {
    LogStep("temporary folder", temp, status);
    outcome = Failure(kExitOther, status, kMessageTempMissing, {temp});
  } else if (RemoveStaleUnpackFolders(temp), !RoomFor(temp, archive, &needed)) {
    // The condition's comma removes stale folders before RoomFor measures, so any space that this
    // frees already counts.
    wchar_t megabytes[16];
    // Rounded up to whole megabytes: 53,886,976 bytes are 51 and a part, told as 52.
    if (FormatUnsigned(megabytes, CountOf(megabytes), (DWORD)(needed >> 20) + 1) != kBoundedOk) megabytes[0] = L'\0';
    LogStep("not enough free space in", temp, ERROR_DISK_FULL);
    outcome = Failure(kExitDiskFull, ERROR_DISK_FULL, kMessageTempTooSmall, {temp, megabytes});
  } else if ((status = CreateUnpackFolder(temp, &folder)) != ERROR_SUCCESS) {
    outcome = Failure(kExitOther, status, kMessageUnpackFolderFailed, {temp});
  } else {
    outcome = UnpackAndStart(run, archive, &folder, temp, setup_exit);
    // Reached after a failed unpacking or start too, so a half-filled folder is deleted as well.
    DeleteUnpackFolder(&folder);
  }
  // All is released before the message, so nothing stays held while its box waits for an answer.
  CloseHandleAndReset(&temp_held);
  FreeArchive(&archive);
  CloseHandleAndReset(&file);
  return ShowOutcome(outcome);
}
