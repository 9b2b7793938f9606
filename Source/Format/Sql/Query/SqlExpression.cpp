#include "SqlExpression.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "SqlSelectStatement.h"

// Two hints for optimised builds, which unoptimised ones (the coverage build) leave out:
// - QUORSQL_WRITE_INLINE forces the render's inner step, writing a text, inline, which g++ does
//   not do by itself; unforced, the coverage build keeps one copy, whose branches count once;
// - QUORSQL_ASSUME(condition) tells the compiler that `condition` holds, so that it drops the
//   code for the other case; gcov would miscount that branch, which leads nowhere.
#if defined(__OPTIMIZE__)
#define QUORSQL_WRITE_INLINE [[gnu::always_inline]]
#define QUORSQL_ASSUME(condition) ((condition) ? void() : __builtin_unreachable())
#else
#define QUORSQL_WRITE_INLINE
#define QUORSQL_ASSUME(condition) void()
#endif

// Expression and SelectPart reach each other (an element holds a sub-query, a sub-query holds
// conditions and ON constraints), so a part can be nested as deep as memory allows. Every walk
// over them - rendering, comparing, copying and destroying - therefore keeps its own work list
// instead of recursing, and all of them live here, beside each other. What a node holds is
// written down once, in `describe`; the walks read it from there.

