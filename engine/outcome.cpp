/*
 * Keeps how a run ended in one value and later turns it into the text of a box. Failure copies the
 * arguments into the outcome's own buffer and notes them as offsets, not pointers, so an outcome
 * can be returned and copied freely and does not depend on the strings it was made from. For
 * showing, ComposeOutcome finds the row for the id and ComposeMessage expands the marks in its
 * parts character by character.
 */
#include "outcome.h"

#include "bounded_string.h"
#include "message_box.h"
#include "run_log.h"

namespace {

// These values must agree with the MESSAGE_ macros in the header. With kMaxOutcomeArgs at 4 the
// arguments take \x01 to \x04, just below kCodeMark; a fifth would collide with it.
const wchar_t kFirstArgMark = L'\x01';
const wchar_t kCodeMark = L'\x05';
const wchar_t kIfMark = L'\x06';
const wchar_t kEndIfMark = L'\x07';

// What goes in place of |mark|: an argument, the code, or NULL for a
// character of the text itself.
const wchar_t* InsertFor(wchar_t mark, const RunOutcome& outcome, const wchar_t* code) {
  if (mark == kCodeMark) return code;
  if (mark >= kFirstArgMark && mark < kFirstArgMark + kMaxOutcomeArgs) return OutcomeArg(outcome, mark - kFirstArgMark);
  return NULL;
}

// Where the part that begins after |at|'s kIfMark ends (its kEndIfMark, or
// the text's end) when the first argument in it is empty, so that it is left
// out; |at| otherwise.
const wchar_t* SkipIfEmpty(const wchar_t* at, const RunOutcome& outcome, const wchar_t* code) {
  const wchar_t* end = at + 1;
  const wchar_t* insert = NULL;
  for (; *end != L'\0' && *end != kEndIfMark; ++end) {
    if (insert == NULL) insert = InsertFor(*end, outcome, code);
  }
  // Only the first mark in the part decides; a part with no mark in it is left out as well.
  return insert != NULL && insert[0] != L'\0' ? at : end;
}

// Appends |c| to |out|; FALSE when no room is left.
BOOL Put(wchar_t* out, size_t capacity, size_t* at, wchar_t c) {
  // The last place is kept for the terminator: with a capacity of 4, three characters go in and
  // |at| stops at 3, where ComposeMessage can still write the null.
  if (*at + 1 >= capacity) return FALSE;
  out[(*at)++] = c;
  return TRUE;
}

const MessageText* FindMessage(MessageId id, const MessageText* table, size_t rows) {
  for (size_t i = 0; i < rows; ++i) {
    if (table[i].id == id) return &table[i];
  }
  return NULL;
}

}  // namespace

const wchar_t kWin32ErrorText[] = L"Error. Win32 error code is " MESSAGE_CODE;

RunOutcome Outcome(StandardExit kind, DWORD code) { return Failure(kind, code, kMessageNone, NULL, 0); }

RunOutcome Failure(StandardExit kind, DWORD code, MessageId message, const wchar_t* const* args, int count) {
  RunOutcome outcome;
  outcome.kind = kind;
  outcome.code = code;
  outcome.message = message;
  // Offset 0 is the empty text that every missing argument points to, so the real ones begin at 1.
  outcome.args[0] = L'\0';
  // An argument that does not fit is cut; one with no room left is empty.
  size_t at = 1;
  for (int i = 0; i < kMaxOutcomeArgs; ++i) {
    outcome.arg_at[i] = 0;
    if (i >= count || args[i] == NULL || at + 1 >= kOutcomeArgsCapacity) continue;
    // Leaves room for the terminator: a first argument gets at most 2046 characters, at 1 to 2046,
    // with its null at 2047. |at| is then 2048 and the arguments after it stay empty.
    size_t length = BoundedLength(args[i], kOutcomeArgsCapacity - at - 1);
    CopyMemory(outcome.args + at, args[i], length * sizeof(wchar_t));
    outcome.args[at + length] = L'\0';
    outcome.arg_at[i] = (WORD)at;
    at += length + 1;
  }
  if (message != kMessageNone && kind != kExitSuccess) LogStep("failure", OutcomeArg(outcome, 0), code);
  return outcome;
}

const wchar_t* OutcomeArg(const RunOutcome& outcome, int index) {
  if (index < 0 || index >= kMaxOutcomeArgs || outcome.arg_at[index] >= kOutcomeArgsCapacity) return L"";
  // The text lies inside |outcome| and is valid only as long as that outcome is.
  return outcome.args + outcome.arg_at[index];
}

void ComposeMessage(const MessageText& text, const RunOutcome& outcome, wchar_t* out, size_t capacity) {
  if (capacity == 0) return;
  // Ten digits, for 4294967295, and the terminator fit.
  wchar_t code[12];
  if (FormatUnsigned(code, CountOf(code), outcome.code) != kBoundedOk) code[0] = L'\0';
  size_t at = 0;
  BOOL fits = TRUE;
  for (int part = 0; part < kMaxMessageParts && text.parts[part] != NULL; ++part) {
    for (const wchar_t* c = text.parts[part]; *c != L'\0' && fits; ++c) {
      if (*c == kIfMark) c = SkipIfEmpty(c, outcome, code);
      // The skipped part may have run to the text's end; without this stop the loop's step would
      // go past the terminator.
      if (*c == L'\0') break;
      if (*c == kIfMark || *c == kEndIfMark) continue;
      const wchar_t* insert = InsertFor(*c, outcome, code);
      if (insert == NULL) fits = Put(out, capacity, &at, *c);
      for (; insert != NULL && *insert != L'\0' && fits; ++insert) fits = Put(out, capacity, &at, *insert);
    }
  }
  out[at] = L'\0';
  if (!fits) MarkCut(out, capacity);
}

const MessageText& ComposeOutcome(const RunOutcome& outcome, const ProgramMessages& messages, wchar_t* out,
                                  size_t capacity) {
  const MessageText* text = NULL;
  for (size_t i = 0; i < messages.count && text == NULL; ++i) {
    text = FindMessage(outcome.message, messages.tables[i].rows, messages.tables[i].count);
  }
  // The fallback is used without a check, so each program has to supply one.
  if (text == NULL) text = messages.fallback;
  ComposeMessage(*text, outcome, out, capacity);
  return *text;
}

void ShowOutcomeFrom(HWND owner, const RunOutcome& outcome, const ProgramMessages& messages) {
  if (outcome.message == kMessageNone) return;
  wchar_t text[kOutcomeTextCapacity];
  const MessageText& row = ComposeOutcome(outcome, messages, text, CountOf(text));
  ShowMessage(owner, text, row.caption, row.style);
}
