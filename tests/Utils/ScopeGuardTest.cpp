/*
 * Pins down when a ScopeGuard runs its action: once, when the guard is destroyed or when another
 * guard is move-assigned over it, whichever comes first. Static assertions fix the move-only,
 * non-throwing interface at compile time. The tests then count runs or log names around inner
 * scopes, whose closing brace triggers the destructor, and cover empty, moved-from, self-assigned
 * and throwing cases.
 */
#include "Utils/ScopeGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using quor::ScopeGuard;
using Log = std::vector<std::string>;

// A copy would run the action twice; moving must never throw, since guards end transactions.
static_assert(!std::is_copy_constructible_v<ScopeGuard>);
static_assert(!std::is_copy_assignable_v<ScopeGuard>);
static_assert(std::is_nothrow_move_constructible_v<ScopeGuard>);
static_assert(std::is_nothrow_move_assignable_v<ScopeGuard>);
static_assert(std::is_nothrow_destructible_v<ScopeGuard>);
// The callable constructor is explicit: a lambda does not turn into a guard by accident.
static_assert(!std::is_convertible_v<void (*)(), ScopeGuard>);

TEST(ScopeGuardTest, EmptyGuardHoldsNoActionAndDoesNothing) {
    EXPECT_FALSE(ScopeGuard().hasAction());
    // An empty std::function counts as no action, so destroying this guard does not try to call
    // it.
    EXPECT_FALSE(ScopeGuard(std::function<void()>()).hasAction());
    // Taking over an action, an empty guard has none of its own to run first.
    int runs = 0;
    {
        ScopeGuard guard;
        guard = ScopeGuard([&runs] { ++runs; });
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1);
}

TEST(ScopeGuardTest, RunsItsActionOnceAtDestructionAndNotBefore) {
    int runs = 0;
    // The lambda's copy raises the use count to 2 while the action exists; a count of 1 afterwards
    // proves the closure itself was destroyed.
    auto token = std::make_shared<int>(0);
    {
        ScopeGuard guard([&runs, token] { ++runs; });
        EXPECT_TRUE(guard.hasAction());
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(token.use_count(), 1) << "the action was not destroyed with the guard";
}

TEST(ScopeGuardTest, RunsItsActionDuringUnwinding) {
    int runs = 0;
    try {
        // Unwinding destroys the guard before the handler is entered, so the handler already sees
        // one run.
        ScopeGuard guard([&runs] { ++runs; });
        throw std::runtime_error("leaving the scope");
    } catch (const std::runtime_error&) {
        EXPECT_EQ(runs, 1);
    }
    EXPECT_EQ(runs, 1);
}

TEST(ScopeGuardTest, MoveConstructionHandsTheActionOver) {
    int runs = 0;
    {
        // The optional lets reset() destroy the moved-from guard while target is still alive, so a
        // wrong second run would show up before target's own.
        std::optional<ScopeGuard> source(std::in_place, [&runs] { ++runs; });
        ScopeGuard target(std::move(*source));
        EXPECT_FALSE(source->hasAction());
        EXPECT_TRUE(target.hasAction());
        source.reset();
        EXPECT_EQ(runs, 0) << "the moved-from guard ran the action";
    }
    EXPECT_EQ(runs, 1);
}

TEST(ScopeGuardTest, MoveAssignmentRunsTheHeldActionThenTakesOver) {
    Log log;
    auto token = std::make_shared<int>(0);
    {
        ScopeGuard target([&log, token] { log.push_back("target"); });
        std::optional<ScopeGuard> source(std::in_place, [&log] { log.push_back("source"); });
        target = std::move(*source);
        EXPECT_EQ(log, Log{"target"});
        // The old closure must be gone as soon as the assignment ends, not when target is
        // destroyed.
        EXPECT_EQ(token.use_count(), 1) << "the replaced action was kept alive";
        EXPECT_FALSE(source->hasAction());
        source.reset();
        EXPECT_EQ(log, Log{"target"});
    }
    // The inner parentheses keep the macro from splitting its arguments at the comma between the
    // braces.
    EXPECT_EQ(log, (Log{"target", "source"}));
}

TEST(ScopeGuardTest, AssigningAnEmptyGuardRunsTheActionAtOnce) {
    int runs = 0;
    {
        ScopeGuard guard([&runs] { ++runs; });
        guard = ScopeGuard();
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(guard.hasAction());
    }
    EXPECT_EQ(runs, 1);
}

TEST(ScopeGuardTest, SelfMoveAssignmentKeepsTheActionPending) {
    int runs = 0;
    {
        ScopeGuard guard([&runs] { ++runs; });
        // Moving through a reference avoids the self-move warning some compilers give for a guard
        // assigned to itself by name.
        ScopeGuard& alias = guard;
        guard = std::move(alias);
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(guard.hasAction());
    }
    EXPECT_EQ(runs, 1);
}

TEST(ScopeGuardTest, AnActionThatThrowsDoesNotEscapeAndRunsOnce) {
    int runs = 0;
    // Each guard gets its own copy of this lambda, but the copies share runs, so the count climbs
    // from 1 to 3 across the blocks.
    const auto failingAction = [&runs] {
        ++runs;
        throw std::runtime_error("end failed");
    };
    { ScopeGuard guard(failingAction); }
    EXPECT_EQ(runs, 1);

    // Escaping here, while another exception unwinds the stack, would terminate the process.
    EXPECT_THROW(
        {
            ScopeGuard guard(failingAction);
            throw std::logic_error("first failure");
        },
        std::logic_error);
    EXPECT_EQ(runs, 2);

    {
        ScopeGuard guard(failingAction);
        guard = ScopeGuard();
        // The exception is swallowed inside the assignment, which still completes and leaves the
        // guard empty, so its destructor adds no fourth run.
        EXPECT_EQ(runs, 3);
        EXPECT_FALSE(guard.hasAction());
    }
    EXPECT_EQ(runs, 3);
}

}  // namespace
