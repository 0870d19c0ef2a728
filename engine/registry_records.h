// The registry records of an installation, as one table. Setup writes each
// row's values under its key; the removals delete the keys that the same
// rows name (and the keys between a value's subkey and its row), so that
// what is written is what is removed. The registered-applications value is
// not here: it is a value in a list that is not ours, and values are never
// deleted.
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "product_names.h"

// A text made from the install folder: |before| + folder + "\" + |file|
// (when |file| is set) + |after|, which must fit whole in |capacity|
// characters with its terminator.
struct FolderText {
  const wchar_t* before;
  const wchar_t* file;
  const wchar_t* after;
  size_t capacity;
};

// The longest text a record is made with, its terminator included.
const size_t kRecordTextCapacity = 516;

// One value of a row. A value with a |subkey| is that subkey's default
// value; otherwise |name| names it (NULL: the row's default value). Its
// data is |fixed|, else the text |made| from the folder, else the REG_DWORD
// |number|.
struct RecordValue {
  const wchar_t* subkey;
  const wchar_t* name;
  const wchar_t* fixed;
  const FolderText* made;
  DWORD number;
};

// What a row's key lies below. The removals find the product's clients and
// classes by their names (an earlier build's may differ from today's), and
// delete each one's rows below it.
enum RecordBase {
  kBelowDocumentClass,  // kDocumentClassKey
  kBelowClient,         // kClientKey
  kInstalledEntry,      // the installed-programs entry: removed whole, by the folder it names
};

// How a row is written beside the next.
enum RecordOrder {
  kRecordAlone,     // on its own
  kRecordRequired,  // on its own, and no row after it is tried when its key cannot be created
  kRecordWithNext,  // its key is created with the next row's, before either's values are written
};

// One record: a key and its values. |key| is the full path below the root;
// for a row below a client or class it starts with kClientKey or
// kDocumentClassKey.
struct RegistryRecord {
  RecordBase base;
  RecordOrder order;
  const wchar_t* key;
  const RecordValue* values;
  size_t count;
};

inline constexpr FolderText kIconLocation = {L"", kProgramFile, L",0", kRecordTextCapacity};
inline constexpr FolderText kOpenCommand = {L"\"", kProgramFile, L"\" --single-argument %1", kRecordTextCapacity};
inline constexpr FolderText kHideIconsCommand = {L"\"", kProgramFile, L"\" --hide-icons", kRecordTextCapacity};
inline constexpr FolderText kShowIconsCommand = {L"\"", kProgramFile, L"\" --show-icons", kRecordTextCapacity};
inline constexpr FolderText kReinstallCommand = {L"\"", kProgramFile, L"\" --make-default-browser",
                                                 kRecordTextCapacity};
// A path: never longer than a path may be.
inline constexpr FolderText kDisplayIcon = {L"", kProgramFile, L"", kPathCapacity};
inline constexpr FolderText kFolderItself = {L"", NULL, L"", kRecordTextCapacity};
// Quoted: Windows would otherwise try "C:\Program.exe" first for a folder
// such as "C:\Program Files\Kestrelon".
inline constexpr FolderText kUninstallCommand = {L"\"", kUninstallerFile, L"\"", kRecordTextCapacity};
inline constexpr FolderText kQuietUninstallCommand = {L"\"", kUninstallerFile, L"\" --silent --standard-exit-codes",
                                                      kRecordTextCapacity};

