/*
 * Looks for the product among the browser clients registered in the registry and reads the command
 * that each starts. Both searches go through ForEachClientList, which opens one list at a time,
 * hands it to a visitor with a context pointer and closes it again. The search for a location
 * stops at the first command that can be read; the search for a given folder goes through all the
 * lists and gathers its answer in a FolderSearch. Registry text is taken only when IsWholeString
 * accepts it, so the parsing that follows can run to the terminator without a length.
 */
#include "installed_location.h"

#include "bounded_string.h"
#include "handles.h"
#include "path_identity.h"
#include "product_names.h"
#include "registry_view.h"

namespace {
// A client's key name and its terminator: any key name (255 characters at most) fits.
const DWORD kLookupNameCapacity = 260;

// Tries one client key: its open command in a new heap block, or NULL.
wchar_t* ReadCandidate(HKEY list, const wchar_t* name) {
  OwnedKey client;
  if (OpenRegistryKey(list, name, KEY_READ, client.out()) != ERROR_SUCCESS) return NULL;
  OwnedText block(static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kLocationBlockBytes)));
  if (block.get() == NULL ||
      ReadDefaultString(client.get(), kOpenCommandSubkey, block.get(), kLocationBlockBytes / sizeof(wchar_t)) !=
          ERROR_SUCCESS) {
    return NULL;
  }
  return block.release();
}

// Walks one client list; the first matching name whose command reads wins.
wchar_t* WalkList(HKEY list) {
  wchar_t name[kLookupNameCapacity];
  for (DWORD index = 0;; ++index) {
    // RegEnumKeyExW puts the length of the name it found in here, so the full size is set again on
    // each pass. Otherwise a long name after a short one would fail and end the walk early.
    DWORD capacity = kLookupNameCapacity;
    if (RegEnumKeyExW(list, index, name, &capacity, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) return NULL;
    if (!MatchesProductName(name)) continue;
    // A matching client whose command cannot be read does not end the walk; a later one may still
    // give the location.
    wchar_t* text = ReadCandidate(list, name);
    if (text != NULL) return text;
  }
}
}  // namespace

// Both out parameters are written even past the last list, so the result has to be looked at
// before they are used.
BOOL ClientListAt(size_t index, HKEY* root, const wchar_t** path) {
  *root = index == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  *path = index == 2 ? kLegacyClientListKey : kClientListKey;
  return index < 3;
}

size_t ForEachClientList(ClientListVisitor visit, void* context) {
  size_t visited = 0;
  ClientList list;
  for (size_t i = 0; ClientListAt(i, &list.root, &list.path); ++i) {
    // A list that cannot be opened, for whatever reason, is passed over and not counted.
    if (OpenRegistryKey(list.root, list.path, KEY_READ, &list.key) != ERROR_SUCCESS) continue;
    ++visited;
    BOOL go_on = visit(list, context);
    // The key is open only during the visit; a visitor must not keep it.
    CloseKeyAndReset(&list.key);
    if (!go_on) break;
  }
  return visited;
}

BOOL MatchesProductName(const wchar_t* name) {
  return FindText(name, kProductName) != NULL || FindText(name, kClientName) != NULL;
}

BOOL IsWholeString(DWORD type, const wchar_t* data, DWORD bytes) {
  DWORD count = bytes / sizeof(wchar_t);
  // The count is checked before the last character is looked at, so empty data is never indexed.
  // "ab" with its terminator is 6 bytes: count 3, and data[2] must be the null; 7 bytes are
  // refused.
  return type == REG_SZ && bytes % sizeof(wchar_t) == 0 && count >= 1 && data[count - 1] == L'\0';
}

LONG ReadDefaultString(HKEY key, const wchar_t* subkey, wchar_t* out, DWORD capacity) {
  ZeroMemory(out, capacity * sizeof(wchar_t));
  OwnedKey command;
  LONG status = OpenRegistryKey(key, subkey, KEY_READ, command.out());
  if (status != ERROR_SUCCESS) return status;
  DWORD type = REG_NONE;
  // Goes in as the room in bytes and comes back as the size of the data, which IsWholeString then
  // checks.
  DWORD bytes = capacity * sizeof(wchar_t);
  status = RegQueryValueExW(command.get(), NULL, NULL, &type, reinterpret_cast<BYTE*>(out), &bytes);
  if (status == ERROR_SUCCESS && !IsWholeString(type, out, bytes)) status = ERROR_INVALID_DATA;
  // A refused value may already lie in the buffer without a terminator, so it is wiped before
  // anyone can read it.
  if (status != ERROR_SUCCESS) ZeroMemory(out, capacity * sizeof(wchar_t));
  return status;
}

