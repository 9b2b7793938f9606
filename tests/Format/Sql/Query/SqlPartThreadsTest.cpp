// One part rendered on several threads at once, as the README's thread rule allows: every thread
// gets the fallback text, every report reaches the hook on the thread that made it, and the
// default hook's lines do not mix.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Format/Sql/Query/SqlSelectPart.h"
#include "RecordedReports.h"
#include "Utils/Assert.h"

namespace {

using quor::assert::Assert;
using quor::assert::AssertInfo;
using quor::db::sql::query::FromPart;
using quor::db::sql::query::JoinConstraint;
using quor::db::sql::query::JoinOperator;
using quor::db::sql::query::SelectPart;
using quor::db::sql::query::WherePart;
using quor::test::Report;

// Each of the builder's four faults once, reported in this order.
const SelectPart malformed{
    SelectPart::Quantifier::Distinct,
    {},
    FromPart{{{{JoinOperator::Left, JoinOperator::Join}, "t", JoinConstraint::Using{}}}},
    WherePart{}};
// Two spaces follow DISTINCT because the empty column list leaves nothing between the space after
// the quantifier and the one before FROM. The empty WHERE part adds its keyword and no trailing
// space.
const std::string fallback = "SELECT DISTINCT  FROM LEFT JOIN t WHERE";
const std::vector<testing::Matcher<const Report&>> reportsOfOneRendering = {
    quor::test::SelectReport(), quor::test::JoinOperatorReport(), quor::test::UsingReport(),
    quor::test::WhereReport()};

// Eight threads with 100 renderings each make 800 renderings, and at four reports apiece 3200
// reports. Both tests derive their expected counts from these two constants.
constexpr int threadCount = 8;
constexpr int renderingsPerThread = 100;

// Renders `malformed` on threadCount threads, all started before the first renders, and
// returns how many renderings gave another text than the fallback.
int renderOnAllThreads() {
    // The threads capture these locals by reference, which holds only because all of them are
    // joined before the function returns.
    std::atomic<int> started{0};
    std::atomic<int> wrongTexts{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        threads.emplace_back([&] {
            // Each thread counts itself in and spins until the count reaches threadCount, so an
            // early thread can't finish its work before the last one exists.
            ++started;
            while (started < threadCount) std::this_thread::yield();
            for (int rendering = 0; rendering < renderingsPerThread; ++rendering) {
                // The shared part is read without a lock. Mismatches are only counted here, and
                // the calling test makes the assertion.
                if (malformed.statement() != fallback) ++wrongTexts;
            }
        });
    }
    // Joining first makes the final count complete, and also lets the callers read what the hooks
    // wrote without taking a lock.
    for (std::thread& thread : threads) thread.join();
    return wrongTexts;
}

class SqlPartThreadsTest : public testing::Test {
protected:
    // The first test's hook refers to that test's locals, so it must not stay installed for a
    // later test, and the second test needs the default hook.
    void TearDown() override { Assert::resetHooks(); }
};

TEST_F(SqlPartThreadsTest, EveryThreadGetsTheFallbackAndReportsOnItsOwnThread) {
    std::mutex lock;
    std::map<std::thread::id, std::vector<Report>> reportsByThread;
    Assert::setHooks(nullptr, [&](const AssertInfo& info) {
        // The texts are copied into the record before the lock is taken, so the lock covers just
        // the map update.
        Report report{info.kind, std::string(info.message), std::string(info.function),
                      std::string(info.file), info.line};
        const std::lock_guard<std::mutex> hold(lock);
        reportsByThread[std::this_thread::get_id()].push_back(std::move(report));
    });

    EXPECT_EQ(renderOnAllThreads(), 0);

    std::vector<testing::Matcher<const Report&>> expected;
    for (int rendering = 0; rendering < renderingsPerThread; ++rendering) {
        expected.insert(expected.end(), reportsOfOneRendering.begin(), reportsOfOneRendering.end());
    }
    // Thread ids may be reused once a thread has ended, but the start barrier keeps all eight
    // alive together, so eight distinct keys are certain.
    EXPECT_EQ(reportsByThread.size(), static_cast<std::size_t>(threadCount));
    EXPECT_EQ(reportsByThread.count(std::this_thread::get_id()), 0u);
    for (const auto& [thread, reports] : reportsByThread) {
        // The order between threads is open, but within one thread it is fixed: 100 times the same
        // four reports, 400 in all.
        EXPECT_THAT(reports, testing::ElementsAreArray(expected)) << "thread " << thread;
    }
}

TEST_F(SqlPartThreadsTest, DefaultReportsStayWholeLines) {
    testing::internal::CaptureStderr();
    // The result is kept and checked only after the capture ends, so a failure message can't land
    // in the captured text.
    const int wrongTexts = renderOnAllThreads();
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(wrongTexts, 0);

    // The source line numbers are part of the expected text, so moving one of these assertions in
    // its header means updating it here.
    const std::vector<std::string> lines = {
        "Source/Format/Sql/Query/SqlSelectPart.h:135: "
        "quor::db::sql::query::SelectPart::getColumns: "
        "SQL Syntax error: Missing entries in 'SELECT' statement",
        "Source/Format/Sql/Query/SqlFromPart.h:264: quor::db::sql::query::FromPart::statement: "
        "Can't have a join operator before first table-or-subquery",
        "Source/Format/Sql/Query/SqlFromPart.h:93: "
        "quor::db::sql::query::JoinConstraint::Using::statement: "
        "SQL Syntax error: Missing entries in 'USING' statement",
        "Source/Format/Sql/Query/SqlWherePart.h:88: "
        "quor::db::sql::query::WherePart::getExpressions: "
        "SQL Syntax error: Missing entries in 'WHERE' statement"};
    std::map<std::string, int> counts;
    std::istringstream in(written);
    // Counting whole lines exposes mixing: a line broken by another thread becomes a key of its
    // own and lowers the count of the intact one, which must be 800.
    for (std::string line; std::getline(in, line);) ++counts[line];
    std::map<std::string, int> expected;
    for (const std::string& line : lines) expected[line] = threadCount * renderingsPerThread;
    EXPECT_EQ(counts, expected);
}

}  // namespace