inline constexpr RecordValue kDocumentClassValues[] = {
    {NULL, NULL, KESTRELON_PRODUCT L" HTML Document", NULL, 0},
    {kDefaultIconSubkey, NULL, NULL, &kIconLocation, 0},
    {kOpenCommandSubkey, NULL, NULL, &kOpenCommand, 0},
};
inline constexpr RecordValue kClientValues[] = {
    {NULL, NULL, kProductName, NULL, 0},
    {kOpenCommandSubkey, NULL, NULL, &kOpenCommand, 0},
    {kDefaultIconSubkey, NULL, NULL, &kIconLocation, 0},
};
inline constexpr RecordValue kCapabilitiesValues[] = {
    {NULL, kApplicationDescriptionValue,
     KESTRELON_PRODUCT L" is a web browser targetting legacy versions of Windows and has various other important "
                       L"features.",
     NULL, 0},
    {NULL, kApplicationIconValue, NULL, &kIconLocation, 0},
    {NULL, kApplicationNameValue, kProductName, NULL, 0},
};
inline constexpr RecordValue kFileAssociationValues[] = {
    {NULL, L".htm", kDocumentClass, NULL, 0},   {NULL, L".html", kDocumentClass, NULL, 0},
    {NULL, L".pdf", kDocumentClass, NULL, 0},   {NULL, L".shtml", kDocumentClass, NULL, 0},
    {NULL, L".svg", kDocumentClass, NULL, 0},   {NULL, L".webp", kDocumentClass, NULL, 0},
    {NULL, L".xht", kDocumentClass, NULL, 0},   {NULL, L".xhtml", kDocumentClass, NULL, 0},
};
inline constexpr RecordValue kStartMenuValues[] = {
    {NULL, kStartMenuInternetValue, kClientName, NULL, 0},
};
inline constexpr RecordValue kUrlAssociationValues[] = {
    {NULL, L"http", kDocumentClass, NULL, 0},  {NULL, L"https", kDocumentClass, NULL, 0},
    {NULL, L"irc", kDocumentClass, NULL, 0},   {NULL, L"mailto", kDocumentClass, NULL, 0},
    {NULL, L"mms", kDocumentClass, NULL, 0},   {NULL, L"news", kDocumentClass, NULL, 0},
    {NULL, L"nntp", kDocumentClass, NULL, 0},  {NULL, L"sms", kDocumentClass, NULL, 0},
    {NULL, L"smsto", kDocumentClass, NULL, 0}, {NULL, L"snews", kDocumentClass, NULL, 0},
    {NULL, L"tel", kDocumentClass, NULL, 0},   {NULL, L"urn", kDocumentClass, NULL, 0},
    {NULL, L"webcal", kDocumentClass, NULL, 0},
};
inline constexpr RecordValue kInstallInfoValues[] = {
    {NULL, kHideIconsCommandValue, NULL, &kHideIconsCommand, 0},
    {NULL, kShowIconsCommandValue, NULL, &kShowIconsCommand, 0},
    {NULL, kReinstallCommandValue, NULL, &kReinstallCommand, 0},
    {NULL, kIconsVisibleValue, NULL, NULL, 1},
};
// The version that the installed-programs entry shows; tools/package.sh
// names the release files after it, reading this line.
inline constexpr wchar_t kDisplayVersion[] = L"144.0.7559.247 R2";

inline constexpr RecordValue kInstalledEntryValues[] = {
    {NULL, kDisplayIconValue, NULL, &kDisplayIcon, 0},
    {NULL, kDisplayNameValue, kProductName, NULL, 0},
    {NULL, kInstallLocationValue, NULL, &kFolderItself, 0},
    {NULL, kNoModifyValue, NULL, NULL, 1},
    {NULL, kNoRepairValue, NULL, NULL, 1},
    {NULL, kEstimatedSizeValue, NULL, NULL, 250000},  // kilobytes
    {NULL, kDisplayVersionValue, kDisplayVersion, NULL, 0},
    {NULL, kUninstallStringValue, NULL, &kUninstallCommand, 0},
    {NULL, kQuietUninstallStringValue, NULL, &kQuietUninstallCommand, 0},
};

#define KESTRELON_RECORD(base, order, key, values) {base, order, key, values, sizeof(values) / sizeof(values[0])}

// In the order of writing. A client's and a class's rows list a key before
// those below it; the removals walk them backwards.
inline constexpr RegistryRecord kRegistryRecords[] = {
    KESTRELON_RECORD(kBelowDocumentClass, kRecordRequired, kDocumentClassKey, kDocumentClassValues),
    KESTRELON_RECORD(kBelowClient, kRecordRequired, kClientKey, kClientValues),
    KESTRELON_RECORD(kBelowClient, kRecordWithNext, kCapabilitiesKey, kCapabilitiesValues),
    KESTRELON_RECORD(kBelowClient, kRecordWithNext, kFileAssociationsKey, kFileAssociationValues),
    KESTRELON_RECORD(kBelowClient, kRecordWithNext, kStartMenuKey, kStartMenuValues),
    KESTRELON_RECORD(kBelowClient, kRecordAlone, kUrlAssociationsKey, kUrlAssociationValues),
    KESTRELON_RECORD(kBelowClient, kRecordAlone, kInstallInfoKey, kInstallInfoValues),
    KESTRELON_RECORD(kInstalledEntry, kRecordAlone, kUninstallEntryKey, kInstalledEntryValues),
};

#undef KESTRELON_RECORD

// The path of |base| in the table: kDocumentClassKey, kClientKey, or ""
// for the installed entry (its row's key is its whole path).
constexpr const wchar_t* RecordBasePath(RecordBase base) {
  return base == kBelowDocumentClass ? kDocumentClassKey : base == kBelowClient ? kClientKey : L"";
}

// Composes |text| for |folder| into |out| of |capacity| characters.
// FALSE, with |out| emptied, when it would not fit whole in
// min(|capacity|, |text.capacity|) characters: a cut command or path is
// never written.
[[nodiscard]] BOOL MakeFolderText(const FolderText& text, const wchar_t* folder, wchar_t* out, size_t capacity);

// The first failure of two deletions: a key that was not there is none.
LONG FirstDeleteFailure(LONG first, LONG status);