namespace {
// The location that |list| names, into the text at |context|; the walk
// stops at the first list that names one.
BOOL LocationInList(const ClientList& list, void* context) {
  wchar_t** text = static_cast<wchar_t**>(context);
  *text = WalkList(list.key);
  return *text == NULL;
}
}  // namespace

wchar_t* FindInstalledLocation() {
  wchar_t* text = NULL;
  ForEachClientList(LocationInList, &text);
  if (text == NULL) return NULL;

  wchar_t* last = FindLast(text, L'\\');
  if (last != NULL) {
    *last = L'\0';
  } else {
    text[0] = L'\0';
  }
  return text;
}

BOOL CommandFolder(const wchar_t* command, wchar_t* out, size_t capacity) {
  if (capacity == 0) return FALSE;
  out[0] = L'\0';
  const wchar_t* start = command;
  wchar_t stop = L' ';
  if (*start == L'"') {
    ++start;
    stop = L'"';
  }
  size_t length = 0;
  while (start[length] != L'\0' && start[length] != stop) ++length;
  while (length > 0 && start[length - 1] != L'\\') --length;
  // |length| now counts up to and including the last backslash: for "C:\Apps\quarlix.exe" it goes
  // from 19 back to 8, and 7 characters are copied. 0 means no backslash and 1 only a leading one.
  // The terminator takes the backslash's place, so |length| equal to |capacity| still fits.
  if (length < 2 || length > capacity) return FALSE;
  CopyMemory(out, start, (length - 1) * sizeof(wchar_t));
  out[length - 1] = L'\0';
  return TRUE;
}

LONG ReadStringValue(HKEY key, const wchar_t* name, wchar_t* out, DWORD capacity) {
  ZeroMemory(out, capacity * sizeof(wchar_t));
  DWORD type = REG_NONE;
  DWORD bytes = capacity * sizeof(wchar_t);
  LONG status = RegQueryValueExW(key, name, NULL, &type, reinterpret_cast<BYTE*>(out), &bytes);
  if (status == ERROR_SUCCESS && !IsWholeString(type, out, bytes)) status = ERROR_INVALID_DATA;
  if (status != ERROR_SUCCESS) ZeroMemory(out, capacity * sizeof(wchar_t));
  return status;
}

namespace {
// Does a matching client under |list| name |folder|?
BOOL ListNamesFolder(HKEY list, const wchar_t* folder) {
  wchar_t name[kLookupNameCapacity];
  for (DWORD index = 0;; ++index) {
    DWORD capacity = kLookupNameCapacity;
    if (RegEnumKeyExW(list, index, name, &capacity, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) return FALSE;
    if (!MatchesProductName(name)) continue;
    OwnedKey client;
    if (OpenRegistryKey(list, name, KEY_READ, client.out()) != ERROR_SUCCESS) continue;
    wchar_t command[kLocationBlockBytes / sizeof(wchar_t)];
    PathBuffer named;
    // Each test needs the one before it: |command| is filled only by a successful read, |named|
    // only by a successful cut.
    if (ReadDefaultString(client.get(), kOpenCommandSubkey, command, CountOf(command)) == ERROR_SUCCESS &&
        CommandFolder(command, named, kPathCapacity) && SamePlace(named, folder)) {
      return TRUE;
    }
  }
}

struct FolderSearch {
  const wchar_t* folder;
  BOOL found;
  BOOL machine;
};

BOOL SearchList(const ClientList& list, void* context) {
  FolderSearch* search = static_cast<FolderSearch*>(context);
  if (ListNamesFolder(list.key, search->folder)) {
    search->found = TRUE;
    if (list.root == HKEY_LOCAL_MACHINE) search->machine = TRUE;
  }
  // Goes on after a match, because a match in the user's list says nothing yet of |machine|, which
  // only a later list can set.
  return TRUE;
}
}  // namespace

BOOL RegistrationNamesFolder(const wchar_t* folder, BOOL* machine) {
  FolderSearch search = {folder, FALSE, FALSE};
  ForEachClientList(SearchList, &search);
  if (machine != NULL) *machine = search.machine;
  return search.found;
}
