#include "registration.h"

#include "bounded_string.h"
#include "handles.h"
#include "product_names.h"
#include "registry_view.h"
#include "run_log.h"

namespace {

const size_t kCommandCapacity = 516;
typedef wchar_t CommandString[kCommandCapacity];

const wchar_t kRegistryRecordStep[] = L"registry record";
const wchar_t kDocumentDescription[] = KESTRELON_PRODUCT L" HTML Document";
const wchar_t kApplicationDescription[] =
    KESTRELON_PRODUCT L" is a web browser targetting legacy versions of Windows and has various other important "
    L"features.";
const wchar_t kDisplayVersion[] = L"144.0.7559.247 R2";
const DWORD kEstimatedSizeKb = 250000;
const wchar_t kQuietSwitch[] = L" --silent --standard-exit-codes";

const wchar_t* const kFileExtensions[] = {
    L".htm", L".html", L".pdf", L".shtml", L".svg", L".webp", L".xht", L".xhtml",
};
const wchar_t* const kUrlSchemes[] = {
    L"http", L"https", L"irc", L"mailto", L"mms", L"news", L"nntp",
    L"sms",  L"smsto", L"snews", L"tel", L"urn", L"webcal",
};

// The command strings of the records, built once from the target.
struct Commands {
  CommandString icon_location, open, hide_icons, show_icons, reinstall;
};

// One record's key and the first failure among its writes.
struct RecordKey {
  HKEY key;
  DWORD status;
};

RecordKey CreateRecordKey(HKEY root, const wchar_t* path) {
  RecordKey record = {NULL, ERROR_SUCCESS};
  record.status = (DWORD)CreateRegistryKey(root, path, KEY_WRITE, &record.key);
  return record;
}

void Keep(RecordKey* record, LONG status) {
  if (record->status == ERROR_SUCCESS && status != ERROR_SUCCESS) record->status = (DWORD)status;
}

DWORD TextBytes(const wchar_t* text) { return (DWORD)(TextLength(text) * sizeof(wchar_t)); }

// A default value, stored with its terminator.
void SetDefault(RecordKey* record, const wchar_t* subkey, const wchar_t* text) {
  if (record->key != NULL) Keep(record, SetDefaultString(record->key, subkey, text));
}

// A named string value, stored with its terminator.
void SetString(RecordKey* record, const wchar_t* name, const wchar_t* text) {
  if (record->key == NULL) return;
  Keep(record, RegSetValueExW(record->key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                              TextBytes(text) + (DWORD)sizeof(wchar_t)));
}

void SetDword(RecordKey* record, const wchar_t* name, DWORD value) {
  if (record->key == NULL) return;
  Keep(record, RegSetValueExW(record->key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)));
}

// Closes the key and notes the record's result. Returns whether the key was there.
BOOL FinishRecord(RecordKey* record, HKEY root, const wchar_t* path, StepReport* report) {
  BOOL created = record->key != NULL;
  CloseKeyAndReset(&record->key);
  NoteStep(report, kRegistryRecordStep, root, path, record->status);
  return created;
}

// Joins |parts| into |out|; FALSE when the whole text does not fit.
BOOL Compose(wchar_t* out, size_t capacity, const wchar_t* const* parts, size_t count) {
  ZeroMemory(out, capacity * sizeof(wchar_t));
  return AppendAll(out, capacity, parts, count) == kBoundedOk;
}

// Q + target + "\quarlix.exe" + Q + " " + |arguments|.
BOOL BuildCommand(CommandString out, const wchar_t* target, const wchar_t* arguments) {
  const wchar_t* const parts[] = {L"\"", target, L"\\", kProgramFile, L"\" ", arguments};
  return Compose(out, kCommandCapacity, parts, CountOf(parts));
}

BOOL BuildCommands(const wchar_t* target, Commands* out) {
  const wchar_t* const icon[] = {target, L"\\", kProgramFile, L",0"};
  return Compose(out->icon_location, kCommandCapacity, icon, CountOf(icon)) &&
         BuildCommand(out->open, target, L"--single-argument %1") &&
         BuildCommand(out->hide_icons, target, L"--hide-icons") &&
         BuildCommand(out->show_icons, target, L"--show-icons") &&
         BuildCommand(out->reinstall, target, L"--make-default-browser");
}

// Record 1; FALSE when its key could not be created.
BOOL WriteDocumentClass(HKEY root, const Commands& commands, StepReport* report) {
  RecordKey record = CreateRecordKey(root, kDocumentClassKey);
  SetDefault(&record, NULL, kDocumentDescription);
  SetDefault(&record, kDefaultIconSubkey, commands.icon_location);
  SetDefault(&record, kOpenCommandSubkey, commands.open);
  return FinishRecord(&record, root, kDocumentClassKey, report);
}

// Record 2; FALSE when its key could not be created.
BOOL WriteClient(HKEY root, const Commands& commands, StepReport* report) {
  RecordKey record = CreateRecordKey(root, kClientKey);
  SetDefault(&record, NULL, kProductName);
  SetDefault(&record, kOpenCommandSubkey, commands.open);
  SetDefault(&record, kDefaultIconSubkey, commands.icon_location);
  return FinishRecord(&record, root, kClientKey, report);
}