namespace quor::db::sql::query {
namespace {

using Element = Expression::Element;

// ---- The kinds of element ----------------------------------------------------------------------

enum class ElementKind { Text, Nested, Subquery, Valueless };

ElementKind kindOf(const Element& element) {
    switch (element.value.index()) {
        case 0:
            return ElementKind::Text;
        case 1:
            return ElementKind::Nested;
        case 2:
            return ElementKind::Subquery;
        default:
            return ElementKind::Valueless;
    }
}

// Whether `expression` renders as empty text without holding another node: no element, or
// nothing but empty texts and valueless elements.
bool holdsNothing(const Expression& expression) {
    for (const Element& element : expression.elements) {
        const auto* text = std::get_if<0>(&element.value);
        if (text ? !text->empty() : kindOf(element) != ElementKind::Valueless) return false;
    }
    return true;
}

// ---- The one description of what a node holds -----------------------------------------------

// Presents `node` to `out` in rendering order: the texts it writes (`out.text`, `out.number`),
// the reports it makes (`out.report(info, fault)` asks whether reports are wanted and makes
// `info` when they are and `fault` holds; `out.whereReport` is a WHERE part's), and the expressions
// it holds, its children
// (`out.child`). A child that a statement leaves out when it renders nothing goes through
// `out.leftOut(child, report)`, which answers whether to leave it out; it is a child all the
// same. Rendering writes all of it; comparing, copying and destroying see only the children
// (through `Children`), and read the node's own fields in `sameFields` and `copyFields`. `Node`
// may be const (rendering, comparing, copying from) or not (destroying).
//
// A new kind of node is described here, and its fields are compared in `sameFields` (and copied
// in `copyFields` if it can be an element of an Expression).
template <typename Out, typename Node>
void describe(Out& out, Node& node);

template <typename Out>
void describeNames(Out& out, const std::vector<std::string>& names) {
    out.text(names.front());
    for (std::size_t i = 1; i < names.size(); ++i) {
        out.text(",");
        out.text(names[i]);
    }
}

template <typename Out>
void describeColumns(Out& out, const SelectPart& select) {
    if (select.columns.empty()) {
        out.report(SelectPart::missingColumnsReport, true);
    } else {
        describeNames(out, select.columns);
    }
}

// Writes the word of `op`, each a literal of its own so that its copy has a known size; false
// for a value outside the enumeration, which has no word.
template <typename Out>
bool describeJoinOperator(Out& out, JoinOperator op) {
    switch (op) {
        case JoinOperator::Natural:
            out.text("NATURAL");
            return true;
        case JoinOperator::Left:
            out.text("LEFT");
            return true;
        case JoinOperator::Outer:
            out.text("OUTER");
            return true;
        case JoinOperator::Inner:
            out.text("INNER");
            return true;
        case JoinOperator::Cross:
            out.text("CROSS");
            return true;
        case JoinOperator::Join:
            out.text("JOIN");
            return true;
    }
    return false;
}

// Whether `name` is a named SQLite parameter that the text can hold as it stands: a prefix, then
// identifier characters only, so that nothing else can enter the statement through it.
bool isParameterName(const std::string& name) {
    constexpr std::string_view prefixes = ":@$";
    constexpr std::string_view identifierCharacters =
        "_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (name.size() < 2 || prefixes.find(name.front()) == std::string_view::npos) return false;
    return std::all_of(name.begin() + 1, name.end(), [&](char c) {
        return static_cast<unsigned char>(c) > 0x7f ||
               identifierCharacters.find(c) != std::string_view::npos;
    });
}

// The limit or offset `count` as the statement writes it; null when it is absent or holds a
// malformed parameter name, which is reported as `malformed`.
template <typename Out>
const RowCount* writtenCount(Out& out, const std::optional<RowCount>& count,
                             const assert::AssertInfo& malformed) {
    if (!count) return nullptr;
    const auto* name = std::get_if<1>(&count->value);
    if (name && !isParameterName(*name)) {
        out.report(malformed, true);
        return nullptr;
    }
    return &*count;
}

template <typename Out>
void describeCount(Out& out, const RowCount& count) {
    if (const auto* number = std::get_if<0>(&count.value)) {
        out.number(*number);
    } else {
        out.text(std::get<1>(count.value));
    }
}

template <typename Out, typename Node>
void describe(Out& out, Node& node) {
    using Kind = std::remove_const_t<Node>;
    if constexpr (std::is_same_v<Kind, SelectPart>) {
        out.text("SELECT ");
        if (node.quantifier == SelectPart::Quantifier::Distinct) {
            out.text("DISTINCT ");
        } else if (node.quantifier == SelectPart::Quantifier::All) {
            out.text("ALL ");
        }
        describeColumns(out, node);
        if (node.from) {
            out.text(" ");
            describe(out, *node.from);
        }
        if (node.where) {
            out.text(" ");
            describe(out, *node.where);
        }
    } else if constexpr (std::is_same_v<Kind, FromPart>) {
        if (node.items.empty()) return;
        out.report(FromPart::joinOperatorFirstReport, !node.items.front().joinOperators.empty());
        out.text("FROM");
        for (auto& item : node.items) {
            out.text(" ");
            describe(out, item);
        }
    } else if constexpr (std::is_same_v<Kind, FromPart::Item>) {
        // A word without text (a value outside the enumeration) still takes part in the
        // spacing: a space goes before every word and before the table once anything has been
        // written.
        bool wrote = false;
        for (const JoinOperator op : node.joinOperators) {
            if (wrote) out.text(" ");
            wrote = describeJoinOperator(out, op) || wrote;
        }
        if (wrote) out.text(" ");
        out.text(node.tableOrSubquery);
        if (auto* on = std::get_if<1>(&node.joinConstraint.value)) {
            out.text(" ON ");
            out.child(*on);
        } else if (auto* names = std::get_if<2>(&node.joinConstraint.value)) {
            if (!names->columns.empty()) out.text(" ");
            describe(out, *names);
        }
    } else if constexpr (std::is_same_v<Kind, JoinConstraint>) {
        if (auto* on = std::get_if<1>(&node.value)) {
            out.text("ON ");
            out.child(*on);
        } else if (auto* names = std::get_if<2>(&node.value)) {
            describe(out, *names);
        }
    } else if constexpr (std::is_same_v<Kind, JoinConstraint::Using>) {
        if (node.columns.empty()) {
            out.report(JoinConstraint::Using::missingColumnsReport, true);
            return;
        }
        out.text("USING (");
        describeNames(out, node.columns);
        out.text(")");
    } else if constexpr (std::is_same_v<Kind, WherePart>) {
        out.whereReport(node);
        out.text("WHERE");
        for (std::size_t i = 0; i < node.expressions.size(); ++i) {
            if (i == 0) {
                out.text(" ");
            } else {
                out.text(" AND ");
            }
            out.child(*node.expressions[i]);
        }
    } else {
        static_assert(std::is_same_v<Kind, SelectStatement>, "a node kind without a description");
        describe(out, node.select);
        bool first = true;
        for (auto& term : node.groupBy) {
            if (out.leftOut(term, SelectStatement::emptyGroupingReport)) continue;
            if (first) {
                out.text(" GROUP BY ");
            } else {
                out.text(",");
            }
            first = false;
            out.child(term);
        }
        if (node.having && !out.leftOut(*node.having, SelectStatement::emptyHavingReport)) {
            out.text(" HAVING ");
            out.child(*node.having);
        }
        first = true;
        for (auto& term : node.orderBy) {
            if (out.leftOut(term.expression, SelectStatement::emptyOrderingReport)) continue;
            if (first) {
                out.text(" ORDER BY ");
            } else {
                out.text(",");
            }
            first = false;
            out.child(term.expression);
            if (term.order == Order::Ascending) {
                out.text(" ASC");
            } else if (term.order == Order::Descending) {
                out.text(" DESC");
            }
        }
        const RowCount* limit =
            writtenCount(out, node.limit, SelectStatement::malformedLimitReport);
        const RowCount* offset =
            writtenCount(out, node.offset, SelectStatement::malformedOffsetReport);
        const auto* offsetNumber = offset ? std::get_if<0>(&offset->value) : nullptr;
        if (offsetNumber && *offsetNumber < 0) {
            out.report(SelectStatement::negativeOffsetReport, true);
            offset = nullptr;
        }
        if (limit || offset) {
            out.text(" LIMIT ");
            if (limit) {
                describeCount(out, *limit);
            } else {
                out.number(-1);
            }
        }
        if (offset) {
            out.text(" OFFSET ");
            describeCount(out, *offset);
        }
    }
}

// The children of a node, handed to `visit` in order; everything else is passed over.
template <typename Visit>
class Children {
public:
    explicit Children(Visit visit) : visit(visit) {}
    static void text(std::string_view) {}
    static void number(std::int64_t) {}
    static void report(const assert::AssertInfo&, bool) {}
    static void whereReport(const WherePart&) {}
    template <typename Child>
    void child(Child& expression) {
        visit(expression);
    }
    template <typename Child>
    bool leftOut(Child& expression, const assert::AssertInfo&) {
        visit(expression);
        return true;
    }

private:
    Visit visit;
};

template <typename Node, typename Visit>
void forEachChild(Node& node, Visit visit) {
    Children<Visit> children(visit);
    describe(children, node);
}

// ---- Rendering -------------------------------------------------------------------------------

// Where the text goes. A statement is written in one walk into a Writer, which reports; a merge
// first adds up the sizes with a Sizer, which never asks for reports, so that an Appender can
// write its text into one buffer of the final size.
class Sizer {
public:
    static constexpr bool reports = false;
    void text(std::string_view text) { size += text.size(); }
    void subquery() { subqueries = true; }

