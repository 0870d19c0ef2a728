#include "registration.h"

#include "bounded_string.h"
#include "handles.h"
#include "product_names.h"
#include "registry_records.h"
#include "registry_view.h"
#include "run_log.h"

namespace {

const wchar_t kRegistryRecordStep[] = L"registry record";

// One record's key and the first failure among its writes.
struct RecordKey {
  OwnedKey key;
  DWORD status;
};

void Keep(RecordKey* record, LONG status) {
  if (record->status == ERROR_SUCCESS && status != ERROR_SUCCESS) record->status = (DWORD)status;
}

// A named string value, stored with its terminator.
void SetString(RecordKey* record, const wchar_t* name, const wchar_t* text) {
  Keep(record, RegSetValueExW(record->key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                              (DWORD)((TextLength(text) + 1) * sizeof(wchar_t))));
}

// TRUE when every text of the row is whole for |folder|.
BOOL TextsFit(const RegistryRecord& record, const wchar_t* folder) {
  wchar_t text[kRecordTextCapacity];
  for (size_t i = 0; i < record.count; ++i) {
    if (record.values[i].made != NULL && !MakeFolderText(*record.values[i].made, folder, text, CountOf(text))) {
      return FALSE;
    }
  }
  return TRUE;
}

void WriteValue(RecordKey* record, const RecordValue& value, const wchar_t* folder) {
  if (record->key.get() == NULL) return;
  wchar_t made[kRecordTextCapacity];
  const wchar_t* text = value.fixed;
  if (value.made != NULL) {
    if (!MakeFolderText(*value.made, folder, made, CountOf(made))) {
      Keep(record, ERROR_FILENAME_EXCED_RANGE);
      return;
    }
    text = made;
  }
  if (text == NULL) {
    Keep(record, RegSetValueExW(record->key.get(), value.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                                sizeof(value.number)));
  } else if (value.name == NULL) {
    Keep(record, SetDefaultString(record->key.get(), value.subkey, text));
  } else {
    SetString(record, value.name, text);
  }
}

// The rows from |first| that are written together: it and each row after
// one marked kRecordWithNext.
size_t GroupEnd(size_t first) {
  size_t end = first + 1;
  while (kRegistryRecords[end - 1].order == kRecordWithNext && end < CountOf(kRegistryRecords)) ++end;
  return end;
}

// Writes the rows [|first|, |end|): their keys are created before any of
// their values is written. Each row's result is noted. FALSE when a
// required row's key could not be created.
BOOL WriteGroup(size_t first, size_t end, const wchar_t* folder, HKEY root, StepReport* report) {
  RecordKey keys[CountOf(kRegistryRecords)];
  for (size_t row = first; row < end; ++row) {
    if (!TextsFit(kRegistryRecords[row], folder)) {  // never a cut command or path
      NoteStep(report, kRegistryRecordStep, root, kRegistryRecords[row].key, ERROR_FILENAME_EXCED_RANGE);
      return kRegistryRecords[row].order != kRecordRequired;
    }
  }
  for (size_t row = first; row < end; ++row) {
    keys[row].status = (DWORD)CreateRegistryKey(root, kRegistryRecords[row].key, KEY_WRITE, keys[row].key.out());
  }
  for (size_t row = first; row < end; ++row) {
    const RegistryRecord& record = kRegistryRecords[row];
    for (size_t i = 0; i < record.count; ++i) WriteValue(&keys[row], record.values[i], folder);
  }
  BOOL carry_on = TRUE;
  for (size_t row = first; row < end; ++row) {
    if (keys[row].key.get() == NULL && kRegistryRecords[row].order == kRecordRequired) carry_on = FALSE;
    keys[row].key.reset();
    NoteStep(report, kRegistryRecordStep, root, kRegistryRecords[row].key, keys[row].status);
  }
  return carry_on;
}

// The registered-applications value: only where that list already exists.
void WriteRegisteredApplication(HKEY scope_root, StepReport* report) {
  RecordKey record;
  record.status = ERROR_SUCCESS;
  LONG status = OpenRegistryKey(scope_root, kRegisteredApplicationsKey, KEY_SET_VALUE, record.key.out());
  if (status == ERROR_FILE_NOT_FOUND) {  // absent: nothing to write, and no failure
    LogStep("registry record not written: its list is absent", kRegisteredApplicationsKey, (DWORD)status);
    return;
  }
  if (status == ERROR_SUCCESS) {
    SetString(&record, kClientName, kCapabilitiesKey);
  } else {
    record.status = (DWORD)status;
  }
  NoteStep(report, kRegistryRecordStep, scope_root, kRegisteredApplicationsKey, record.status);
}

}  // namespace

void WriteRegistration(const wchar_t* target, HKEY registration_root, HKEY scope_root, StepReport* report) {
  // The browser's records are written whole or not at all: a command that
  // would not fit stops them all, reported at the first. Only the installed
  // entry, whose texts are checked when its turn comes, is left out alone.
  for (size_t row = 0; row < CountOf(kRegistryRecords); ++row) {
    if (kRegistryRecords[row].base != kInstalledEntry && !TextsFit(kRegistryRecords[row], target)) {
      NoteStep(report, kRegistryRecordStep, registration_root, kRegistryRecords[0].key, ERROR_FILENAME_EXCED_RANGE);
      return;
    }
  }
  for (size_t first = 0; first < CountOf(kRegistryRecords);) {
    size_t end = GroupEnd(first);
    if (!WriteGroup(first, end, target, registration_root, report)) return;
    first = end;
  }
  WriteRegisteredApplication(scope_root, report);
}