// The keys that the rows of one base name, relative to the base ("" is the
// base itself): each row's key and the keys between it and the base, each
// value's subkey and the keys between it and its row. They are worked out
// from the table when the program is compiled, in the order of deletion
// (the keys below a key before it, siblings in ordinal order), and kept as
// one text of names, each with its terminator, ended by an empty one after
// the last. The base itself, which goes last, is not in the text.
namespace record_keys {

const size_t kMax = 16;
const size_t kCapacity = 32;  // a key that does not fit does not compile
struct Gathered {
  size_t count;
  wchar_t names[kMax][kCapacity];
};

constexpr size_t Length(const wchar_t* text) {
  size_t length = 0;
  while (text[length] != L'\0') ++length;
  return length;
}

constexpr bool Same(const wchar_t* a, const wchar_t* b) {
  while (*a != L'\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// |row| + "\" + the first |length| characters of |subkey|, once.
constexpr void Add(Gathered& keys, const wchar_t* row, const wchar_t* subkey, size_t length) {
  wchar_t name[kCapacity] = {};
  size_t at = 0;
  for (size_t i = 0; row[i] != L'\0'; ++i) name[at++] = row[i];
  if (at != 0 && length != 0) name[at++] = L'\\';
  for (size_t i = 0; i < length; ++i) name[at++] = subkey[i];
  for (size_t i = 0; i < keys.count; ++i) {
    if (Same(keys.names[i], name)) return;
  }
  for (size_t i = 0; i < kCapacity; ++i) keys.names[keys.count][i] = name[i];
  ++keys.count;
}

// |subkey| below |row|, then each key between them: "shell\open\command",
// "shell\open", "shell".
constexpr void AddWithParents(Gathered& keys, const wchar_t* row, const wchar_t* subkey) {
  size_t length = Length(subkey);
  for (;;) {
    Add(keys, row, subkey, length);
    while (length > 0 && subkey[length - 1] != L'\\') --length;
    if (length == 0) return;
    --length;
  }
}

// Where two names part, the one that ends there is the parent and comes last.
constexpr bool DeletedBefore(const wchar_t* a, const wchar_t* b) {
  while (*a != L'\0' && *a == *b) ++a, ++b;
  return *a != L'\0' && (*b == L'\0' || *a < *b);
}

constexpr Gathered Gather(RecordBase base) {
  Gathered keys = {};
  size_t base_length = Length(RecordBasePath(base));
  for (const RegistryRecord& record : kRegistryRecords) {
    if (record.base != base) continue;
    const wchar_t* below = record.key + base_length;
    if (*below == L'\\') ++below;
    AddWithParents(keys, L"", below);
    for (size_t value = 0; value < record.count; ++value) {
      if (record.values[value].subkey != NULL) AddWithParents(keys, below, record.values[value].subkey);
    }
  }
  for (size_t i = 1; i < keys.count; ++i) {  // an insertion sort, of a handful of names
    for (size_t at = i; at > 0 && DeletedBefore(keys.names[at], keys.names[at - 1]); --at) {
      for (size_t c = 0; c < kCapacity; ++c) {
        wchar_t held = keys.names[at][c];
        keys.names[at][c] = keys.names[at - 1][c];
        keys.names[at - 1][c] = held;
      }
    }
  }
  return keys;
}

constexpr size_t PackedLength(RecordBase base) {
  Gathered keys = Gather(base);
  size_t length = 1;
  for (size_t i = 0; i < keys.count; ++i) {
    if (keys.names[i][0] != L'\0') length += Length(keys.names[i]) + 1;
  }
  return length;
}

template <size_t N>
struct Packed {
  wchar_t text[N];
};

// The empty name (the base itself) sorts last; it would end the text
// early, and is left out.
template <size_t N>
constexpr Packed<N> Pack(RecordBase base) {
  Packed<N> packed = {};
  Gathered keys = Gather(base);
  size_t at = 0;
  for (size_t i = 0; i < keys.count; ++i) {
    if (keys.names[i][0] == L'\0') continue;
    for (size_t c = 0; keys.names[i][c] != L'\0'; ++c) packed.text[at++] = keys.names[i][c];
    packed.text[at++] = L'\0';
  }
  return packed;
}

}  // namespace record_keys

inline constexpr auto kClientRecordKeys =
    record_keys::Pack<record_keys::PackedLength(kBelowClient)>(kBelowClient);
inline constexpr auto kClassRecordKeys =
    record_keys::Pack<record_keys::PackedLength(kBelowDocumentClass)>(kBelowDocumentClass);

// Deletes under |root| each key of |keys| (kClientRecordKeys.text or
// kClassRecordKeys.text) in its order below |at|, the path of a client or
// class of any name, and then |at| itself. A path that would not fit is
// skipped, never cut. ERROR_SUCCESS, or the first failure of a deletion (a
// key that is not there is none).
LONG DeleteRecordKeys(HKEY root, const wchar_t* at, const wchar_t* keys);
