#pragma once

/// \file
/// `WherePart`, the WHERE clause of the statement builder.

#include "../../../Utils/Export.h"
#if QUOR_CXX17

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../../Utils/Assert.h"
#include "SqlExpressionType.h"

namespace quor::db::sql::query {

/// A WHERE clause: a stack of conditions, the last entry being the top.
/// It owns each condition exclusively; copying a WherePart copies the conditions, moving it
/// hands them over untouched. Every entry must hold an Expression. Rendering a part without
/// conditions is reported (see `getExpressions`) and still renders. Threads: see the README's
/// thread rule.
struct WherePart {
    /// No conditions.
    WherePart() = default;
    /// The given conditions, bottom first: `WherePart{Expression("a > 1")}`. Temporaries are
    /// moved in.
    WherePart(std::initializer_list<Listed<Expression>> conditions);
    /// Copies each condition of `other` into an entry of its own.
    WherePart(const WherePart& other);
    /// Replaces the conditions by copies of `other`'s; self-assignment is safe.
    WherePart& operator=(const WherePart& other);
    /// Hands the entries over; the conditions themselves are not touched.
    WherePart(WherePart&&) noexcept = default;
    /// Takes `other`'s entries, then destroys the conditions held before; `other` may lie inside
    /// this part, and `w = std::move(w)` leaves `w` unchanged.
    WherePart& operator=(WherePart&& other) noexcept;
    /// Destroys the conditions.
    ~WherePart() = default;

    /// Puts `condition` on top of the stack.
    void addExpression(Expression condition);

    /// The report of a part without conditions. Its line is the report's fixed number, not a
    /// line of this file.
    static constexpr assert::AssertInfo missingConditionsReport{
        0, "SQL Syntax error: Missing entries in 'WHERE' statement",
        "quor::db::sql::query::WherePart::getExpressions", "Source/Format/Sql/Query/SqlWherePart.h",
        88};

    /// The conditions. Asks `Assert::isEnabled` on every call and, when enabled and there are
    /// none, reports `missingConditionsReport`.
    const std::vector<std::unique_ptr<Expression>>& getExpressions() const;

    /// "WHERE", then " " and the first condition, then " AND " and each further one; no
    /// parentheses are added. Without conditions it is "WHERE" alone (and is reported).
    QUORSQL_API std::string statement() const;

    /// Replaces the two topmost conditions by one text condition: "(", the lower one's text,
    /// `op` unchanged (no spaces are added), the upper one's text, ")". Returns false, and changes
    /// nothing, when there are fewer than two. On an exception the part is unchanged. The upper
    /// condition is rendered first, so reports from sub-queries come top first.
    QUORSQL_API bool mergeExpression(std::string&& op);

    /// The conditions in the order they were added; the last is the top of the stack.
    std::vector<std::unique_ptr<Expression>> expressions;
};

inline WherePart::WherePart(std::initializer_list<Listed<Expression>> conditions) {
    expressions.reserve(conditions.size());
    for (const Listed<Expression>& condition : conditions) {
        condition.handTo([this](auto&& term) {
            expressions.push_back(std::make_unique<Expression>(std::forward<decltype(term)>(term)));
        });
    }
}

inline WherePart::WherePart(const WherePart& other) {
    expressions.reserve(other.expressions.size());
    for (const auto& condition : other.expressions) {
        expressions.push_back(std::make_unique<Expression>(*condition));
    }
}

inline WherePart& WherePart::operator=(const WherePart& other) {
    if (this != &other) *this = WherePart(other);
    return *this;
}

inline WherePart& WherePart::operator=(WherePart&& other) noexcept {
    std::vector<std::unique_ptr<Expression>> taken(std::move(other.expressions));
    expressions.swap(taken);
    return *this;
}

inline void WherePart::addExpression(Expression condition) {
    expressions.push_back(std::make_unique<Expression>(std::move(condition)));
}

inline const std::vector<std::unique_ptr<Expression>>& WherePart::getExpressions() const {
    if (assert::Assert::isEnabled() && expressions.empty()) {
        assert::Assert::addAssert(missingConditionsReport);
    }
    return expressions;
}

}  // namespace quor::db::sql::query

// Expression's elements can hold a SELECT part: the builder is usable once it is complete.
#include "SqlSelectPart.h"

#endif  // QUOR_CXX17
