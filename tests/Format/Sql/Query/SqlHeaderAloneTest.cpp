/*
 * Calls six functions through one table and compares the text of each with the same SELECT
 * statement. They are ordinary external functions, so the test program links only when the unit
 * behind each of them is built.
 */
#include <gtest/gtest.h>

#include <string>

// Each defined in a translation unit that includes the named header alone (HeaderAlone.cpp.in).
std::string builtAfterSqlExpression();
std::string builtAfterSqlFromPart();
std::string builtAfterSqlWherePart();
std::string builtAfterSqlSelectPart();
std::string builtAfterSqlSelectStatement();
std::string builtAfterSqlQuery();

namespace {

TEST(SqlHeaderAloneTest, EachHeaderGivesTheWholeBuilder) {
    // The header name serves as the failure message alone and takes no part in the comparison.
    const std::pair<const char*, std::string (*)()> units[] = {
        {"SqlExpression.h", builtAfterSqlExpression},
        {"SqlFromPart.h", builtAfterSqlFromPart},
        {"SqlWherePart.h", builtAfterSqlWherePart},
        {"SqlSelectPart.h", builtAfterSqlSelectPart},
        {"SqlSelectStatement.h", builtAfterSqlSelectStatement},
        {"SqlQuery.h", builtAfterSqlQuery}};
    for (const auto& [header, built] : units) {
        EXPECT_EQ(built(), "SELECT a FROM t WHERE a > 1 GROUP BY a LIMIT 1") << header;
    }
}

}  // namespace