    std::size_t size = 0;
    bool subqueries = false;  // whether the walk met a SELECT part, which may report
};

// Appends to `out`, which a merge has reserved to the final size.
class Appender {
public:
    static constexpr bool reports = true;
    explicit Appender(std::string& out) : out(out) {}
    void text(std::string_view text) { out.append(text.data(), text.size()); }
    static void subquery() {}

private:
    std::string& out;
};

// Writes into `out` past what it held, where nothing has added up the size. The string is kept at
// its full capacity while the walk writes, so that each text is one copy without the string's own
// checks, and is cut to the written length by `done`.
class Writer {
public:
    static constexpr bool reports = true;
    explicit Writer(std::string& out) : out(out), next(out.data() + out.size()), end(next) {}
    QUORSQL_WRITE_INLINE void text(std::string_view text) {
        if (text.empty()) return;
        if (text.size() > static_cast<std::size_t>(end - next)) grow(text.size());
        std::memcpy(next, text.data(), text.size());
        next += text.size();
    }
    static void subquery() {}
    void done() { out.resize(static_cast<std::size_t>(next - out.data())); }

private:
    // At least doubles, so that a long text is copied a bounded number of times; a reserved
    // capacity is used up before any new allocation.
    void grow(std::size_t more) {
        const auto used = static_cast<std::size_t>(next - out.data());
        const std::size_t needed = used + more;
        std::size_t size = out.capacity();
        if (size < needed) size = std::max({needed, 2 * size, std::size_t{512}});
        out.resize(size);
        next = out.data() + used;
        end = out.data() + out.size();
    }

