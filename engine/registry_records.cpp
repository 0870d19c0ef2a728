/*
 * Composes record texts from the install folder and deletes the keys of a client or class,
 * refusing whatever does not fit. DeleteRecordKeys passes each status through FirstDeleteFailure,
 * so one failure does not keep the later keys from being tried.
 */
#include "registry_records.h"

#include "registry_view.h"

LONG FirstDeleteFailure(LONG first, LONG status) {
  return first != ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? first : status;
}

BOOL MakeFolderText(const FolderText& text, const wchar_t* folder, wchar_t* out, size_t capacity) {
  size_t limit = capacity < text.capacity ? capacity : text.capacity;
  ZeroMemory(out, capacity * sizeof(wchar_t));
  const wchar_t* const parts[] = {text.before, folder, text.file != NULL ? L"\\" : L"",
                                  text.file != NULL ? text.file : L"", text.after};
  if (AppendAll(out, limit, parts, CountOf(parts)) == kBoundedOk) return TRUE;
  out[0] = L'\0';
  return FALSE;
}

LONG DeleteRecordKeys(HKEY root, const wchar_t* at, const wchar_t* keys) {
  LONG first = ERROR_SUCCESS;
  for (const wchar_t* key = keys;; key += TextLength(key) + 1) {
    wchar_t path[2 * MAX_PATH] = {0};
    // A name such as "shell" gives |at| + "\shell"; the empty name that ends the list gives |at|
    // with no trailing backslash, so the parent goes after its subkeys.
    const wchar_t* const parts[] = {at, *key != L'\0' ? L"\\" : L"", key};
    LONG status = AppendAll(path, CountOf(path), parts, CountOf(parts)) == kBoundedOk ? DeleteRegistryKey(root, path)
                                                                                     : ERROR_FILENAME_EXCED_RANGE;
    first = FirstDeleteFailure(first, status);
    if (*key == L'\0') return first;  // |at| itself, the last
  }
}
