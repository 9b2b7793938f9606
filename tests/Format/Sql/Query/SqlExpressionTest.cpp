/*
 * Checks how an Expression is built, copied, rendered and compared. Its elements hold text, a
 * nested Expression or a sub-query in a variant, and the tests read that variant directly through
 * its index, so the order of the alternatives is part of what they fix. Rendering and equality
 * each run through a table of named cases, with small builders supplying the sub-queries and the
 * elements. The last tests count reporting questions: plain text and nesting ask none, a sub-query
 * without columns is reported when rendered, and comparing stays silent. Variants that lost their
 * value are treated as a state of their own throughout.
 */
#include "Format/Sql/Query/SqlExpression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "NamedCases.h"
#include "RecordedReports.h"
#include "ValuelessElement.h"

namespace {

using quor::db::sql::query::Expression;
using quor::db::sql::query::FromPart;
using quor::db::sql::query::SelectPart;
using quor::db::sql::query::WherePart;
using quor::test::valuelessElement;
using testing::ElementsAre;

// A brace list whose one element is an Expression copies it on clang instead of nesting it,
// so a lone nested element is spelt as an Element.
using Element = Expression::Element;

// Elements are stored in a vector and nested without limit: a throwing move would make every
// reallocation copy whole trees.
static_assert(std::is_nothrow_move_constructible_v<Expression>);
static_assert(std::is_nothrow_move_assignable_v<Expression>);
// A vector that grows moves its elements only if their move constructor cannot throw or they
// cannot be copied. Element can be copied, so without this guarantee growth would silently fall
// back to copying.
static_assert(std::is_nothrow_move_constructible_v<Element>);
static_assert(std::is_copy_constructible_v<Expression>);
// Callers list elements inline, so each kind converts implicitly.
static_assert(std::is_convertible_v<std::string, Element>);
// Needs a conversion of its own: going from a literal to std::string and then to Element would be
// two user-defined conversions, and the language applies at most one implicitly.
static_assert(std::is_convertible_v<const char*, Element>);
static_assert(std::is_convertible_v<Expression, Element>);
static_assert(std::is_convertible_v<SelectPart, Element>);

// Gives the smallest complete sub-query: selectFrom("id", "t") renders as "SELECT id FROM t". The
// table has no join operators and no constraint, and the absent WHERE part is spelt as the final
// nullopt.
SelectPart selectFrom(std::string column, std::string table) {
    return SelectPart{
        std::nullopt, {std::move(column)}, FromPart{{{{}, std::move(table), {}}}}, std::nullopt};
}

// Reduces an expression to its variant indexes at the top level: 0 for text, 1 for a nested
// Expression, 2 for a sub-query. Nested elements are not visited, so {"a", Expression("b")} gives
// 0, 1. An element without a value would give std::variant_npos.
std::vector<std::size_t> kinds(const Expression& expression) {
    std::vector<std::size_t> result;
    for (const Element& element : expression.elements) result.push_back(element.value.index());
    return result;
}

// A literal and a std::string both end up as kind 0, while a nested Expression keeps its own level
// instead of being spliced into the parent. The four arguments therefore give four elements, with
// indexes 0, 0, 1, 2.
TEST(ExpressionConstruction, HoldsTheGivenElementsInOrderWithTheirKinds) {
    EXPECT_TRUE(Expression().elements.empty());

    const Expression text("t");
    // An assertion that stops the test, since the next line reads element 0 and would be out of
    // bounds if the list were empty.
    ASSERT_THAT(kinds(text), ElementsAre(0u));
    EXPECT_EQ(std::get<0>(text.elements[0].value), "t");

    const Expression mixed{"a", std::string("b"), Expression("c"), selectFrom("id", "t")};
    EXPECT_THAT(kinds(mixed), ElementsAre(0u, 0u, 1u, 2u));
    EXPECT_EQ(std::get<0>(mixed.elements[1].value), "b");
    EXPECT_EQ(std::get<1>(mixed.elements[2].value), Expression("c"));
    EXPECT_EQ(std::get<2>(mixed.elements[3].value), selectFrom("id", "t"));
}

// Detects shared storage by editing a nested element of the copy and then rendering the original.
// If both pointed at one nested tree, the edit would show up in the original's text.
TEST(ExpressionConstruction, CopiesAreDeepAndMovesKeepTheKinds) {
    const Expression original{"a", Expression{"b", Expression("c")}, selectFrom("id", "t")};
    Expression copy = original;
    EXPECT_EQ(copy, original);
    // The reference leads into the nested level of the copy; editing just the top level would not
    // reveal a copy that shares its children.
    Expression& nested = std::get<1>(copy.elements[1].value);
    std::get<0>(nested.elements[0].value) = "changed";
    EXPECT_NE(copy, original);
    EXPECT_EQ(original.statement(), "abcSELECT id FROM t");

    // The target starts with two elements of its own, so the assignment has to replace old content
    // rather than append to it or fill an empty list.
    Expression assigned{"old", Expression("elements")};
    assigned = original;
    EXPECT_EQ(assigned, original);
    std::get<0>(std::get<1>(assigned.elements[1].value).elements[0].value) = "changed";
    EXPECT_EQ(original.statement(), "abcSELECT id FROM t");

    // The source is the edited copy, so the text after the move is "a", "changed", "c" and the
    // sub-query. Only the moved-to object is read afterwards; nothing is expected of the source.
    Expression moved = std::move(copy);
    EXPECT_THAT(kinds(moved), ElementsAre(0u, 1u, 2u));
    EXPECT_EQ(moved.statement(), "achangedcSELECT id FROM t");
}

struct RenderCase {
    const char* name;
    Expression expression;
    std::string text;
};

// Takes its cases by value from the table below, each shown under its name field.
class ExpressionRendering : public quor::test::CaseTest<RenderCase> {};

TEST_P(ExpressionRendering, ConcatenatesTheElementsWithNothingBetween) {
    // A copy taken before rendering serves as the reference for the last check, which would catch
    // a statement() that consumed or rearranged elements while walking them.
    const Expression before = GetParam().expression;
    EXPECT_EQ(GetParam().expression.statement(), GetParam().text);
    EXPECT_EQ(GetParam().expression, before) << "rendering changed the expression";
}

// Texts are joined byte for byte, so spaces and parentheses appear only where an element holds
// them. DeepNesting joins "(", "a = ", "1" and ")" into "(a = 1)". The NUL case passes an explicit
// length of 3, because a string built from the bare literal would end after "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressionRendering,
    testing::Values(
        RenderCase{"NoElements", Expression(), ""},
        RenderCase{"OneText", Expression("x > 1"), "x > 1"},
        RenderCase{"TextsWithoutSpace", Expression{"a", "b"}, "ab"},
        RenderCase{"NestedWithoutParentheses", Expression{"a", Expression("b")}, "ab"},
        RenderCase{"EmptyNestedAddsNothing", Expression{"a", Expression(), "b"}, "ab"},
        RenderCase{"EmptyTexts", Expression{"", "a", ""}, "a"},
        RenderCase{"DeepNesting",
                   Expression{"(", Expression{"a = ", Expression{Element(Expression("1"))}}, ")"},
                   "(a = 1)"},
        RenderCase{"TextIsNotEscaped", Expression("name = 'O''Brien' -- \\%\n"),
                   "name = 'O''Brien' -- \\%\n"},
        RenderCase{"EmbeddedNulIsKept", Expression(std::string("a\0b", 3)), std::string("a\0b", 3)},
        RenderCase{"SubqueryAsItsStatement", Expression{"id IN (", selectFrom("id", "t"), ")"},
                   "id IN (SELECT id FROM t)"},
        RenderCase{
            "SubqueryNestedInSubquery",
            Expression{"x = (",
                       SelectPart{std::nullopt,
                                  {"MAX(x)"},
                                  FromPart{{{{}, "t", {}}}},
                                  WherePart{Expression{"y IN (", selectFrom("y", "u"), ")"}}},
                       ")"},
            "x = (SELECT MAX(x) FROM t WHERE y IN (SELECT y FROM u))"},
        RenderCase{"ValuelessRendersNothing", Expression{"a", valuelessElement(), "b"}, "ab"}),
    quor::test::CaseName());

