/*
 * Decides whether a folder may be installed into or removed. The checks of the place come first,
 * so a path that is refused by them is never opened; then InspectFolder opens the folder, finds
 * out what it is and surveys it, and the target checks judge the state and the path lengths found.
 * A refusal is a PathVerdict, with the details in a FolderLook, and RefusalFailure puts the two
 * into words. InspectFolder and the target checks zero the look without freeing it, so a look used
 * before has to go through FreeFolderLook first.
 */
#include "path_guard.h"

#include "bounded_string.h"
#include "handles.h"
#include "installed_location.h"
#include "path_identity.h"
#include "path_open.h"
#include "product_names.h"
#include "user_data.h"
#include "work_folder.h"

namespace {


// Does the deepest path below a folder (|deepest| characters relative to it)
// fit below |path| with |overhead| characters added?
BOOL RoomBelow(const wchar_t* path, size_t overhead, size_t deepest) {
  // The 1 is the backslash between the folder and what lies below it: a path of 20 with an
  // overhead of 10 and a deepest path of 100 needs 131 characters. The last place of the capacity
  // is left for the terminator.
  return TrimmedLength(path) + overhead + 1 + deepest <= kPathCapacity - 1;
}

// The older shape: quarlix.exe and uninstall.exe as files at the top of the
// held |folder|.
BOOL HoldsProgramFiles(HANDLE folder) {
  const wchar_t* const names[] = {kProgramFile, kUninstallerFile};
  for (size_t i = 0; i < CountOf(names); ++i) {
    OwnedHandle file;
    // Opened relative to the held handle, so the answer is about this very folder whatever happens
    // to its path meanwhile. Any failure to open counts as the file not being there.
    if (OpenRelative({folder, names[i], TextLength(names[i])}, FILE_READ_ATTRIBUTES, kShareAll, kOpenNonFolder,
                     file.out()) != ERROR_SUCCESS) {
      return FALSE;
    }
  }
  return TRUE;
}

// Each reason is a clause without a full stop, because RefusalFailure may add details in brackets
// after it.
const wchar_t* ReasonOf(PathVerdict verdict) {
  switch (verdict) {
    case kPathAccepted: return L"it can be used";
    case kPathEmpty: return L"no folder was given";
    case kPathTooLong: return L"the path is longer than 259 characters";
    case kPathNotFull: return L"it is not a full path such as C:\\Program Files\\" KESTRELON_PRODUCT;
    case kPathBadCharacters: return L"it holds characters that a folder name cannot hold";
    case kPathRoot: return L"it is the root of a drive or share";
    case kPathDotParts: return L"it holds \".\" or \"..\" parts, or a name ending in a dot or blank";
    case kPathDeviceName: return L"it names a device";
    case kPathIsFile: return L"it is a file, not a folder";
    case kPathIsLink: return L"it is a link to another folder, or lies below one";
    case kPathSpecialFolder: return L"it is a folder of Windows or of the user, such as Downloads";
    case kPathForeignFolder: return L"it is not empty and is no " KESTRELON_PRODUCT L" installation";
    case kPathNoRoomForPayload: return L"the browser's paths below it would pass 259 characters";
    case kPathNotInstallation: return L"it is no " KESTRELON_PRODUCT L" installation";
    case kPathHoldsPayload: return L"it is, holds or lies in the folder of the files to install";
    case kPathUnreachable: return L"it cannot be looked at now";
    case kPathBadList: return L"its list of installed files is damaged";
    case kPathUserData: return L"it is, holds or lies in the browser's user data";
    case kPathRemote: return L"it lies on a network volume";
    case kPathStoppedUpdate: return L"a setup run on it was stopped; run setup again to put it right";
  }
  // The switch has no default; a verdict without a case of its own ends here.
  return L"it cannot be used";
}

// Opens |folder| for the look: with the rights to change it when |flags| ask
// (a folder that refuses them is in use: noted, and looked at without them).
DWORD OpenForLook(const wchar_t* folder, DWORD flags, FolderLook* look, HANDLE* held) {
  DWORD status = kLinkRootError;
  if (flags & kLookChange) {
    status = OpenPathChecked(folder, kListRights | kChangeRights, kShareAll, kOpenAny, held);
    // Only these two errors lead to a second try with listing rights alone, whose status then
    // replaces the first. So a folder in use can open with success while |blocked| holds the
    // reason it cannot change. Other errors, such as kLinkRootError, are returned as they are.
    if (status == ERROR_SHARING_VIOLATION || status == ERROR_ACCESS_DENIED) {
      look->survey.blocked.code = status;
      if (CopyInto(look->survey.blocked.path, folder) != kBoundedOk) look->survey.blocked.path[0] = L'\0';
    }
  }
  if (!(flags & kLookChange) || status == ERROR_SHARING_VIOLATION || status == ERROR_ACCESS_DENIED) {
    status = OpenPathChecked(folder, kListRights, kShareAll, kOpenAny, held);
  }
  return status;
}

// What the held |folder| is, by its list or its older shape.
PathVerdict ReadState(HANDLE held, const wchar_t* folder, FolderLook* look) {
  // A damaged list ends the matter at once: it is not taken for a missing one, which would let the
  // older shape decide. When neither a list nor the older shape fits, the state is left as it was
  // and InspectFolder settles it after the survey.
  DWORD status = ReadInstallListIn(held, TrimmedLength(folder), &look->list, &look->problem);
  if (status == ERROR_INVALID_DATA) return kPathBadList;
  if (status == ERROR_SUCCESS && look->list.kind == kListInstalled) {
    look->state = kFolderListed;
    return kPathAccepted;
  }
  FreeInstallList(&look->list);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    look->code = status;
    return kPathUnreachable;
  }
  // The two files alone do not make an installation; a registration must also start the program
  // from this folder.
  if (HoldsProgramFiles(held) && RegistrationNamesFolder(folder, NULL)) {
    look->state = kFolderBeforeList;
    MakeAllButUserDataList(&look->list);
  }
  return kPathAccepted;
}

}  // namespace