    std::string& out;
    char* next;  // where the next text goes
    char* end;   // the end of the string's full size
};

// What is left to write: the rest of an expression's elements, or a piece of a node's text that
// comes after a child that is not written yet.
struct Step {
    enum class Kind : unsigned char { Elements, Text, Number, Report };
    explicit Step(Kind kind) : kind(kind) {}
    Kind kind;
    bool fault = false;                          // Report
    std::size_t next = 0;                        // Elements: the next element
    const Expression* expression = nullptr;      // Elements
    std::string_view text;                       // Text
    std::int64_t number = 0;                     // Number
    const assert::AssertInfo* report = nullptr;  // Report
};

// Writes a node as `describe` presents it. Until the node meets a child that holds another node
// (a nested Expression or a sub-query), everything is written at once; from that child on, the
// rest of the node waits in the work list, behind the child, so that nothing recurses.
template <typename Sink>
class Render {
public:
    explicit Render(Sink& sink) : sink(sink) {}

    template <typename Node>
    void node(const Node& node) {
        if constexpr (std::is_same_v<Node, Expression>) {
            child(node);
        } else {
            describe(*this, node);
        }
        finish();
        run();
    }

    // The calls of `describe`.
    QUORSQL_WRITE_INLINE void text(std::string_view text) {
        if (deferred.empty()) {
            sink.text(text);
        } else {
            defer(Step::Kind::Text).text = text;
        }
    }
    void number(std::int64_t number) {
        if (deferred.empty()) {
            writeNumber(number);
        } else {
            defer(Step::Kind::Number).number = number;
        }
    }
    void report(const assert::AssertInfo& info, bool fault) {
        if constexpr (Sink::reports) {
            if (deferred.empty()) {
                makeReport(info, fault);
            } else {
                Step& step = defer(Step::Kind::Report);
                step.report = &info;
                step.fault = fault;
            }
        }
    }
    // The WHERE report is made by getExpressions, the one place that states it.
    void whereReport(const WherePart& where) {
        if constexpr (Sink::reports) {
            if (deferred.empty()) {
                where.getExpressions();
            } else {
                report(WherePart::missingConditionsReport, where.expressions.empty());
            }
        }
    }
    // Most children are texts alone and are written on the spot.
    void child(const Expression& expression) {
        std::size_t first = 0;
        if (deferred.empty()) {
            const auto& elements = expression.elements;
            for (; first < elements.size(); ++first) {
                if (const auto* text = std::get_if<0>(&elements[first].value)) {
                    sink.text(*text);
                } else if (kindOf(elements[first]) != ElementKind::Valueless) {
                    break;
                }
            }
            if (first == elements.size()) return;
        }
        Step& step = defer(Step::Kind::Elements);
        step.expression = &expression;
        step.next = first;
    }
    bool leftOut(const Expression& expression, const assert::AssertInfo& info) {
        if (!holdsNothing(expression)) return false;
        report(info, true);
        return true;
    }

private:
    Step& defer(Step::Kind kind) { return deferred.emplace_back(kind); }