// One text element "t", made without the text constructor.
Expression oneTextElement(std::string text) {
    // Appends straight to the element list, so that the equality table can compare the text
    // constructor with an element made by another route.
    Expression expression;
    expression.elements.emplace_back(std::move(text));
    return expression;
}

struct EqualityCase {
    const char* name;
    Expression left;
    Expression right;
    bool equal;
};

class ExpressionEquality : public quor::test::CaseTest<EqualityCase> {};

// Equality must be symmetric and != its exact opposite, so each pair is compared in both orders
// and with both operators.
TEST_P(ExpressionEquality, ComparesStructureNotText) {
    const EqualityCase& c = GetParam();
    EXPECT_EQ(c.left == c.right, c.equal);
    EXPECT_EQ(c.right == c.left, c.equal);
    EXPECT_EQ(c.left != c.right, !c.equal);
}

// Pairs that render alike may still differ: "ab" is one element, while {"a", "b"} is two. Strings
// are compared over their full length, so "a" differs from "a" followed by a NUL. Two valueless
// elements are equal, but a valueless one differs from empty text, an empty nested Expression and
// an empty sub-query.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressionEquality,
    testing::Values(
        EqualityCase{"BothEmpty", Expression(), Expression(), true},
        EqualityCase{"TextConstructionIsOneTextElement", Expression("t"), oneTextElement("t"),
                     true},
        EqualityCase{"SameElements", Expression{"a", Expression("b"), selectFrom("id", "t")},
                     Expression{"a", Expression("b"), selectFrom("id", "t")}, true},
        EqualityCase{"SplitDifferently", Expression("ab"), Expression{"a", "b"}, false},
        EqualityCase{"EmptyVersusEmptyText", Expression(), Expression(""), false},
        EqualityCase{"TextVersusNested", Expression("a"), Expression{Element(Expression("a"))},
                     false},
        EqualityCase{"EmptyNestedVersusEmptyText", Expression{Element(Expression())},
                     Expression{""}, false},
        EqualityCase{"CaseMatters", Expression("A"), Expression("a"), false},
        EqualityCase{"TrailingSpaceMatters", Expression("a"), Expression("a "), false},
        EqualityCase{"BytesAfterNul", Expression(std::string("a\0b", 3)),
                     Expression(std::string("a\0c", 3)), false},
        EqualityCase{"TrailingNul", Expression("a"), Expression(std::string("a\0", 2)), false},
        EqualityCase{"DifferenceDeepInNesting",
                     Expression{Element(Expression{"a", Expression("b")})},
                     Expression{Element(Expression{"a", Expression("c")})}, false},
        EqualityCase{"DifferentSubqueries", Expression{selectFrom("id", "t")},
                     Expression{selectFrom("id", "u")}, false},
        EqualityCase{"SubqueryVersusItsText", Expression{selectFrom("id", "t")},
                     Expression("SELECT id FROM t"), false},
        EqualityCase{"BothValueless", Expression{"a", valuelessElement()},
                     Expression{"a", valuelessElement()}, true},
        EqualityCase{"ValuelessVersusEmptyText", Expression{valuelessElement()}, Expression(""),
                     false},
        EqualityCase{"ValuelessVersusEmptyNested", Expression{valuelessElement()},
                     Expression{Element(Expression())}, false},
        EqualityCase{"ValuelessVersusSubquery", Expression{valuelessElement()},
                     Expression{SelectPart{}}, false}),
    quor::test::CaseName());

