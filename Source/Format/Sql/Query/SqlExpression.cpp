#include "Format/Sql/Query/SqlExpression.h"

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Expression and SelectPart reach each other (an element holds a sub-query, a sub-query holds
// conditions and ON constraints), so a part can be nested as deep as memory allows. Every walk
// over them - rendering, comparing, copying and destroying - therefore keeps its own work list
// instead of recursing, and all of them live here, beside each other.

namespace quor::db::sql::query {
namespace {

using Element = Expression::Element;

// ---- Rendering -------------------------------------------------------------------------------

// Where the text goes. Rendering runs twice over the same walk: first into a Sizer, which adds
// up the size and never asks for reports, then into a Writer of exactly that size, which writes
// and reports. Both see the same texts, so the size is exact.
class Sizer {
public:
    static constexpr bool reports = false;
    void text(std::string_view text) { size += text.size(); }
    void text(char) { ++size; }
    std::size_t written() const { return size; }
    static const std::vector<std::unique_ptr<Expression>>& conditions(const WherePart& where) {
        return where.expressions;
    }
    void subquery() { subqueries = true; }

    std::size_t size = 0;
    bool subqueries = false;  // whether the walk met a SELECT part, which may report
};

class Writer {
public:
    static constexpr bool reports = true;
    explicit Writer(std::string& out) : out(out) {}
    void text(std::string_view text) { out.append(text.data(), text.size()); }
    void text(char c) { out.push_back(c); }
    std::size_t written() const { return out.size(); }
    // The WHERE report is made by getExpressions, the one place that states it.
    static const std::vector<std::unique_ptr<Expression>>& conditions(const WherePart& where) {
        return where.getExpressions();
    }
    static void subquery() {}

private:
    std::string& out;
};

const char* joinOperatorWord(JoinOperator op) {
    switch (op) {
        case JoinOperator::Natural:
            return "NATURAL";
        case JoinOperator::Left:
            return "LEFT";
        case JoinOperator::Outer:
            return "OUTER";
        case JoinOperator::Inner:
            return "INNER";
        case JoinOperator::Cross:
            return "CROSS";
        case JoinOperator::Join:
            return "JOIN";
    }
    return "";
}

// A node whose children the walk is going through, and the index of the next child. For a
// SELECT part the children are its FROM and WHERE clauses.
struct RenderStep {
    enum Kind : unsigned char { Elements, FromItems, WhereConditions, SelectClauses };
    Kind kind;
    const void* node;
    std::size_t next;
};

template <typename Sink>
class Render {
public:
    explicit Render(Sink& sink) : sink(sink) {}

    void expression(const Expression& expression) {
        enter(expression);
        run();
    }
    void select(const SelectPart& select) {
        beginSelect(select);
        run();
    }
    void columns(const SelectPart& select) { writeColumns(select); }
    void from(const FromPart& from) {
        beginFrom(from);
        run();
    }
    void item(const FromPart::Item& item) {
        beginItem(item);
        run();
    }
    void constraint(const JoinConstraint& constraint) {
        if (const auto* on = std::get_if<1>(&constraint.value)) {
            sink.text("ON ");
            enter(*on);
            run();
        } else if (const auto* columns = std::get_if<2>(&constraint.value)) {
            usingColumns(*columns);
        }
    }
    void usingColumns(const JoinConstraint::Using& names) {
        if (names.columns.empty()) {
            report(JoinConstraint::Using::missingColumnsReport);
            return;
        }
        sink.text("USING (");
        columnList(names.columns);
        sink.text(')');
    }
    void where(const WherePart& where) {
        beginWhere(where);
        run();
    }

private:
    // Asks whether reports are wanted (the sizing walk never asks) and, when they are and the
    // fault is there, makes the report `info`.
    static void report(const assert::AssertInfo& info, bool fault = true) {
        if constexpr (Sink::reports) {
            if (assert::Assert::isEnabled() && fault) assert::Assert::addAssert(info);
        }
    }

    void push(RenderStep::Kind kind, const void* node, std::size_t next = 0) {
        steps.push_back({kind, node, next});
    }

    // Writes the texts that `expression` begins with, and leaves the rest to the walk. Most
    // conditions are texts alone and need no step at all.
    void enter(const Expression& expression) {
        const auto& elements = expression.elements;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (const auto* text = std::get_if<0>(&elements[i].value)) {
                sink.text(*text);
            } else {
                push(RenderStep::Elements, &expression, i);
                return;
            }
        }
    }

    void run() {
        while (!steps.empty()) {
            RenderStep& step = steps.back();
            switch (step.kind) {
                case RenderStep::Elements:
                    nextElement(step);
                    break;
                case RenderStep::FromItems: {
                    const auto& items = static_cast<const FromPart*>(step.node)->items;
                    if (step.next == items.size()) {
                        steps.pop_back();
                        break;
                    }
                    const FromPart::Item& item = items[step.next++];
                    sink.text(' ');
                    beginItem(item);
                    break;
                }
                case RenderStep::WhereConditions: {
                    const auto& conditions = static_cast<const WherePart*>(step.node)->expressions;
                    if (step.next == conditions.size()) {
                        steps.pop_back();
                        break;
                    }
                    sink.text(step.next == 0 ? " " : " AND ");
                    enter(*conditions[step.next++]);  // invalidates `step`
                    break;
                }
                default:  // RenderStep::SelectClauses
                    nextClause(step);
                    break;
            }
        }
    }

    // The texts up to the next nested part are written in one go. A nested part that is the last
    // element takes over the finished step, so a chain of last elements needs one step in all.
    void nextElement(RenderStep& step) {
        const auto& elements = static_cast<const Expression*>(step.node)->elements;
        while (step.next != elements.size()) {
            const Element& element = elements[step.next++];
            const bool last = step.next == elements.size();
            switch (element.value.index()) {
                case 0:
                    sink.text(std::get<0>(element.value));
                    continue;
                case 1: {
                    const Expression* nested = &std::get<1>(element.value);
                    if (last) {
                        step = {RenderStep::Elements, nested, 0};
                    } else {
                        push(RenderStep::Elements, nested);  // invalidates `step`
                    }
                    return;
                }
                case 2: {
                    const SelectPart& subquery = std::get<2>(element.value);
                    if (last) steps.pop_back();  // invalidates `step`
                    beginSelect(subquery);
                    return;
                }
                default:
                    continue;  // valueless
            }
        }
        steps.pop_back();
    }

    void nextClause(RenderStep& step) {
        const auto& select = *static_cast<const SelectPart*>(step.node);
        if (step.next == 0 && select.from) {
            step.next = 1;
            sink.text(' ');
            beginFrom(*select.from);  // invalidates `step`
            return;
        }
        steps.pop_back();  // invalidates `step`
        if (select.where) {
            sink.text(' ');
            beginWhere(*select.where);
        }
    }

    void beginSelect(const SelectPart& select) {
        sink.subquery();
        sink.text("SELECT ");
        if (select.quantifier == SelectPart::Quantifier::Distinct) {
            sink.text("DISTINCT ");
        } else if (select.quantifier == SelectPart::Quantifier::All) {
            sink.text("ALL ");
        }
        writeColumns(select);
        if (select.from || select.where) push(RenderStep::SelectClauses, &select);
    }

    void writeColumns(const SelectPart& select) {
        if (select.columns.empty()) {
            report(SelectPart::missingColumnsReport);
            return;
        }
        columnList(select.columns);
    }

    void columnList(const std::vector<std::string>& names) {
        sink.text(names.front());
        for (std::size_t i = 1; i < names.size(); ++i) {
            sink.text(',');
            sink.text(names[i]);
        }
    }

    void beginFrom(const FromPart& from) {
        if (from.items.empty()) return;
        report(FromPart::joinOperatorFirstReport, !from.items.front().joinOperators.empty());
        sink.text("FROM");
        push(RenderStep::FromItems, &from);
    }

    // A word without text (a value outside the enumeration) still takes part in the spacing:
    // a space goes before every word and before the table once anything has been written.
    void beginItem(const FromPart::Item& item) {
        const std::size_t start = sink.written();
        for (JoinOperator op : item.joinOperators) {
            if (sink.written() != start) sink.text(' ');
            sink.text(joinOperatorWord(op));
        }
        if (sink.written() != start) sink.text(' ');
        sink.text(item.tableOrSubquery);
        const JoinConstraint& constraint = item.joinConstraint;
        if (const auto* on = std::get_if<1>(&constraint.value)) {
            sink.text(" ON ");
            enter(*on);
        } else if (const auto* names = std::get_if<2>(&constraint.value)) {
            if (!names->columns.empty()) sink.text(' ');
            usingColumns(*names);
        }
    }

    void beginWhere(const WherePart& where) {
        const auto& conditions = sink.conditions(where);
        sink.text("WHERE");
        if (!conditions.empty()) push(RenderStep::WhereConditions, &where);
    }

    Sink& sink;
    std::vector<RenderStep> steps;
};

// The text of `part`, written once into a buffer of its final size.
template <typename Part, typename Walk>
std::string render(const Part& part, Walk walk) {
    Sizer sizer;
    Render<Sizer> sizing(sizer);
    walk(sizing, part);
    std::string text;
    text.reserve(sizer.size);
    Writer writer(text);
    Render<Writer> writing(writer);
    walk(writing, part);
    return text;
}

// ---- Comparing -------------------------------------------------------------------------------

using ComparePairs = std::vector<std::pair<const Expression*, const Expression*>>;

// Each compares what two parts hold outside their expressions, and queues the pairs of
// expressions in `pending`.

bool sameConstraint(const JoinConstraint& left, const JoinConstraint& right,
                    ComparePairs& pending) {
    if (left.value.index() != right.value.index()) return false;
    if (const auto* on = std::get_if<1>(&left.value)) {
        pending.emplace_back(on, &std::get<1>(right.value));
    } else if (const auto* names = std::get_if<2>(&left.value)) {
        return *names == std::get<2>(right.value);
    }
    return true;
}

bool sameItem(const FromPart::Item& left, const FromPart::Item& right, ComparePairs& pending) {
    return left.joinOperators == right.joinOperators &&
           left.tableOrSubquery == right.tableOrSubquery &&
           sameConstraint(left.joinConstraint, right.joinConstraint, pending);
}

bool sameItems(const std::vector<FromPart::Item>& left, const std::vector<FromPart::Item>& right,
               ComparePairs& pending) {
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!sameItem(left[i], right[i], pending)) return false;
    }
    return true;
}