    static void makeReport(const assert::AssertInfo& info, bool fault) {
        if (assert::Assert::isEnabled() && fault) assert::Assert::addAssert(info);
    }

    void writeNumber(std::int64_t number) {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, number);
        sink.text(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
    }

    // The waiting rest of a node goes on the work list, its first piece on top.
    void finish() {
        steps.insert(steps.end(), deferred.rbegin(), deferred.rend());
        deferred.clear();
    }

    void run() {
        while (!steps.empty()) {
            Step& step = steps.back();
            switch (step.kind) {  // GCOVR_EXCL_BR_LINE: every kind has its case
                case Step::Kind::Elements:
                    nextElement(step);
                    break;
                case Step::Kind::Text:
                    sink.text(step.text);
                    steps.pop_back();
                    break;
                case Step::Kind::Number:
                    writeNumber(step.number);
                    steps.pop_back();
                    break;
                case Step::Kind::Report:
                    if constexpr (Sink::reports) makeReport(*step.report, step.fault);
                    steps.pop_back();
                    break;
            }
        }
    }

    // The texts up to the next nested part are written in one go. A nested part that is the last
    // element takes over the finished step, so a chain of last elements needs one step in all.
    void nextElement(Step& step) {
        const auto& elements = step.expression->elements;
        while (step.next != elements.size()) {
            const Element& element = elements[step.next++];
            const bool last = step.next == elements.size();
            switch (kindOf(element)) {  // GCOVR_EXCL_BR_LINE: every kind has its case
                case ElementKind::Text:
                    sink.text(std::get<0>(element.value));
                    continue;
                case ElementKind::Valueless:
                    continue;
                case ElementKind::Nested: {
                    const Expression* nested = &std::get<1>(element.value);
                    if (last) {
                        step.expression = nested;
                        step.next = 0;
                    } else {
                        Step inner(Step::Kind::Elements);
                        inner.expression = nested;
                        steps.push_back(inner);  // invalidates `step`
                    }
                    return;
                }
                case ElementKind::Subquery: {
                    const SelectPart& subquery = std::get<2>(element.value);
                    if (last) steps.pop_back();  // invalidates `step`
                    sink.subquery();
                    describe(*this, subquery);
                    finish();
                    return;
                }
            }
        }
        steps.pop_back();
    }

