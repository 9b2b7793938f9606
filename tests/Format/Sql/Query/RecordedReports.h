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
// defined; the build maps the source root away, so the text names the file relative to it.
inline testing::Matcher<const Report&> IsReport(const std::string& message,
                                                const std::string& function,
                                                const std::string& header, std::int32_t line) {
    using testing::Field;
    return testing::AllOf(Field("kind", &Report::kind, 0),
                          Field("message", &Report::message, message),
                          Field("function", &Report::function, function),
                          Field("file", &Report::file, testing::EndsWith(header)),
                          Field("file", &Report::file, testing::Not(testing::StartsWith("/"))),
                          Field("line", &Report::line, line));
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

    bool enabled = true;
    int enabledQueries = 0;
    std::vector<Report> reports;
};

}  // namespace quor::test
