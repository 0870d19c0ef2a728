// The update's plan: the steps that replace a target, from the guard's look
// alone, for every state a target the guard accepts can be in, with and
// without the user's entries.
#include <gtest/gtest.h>

#include <vector>

#include "update.h"

namespace {

struct PlanCase {
  const char* name;
  FolderState state;
  DWORD user_entries;
  std::vector<UpdateAction> steps;
};

class UpdatePlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(UpdatePlanTest, RunsTheseStepsInThisOrder) {
  const PlanCase& c = GetParam();
  UpdateSteps plan = PlanUpdate(c.state, c.user_entries);
  ASSERT_LE(plan.count, kMaxUpdateActions);
  EXPECT_EQ(std::vector<UpdateAction>(plan.actions, plan.actions + plan.count), c.steps);
}

// Nothing is set aside where nothing stands, and nothing carried where the
// user has nothing; the checks come before the work folder, the swap after
// the stage, and the clean-up last.
const UpdateAction kCheck = kUpdateCheckInUse, kUsers = kUpdateCheckUserEntries, kWork = kUpdateMakeWorkFolder,
                   kStage = kUpdateStagePayload, kCarry = kUpdateCarryUserEntries, kAside = kUpdateSetAside,
                   kPlace = kUpdatePutInPlace, kDiscard = kUpdateDiscardWork;

INSTANTIATE_TEST_SUITE_P(
    States, UpdatePlanTest,
    ::testing::Values(
        PlanCase{"Absent", kFolderAbsent, 0, {kCheck, kWork, kStage, kPlace, kDiscard}},
        PlanCase{"AbsentWithEntriesNamed", kFolderAbsent, 2, {kCheck, kUsers, kWork, kStage, kPlace, kDiscard}},
        PlanCase{"Empty", kFolderEmpty, 0, {kCheck, kWork, kStage, kAside, kPlace, kDiscard}},
        PlanCase{"EmptyWithEntriesNamed", kFolderEmpty, 1, {kCheck, kUsers, kWork, kStage, kCarry, kAside, kPlace, kDiscard}},
        PlanCase{"Listed", kFolderListed, 0, {kCheck, kWork, kStage, kAside, kPlace, kDiscard}},
        PlanCase{"ListedWithEntries", kFolderListed, 3,
                 {kCheck, kUsers, kWork, kStage, kCarry, kAside, kPlace, kDiscard}},
        PlanCase{"Older", kFolderBeforeList, 0, {kCheck, kWork, kStage, kAside, kPlace, kDiscard}},
        PlanCase{"OlderWithEntries", kFolderBeforeList, 1,
                 {kCheck, kUsers, kWork, kStage, kCarry, kAside, kPlace, kDiscard}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