    Sink& sink;
    std::vector<Step> steps;
    std::vector<Step> deferred;  // the rest of the node being described, once it has to wait
};

// The text of `node`, written in one walk.
template <typename Node>
std::string render(const Node& node) {
    std::string text;
    Writer writer(text);
    Render<Writer>(writer).node(node);
    writer.done();
    return text;
}

// The columns alone, as a statement writes them.
std::string renderColumns(const SelectPart& select) {
    std::string text;
    Writer writer(text);
    Render<Writer> walk(writer);
    describeColumns(walk, select);
    writer.done();
    return text;
}

// ---- Comparing -------------------------------------------------------------------------------

using ComparePairs = std::vector<std::pair<const Expression*, const Expression*>>;

// Whether two nodes hold the same fields and the same shape (so that their children pair up in
// order), leaving the children's contents aside.
bool sameFields(const JoinConstraint::Using& left, const JoinConstraint::Using& right) {
    return left.columns == right.columns;
}

bool sameFields(const JoinConstraint& left, const JoinConstraint& right) {
    if (left.value.index() != right.value.index()) return false;
    const auto* names = std::get_if<2>(&left.value);
    return !names || sameFields(*names, std::get<2>(right.value));
}

bool sameFields(const FromPart::Item& left, const FromPart::Item& right) {
    return left.joinOperators == right.joinOperators &&
           left.tableOrSubquery == right.tableOrSubquery &&
           sameFields(left.joinConstraint, right.joinConstraint);
}

bool sameFields(const FromPart& left, const FromPart& right) {
    if (left.items.size() != right.items.size()) return false;
    for (std::size_t i = 0; i < left.items.size(); ++i) {
        if (!sameFields(left.items[i], right.items[i])) return false;
    }
    return true;
}

bool sameFields(const SelectPart& left, const SelectPart& right) {
    if (left.quantifier != right.quantifier || left.columns != right.columns) return false;
    if (left.from.has_value() != right.from.has_value()) return false;
    if (left.from && !sameFields(*left.from, *right.from)) return false;
    if (left.where.has_value() != right.where.has_value()) return false;
    return !left.where || left.where->expressions.size() == right.where->expressions.size();
}

bool sameFields(const SelectStatement& left, const SelectStatement& right) {
    if (!sameFields(left.select, right.select)) return false;
    if (left.groupBy.size() != right.groupBy.size()) return false;
    if (left.having.has_value() != right.having.has_value()) return false;
    if (left.orderBy.size() != right.orderBy.size()) return false;
    for (std::size_t i = 0; i < left.orderBy.size(); ++i) {
        if (left.orderBy[i].order != right.orderBy[i].order) return false;
    }
    return left.limit == right.limit && left.offset == right.offset;
}

// Queues the children of two nodes of the same shape in pairs.
template <typename Node>
void pairChildren(const Node& left, const Node& right, ComparePairs& pending) {
    const std::size_t first = pending.size();
    forEachChild(left, [&](const Expression& child) { pending.emplace_back(&child, nullptr); });
    std::size_t next = first;
    forEachChild(right, [&](const Expression& child) { pending[next++].second = &child; });
}

bool sameElements(const Expression& left, const Expression& right, ComparePairs& pending) {
    if (left.elements.size() != right.elements.size()) return false;
    for (std::size_t i = 0; i < left.elements.size(); ++i) {
        const Element& a = left.elements[i];
        const Element& b = right.elements[i];
        if (a.value.index() != b.value.index()) return false;
        switch (kindOf(a)) {  // GCOVR_EXCL_BR_LINE: every kind has its case
            case ElementKind::Text:
                if (std::get<0>(a.value) != std::get<0>(b.value)) return false;
                break;
            case ElementKind::Nested:
                pending.emplace_back(&std::get<1>(a.value), &std::get<1>(b.value));
                break;
            case ElementKind::Subquery: {
                const SelectPart& mine = std::get<2>(a.value);
                const SelectPart& theirs = std::get<2>(b.value);
                if (!sameFields(mine, theirs)) return false;
                pairChildren(mine, theirs, pending);
                break;
            }
            case ElementKind::Valueless:
                break;
        }
    }
    return true;
}

bool samePending(ComparePairs& pending) {
    while (!pending.empty()) {
        const auto [left, right] = pending.back();
        pending.pop_back();
        if (!sameElements(*left, *right, pending)) return false;
    }
    return true;
}

template <typename Node>
bool equal(const Node& left, const Node& right) {
    if (!sameFields(left, right)) return false;
    ComparePairs pending;
    pairChildren(left, right, pending);
    return samePending(pending);
}

// ---- Copying ---------------------------------------------------------------------------------

using CopyPairs = std::vector<std::pair<const Expression*, Expression*>>;

// Copies the fields of `from` into the empty `to`, with empty expressions in the places of its
// children. Each list is reserved first, so the places stay where they are.
void copyFields(const SelectPart& from, SelectPart& to) {
    to.quantifier = from.quantifier;
    to.columns = from.columns;
    if (from.from) {
        auto& items = to.from.emplace().items;
        items.reserve(from.from->items.size());
        for (const FromPart::Item& item : from.from->items) {
            FromPart::Item& copy = items.emplace_back();
            copy.joinOperators = item.joinOperators;
            copy.tableOrSubquery = item.tableOrSubquery;
            if (std::holds_alternative<Expression>(item.joinConstraint.value)) {
                copy.joinConstraint.value.emplace<1>();
            } else if (const auto* names = std::get_if<2>(&item.joinConstraint.value)) {
                copy.joinConstraint.value.emplace<2>(*names);
            }
        }
    }
    if (from.where) {
        auto& conditions = to.where.emplace().expressions;
        conditions.reserve(from.where->expressions.size());
        for (std::size_t i = 0; i < from.where->expressions.size(); ++i) {
            conditions.push_back(std::make_unique<Expression>());
        }
    }
}

void copyElements(const Expression& from, Expression& to, CopyPairs& pending) {
    to.elements.reserve(from.elements.size());
    for (const Element& element : from.elements) {
        switch (kindOf(element)) {  // GCOVR_EXCL_BR_LINE: every kind has its case
            case ElementKind::Nested: {
                Element& copy = to.elements.emplace_back(Expression());
                pending.emplace_back(&std::get<1>(element.value), &std::get<1>(copy.value));
                break;
            }
            case ElementKind::Subquery: {
                const SelectPart& original = std::get<2>(element.value);
                SelectPart& copy = std::get<2>(to.elements.emplace_back(SelectPart()).value);
                copyFields(original, copy);
                const std::size_t first = pending.size();
                forEachChild(original, [&](const Expression& child) {
                    pending.emplace_back(&child, nullptr);
                });
                std::size_t next = first;
                forEachChild(copy, [&](Expression& child) { pending[next++].second = &child; });
                break;
            }
            case ElementKind::Text:
            case ElementKind::Valueless:
                to.elements.push_back(element);
                break;
        }
    }
}

// ---- Destroying ------------------------------------------------------------------------------

// Whether destroying `expression` can recurse: it holds a nested part.
bool holdsNesting(const Expression& expression) {
    for (const Element& element : expression.elements) {
        switch (kindOf(element)) {  // GCOVR_EXCL_BR_LINE: every kind has its case
            case ElementKind::Nested:
            case ElementKind::Subquery:
                return true;
            case ElementKind::Text:
            case ElementKind::Valueless:
                break;
        }
    }
    return false;
}

void takeIfNested(Expression& expression, std::vector<Expression>& pending) {
    if (holdsNesting(expression)) pending.push_back(std::move(expression));
}

// Moves every expression that `expression` reaches without passing another expression, and that
// holds nesting itself, into `pending`; afterwards destroying `expression` recurses no deeper
// than one SELECT part.
void takeNested(Expression& expression, std::vector<Expression>& pending) {
    for (Element& element : expression.elements) {
        if (auto* nested = std::get_if<1>(&element.value)) {
            takeIfNested(*nested, pending);
        } else if (auto* subquery = std::get_if<2>(&element.value)) {
            forEachChild(*subquery, [&](Expression& child) { takeIfNested(child, pending); });
        }
    }
}

// Empties `expression` level by level, so that destroying it recurses no deeper than one SELECT
// part. Kept apart from destroyElements, whose common case (texts alone) then needs no frame for
// the work list. Without memory for the work list, what is left is destroyed by plain recursion.
[[gnu::noinline]] void destroyNested(Expression& expression) noexcept {
    try {
        std::vector<Expression> pending;
        takeNested(expression, pending);
        while (!pending.empty()) {
            Expression level = std::move(pending.back());
            pending.pop_back();
            takeNested(level, pending);
            level.elements.clear();
        }
    } catch (const std::bad_alloc&) {  // GCOVR_EXCL_LINE: only when memory runs out
    }
}

// Destroys the elements, keeping the list's buffer for the destructor to release. Kept out of the
// destructor, so that destroying an empty or moved-from expression saves no registers.
[[gnu::noinline]] void destroyElements(Expression& expression) noexcept {
    if (holdsNesting(expression)) destroyNested(expression);
    expression.elements.clear();
}

}  // namespace

// ---- Expression ------------------------------------------------------------------------------

// Texts alone are copied by the list's own copy, which allocates once and cannot recurse; only
// nesting needs the work list.
Expression::Expression(const Expression& other)
    : elements(holdsNesting(other) ? std::vector<Element>() : other.elements) {
    if (!elements.empty() || other.elements.empty()) return;
    CopyPairs pending;
    copyElements(other, *this, pending);
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        copyElements(*from, *to, pending);
    }
}