void FreeFolderLook(FolderLook* look) {
  FreeInstallList(&look->list);
  FreeSurvey(&look->survey);
}

PathVerdict VerdictForFailedLook(DWORD error) {
  // A folder that does not exist is no obstacle: the verdict is acceptance, and the state stays
  // kFolderAbsent for the caller to see.
  return error == ERROR_FILE_NOT_FOUND ? kPathAccepted : kPathUnreachable;
}

PathVerdict InspectFolder(const wchar_t* folder, DWORD flags, const wchar_t* rename_only, FolderLook* look) {
  ZeroMemory(look, sizeof(*look));
  look->state = kFolderAbsent;
  HANDLE held = NULL;
  DWORD status = OpenForLook(folder, flags, look, &held);
  if (status == kLinkRootError) return kPathIsLink;
  if (status != ERROR_SUCCESS) {
    look->code = status;
    return VerdictForFailedLook(status);
  }
  DWORD attributes = 0, tag = 0;
  status = QueryAttributeTag(held, &attributes, &tag);
  PathVerdict verdict = status != ERROR_SUCCESS ? kPathUnreachable
                        : !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? kPathIsFile
                                                                  : ReadState(held, folder, look);
  if (status != ERROR_SUCCESS) look->code = status;
  BOOL installation = IsInstallation(look->state);
  // The survey is filled by SurveyFolder below, so the note that OpenForLook may have left is kept
  // aside here and put back afterwards. It then stands in place of whatever the walk found.
  DeleteProblem blocked = look->survey.blocked;
  if (verdict == kPathAccepted) {
    // Without an installation there is no list to sort by, and all that matters is whether the
    // folder holds anything.
    status = SurveyFolder({held, folder}, installation ? &look->list : NULL, flags, rename_only, &look->survey);
    if (blocked.code != ERROR_SUCCESS) look->survey.blocked = blocked;
    if (status != ERROR_SUCCESS) {
      look->code = status;
      // This is for a survey that ran out of memory. A walk that failed is only noted in |blocked|
      // and the verdict stays accepted, so callers must look at |blocked| before they change
      // anything.
      verdict = kPathUnreachable;
    }
  }
  if (verdict == kPathAccepted && !installation) look->state = look->survey.entries == 0 ? kFolderEmpty : kFolderForeign;
  // The handle is not kept: the look tells how the folder was at this moment and does not hold it
  // that way.
  CloseHandleAndReset(&held);
  return verdict;
}

BOOL IsUserDataPlace(const wchar_t* path) {
  PathBuffer product, data;
  if (!ProductDataFolder(product) || !UserDataFolder(data)) return FALSE;
  // The product's folder is refused only as itself, so other folders in it stay possible. The user
  // data is refused both ways: a folder inside it, and a folder above it, which would take the
  // data in.
  return SamePlace(path, product) || PlaceIsOrBelow(path, data) || PlaceIsOrBelow(data, path);
}

BOOL IsRemotePath(const wchar_t* path) {
  if (IsUncPath(path)) return TRUE;
  // Built from the first character before it is known to be a drive letter; the line below uses it
  // only once a colon follows. This finds mapped network drives, which have no UNC form.
  wchar_t root[4] = {path[0], L':', L'\\', L'\0'};
  return path[0] != L'\0' && path[1] == L':' && GetDriveTypeW(root) == DRIVE_REMOTE;
}