bool sameSelect(const SelectPart& left, const SelectPart& right, ComparePairs& pending) {
    if (left.quantifier != right.quantifier || left.columns != right.columns) return false;
    if (left.from.has_value() != right.from.has_value()) return false;
    if (left.from && !sameItems(left.from->items, right.from->items, pending)) return false;
    if (left.where.has_value() != right.where.has_value()) return false;
    if (left.where) {
        const auto& mine = left.where->expressions;
        const auto& theirs = right.where->expressions;
        if (mine.size() != theirs.size()) return false;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            pending.emplace_back(mine[i].get(), theirs[i].get());
        }
    }
    return true;
}

bool sameElements(const Expression& left, const Expression& right, ComparePairs& pending) {
    if (left.elements.size() != right.elements.size()) return false;
    for (std::size_t i = 0; i < left.elements.size(); ++i) {
        const auto& a = left.elements[i].value;
        const auto& b = right.elements[i].value;
        if (a.index() != b.index()) return false;
        switch (a.index()) {
            case 0:
                if (std::get<0>(a) != std::get<0>(b)) return false;
                break;
            case 1:
                pending.emplace_back(&std::get<1>(a), &std::get<1>(b));
                break;
            case 2:
                if (!sameSelect(std::get<2>(a), std::get<2>(b), pending)) return false;
                break;
            default:
                break;  // both valueless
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

// ---- Copying ---------------------------------------------------------------------------------

using CopyPairs = std::vector<std::pair<const Expression*, Expression*>>;

// Copies what `from` holds outside its conditions and ON constraints into the empty `to`, with
// empty expressions in their places, and queues those places in `pending`. Each list is
// reserved first, so the places stay where they are.
void copySelect(const SelectPart& from, SelectPart& to, CopyPairs& pending) {
    to.quantifier = from.quantifier;
    to.columns = from.columns;
    if (from.from) {
        auto& items = to.from.emplace().items;
        items.reserve(from.from->items.size());
        for (const FromPart::Item& item : from.from->items) {
            FromPart::Item& copy = items.emplace_back();
            copy.joinOperators = item.joinOperators;
            copy.tableOrSubquery = item.tableOrSubquery;
            if (const auto* on = std::get_if<1>(&item.joinConstraint.value)) {
                pending.emplace_back(on, &copy.joinConstraint.value.emplace<1>());
            } else if (const auto* names = std::get_if<2>(&item.joinConstraint.value)) {
                copy.joinConstraint.value.emplace<2>(*names);
            }
        }
    }
    if (from.where) {
        auto& conditions = to.where.emplace().expressions;
        conditions.reserve(from.where->expressions.size());
        for (const auto& condition : from.where->expressions) {
            conditions.push_back(std::make_unique<Expression>());
            pending.emplace_back(condition.get(), conditions.back().get());
        }
    }
}

void copyElements(const Expression& from, Expression& to, CopyPairs& pending) {
    to.elements.reserve(from.elements.size());
    for (const Element& element : from.elements) {
        switch (element.value.index()) {
            case 1: {
                Element& copy = to.elements.emplace_back(Expression());
                pending.emplace_back(&std::get<1>(element.value), &std::get<1>(copy.value));
                break;
            }
            case 2: {
                Element& copy = to.elements.emplace_back(SelectPart());
                copySelect(std::get<2>(element.value), std::get<2>(copy.value), pending);
                break;
            }
            default:
                to.elements.push_back(element);  // text, or valueless
                break;
        }
    }
}

// ---- Destroying ------------------------------------------------------------------------------

// Whether destroying `expression` can recurse: it holds a nested part.
bool holdsNesting(const Expression& expression) {
    for (const Element& element : expression.elements) {
        const std::size_t kind = element.value.index();
        if (kind == 1 || kind == 2) return true;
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
            if (subquery->from) {
                for (FromPart::Item& item : subquery->from->items) {
                    if (auto* on = std::get_if<1>(&item.joinConstraint.value)) {
                        takeIfNested(*on, pending);
                    }
                }
            }
            if (subquery->where) {
                for (auto& condition : subquery->where->expressions) {
                    takeIfNested(*condition, pending);
                }
            }
        }
    }
}

}  // namespace

// ---- Expression ------------------------------------------------------------------------------

Expression::Expression(const Expression& other) {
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

Expression::~Expression() {
    if (!holdsNesting(*this)) return;
    // Without memory for the work list, what is left is destroyed by plain recursion.
    try {
        std::vector<Expression> pending;
        takeNested(*this, pending);
        while (!pending.empty()) {
            Expression level = std::move(pending.back());
            pending.pop_back();
            takeNested(level, pending);
            level.elements.clear();
        }
    } catch (const std::bad_alloc&) {  // GCOVR_EXCL_LINE: only when memory runs out
    }
}

std::string Expression::statement() const {
    return render(*this, [](auto& walk, const Expression& part) { walk.expression(part); });
}

bool Expression::operator==(const Expression& other) const {
    ComparePairs pending;
    return sameElements(*this, other, pending) && samePending(pending);
}

// ---- SELECT, FROM and WHERE parts ------------------------------------------------------------

std::string SelectPart::statement() const {
    return render(*this, [](auto& walk, const SelectPart& part) { walk.select(part); });
}

std::string SelectPart::getColumns() const {
    return render(*this, [](auto& walk, const SelectPart& part) { walk.columns(part); });
}

bool SelectPart::operator==(const SelectPart& other) const {
    ComparePairs pending;
    return sameSelect(*this, other, pending) && samePending(pending);
}

std::string FromPart::statement() const {
    return render(*this, [](auto& walk, const FromPart& part) { walk.from(part); });
}

bool FromPart::operator==(const FromPart& other) const {
    ComparePairs pending;
    return sameItems(items, other.items, pending) && samePending(pending);
}

std::string FromPart::Item::statement() const {
    return render(*this, [](auto& walk, const FromPart::Item& part) { walk.item(part); });
}

bool FromPart::Item::operator==(const Item& other) const {
    ComparePairs pending;
    return sameItem(*this, other, pending) && samePending(pending);
}

std::string JoinConstraint::statement() const {
    return render(*this, [](auto& walk, const JoinConstraint& part) { walk.constraint(part); });
}

std::string JoinConstraint::Using::statement() const {
    return render(*this, [](auto& walk, const Using& part) { walk.usingColumns(part); });
}

bool JoinConstraint::operator==(const JoinConstraint& other) const {
    ComparePairs pending;
    return sameConstraint(*this, other, pending) && samePending(pending);
}

std::string WherePart::statement() const {
    return render(*this, [](auto& walk, const WherePart& part) { walk.where(part); });
}

bool WherePart::mergeExpression(std::string&& op) {
    if (expressions.size() < 2) return false;
    Expression& lower = *expressions[expressions.size() - 2];
    const Expression& upper = *expressions.back();

    // Everything that can throw happens before the stack changes. The upper condition is
    // rendered first, so reports from sub-queries come in stack order, top first: when it holds
    // a sub-query, it is rendered on its own before the lower one.
    Sizer upperSize;
    Render<Sizer>(upperSize).expression(upper);
    std::string later;
    if (upperSize.subqueries) later = upper.statement();
    Sizer lowerSize;
    Render<Sizer>(lowerSize).expression(lower);
    if (lower.elements.empty()) lower.elements.reserve(1);

    std::string text;
    text.reserve(lowerSize.size + op.size() + upperSize.size + 2);
    Writer writer(text);
    writer.text('(');
    Render<Writer>(writer).expression(lower);
    writer.text(op);
    if (upperSize.subqueries) {
        writer.text(later);
    } else {
        Render<Writer>(writer).expression(upper);
    }
    writer.text(')');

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