Expression& Expression::operator=(const Expression& other) {
    Expression copy(other);
    elements.swap(copy.elements);
    return *this;
}

// The compiler is told that the list is empty once its elements are destroyed, so that the list's
// own destructor adds no second loop over them, only the release of the buffer.
Expression::~Expression() {
    if (!elements.empty()) destroyElements(*this);
    QUORSQL_ASSUME(elements.empty());
}

std::string Expression::statement() const {
    return render(*this);
}

bool Expression::operator==(const Expression& other) const {
    ComparePairs pending;
    return sameElements(*this, other, pending) && samePending(pending);
}

// ---- SELECT, FROM and WHERE parts and the statement ------------------------------------------

// Out of line: inlined, the destruction of every clause would be copied into each caller that
// destroys a part, and that bulk keeps the compiler from inlining the caller's own building code.
SelectPart::~SelectPart() = default;

std::string SelectPart::statement() const {
    return render(*this);
}

std::string SelectPart::getColumns() const {
    return renderColumns(*this);
}

bool SelectPart::operator==(const SelectPart& other) const {
    return equal(*this, other);
}

std::string FromPart::statement() const {
    return render(*this);
}

bool FromPart::operator==(const FromPart& other) const {
    return equal(*this, other);
}

std::string FromPart::Item::statement() const {
    return render(*this);
}

