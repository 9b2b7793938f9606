// Decodes the input into a tree of builder parts and checks what holds for every part: it
// renders the same text every time, with reports wanted or not (and reports nothing when they
// are not wanted); a copy and a moved twin equal it and render its text; equality is reflexive
// and symmetric, and equal parts render equal texts; mergeExpression folds the two topmost
// conditions into one text condition and leaves the rest of the stack alone. Or it assigns a
// part of a decoded SELECT part from a part of the same kind inside it (or itself), by copy or
// by move, and checks that the target then equals what the source was.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "Format/Sql/Query/SqlSelectPart.h"
#include "Format/Sql/Query/SqlSelectStatement.h"
#include "Utils/Assert.h"

namespace {

namespace query = quor::db::sql::query;
using query::Expression;
using query::FromPart;
using query::JoinConstraint;
using query::JoinOperator;
using query::Order;
using query::OrderTerm;
using query::RowCount;
using query::SelectPart;
using query::SelectStatement;
using query::WherePart;

// The decoder recurses once per level of nesting, so it stops nesting at this depth. The builder
// itself walks any depth without recursing; tests/Format/Sql/Query/SqlDeepPartTest.cpp goes to a
// million levels.
constexpr int kMaxDepth = 64;

// Aborts instead of returning a failure, because a crash is what makes libFuzzer stop and keep the
// input. Unlike assert, it also works in builds that define NDEBUG.
void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

// The builder's reports, counted instead of printed. `enabled` is the answer to isEnabled.
struct Reports {
    // renderSilently clears this around one rendering. While it is false the isEnabled hook
    // answers no, and checkReport aborts on a report that is made anyway.
    bool enabled = true;
    // Runs on across inputs and is not reset, so its absolute value says nothing. render takes the
    // difference around one statement() call.
    long made = 0;
};
// Global because the hooks set in LLVMFuzzerInitialize are lambdas without captures and have no
// other way to reach this state.
Reports reports;

void checkReport(const quor::assert::AssertInfo& info) {
    check(reports.enabled, "a report was made while reports were not wanted");
    struct Known {
        std::string_view message;
        std::int32_t line;
    };
    static const Known known[] = {
        {"SQL Syntax error: Missing entries in 'WHERE' statement", 88},
        {"SQL Syntax error: Missing entries in 'USING' statement", 93},
        {"Can't have a join operator before first table-or-subquery", 264},
        {"SQL Syntax error: Missing entries in 'SELECT' statement", 135},
        {SelectStatement::emptyGroupingReport.message, SelectStatement::emptyGroupingReport.line},
        {SelectStatement::emptyHavingReport.message, SelectStatement::emptyHavingReport.line},
        {SelectStatement::emptyOrderingReport.message, SelectStatement::emptyOrderingReport.line},
        {SelectStatement::negativeOffsetReport.message, SelectStatement::negativeOffsetReport.line},
        {SelectStatement::malformedLimitReport.message, SelectStatement::malformedLimitReport.line},
        {SelectStatement::malformedOffsetReport.message,
         SelectStatement::malformedOffsetReport.line},
    };
    bool matched = false;
    for (const Known& report : known) {
        matched = matched || (info.message == report.message && info.line == report.line);
    }
    check(matched && info.kind == 0 && !info.function.empty() && !info.file.empty(),
          "a report with an unknown message, or with another message's line");
}

// Reads the input front to back. Past its end every byte reads as 0, which ends every list, so
// any input decodes to a finite tree.
class Input {
public:
    // Keeps pointers into the caller's buffer and copies nothing, so the buffer has to outlive the
    // Input.
    Input(const std::uint8_t* data, std::size_t size) : next(data), end(data + size) {}

