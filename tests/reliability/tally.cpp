/*
 * Collects the outcomes of the cases by class name and prints them as two tables once all tests
 * have run. Tally adds to a map shared by the whole process, and a global test environment,
 * registered during static initialization, reads it in its TearDown.
 */
#include "tally.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace {
struct Counts {
  int tried = 0, refused = 0, worked = 0, survived = 0, kept = 0, completed = 0;
  long long bytes = 0;
};
// Built on first use, so it exists whenever Tally is called. The map is sorted, so the lines come
// out in order of class name.
std::map<std::string, Counts>& Table() {
  static std::map<std::string, Counts> table;
  return table;
}

class SummaryPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("\nreliability summary\n");
    for (const auto& [cls, c] : Table()) {
      // One kept or completed case moves the whole class to the fault matrix, which has no columns
      // for the other outcomes, so a class should not mix the two kinds.
      if (c.kept + c.completed > 0) continue;
      std::printf("%-30s tried %3d  refused %3d  worked %3d  survived %3d  bytes changed outside owned folders %lld\n",
                  cls.c_str(), c.tried, c.refused, c.worked, c.survived, c.bytes);
    }
    std::printf("\nfault matrix (each case followed by a second run)\n");
    for (const auto& [cls, c] : Table()) {
      if (c.kept + c.completed == 0) continue;
      std::printf("%-30s tried %3d  kept whole %3d  completed %3d  bytes changed outside owned folders %lld\n",
                  cls.c_str(), c.tried, c.kept, c.completed, c.bytes);
    }
  }
};
// The comma drops the returned pointer and leaves a value to initialize the constant with.
// GoogleTest takes ownership of the printer and deletes it.
const bool registered = (::testing::AddGlobalTestEnvironment(new SummaryPrinter), true);
}  // namespace

void Tally(const std::string& cls, CaseResult outcome, long long bytes_changed_outside) {
  // The first case of a class creates its entry with all counts at zero.
  Counts& c = Table()[cls];
  ++c.tried;
  switch (outcome) {
    case CaseResult::kRefused: ++c.refused; break;
    case CaseResult::kWorked: ++c.worked; break;
    case CaseResult::kSurvived: ++c.survived; break;
    case CaseResult::kKeptWhole: ++c.kept; break;
    case CaseResult::kCompleted: ++c.completed; break;
  }
  c.bytes += bytes_changed_outside;
}