template <size_t N>
void SetAssociations(RecordKey* record, const wchar_t* const (&names)[N]) {
  for (size_t i = 0; i < N; ++i) SetString(record, names[i], kDocumentClass);
}

// Records 3 to 7: the four keys are created before any of their values is written.
void WriteCapabilities(HKEY root, const Commands& commands, StepReport* report) {
  RecordKey capabilities = CreateRecordKey(root, kCapabilitiesKey);
  RecordKey files = CreateRecordKey(root, kFileAssociationsKey);
  RecordKey start_menu = CreateRecordKey(root, kStartMenuKey);
  RecordKey urls = CreateRecordKey(root, kUrlAssociationsKey);
  SetString(&capabilities, kApplicationDescriptionValue, kApplicationDescription);
  SetString(&capabilities, kApplicationIconValue, commands.icon_location);
  SetString(&capabilities, kApplicationNameValue, kProductName);
  SetAssociations(&files, kFileExtensions);
  SetString(&start_menu, kStartMenuInternetValue, kClientName);
  SetAssociations(&urls, kUrlSchemes);
  FinishRecord(&capabilities, root, kCapabilitiesKey, report);
  FinishRecord(&files, root, kFileAssociationsKey, report);
  FinishRecord(&start_menu, root, kStartMenuKey, report);
  FinishRecord(&urls, root, kUrlAssociationsKey, report);
}

// Record 8.
void WriteInstallInfo(HKEY root, const Commands& commands, StepReport* report) {
  RecordKey record = CreateRecordKey(root, kInstallInfoKey);
  SetString(&record, kHideIconsCommandValue, commands.hide_icons);
  SetString(&record, kShowIconsCommandValue, commands.show_icons);
  SetString(&record, kReinstallCommandValue, commands.reinstall);
  SetDword(&record, kIconsVisibleValue, 1);
  FinishRecord(&record, root, kInstallInfoKey, report);
}

// Record 9. The uninstall commands are quoted: Windows would otherwise try
// "C:\Program.exe" first for a folder such as "C:\Program Files\Kestrelon".
void WriteUninstallEntry(HKEY root, const wchar_t* target, StepReport* report) {
  PathBuffer display_icon;
  CommandString uninstall, quiet;
  const wchar_t* const icon[] = {target, L"\\", kProgramFile};
  const wchar_t* const command[] = {L"\"", target, L"\\", kUninstallerFile, L"\""};
  const wchar_t* const quiet_command[] = {L"\"", target, L"\\", kUninstallerFile, L"\"", kQuietSwitch};
  if (!Compose(display_icon, kPathCapacity, icon, CountOf(icon)) ||
      !Compose(uninstall, kCommandCapacity, command, CountOf(command)) ||
      !Compose(quiet, kCommandCapacity, quiet_command, CountOf(quiet_command))) {
    NoteStep(report, kRegistryRecordStep, root, kUninstallEntryKey, ERROR_FILENAME_EXCED_RANGE);  // never a cut path
    return;
  }
  RecordKey record = CreateRecordKey(root, kUninstallEntryKey);
  SetString(&record, kDisplayIconValue, display_icon);
  SetString(&record, kDisplayNameValue, kProductName);
  SetString(&record, kInstallLocationValue, target);
  SetDword(&record, kNoModifyValue, 1);
  SetDword(&record, kNoRepairValue, 1);
  SetDword(&record, kEstimatedSizeValue, kEstimatedSizeKb);
  SetString(&record, kDisplayVersionValue, kDisplayVersion);
  SetString(&record, kUninstallStringValue, uninstall);
  SetString(&record, kQuietUninstallStringValue, quiet);
  FinishRecord(&record, root, kUninstallEntryKey, report);
}

// Record 10: only where the list of registered applications already exists.
void WriteRegisteredApplication(HKEY scope_root, StepReport* report) {
  RecordKey record = {NULL, ERROR_SUCCESS};
  LONG status = OpenRegistryKey(scope_root, kRegisteredApplicationsKey, KEY_SET_VALUE, &record.key);
  if (status == ERROR_FILE_NOT_FOUND) {  // absent: nothing to write, and no failure
    LogStep("registry record not written: its list is absent", kRegisteredApplicationsKey, (DWORD)status);
    return;
  }
  if (status != ERROR_SUCCESS) {
    record.key = NULL;
    record.status = (DWORD)status;
  }
  SetString(&record, kClientName, kCapabilitiesKey);
  FinishRecord(&record, scope_root, kRegisteredApplicationsKey, report);
}

}  // namespace

void WriteRegistration(const wchar_t* target, HKEY registration_root, HKEY scope_root, StepReport* report) {
  Commands commands;
  if (!BuildCommands(target, &commands)) {
    NoteStep(report, kRegistryRecordStep, registration_root, kDocumentClassKey, ERROR_FILENAME_EXCED_RANGE);
    return;
  }
  if (!WriteDocumentClass(registration_root, commands, report)) return;
  if (!WriteClient(registration_root, commands, report)) return;
  WriteCapabilities(registration_root, commands, report);
  WriteInstallInfo(registration_root, commands, report);
  WriteUninstallEntry(registration_root, target, report);
  WriteRegisteredApplication(scope_root, report);
}