bool FromPart::Item::operator==(const Item& other) const {
    return equal(*this, other);
}

std::string JoinConstraint::statement() const {
    return render(*this);
}

std::string JoinConstraint::Using::statement() const {
    return render(*this);
}

bool JoinConstraint::operator==(const JoinConstraint& other) const {
    return equal(*this, other);
}

std::string WherePart::statement() const {
    return render(*this);
}

std::string SelectStatement::statement() const {
    return render(*this);
}

bool SelectStatement::operator==(const SelectStatement& other) const {
    return equal(*this, other);
}

bool WherePart::mergeExpression(std::string&& op) {
    if (expressions.size() < 2) return false;
    Expression& lower = *expressions[expressions.size() - 2];
    const Expression& upper = *expressions.back();

    // Everything that can throw happens before the stack changes. The upper condition is
    // rendered first, so reports from sub-queries come in stack order, top first: when it holds
    // a sub-query, it is rendered on its own before the lower one.
    Sizer upperSize;
    Render<Sizer>(upperSize).node(upper);
    std::string later;
    if (upperSize.subqueries) later = upper.statement();
    Sizer lowerSize;
    Render<Sizer>(lowerSize).node(lower);
    if (lower.elements.empty()) lower.elements.reserve(1);

    std::string text;
    text.reserve(lowerSize.size + op.size() + upperSize.size + 2);
    Appender writer(text);
    writer.text("(");
    Render<Appender>(writer).node(lower);
    writer.text(op);
    if (upperSize.subqueries) {
        writer.text(later);
    } else {
        Render<Appender>(writer).node(upper);
    }
    writer.text(")");

    // From here on nothing throws. The lower entry becomes the one text element, in place.
    if (lower.elements.empty()) {
        lower.elements.emplace_back(std::move(text));
    } else {
        lower.elements.erase(lower.elements.begin() + 1, lower.elements.end());
        lower.elements.front().value.emplace<0>(std::move(text));
    }
    expressions.pop_back();
    return true;
}

}  // namespace quor::db::sql::query