TEST(ExpressionValueless, StaysValuelessThroughCopiesAndMoves) {
    const Expression original{"a", valuelessElement()};
    // Makes sure the helper really delivered a valueless element; otherwise the checks that follow
    // would prove nothing about that state.
    ASSERT_TRUE(original.elements[1].value.valueless_by_exception());

    // The copy has to test for the missing value before reading it, since std::get and std::visit
    // throw std::bad_variant_access on a valueless variant.
    Expression copy = original;
    EXPECT_TRUE(copy.elements[1].value.valueless_by_exception());
    Expression moved = std::move(copy);
    EXPECT_TRUE(moved.elements[1].value.valueless_by_exception());
    EXPECT_EQ(moved, original);
    EXPECT_EQ(moved.statement(), "a");
}

using ExpressionReports = quor::test::RecordedReports<>;

// Covers text, nesting, an empty Expression and a valueless element in one value. Zero questions
// means that rendering these kinds does not even look up whether reporting is enabled.
TEST_F(ExpressionReports, PlainExpressionsNeverAsk) {
    const Expression expression{"a", Expression{"b", Expression()}, valuelessElement()};
    EXPECT_EQ(expression.statement(), "ab");
    EXPECT_TRUE(expression == expression);
    EXPECT_EQ(enabledQueries, 0);
    EXPECT_TRUE(reports.empty());
}

// The comparison comes first so that the zero count can be checked before a rendering asks
// anything.
TEST_F(ExpressionReports, SubqueryFaultsAreReportedOnEachRenderingButNotWhenComparing) {
    const Expression expression{"x IN (", SelectPart{}, ")"};
    const Expression same{"x IN (", SelectPart{}, ")"};
    EXPECT_TRUE(expression == same);
    EXPECT_EQ(enabledQueries, 0);

    expectRendering(expression, "x IN (SELECT )", {quor::test::SelectReport()}, 1);
    // Repeats the rendering with the same expectation: one report and one question again, so an
    // earlier report does not silence a later one.
    expectRendering(expression, "x IN (SELECT )", {quor::test::SelectReport()}, 1);
}

}  // namespace
