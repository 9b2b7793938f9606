#pragma once

#include <gtest/gtest.h>

#include "NamedCases.h"

namespace quor::test {

// How a sweep fails its allocation: only the Nth, or the Nth and every one after it.
struct AllocationFailure {
    const char* name;
    bool persistent;
};

// The two ways, for INSTANTIATE_TEST_SUITE_P(Modes, Suite, allocationFailures, CaseName()).
inline const auto allocationFailures =
    testing::Values(AllocationFailure{"OneShot", false}, AllocationFailure{"Persistent", true});

// The sweep of a test whose suite is a CaseTest<AllocationFailure>: runs `unit(failing)` for
// failing = 1, 2, ... until it returns true, which it does when its unit of work ran through
// without meeting the failing allocation. `live` counts the blocks the allocator has handed out
// and not taken back; every unit must leave it as it found it. Stops at the first failure,
// naming the allocation that caused it.
template <typename Unit>
void sweepFailingAllocations(const long& live, Unit unit) {
    bool completed = false;
    for (long failing = 1; !completed && failing < 100000; ++failing) {
        const long liveBefore = live;
        completed = unit(failing);
        EXPECT_EQ(live, liveBefore) << "blocks leaked when allocation " << failing << " failed";
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "first failure when allocation " << failing << " failed";
            return;
        }
    }
    EXPECT_TRUE(completed) << "the unit of work never ran through";
}

}  // namespace quor::test
