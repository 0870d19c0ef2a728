// The check that a program's table gives each id it makes a text of its own
// with the arguments the id names, and that no mark is left in the text.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outcome.h"

struct MessageRowCase {
  MessageId id;
  unsigned args_shown;  // the arguments that the text shows: bit i for argument i
};

typedef const MessageText& (*ComposeFn)(const RunOutcome& outcome, wchar_t* out, size_t capacity);

inline void ExpectOwnRows(ComposeFn compose, const std::vector<MessageRowCase>& cases) {
  const wchar_t* const names[] = {L"<first>", L"<second>", L"<third>", L"<fourth>"};
  for (const MessageRowCase& c : cases) {
    RunOutcome outcome = Failure(kExitOther, 4321, c.id, names);
    wchar_t text[kOutcomeTextCapacity];
    const MessageText& row = compose(outcome, text, kOutcomeTextCapacity);
    std::wstring shown = text;
    EXPECT_EQ(row.id, c.id) << "id " << c.id << " has no text of its own: " << shown;
    for (int i = 0; i < kMaxOutcomeArgs; ++i) {
      EXPECT_EQ(shown.find(names[i]) != std::wstring::npos, (c.args_shown >> i & 1u) != 0) << "id " << c.id << ": " << shown;
    }
    EXPECT_EQ(shown.find_first_of(L"\x01\x02\x03\x04\x05\x06\x07"), std::wstring::npos) << shown;
    EXPECT_FALSE(shown.empty());
    EXPECT_NE(row.caption[0], L'\0');
  }
}