    std::uint8_t byte() { return next == end ? 0 : *next++; }
    // The bound is inclusive: count(3) gives 0 to 3, and a byte of 7 gives 7 % 4 = 3. At the end
    // of the input the result is 0.
    std::size_t count(std::size_t most) { return byte() % (most + 1); }
    std::string text() {
        std::string text;
        // The length byte asks for at most 15 bytes, and the text is shorter if the input ends
        // first. The bytes are taken unfiltered, so quotes and NULs can occur in a text.
        for (std::size_t length = count(15); length > 0 && next != end; --length) {
            text += static_cast<char>(*next++);
        }
        return text;
    }
    std::vector<std::string> texts(std::size_t most) {
        // The number of texts is read before the first of them, then each reads its own length. If
        // the input ends in between, the remaining texts are empty.
        std::vector<std::string> texts(count(most));
        for (std::string& text : texts) text = this->text();
        return texts;
    }
    // Mostly a small count, sometimes negative; a byte from 240 on is followed by eight bytes of
    // any 64-bit value.
    std::int64_t number() {
        const std::uint8_t first = byte();
        // Bytes 0 to 239 map to -8 to 231, so an exhausted input yields -8, not 0.
        if (first < 240) return static_cast<std::int64_t>(first) - 8;
        // Collected in an unsigned type, most significant byte first, so that the shifts cannot
        // overflow a signed value. Eight bytes of 0xFF give -1.
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = value << 8 | byte();
        return static_cast<std::int64_t>(value);
    }
    // Mostly one of the `enumerators` values; a byte from 240 on is followed by four bytes of
    // any 32-bit value, so that values outside the enumeration come up too.
    std::int32_t enumeration(std::int32_t enumerators) {
        const std::uint8_t first = byte();
        // With two enumerators, a byte of 7 gives 1. An exhausted input gives 0.
        if (first < 240) return first % enumerators;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | byte();
        return static_cast<std::int32_t>(value);
    }

private:
    const std::uint8_t* next;
    const std::uint8_t* end;
};

// Passed by reference through all decode functions, which share one read position. The order of
// their calls therefore defines what a byte means, and reordering them changes how stored inputs
// decode.
struct Decoder {
    Input input;
    int depthLeft = kMaxDepth;
};

// A type of its own, so that the catch in valuelessElement takes this deliberate throw and lets
// other exceptions through.
struct Unbuildable {};
struct FailingConversion {
    operator Expression() const { throw Unbuildable{}; }
};

// The valueless state arises only when replacing an element's alternative fails partway.
Expression::Element valuelessElement() {
    Expression::Element element(std::string{});
    try {
        // The variant gives up its string before alternative 1 is built from the conversion, so
        // the throw leaves it holding neither.
        element.value.emplace<1>(FailingConversion{});
    } catch (const Unbuildable&) {
    }
    return element;
}

// Declared ahead because decoding is mutually recursive: an expression can hold a SELECT, whose
// WHERE conditions and join constraints are decoded as expressions again.
Expression decodeExpression(Decoder& decoder);
SelectPart decodeSelect(Decoder& decoder);
SelectStatement decodeStatement(Decoder& decoder);

// Compares the conditions behind the pointers, in order, since a copied part need not share its
// pointers with the original. The size test comes first so that one index is valid on both sides.
// No pointer may be null.
bool sameConditions(const WherePart& left, const WherePart& right) {
    if (left.expressions.size() != right.expressions.size()) return false;
    for (std::size_t i = 0; i < left.expressions.size(); ++i) {
        if (!(*left.expressions[i] == *right.expressions[i])) return false;
    }
    return true;
}

// Performs one merge on `where` and checks it against a prediction made beforehand. A merge with
// fewer than two conditions has to be refused without any change.
void checkedMerge(WherePart& where, std::string op) {
    const WherePart before = where;
    const std::string opBefore = op;
    const std::size_t size = where.expressions.size();
    std::string expected;
    if (size >= 2) {
        // Built before the call, while both conditions are still separate. With conditions whose
        // texts are a, b and c and the operator " AND ", this is "(b AND c)", and the stack must
        // end up as a and "(b AND c)".
        expected = "(" + where.expressions[size - 2]->statement() + op +
                   where.expressions[size - 1]->statement() + ")";
    }
    const bool merged = where.mergeExpression(std::move(op));
    // Reading `op` after std::move is part of the check: the caller's text has to survive the
    // call, whether it merged or refused.
    check(op == opBefore, "mergeExpression changed the operator text");
    check(merged == (size >= 2), "mergeExpression answered wrongly for the number of conditions");
    if (!merged) {
        check(sameConditions(where, before), "a refused merge changed the conditions");
        return;
    }
    check(where.expressions.size() == size - 1, "a merge did not leave one condition fewer");
    check(*where.expressions.back() == Expression(expected),
          "the merged condition is not one text of both conditions around the operator");
    // Adding to `i` instead of subtracting from `size` keeps the unsigned arithmetic from
    // wrapping. For three conditions only index 0 is compared.
    for (std::size_t i = 0; i + 2 < size; ++i) {
        check(*where.expressions[i] == *before.expressions[i],
              "a merge changed a condition below the top two");
    }
}

WherePart decodeWhere(Decoder& decoder) {
    WherePart where;
    for (std::size_t n = decoder.input.count(5); n > 0; --n) {
        where.addExpression(decodeExpression(decoder));
    }
    // There may be more merges than conditions allow, which exercises the refusal: two conditions
    // and three merges give one real merge and two refused ones.
    for (std::size_t n = decoder.input.count(3); n > 0; --n) {
        checkedMerge(where, decoder.input.text());
    }
    return where;
}

FromPart decodeFrom(Decoder& decoder) {
    FromPart from;
    from.items.resize(decoder.input.count(4));
    for (FromPart::Item& item : from.items) {
        // The first item can get operators as well, which is one of the mistakes checkReport knows
        // a message for.
        for (std::size_t n = decoder.input.count(4); n > 0; --n) {
            item.joinOperators.push_back(static_cast<JoinOperator>(decoder.input.enumeration(6)));
        }
        item.tableOrSubquery = decoder.input.text();
        // Remainder 1 gives an expression as constraint and 2 a USING list, possibly without
        // names. Otherwise, and at the end of the input, the constraint stays as
        // default-constructed.
        switch (decoder.input.byte() % 3) {
            case 1:
                item.joinConstraint = JoinConstraint(decodeExpression(decoder));
                break;
            case 2:
                item.joinConstraint = JoinConstraint(JoinConstraint::Using{decoder.input.texts(3)});
                break;
            default:
                break;
        }
    }
    return from;
}

SelectPart decodeSelect(Decoder& decoder) {
    SelectPart select;
    // One bit per optional member: 1 for the quantifier, 2 for FROM, 4 for WHERE. A value of 5
    // gives a quantifier and a WHERE part without a FROM part. Columns are read regardless and may
    // come out empty.
    const std::uint8_t present = decoder.input.byte();
    if (present & 1) {
        select.quantifier = static_cast<SelectPart::Quantifier>(decoder.input.enumeration(2));
    }
    select.columns = decoder.input.texts(4);
    if (present & 2) select.from = decodeFrom(decoder);
    if (present & 4) select.where = decodeWhere(decoder);
    return select;
}

// A limit or offset: a number, or a parameter name, well formed or not.
RowCount decodeCount(Decoder& decoder, bool named) {
    if (named) return decoder.input.text();
    return decoder.input.number();
}

SelectStatement decodeStatement(Decoder& decoder) {
    SelectStatement statement;
    statement.select = decodeSelect(decoder);
    const std::uint8_t present = decoder.input.byte();
    for (std::size_t n = decoder.input.count(3); n > 0; --n) {
        statement.groupBy.push_back(decodeExpression(decoder));
    }
    if (present & 1) statement.having = decodeExpression(decoder);
    for (std::size_t n = decoder.input.count(3); n > 0; --n) {
        Expression key = decodeExpression(decoder);
        statement.orderBy.push_back(
            OrderTerm{std::move(key), static_cast<Order>(decoder.input.enumeration(2))});
    }
    if (present & 2) statement.limit = decodeCount(decoder, present & 8);
    if (present & 4) statement.offset = decodeCount(decoder, present & 16);
    return statement;
}

Expression decodeExpression(Decoder& decoder) {
    // Taken here and given back before the return, so this counts open levels, not expressions in
    // total. The root leaves 63; the 64th nested level leaves 0 and can hold no further expression
    // or SELECT. decodeSelect needs no counter of its own, as it nests only through expressions.
    --decoder.depthLeft;
    Expression expression;
    for (std::size_t n = decoder.input.count(7); n > 0; --n) {
        const std::uint8_t kind = decoder.input.byte() % 4;
        if (kind == 1 && decoder.depthLeft > 0) {
            expression.elements.emplace_back(decodeExpression(decoder));
        } else if (kind == 2 && decoder.depthLeft > 0) {
            expression.elements.emplace_back(decodeSelect(decoder));
        } else if (kind == 3) {
            expression.elements.push_back(valuelessElement());
        } else {
            // Also reached for kinds 1 and 2 once the depth is used up, which turns the would-be
            // nested part into a text.
            expression.elements.emplace_back(decoder.input.text());
        }
    }
    ++decoder.depthLeft;
    return expression;
}

// WherePart has no equality of its own; SelectPart compares WHERE parts by their conditions.
bool same(const WherePart& left, const WherePart& right) {
    // Being no template, this overload is preferred for WherePart over the one below, whose ==
    // would not compile for it.
    return sameConditions(left, right);
}
template <typename Part>
bool same(const Part& left, const Part& right) {
    // Evaluates both operators, so each comparison made through here also tests that != is the
    // negation of ==.
    const bool equal = left == right;
    check(equal != (left != right), "== and != disagree");
    return equal;
}

// What one rendering produced. Equality includes the number of reports, so a twin that renders the
// same text but reports more or less often counts as different.
struct Rendering {
    std::string text;
    long reportCount;
    bool operator==(const Rendering& other) const {
        return text == other.text && reportCount == other.reportCount;
    }
};

template <typename Part>
Rendering render(const Part& part) {
    const long before = reports.made;
    std::string text = part.statement();
    return {std::move(text), reports.made - before};
}

template <typename Part>
std::string renderSilently(const Part& part) {
    // Any report made before the flag is set back aborts in checkReport, so no count has to be
    // compared here.
    reports.enabled = false;
    std::string text = part.statement();
    reports.enabled = true;
    return text;
}

// An expression can render as any text, so there is no shape to check. In the overloads below,
// rfind with position 0 is a prefix test that does not search the rest of the text.
void checkShape(const Expression&, const std::string&) {}
void checkShape(const WherePart&, const std::string& text) {
    check(text.rfind("WHERE", 0) == 0, "a WHERE part's text does not start with WHERE");
}
void checkShape(const FromPart& from, const std::string& text) {
    check(from.items.empty() ? text.empty() : text.rfind("FROM ", 0) == 0,
          "a FROM part's text is not empty or FROM and its entries");
}
void checkShape(const SelectPart&, const std::string& text) {
    check(text.rfind("SELECT ", 0) == 0, "a SELECT part's text does not start with SELECT");
}
void checkShape(const SelectStatement& statement, const std::string& text) {
    check(text.rfind(statement.select.statement(), 0) == 0,
          "a statement's text does not start with its SELECT part's");
}

template <typename Part>
void checkPart(Decoder& decoder, Part (*decode)(Decoder&)) {
    // Const, because it is the reference for all the twins below and must stay as decoded.
    const Part part = decode(decoder);
    const Rendering original = render(part);
    check(render(part) == original, "rendering twice gave another text or other reports");
    check(renderSilently(part) == original.text, "reports not wanted changed the text");
    checkShape(part, original.text);
    check(same(part, part), "a part is not equal to itself");

    Part copy = part;
    check(same(copy, part) && same(part, copy), "a copy is not equal to its original");
    check(render(copy) == original, "a copy renders another text or other reports");
    // Built from the copy, so `part` itself is never moved from.
    Part moved = std::move(copy);
    check(same(moved, part), "a moved twin is not equal to its original");
    check(render(moved) == original, "a moved twin renders another text or other reports");
    copy.statement();  // a moved-from part is still a valid part
    Part assigned;
    assigned = std::move(moved);
    check(same(assigned, part), "a move-assigned twin is not equal to its original");
    // The target already holds content here, whereas the move assignment above started from a
    // default-constructed part.
    assigned = part;
    check(same(assigned, part), "a copy-assigned twin is not equal to its original");

    // Decoded from the bytes that are left. Short inputs make equal pairs easily: once the input
    // has run out, this is the empty part, which equals `part` if that came out empty too.
    const Part other = decode(decoder);
    const bool equal = same(part, other);
    check(equal == same(other, part), "equality is not symmetric");
    if (equal) check(render(other) == original, "equal parts render different texts");
}

// Every part of each kind in a tree, the root first; the decoder's depth bounds the recursion.
using Inside =
    std::tuple<std::vector<Expression*>, std::vector<SelectPart*>, std::vector<FromPart*>,
               std::vector<FromPart::Item*>, std::vector<JoinConstraint*>, std::vector<WherePart*>>;

// The collect overloads store pointers into the live tree. They are good only until the tree is
// next assigned to, so they are gathered anew for each assignment.
void collect(SelectPart& select, Inside& inside);
void collect(Expression& expression, Inside& inside) {
    // Added before its children, so a part collected on its own is at index 0 of the list of its
    // kind. assignFromInside relies on this. The other overloads keep the same order.
    std::get<std::vector<Expression*>>(inside).push_back(&expression);
    for (Expression::Element& element : expression.elements) {
        // A text or valueless element matches neither alternative; get_if then returns null and
        // nothing is collected.
        if (auto* nested = std::get_if<1>(&element.value)) collect(*nested, inside);
        if (auto* subquery = std::get_if<2>(&element.value)) collect(*subquery, inside);
    }
}
void collect(JoinConstraint& constraint, Inside& inside) {
    std::get<std::vector<JoinConstraint*>>(inside).push_back(&constraint);
    if (auto* on = std::get_if<1>(&constraint.value)) collect(*on, inside);
}
void collect(FromPart::Item& item, Inside& inside) {
    std::get<std::vector<FromPart::Item*>>(inside).push_back(&item);
    collect(item.joinConstraint, inside);
}
void collect(FromPart& from, Inside& inside) {
    std::get<std::vector<FromPart*>>(inside).push_back(&from);
    for (FromPart::Item& item : from.items) collect(item, inside);
}
void collect(WherePart& where, Inside& inside) {
    std::get<std::vector<WherePart*>>(inside).push_back(&where);
    for (auto& condition : where.expressions) collect(*condition, inside);
}
void collect(SelectPart& select, Inside& inside) {
    std::get<std::vector<SelectPart*>>(inside).push_back(&select);
    if (select.from) collect(*select.from, inside);
    if (select.where) collect(*select.where, inside);
}

// Assigns one part of kind `Part` in `root` from one inside it (or itself).
template <typename Part>
void assignFromInside(Decoder& decoder, SelectPart& root) {
    // Picks a target anywhere in the tree, then collects again from the target alone, which limits
    // the sources to the target and what lies inside it.
    Inside all;
    collect(root, all);
    const auto& targets = std::get<std::vector<Part*>>(all);
    // A tree without a FROM part, for example, offers no target of that kind. Returning here also
    // avoids a remainder by zero below.
    if (targets.empty()) return;
    Part& target = *targets[decoder.input.byte() % targets.size()];
    Inside within;
    collect(target, within);
    const auto& sources = std::get<std::vector<Part*>>(within);
    // The list holds at least the target itself, so the remainder is well defined. Index 0 makes
    // this a self-assignment.
    Part& source = *sources[decoder.input.byte() % sources.size()];
    // A copy taken before the assignment, since the source may be destroyed together with the
    // target's old content. From the assignment on, `source` and the collected pointers must not
    // be used; `target` stays valid because it is assigned in place.
    const Part expected = source;
    const Rendering text = render(expected);
    if (decoder.input.byte() & 1) {
        // May be a self-move, after which the target still has to equal its earlier value.
        target = std::move(source);
    } else {
        target = source;
    }
    check(same(target, expected), "a part assigned from inside itself differs from its source");
    check(render(target) == text, "a part assigned from inside itself renders another text");
    root.statement();  // the rest of the tree is still a valid part
}

// Up to three assignments work on the same tree, so later ones start from what earlier ones left
// behind.
void checkAssignments(Decoder& decoder) {
    SelectPart root = decodeSelect(decoder);
    for (std::size_t n = decoder.input.count(3); n > 0; --n) {
        switch (decoder.input.byte() % 6) {
            case 0:
                assignFromInside<Expression>(decoder, root);
                break;
            case 1:
                assignFromInside<SelectPart>(decoder, root);
                break;
            case 2:
                assignFromInside<FromPart>(decoder, root);
                break;
            case 3:
                assignFromInside<FromPart::Item>(decoder, root);
                break;
            case 4:
                assignFromInside<JoinConstraint>(decoder, root);
                break;
            default:
                assignFromInside<WherePart>(decoder, root);
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Has to happen before any part is rendered: render and renderSilently depend on these hooks.
    // libFuzzer calls this function once, ahead of the inputs.
    quor::assert::Assert::setHooks([] { return reports.enabled; },
                                   [](const quor::assert::AssertInfo& info) {
                                       // Checked before it is counted, so `made` holds accepted
                                       // reports only.
                                       checkReport(info);
                                       ++reports.made;
                                   });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Decoder decoder{Input(data, size)};
    // Remainders 0 to 4 check one kind of part, and 5 to 7 go to the assignments. An empty input
    // reads as 0 and checks an empty expression.
    switch (decoder.input.byte() % 8) {
        case 0:
            checkPart(decoder, &decodeExpression);
            break;
        case 1:
            checkPart(decoder, &decodeWhere);
            break;
        case 2:
            checkPart(decoder, &decodeFrom);
            break;
        case 3:
            checkPart(decoder, &decodeSelect);
            break;
        case 4:
            checkPart(decoder, &decodeStatement);
            break;
        default:
            checkAssignments(decoder);
            break;
    }
    return 0;
}
