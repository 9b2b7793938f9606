#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Utils/Assert.h"

namespace quor::test {

// A report as the builder made it, copied out of the views that live only for the call.
struct Report {
    std::int32_t kind;
    std::string message;
    std::string function;
    std::string file;
    std::int32_t line;
};

inline std::ostream& operator<<(std::ostream& out, const Report& report) {
    return out << "{kind " << report.kind << ", \"" << report.message << "\", \"" << report.function
               << "\", \"" << report.file << "\", line " << report.line << '}';
}

// A report made with the builder's fixed texts. `header` is where the reporting member is
// defined, named from the source root, whatever machine or directory built the caller.
inline testing::Matcher<const Report&> IsReport(const std::string& message,
                                                const std::string& function,
                                                const std::string& header, std::int32_t line) {
    using testing::Field;
    return testing::AllOf(Field("kind", &Report::kind, 0),
                          Field("message", &Report::message, message),
                          Field("function", &Report::function, function),
                          Field("file", &Report::file, header), Field("line", &Report::line, line));
}

inline testing::Matcher<const Report&> WhereReport() {
    return IsReport("SQL Syntax error: Missing entries in 'WHERE' statement",
                    "quor::db::sql::query::WherePart::getExpressions",
                    "Source/Format/Sql/Query/SqlWherePart.h", 88);
}

inline testing::Matcher<const Report&> UsingReport() {
    return IsReport("SQL Syntax error: Missing entries in 'USING' statement",
                    "quor::db::sql::query::JoinConstraint::Using::statement",
                    "Source/Format/Sql/Query/SqlFromPart.h", 93);
}

inline testing::Matcher<const Report&> JoinOperatorReport() {
    return IsReport("Can't have a join operator before first table-or-subquery",
                    "quor::db::sql::query::FromPart::statement",
                    "Source/Format/Sql/Query/SqlFromPart.h", 264);
}

inline testing::Matcher<const Report&> SelectReport() {
    return IsReport("SQL Syntax error: Missing entries in 'SELECT' statement",
                    "quor::db::sql::query::SelectPart::getColumns",
                    "Source/Format/Sql/Query/SqlSelectPart.h", 135);
}

// Routes the builder's reports into `reports` and counts how often it asks whether reports are
// wanted. `enabled` is the answer it gets. Usable over `testing::Test` and `TestWithParam`.
template <typename Base = testing::Test>
class RecordedReports : public Base {
protected:
    void SetUp() override {
        assert::Assert::setHooks(
            [this] {
                ++enabledQueries;
                return enabled;
            },
            [this](const assert::AssertInfo& info) {
                reports.push_back({info.kind, std::string(info.message), std::string(info.function),
                                   std::string(info.file), info.line});
            });
    }
    void TearDown() override { assert::Assert::resetHooks(); }

    void clearRecord() {
        reports.clear();
        enabledQueries = 0;
    }

    // Renders `part` with reports wanted: `text`, the `expected` reports in order and `queries`
    // questions whether reports are wanted. Then again with reports not wanted: the same text and
    // questions, and no reports. The record is cleared before each rendering.
    template <typename Part>
    void expectRendering(const Part& part, const std::string& text,
                         const std::vector<testing::Matcher<const Report&>>& expected,
                         int queries) {
        for (const bool wanted : {true, false}) {
            SCOPED_TRACE(wanted ? "reports wanted" : "reports not wanted");
            clearRecord();
            enabled = wanted;
            EXPECT_EQ(part.statement(), text);
            if (wanted) {
                EXPECT_THAT(reports, testing::ElementsAreArray(expected));
            } else {
                EXPECT_THAT(reports, testing::IsEmpty());
            }
            EXPECT_EQ(enabledQueries, queries);
        }
        enabled = true;
    }

    bool enabled = true;
    int enabledQueries = 0;
    std::vector<Report> reports;
};

}  // namespace quor::test
