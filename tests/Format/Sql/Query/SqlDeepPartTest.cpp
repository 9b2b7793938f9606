// Parts nested a million levels deep, used on a thread whose stack is 1 MiB (the size of a main
// thread's stack on Windows): every operation must walk them without recursing per level.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "Format/Sql/Query/SqlSelectPart.h"
#include "NamedCases.h"
#include "RecordedReports.h"

namespace {

using quor::db::sql::query::Expression;
using quor::db::sql::query::FromPart;
using quor::db::sql::query::JoinConstraint;
using quor::db::sql::query::SelectPart;
using quor::db::sql::query::WherePart;
using quor::test::SelectReport;

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

// Under valgrind, which runs this 20 to 50 times slower, a depth that is still far beyond what
// recursion could reach on the stack.
std::size_t levels() {
    return RUNNING_ON_VALGRIND ? 50000 : 1000000;
}
constexpr std::size_t kStackBytes = 1 << 20;

// Runs `body` to its end on a new thread with a stack of `kStackBytes`.
void onSmallStack(const std::function<void()>& body) {
    void* argument = const_cast<std::function<void()>*>(&body);
#if defined(_WIN32)
    struct Start {
        static DWORD WINAPI thread(void* argument) {
            (*static_cast<const std::function<void()>*>(argument))();
            return 0;
        }
    };
    HANDLE thread = CreateThread(nullptr, kStackBytes, &Start::thread, argument,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#else
    struct Start {
        static void* thread(void* argument) {
            (*static_cast<const std::function<void()>*>(argument))();
            return nullptr;
        }
    };
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStackBytes), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, &Start::thread, argument), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
#endif
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string result;
    result.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) result += text;
    return result;
}

// How one level holds the level below: each level renders as `open`, the level below, `close`.
struct DepthCase {
    const char* name;
    Expression (*wrap)(Expression inner);
    std::string open;
    std::string close;
    int queriesPerLevel;  // the reporting questions a level asks while it renders
};

class DeepPart : public quor::test::RecordedReports<quor::test::CaseTest<DepthCase>> {
protected:
    // The innermost level holds a sub-query without columns, which is reported once on every
    // rendering, however deep it lies.
    Expression build(const char* innermost) const {
        Expression part{innermost, SelectPart{}};
        for (std::size_t level = 0; level < levels(); ++level)
            part = GetParam().wrap(std::move(part));
        return part;
    }
    std::string text(const char* innermost) const {
        return repeated(GetParam().open, levels()) + innermost + "SELECT " +
               repeated(GetParam().close, levels());
    }
    int queries() const { return 1 + static_cast<int>(levels()) * GetParam().queriesPerLevel; }
};

// Rendering, comparing, copying (construction and assignment), moving, merging and destroying,
// with the text and the report they give at a shallow depth. At most three parts live at once.
TEST_P(DeepPart, EveryOperationWorksOnASmallStack) {
    onSmallStack([this] {
        Expression deep = build("0");
        const std::string expected = text("0");
        EXPECT_TRUE(deep.statement() == expected);
        EXPECT_THAT(reports, testing::ElementsAre(SelectReport()));
        EXPECT_EQ(enabledQueries, queries());

        Expression other = build("1");
        EXPECT_TRUE(other != deep) << "a difference at the bottom was missed";
        other = deep;
        EXPECT_TRUE(other == deep);

        {
            WherePart where;
            where.addExpression(std::move(other));
            where.addExpression(Expression(deep));
            clearRecord();
            ASSERT_TRUE(where.mergeExpression(" OR "));
            EXPECT_TRUE(where.expressions.back()->statement() ==
                        "(" + expected + " OR " + expected + ")");
            EXPECT_EQ(reports.size(), 2u);
        }

        // The walks entered from a SELECT part at the root.
        SelectPart select{std::nullopt, {"x"}, std::nullopt, WherePart()};
        select.where->addExpression(std::move(deep));
        const SelectPart copy = select;
        EXPECT_TRUE(copy == select);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeepPart,
    testing::Values(
        DepthCase{"NestedLast",
                  [](Expression inner) {
                      return Expression{"(", std::move(inner)};
                  },
                  "(", "", 0},
        DepthCase{"NestedFirst",
                  [](Expression inner) {
                      return Expression{std::move(inner), ")"};
                  },
                  "", ")", 0},
        DepthCase{"SubqueryInWhere",
                  [](Expression inner) {
                      SelectPart select{std::nullopt, {"x"}, std::nullopt, WherePart()};
                      select.where->addExpression(std::move(inner));
                      return Expression{"x IN (", std::move(select), ")"};
                  },
                  "x IN (SELECT x WHERE ", ")", 1},
        DepthCase{"SubqueryInOn",
                  [](Expression inner) {
                      FromPart from;
                      from.items.push_back({{}, "t", JoinConstraint(std::move(inner))});
                      return Expression{"EXISTS (",
                                        SelectPart{std::nullopt, {"*"}, std::move(from), {}}, ")"};
                  },
                  "EXISTS (SELECT * FROM t ON ", ")", 1},
        // Written in braces, as a caller nests parts by hand: each level is moved
        // into the next, so building is linear in the depth too.
        DepthCase{"BracedSubqueryInWhere",
                  [](Expression inner) {
                      return Expression{
                          "x IN (",
                          SelectPart{
                              std::nullopt, {"x"}, std::nullopt, WherePart{std::move(inner)}},
                          ")"};
                  },
                  "x IN (SELECT x WHERE ", ")", 1},
        DepthCase{"BracedSubqueryInOn",
                  [](Expression inner) {
                      return Expression{
                          "EXISTS (",
                          SelectPart{std::nullopt,
                                     {"*"},
                                     FromPart{{{{}, "t", std::move(inner)}, {{}, "u", {}}}},
                                     std::nullopt},
                          ")"};
                  },
                  "EXISTS (SELECT * FROM t ON ", " u)", 1}),
    quor::test::CaseName());

}  // namespace