PathVerdict CheckInstallPlace(const wchar_t* path, const wchar_t* payload_folder) {
  PathVerdict verdict = CheckPathShape(path);
  if (verdict != kPathAccepted) return verdict;
  if (IsSpecialFolder(path)) return kPathSpecialFolder;
  if (IsUserDataPlace(path)) return kPathUserData;
  // Tested both ways, since either way the change of the target would touch the files that are
  // being installed.
  if (payload_folder != NULL && (PlaceIsOrBelow(path, payload_folder) || PlaceIsOrBelow(payload_folder, path))) {
    return kPathHoldsPayload;
  }
  return kPathAccepted;
}

PathVerdict CheckInstallTarget(const wchar_t* path, const wchar_t* payload_folder, size_t payload_deepest,
                               FolderLook* look) {
  ZeroMemory(look, sizeof(*look));
  PathVerdict verdict = CheckInstallPlace(path, payload_folder);
  if (verdict != kPathAccepted) return verdict;
  verdict = InspectFolder(path, kLookChange | kLookUsersMove, NULL, look);
  if (verdict != kPathAccepted) return verdict;
  if (look->state == kFolderForeign) return kPathForeignFolder;
  BOOL installation = IsInstallation(look->state);
  // Only a new installation is refused on a network volume; one that is already there can still be
  // updated.
  if (!installation && IsRemotePath(path)) return kPathRemote;
  // The new files are first laid out in the staged folder, whose longer name counts here and not
  // only the final path.
  if (payload_folder != NULL && !RoomBelow(path, StageOverhead(), payload_deepest)) return kPathNoRoomForPayload;
  // The earlier installation goes below the work folder, the user's entries
  // of it into the staged one.
  size_t overhead = StageOverhead() > WorkFolderOverhead() ? StageOverhead() : WorkFolderOverhead();
  if (installation && !RoomBelow(path, overhead, look->survey.deepest)) return kPathNoRoomForPayload;
  return kPathAccepted;
}

PathVerdict CheckRemovalPlace(const wchar_t* path) {
  PathVerdict verdict = CheckPathShape(path);
  if (verdict != kPathAccepted) return verdict;
  return IsSpecialFolder(path) ? kPathSpecialFolder : kPathAccepted;
}

PathVerdict CheckRemovalTarget(const wchar_t* path, DWORD flags, const wchar_t* rename_only, FolderLook* look) {
  ZeroMemory(look, sizeof(*look));
  PathVerdict verdict = CheckRemovalPlace(path);
  if (verdict != kPathAccepted) return verdict;
  verdict = InspectFolder(path, flags, rename_only, look);
  // A file or a link where the folder was registered is no installation.
  if (verdict == kPathIsFile || verdict == kPathIsLink) return kPathNotInstallation;
  if (verdict != kPathAccepted) return verdict;
  // An absent or empty folder is not refused; the caller tells these from an installation by
  // look->state.
  if (look->state == kFolderForeign) return kPathNotInstallation;
  BOOL installation = IsInstallation(look->state);
  if (installation && !RoomBelow(path, WorkFolderOverhead(), look->survey.deepest)) return kPathNoRoomForPayload;
  return kPathAccepted;
}

RunOutcome RefusalFailure(StandardExit kind, MessageId message, const RefusedPath& refused) {
  PathVerdict verdict = refused.verdict;
  const FolderLook* look = refused.look;
  wchar_t code[12] = L"", line[12] = L"", reason[kMessageCapacity];
  BOOL failed_look = look != NULL && verdict == kPathUnreachable;
  BOOL bad_list = look != NULL && verdict == kPathBadList && look->problem.reason != NULL;
  // Without a number the whole bracket is dropped rather than shown empty.
  if (failed_look && FormatUnsigned(code, CountOf(code), look->code) != kBoundedOk) failed_look = FALSE;
  if (bad_list && FormatUnsigned(line, CountOf(line), look->problem.line) != kBoundedOk) line[0] = L'\0';
  BOOL has_line = bad_list && look->problem.line != 0;
  BOOL has_entry = bad_list && look->problem.entry[0] != L'\0';
  const wchar_t* const parts[] = {
      ReasonOf(verdict), failed_look ? L" (Win32 error code " : L"", code, failed_look ? L")" : L"",
      bad_list ? L" (" : L"", has_line ? L"line " : L"", has_line ? line : L"", has_line ? L": " : L"",
      bad_list ? look->problem.reason : L"", has_entry ? L": " : L"", has_entry ? look->problem.entry : L"",
      bad_list ? L")" : L""};
  ComposeInto(reason, parts);  // a cut reason is shown cut
  // The path goes first because Failure logs the first argument.
  const wchar_t* const args[] = {refused.path, reason};
  return Failure(kind, look != NULL ? look->code : ERROR_SUCCESS, message, args);
}
