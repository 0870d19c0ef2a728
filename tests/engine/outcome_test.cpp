/*
 * Checks how the result of a run is made, how its arguments are kept and how it turns into text
 * for the user. The tests build a RunOutcome with Failure or Outcome, then read it back through
 * OutcomeArg, or put it into words with ComposeMessage for a single row and with ComposeOutcome
 * for a set of tables. The last test also depends on the run log that Failure writes to: the log
 * has to be started before the failures are made and closed before its file is read.
 */
#include "outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bounded_string.h"
#include "run_log.h"
#include "test_files.h"

namespace {

// |text| composed with |outcome|'s arguments in |capacity| characters.
std::wstring Composed(const wchar_t* text, const RunOutcome& outcome, size_t capacity = 256) {
  // The row's id plays no part here, since ComposeMessage is handed the row directly and no table
  // is searched. Only the text matters, given as the first of the row's parts.
  const MessageText row = {kMessageWin32Error, 0, L"", {text}};
  std::vector<wchar_t> out(capacity);
  ComposeMessage(row, outcome, out.data(), capacity);
  // The return value is built from a plain pointer, so the text ends at its first null character.
  // The copy is made before the buffer goes away.
  return out.data();
}

struct ComposeCase {
  const char* name;
  const wchar_t* text;
  std::vector<const wchar_t*> args;
  DWORD code;
  const wchar_t* shown;
};

class ComposeTest : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeTest, PutsEachArgumentInItsPlace) {
  const ComposeCase& c = GetParam();
  // A case without arguments passes the data pointer of an empty vector, which may be null,
  // together with a count of 0.
  RunOutcome outcome = Failure(kExitOther, c.code, kMessageWin32Error, c.args.data(), (int)c.args.size());
  EXPECT_EQ(Composed(c.text, outcome), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComposeTest,
    ::testing::Values(
        ComposeCase{"PlainText", L"Nothing to put in.", {}, 0, L"Nothing to put in."},
        ComposeCase{"ArgumentsInTheirPlaces",
                    L"\"" MESSAGE_ARG0 L"\" and " MESSAGE_ARG1 L".",
                    {L"C:\\Apps", L"the rest"},
                    0,
                    L"\"C:\\Apps\" and the rest."},
        ComposeCase{"AnArgumentTwice", MESSAGE_ARG0 L"-" MESSAGE_ARG0, {L"x"}, 0, L"x-x"},
        ComposeCase{"TheCodeInDecimal", L"(code " MESSAGE_CODE L")", {}, 0xFFFFFFFFu, L"(code 4294967295)"},
        ComposeCase{"AnEmptyArgumentLeavesItsPartOut",
                    L"(" MESSAGE_IF L"line " MESSAGE_ARG1 L": " MESSAGE_END_IF MESSAGE_ARG2 L")",
                    {L"p", L"", L"bad entry"},
                    0,
                    L"(bad entry)"},
        ComposeCase{"AGivenArgumentKeepsItsPart",
                    L"(" MESSAGE_IF L"line " MESSAGE_ARG1 L": " MESSAGE_END_IF MESSAGE_ARG2 L")",
                    {L"p", L"3", L"bad entry"},
                    0,
                    L"(line 3: bad entry)"},
        ComposeCase{"APartWithoutItsEndRunsToTheEnd", L"a" MESSAGE_IF L"b" MESSAGE_ARG0 L"c", {L""}, 0, L"a"},
        // A path or an entry's name is shown as it is: nothing in it is read
        // as a mark of the text.
        ComposeCase{
            "AnArgumentsOwnMarksAreNotRead", L"[" MESSAGE_ARG0 L"]", {L"x\x02y\x05z\x06"}, 7, L"[x\x02y\x05z\x06]"},
        ComposeCase{"AnArgumentNotGivenIsEmpty", L"<" MESSAGE_ARG2 L">", {L"only one"}, 0, L"<>"},
        ComposeCase{"ANullArgumentIsEmpty", L"<" MESSAGE_ARG0 L">", {nullptr}, 0, L"<>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Outcome, ATextThatDoesNotFitIsShownCut) {
  RunOutcome outcome = Failure(kExitOther, 0, kMessageWin32Error, {L"a long folder name"});
  const wchar_t* text = L"The folder " MESSAGE_ARG0 L" is gone.";
  // Of 20 characters one is the terminator and six are " [cut]", which leaves 13 for the text
  // itself: "The folder a ", with its last space. That is why two spaces stand before the bracket.
  EXPECT_EQ(Composed(text, outcome, 20), L"The folder a  [cut]");
  EXPECT_EQ(Composed(text, outcome, 39), L"The folder a long folder name is gone.") << "38 characters fit in 39";
  std::wstring one_short = Composed(text, outcome, 38);
  // One character too few costs more than one: the text keeps 31 of its 38 characters, because the
  // mark needs six of the 37 that can be shown.
  EXPECT_EQ(one_short.size(), 37u);
  EXPECT_EQ(one_short.substr(31), L" [cut]");
}

TEST(Outcome, AnArgumentThatDoesNotFitIsCutAndThoseAfterItAreEmpty) {
  std::wstring long_arg(3000, L'x');
  RunOutcome outcome = Failure(kExitOther, 5, kMessageWin32Error, {L"first", long_arg.c_str(), L"third"});
  EXPECT_EQ(std::wstring(OutcomeArg(outcome, 0)), L"first");
  std::wstring second = OutcomeArg(outcome, 1);
  // The arguments share one buffer. "first" takes 6 characters with its terminator, and the two
  // single ones leave room for the second argument's terminator and one character more. The 3000
  // characters have to be more than this room, or nothing would be cut.
  EXPECT_EQ(second.size(), kOutcomeArgsCapacity - 1 - 1 - 6) << "cut to the room that is left";
  EXPECT_EQ(second, long_arg.substr(0, second.size()));
  EXPECT_EQ(std::wstring(OutcomeArg(outcome, 2)), L"");
  EXPECT_EQ(std::wstring(OutcomeArg(outcome, 3)), L"");
  // An index below zero or past the last slot is answered with an empty string as well, so a
  // caller need not check the range.
  EXPECT_EQ(std::wstring(OutcomeArg(outcome, -1)), L"");
  EXPECT_EQ(std::wstring(OutcomeArg(outcome, kMaxOutcomeArgs)), L"");
  EXPECT_EQ(outcome.kind, kExitOther);
  EXPECT_EQ(outcome.code, 5u);
}

TEST(Outcome, AnOutcomeWithoutAMessageHasNoArguments) {
  RunOutcome outcome = Outcome(kExitBusy, WAIT_TIMEOUT);
  EXPECT_EQ(outcome.kind, kExitBusy);
  EXPECT_EQ(outcome.code, (DWORD)WAIT_TIMEOUT);
  EXPECT_EQ(outcome.message, kMessageNone);
  for (int i = 0; i < kMaxOutcomeArgs; ++i) EXPECT_EQ(std::wstring(OutcomeArg(outcome, i)), L"");
}

TEST(Outcome, TheFirstTableWithTheIdGivesItsTextAndTheFallbackTellsTheRest) {
  const MessageText first[] = {{kMessageChanged, MB_ICONERROR, L"First", {L"changed: ", MESSAGE_ARG0, L"."}}};
  const MessageText second[] = {{kMessageChanged, MB_OK, L"Second", {L"not this one"}},
                                {kMessageLockBusy, MB_OK, L"Second", {L"busy"}}};
  const MessageText fallback = {kMessageWin32Error, MB_ICONWARNING, L"Fallback", {L"code " MESSAGE_CODE}};
  // kMessageChanged stands in both tables, so their order decides which row wins. kMessageNoPath
  // stands in neither and falls to the fallback row.
  const MessageTable tables[] = {{first, 1}, {second, 2}};
  const ProgramMessages messages = {tables, 2, &fallback};
  wchar_t text[64];
  const MessageText* row = &ComposeOutcome(Failure(kExitChanged, 0, kMessageChanged, {L"x"}), messages, text, 64);
  // The addresses are compared because the caller also needs the row's other fields, such as its
  // icon. The returned reference points into the caller's own arrays, which must outlive it.
  EXPECT_EQ(row, &first[0]);
  EXPECT_EQ(std::wstring(text), L"changed: x.") << "every part, one after the other";
  row = &ComposeOutcome(Failure(kExitBusy, 0, kMessageLockBusy), messages, text, 64);
  EXPECT_EQ(row, &second[1]);
  EXPECT_EQ(std::wstring(text), L"busy");
  row = &ComposeOutcome(Failure(kExitOther, 87, kMessageNoPath), messages, text, 64);
  EXPECT_EQ(row, &fallback);
  EXPECT_EQ(std::wstring(text), L"code 87");
}

// A failure is logged where it is made, once: the path it is about and its
// code. An outcome of success with a message (a removal that ran) is no
// failure.
TEST(Outcome, AFailureIsLoggedWhereItIsMade) {
  TempDir dir(L"outcome_log");
  std::wstring log = dir / L"run.log";
  ASSERT_TRUE(StartRunLog(log.c_str(), L"kestrelon_setup"));
  Failure(kExitInUse, 32, kMessageClearingFailed, {L"C:\\Apps\\Kestrelon"});
  Failure(kExitSuccess, 0, kMessageRemoved, {L"C:\\Kept"});
  Outcome(kExitBusy, WAIT_TIMEOUT);
  // A null path ends the logging, so the file is complete before it is read.
  StartRunLog(nullptr, L"");
  std::string text = ReadFileBytes(log);
  EXPECT_NE(text.find("| failure | C:\\Apps\\Kestrelon | code 32"), std::string::npos) << text;
  // The first and the last match being at the same place means there is exactly one. The check
  // above has to hold first, as two searches that find nothing would be equal too.
  EXPECT_EQ(text.find("| failure |"), text.rfind("| failure |")) << "one line, for the failure alone: " << text;
  EXPECT_EQ(text.find("C:\\Kept"), std::string::npos) << text;
}

}  // namespace
