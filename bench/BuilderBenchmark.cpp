// Cost of the statement builder against the size of what it produces, and against the same work
// written by hand in the most direct way:
//
//   builder_benchmark                    all benchmarks, then the ratios
//   builder_benchmark --once=<contender> runs one contender once, for instruction counts
//
// Contenders: list-build, list-render, list-statement, list-statement-floor and list-floor (a
// list view's SELECT with three joins and five conditions, built in braces and rendered, or
// rendered alone, 100,000 times), select and select-floor (a wide SELECT part), fold-1000,
// fold-1000-floor, fold-10000 and fold-10000-floor (a WHERE stack folded into one condition), and
// deep-copy, deep-compare and deep-destroy (an expression a million levels deep). Only
// runContenderOnce is worth counting (see callgrind-ratio.sh); what it works on is built before it
// is called.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "BenchSupport.h"
#include "Format/Sql/Query/SqlExpression.h"
#include "Format/Sql/Query/SqlSelectPart.h"
#include "Format/Sql/Query/SqlSelectStatement.h"
#include "Format/Sql/Query/SqlWherePart.h"
#include "RecordingReporter.h"

namespace query = quor::db::sql::query;

namespace {

constexpr std::int64_t kSmall = 1000;
constexpr std::int64_t kLarge = 16000;
constexpr std::int64_t kWide = 2000;     // columns, joins and WHERE entries of the wide part
constexpr std::int64_t kDeep = 1000000;  // levels of the deep expression
constexpr int kLists = 100000;           // list SELECTs built or rendered per contender
const std::string kAnd = " AND ";

// Texts of one width, so that both sizes write the same bytes per level or entry.
std::string numbered(const char* format, std::int64_t index) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<long long>(index % 100000));
    return text;
}

// Each level holds one text element and then the level below it. Built from the innermost level
// outwards, by moving, so that building costs no copies.
query::Expression nestedExpression(std::int64_t levels) {
    query::Expression tree("c00000 > 0");
    for (std::int64_t level = 1; level < levels; ++level) {
        query::Expression outer;
        outer.elements.reserve(2);
        outer.elements.emplace_back(numbered("c%05lld > 0 OR ", level));
        outer.elements.emplace_back(std::move(tree));
        tree = std::move(outer);
    }
    return tree;
}

query::WherePart whereStack(std::int64_t entries) {
    query::WherePart where;
    where.expressions.reserve(static_cast<std::size_t>(entries));
    for (std::int64_t entry = 0; entry < entries; ++entry) {
        where.addExpression(query::Expression(numbered("c%05lld IS NOT NULL", entry)));
    }
    return where;
}

// N columns, N inner joins with an ON condition each, and N WHERE entries.
query::SelectPart wideSelect(std::int64_t width) {
    query::SelectPart select;
    query::FromPart& from = select.from.emplace();
    from.items.push_back({{}, "t00000", {}});
    for (std::int64_t i = 0; i < width; ++i) {
        select.columns.push_back(numbered("t%05lld.c", i));
        from.items.push_back({{query::JoinOperator::Inner, query::JoinOperator::Join},
                              numbered("t%05lld", i + 1),
                              query::Expression(numbered("t%05lld.id = t00000.id", i + 1))});
    }
    select.where = whereStack(width);
    return select;
}

// The text of a part shaped as wideSelect makes it, written by hand: the size added up from the
// parts, one buffer of that size, each text appended once.
std::string writeWideSelect(const query::SelectPart& select) {
    const auto& items = select.from->items;
    const auto& conditions = select.where->expressions;
    const auto text = [](const query::Expression& expression) -> const std::string& {
        return std::get<0>(expression.elements.front().value);
    };
    std::size_t size = 7 + select.columns.size() + 5 + 6;
    for (const std::string& column : select.columns) size += column.size();
    for (const auto& item : items) {
        size += 1 + item.tableOrSubquery.size();
        if (!item.joinOperators.empty())
            size += 11 + 4 + text(std::get<1>(item.joinConstraint.value)).size();
    }
    for (const auto& condition : conditions) size += 5 + text(*condition).size();

    std::string out;
    out.reserve(size);
    out += "SELECT ";
    out += select.columns.front();
    for (std::size_t i = 1; i < select.columns.size(); ++i) {
        out += ',';
        out += select.columns[i];
    }
    out += " FROM";
    for (const auto& item : items) {
        out += ' ';
        if (!item.joinOperators.empty()) out += "INNER JOIN ";
        out += item.tableOrSubquery;
        if (!item.joinOperators.empty()) {
            out += " ON ";
            out += text(std::get<1>(item.joinConstraint.value));
        }
    }
    out += " WHERE ";
    out += text(*conditions.front());
    for (std::size_t i = 1; i < conditions.size(); ++i) {
        out += " AND ";
        out += text(*conditions[i]);
    }
    return out;
}

// The SELECT of a list view, written in braces as a caller writes it: five columns, three joins
// with an ON condition each and five WHERE conditions.
query::SelectPart listSelect() {
    using query::Expression;
    constexpr query::JoinOperator Inner = query::JoinOperator::Inner;
    constexpr query::JoinOperator Left = query::JoinOperator::Left;
    constexpr query::JoinOperator Join = query::JoinOperator::Join;
    return query::SelectPart{
        std::nullopt,
        {"p.code", "p.name", "m.name", "s.name", "o.quantity"},
        query::FromPart{{
            {{}, "parts AS p", {}},
            {{Inner, Join}, "materials AS m", Expression("m.id = p.material_id")},
            {{Left, Join}, "suppliers AS s", Expression("s.id = p.supplier_id")},
            {{Inner, Join}, "orders AS o", Expression("o.part_id = p.id")},
        }},
        query::WherePart{Expression("p.mass > 2"), Expression("m.density < 8000"),
                         Expression("s.country = 'NO'"), Expression("o.quantity >= 10"),
                         Expression("p.code LIKE 'A%'")},
    };
}

// The same SELECT sorted and paged.
query::SelectStatement listStatement() {
    using query::Expression;
    return query::SelectStatement{
        listSelect(),
        {},
        std::nullopt,
        {query::OrderTerm{Expression("p.code")},
         query::OrderTerm{Expression("o.quantity"), query::Order::Descending}},
        20,
        40};
}

// The text of listSelect written by hand with `+=`, as a caller would without the builder.
std::string writeListSelect() {
    std::string text;
    text += "SELECT ";
    text += "p.code";
    for (const char* column : {"p.name", "m.name", "s.name", "o.quantity"}) {
        text += ',';
        text += column;
    }
    text += " FROM ";
    text += "parts AS p";
    text += " INNER JOIN ";
    text += "materials AS m";
    text += " ON ";
    text += "m.id = p.material_id";
    text += " LEFT JOIN ";
    text += "suppliers AS s";
    text += " ON ";
    text += "s.id = p.supplier_id";
    text += " INNER JOIN ";
    text += "orders AS o";
    text += " ON ";
    text += "o.part_id = p.id";
    text += " WHERE ";
    text += "p.mass > 2";
    for (const char* condition :
         {"m.density < 8000", "s.country = 'NO'", "o.quantity >= 10", "p.code LIKE 'A%'"}) {
        text += " AND ";
        text += condition;
    }
    return text;
}

std::string writeListStatement() {
    std::string text = writeListSelect();
    text += " ORDER BY ";
    text += "p.code";
    text += " ASC,";
    text += "o.quantity";
    text += " DESC LIMIT ";
    text += std::to_string(20);
    text += " OFFSET ";
    text += std::to_string(40);
    return text;
}

std::string buildListSelect() {
    return listSelect().statement();
}
std::string buildListStatement() {
    return listStatement().statement();
}

// Folds the stack into one condition with mergeExpression.
std::size_t fold(query::WherePart& where) {
    while (where.mergeExpression(std::string(kAnd))) {
    }
    return std::get<0>(where.expressions.front()->elements.front().value).size();
}

// The same fold by hand, for a stack of single texts: each merge writes its text once into a
// buffer of the final size, reading the top entry's text where it lies, and puts it in the
// place of the lower entry's text.
std::size_t foldByHand(query::WherePart& where) {
    auto& entries = where.expressions;
    const auto text = [](query::Expression& expression) -> std::string& {
        return std::get<0>(expression.elements.front().value);
    };
    while (entries.size() > 1) {
        std::string& lower = text(*entries[entries.size() - 2]);
        const std::string& upper = text(*entries.back());
        std::string merged;
        merged.reserve(lower.size() + kAnd.size() + upper.size() + 2);
        merged += '(';
        merged += lower;
        merged += kAnd;
        merged += upper;
        merged += ')';
        lower = std::move(merged);
        entries.pop_back();
    }
    return text(*entries.front()).size();
}

void setPer(benchmark::State& state, const char* unit, std::size_t count) {
    state.counters[unit] = static_cast<double>(count);
    state.counters[std::string("time/") + unit] = benchmark::Counter(
        static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void setBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    setPer(state, "bytes", bytes);
}

void BM_RenderNestedExpression(benchmark::State& state) {
    const query::Expression tree = nestedExpression(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = tree.statement();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    setBytes(state, bytes);
}

void BM_RenderWherePart(benchmark::State& state) {
    const query::WherePart where = whereStack(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = where.statement();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    setBytes(state, bytes);
}

template <std::string (*render)(const query::SelectPart&)>
void BM_RenderWideSelect(benchmark::State& state) {
    const query::SelectPart select = wideSelect(state.range(0));
    if (select.statement() != writeWideSelect(select)) {
        state.SkipWithError("the hand-written text differs from the statement");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = render(select);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    setBytes(state, bytes);
}

template <std::string (*write)()>
void BM_ListSelect(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = write();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    setBytes(state, bytes);
}

void BM_RenderListSelect(benchmark::State& state) {
    const query::SelectPart select = listSelect();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = select.statement();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    setBytes(state, bytes);
}

std::string statementOf(const query::SelectPart& select) {
    return select.statement();
}

template <std::size_t (*folding)(query::WherePart&)>
void BM_FoldWherePart(benchmark::State& state) {
    const query::WherePart original = whereStack(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        query::WherePart where = original;
        state.ResumeTiming();
        bytes = folding(where);
        benchmark::DoNotOptimize(where.expressions.data());
    }
    setBytes(state, bytes);
}

void BM_CompareNestedExpression(benchmark::State& state) {
    const query::Expression left = nestedExpression(state.range(0));
    const query::Expression right = nestedExpression(state.range(0));
    for (auto _ : state) {
        bool equal = left == right;
        benchmark::DoNotOptimize(equal);
        if (!equal) {
            state.SkipWithError("equal trees compare unequal");
            break;
        }
    }
    setPer(state, "levels", static_cast<std::size_t>(state.range(0)));
}

void BM_CopyNestedExpression(benchmark::State& state) {
    const query::Expression tree = nestedExpression(state.range(0));
    for (auto _ : state) {
        query::Expression copy = tree;
        benchmark::DoNotOptimize(copy.elements.data());
        state.PauseTiming();
        { const query::Expression dropped = std::move(copy); }
        state.ResumeTiming();
    }
    setPer(state, "levels", static_cast<std::size_t>(state.range(0)));
}

void BM_DestroyNestedExpression(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<query::Expression> tree = nestedExpression(state.range(0));
        state.ResumeTiming();
        tree.reset();
    }
    setPer(state, "levels", static_cast<std::size_t>(state.range(0)));
}

}  // namespace

BENCHMARK(BM_RenderNestedExpression)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderWherePart)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListSelect<buildListSelect>)->Name("BM_BuildListSelect");
BENCHMARK(BM_RenderListSelect);
BENCHMARK(BM_ListSelect<writeListSelect>)->Name("BM_WriteListSelectByHand");
BENCHMARK(BM_ListSelect<buildListStatement>)->Name("BM_BuildListStatement");
BENCHMARK(BM_ListSelect<writeListStatement>)->Name("BM_WriteListStatementByHand");
BENCHMARK(BM_RenderWideSelect<statementOf>)
    ->Name("BM_RenderWideSelect")
    ->Arg(kWide)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderWideSelect<writeWideSelect>)
    ->Name("BM_WriteWideSelectByHand")
    ->Arg(kWide)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FoldWherePart<fold>)
    ->Name("BM_FoldWherePart")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldWherePart<foldByHand>)
    ->Name("BM_FoldWherePartByHand")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareNestedExpression)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Arg(kDeep)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyNestedExpression)->Arg(kDeep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestroyNestedExpression)->Arg(kDeep)->Unit(benchmark::kMillisecond);

namespace {

// What runContenderOnce works on, built before it is called.
struct Prepared {
    query::SelectPart list;
    query::SelectPart select;
    query::WherePart where;
    query::Expression deep;
    query::Expression deepTwin;
};
Prepared prepared;

// Prepares what `contender` works on; false when there is no such contender.
bool prepare(const std::string& contender) {
    if (contender == "list-build" || contender == "list-floor" || contender == "list-statement" ||
        contender == "list-statement-floor") {
    } else if (contender == "list-render") {
        prepared.list = listSelect();
    } else if (contender == "select" || contender == "select-floor") {
        prepared.select = wideSelect(kWide);
    } else if (contender == "fold-1000" || contender == "fold-1000-floor") {
        prepared.where = whereStack(1000);
    } else if (contender == "fold-10000" || contender == "fold-10000-floor") {
        prepared.where = whereStack(10000);
    } else if (contender == "deep-copy" || contender == "deep-destroy") {
        prepared.deep = nestedExpression(kDeep);
    } else if (contender == "deep-compare") {
        prepared.deep = nestedExpression(kDeep);
        prepared.deepTwin = nestedExpression(kDeep);
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Runs one contender once on what prepare built, with everything it costs the caller, and
// returns how many bytes it wrote (levels, for the deep contenders). Kept out of line so that
// callgrind can collect this call alone.
__attribute__((noinline)) std::size_t runContenderOnce(const std::string& contender) {
    if (contender.rfind("list-", 0) == 0) {
        std::string (*write)() = nullptr;
        if (contender == "list-build") write = buildListSelect;
        if (contender == "list-statement") write = buildListStatement;
        if (contender == "list-statement-floor") write = writeListStatement;
        if (contender == "list-floor") write = writeListSelect;
        std::size_t bytes = 0;
        for (int i = 0; i < kLists; ++i) {
            bytes += write ? write().size() : prepared.list.statement().size();  // list-render
        }
        return bytes;
    }
    if (contender == "select") return prepared.select.statement().size();
    if (contender == "select-floor") return writeWideSelect(prepared.select).size();
    if (contender == "fold-1000" || contender == "fold-10000") return fold(prepared.where);
    if (contender == "fold-1000-floor" || contender == "fold-10000-floor") {
        return foldByHand(prepared.where);
    }
    if (contender == "deep-copy") {
        const query::Expression copy = prepared.deep;
        return copy.elements.size() == 2 ? kDeep : 0;
    }
    if (contender == "deep-compare") return prepared.deep == prepared.deepTwin ? kDeep : 0;
    prepared.deep = query::Expression();  // deep-destroy
    return kDeep;
}

int main(int argc, char** argv) {
    if (const char* once = quor::bench::onceContender(argc, argv)) {
        const std::string contender = once;
        if (!prepare(contender)) {
            std::fprintf(stderr, "builder_benchmark: unknown contender '%s'\n", contender.c_str());
            return 2;
        }
        const std::size_t count = runContenderOnce(contender);
        std::printf("%s: %zu %s\n", contender.c_str(), count,
                    contender.rfind("deep-", 0) == 0 ? "levels" : "bytes");
        return count > 0 ? 0 : 1;
    }

    quor::bench::RecordingReporter reporter;
    if (!quor::bench::runBenchmarks(argc, argv, reporter)) return 1;

    const auto name = [](const char* benchmark, std::int64_t size) {
        return std::string(benchmark) + "/" + std::to_string(size);
    };
    std::printf("\nTime per output byte, %lld against %lld:\n", static_cast<long long>(kLarge),
                static_cast<long long>(kSmall));
    for (const char* benchmark : {"BM_RenderNestedExpression", "BM_RenderWherePart"}) {
        reporter.printRatio(benchmark, name(benchmark, kLarge), name(benchmark, kSmall), 1.3,
                            "bytes");
    }
    std::printf("Time per level, %lld against %lld:\n", static_cast<long long>(kLarge),
                static_cast<long long>(kSmall));
    reporter.printRatio("BM_CompareNestedExpression", name("BM_CompareNestedExpression", kLarge),
                        name("BM_CompareNestedExpression", kSmall), 0.0, "levels");
    std::printf("Time against the same work written by hand:\n");
    reporter.printRatio("list SELECT built and rendered / by hand", "BM_BuildListSelect",
                        "BM_WriteListSelectByHand", 3.0);
    reporter.printRatio("list SELECT rendered / by hand", "BM_RenderListSelect",
                        "BM_WriteListSelectByHand", 1.4);
    reporter.printRatio("list statement built and rendered / by hand", "BM_BuildListStatement",
                        "BM_WriteListStatementByHand", 3.0);
    // Its clauses cost no more than their share of the text: per byte, no dearer than the part.
    reporter.printRatio("list statement / list SELECT, per byte", "BM_BuildListStatement",
                        "BM_BuildListSelect", 1.0, "bytes");
    reporter.printRatio("wide SELECT part / by hand", name("BM_RenderWideSelect", kWide),
                        name("BM_WriteWideSelectByHand", kWide), 1.8);
    for (const std::int64_t entries : {1000, 10000}) {
        const std::string label = "fold of " + std::to_string(entries) + " entries / by hand";
        reporter.printRatio(label.c_str(), name("BM_FoldWherePart", entries),
                            name("BM_FoldWherePartByHand", entries), 1.2);
    }
    return 0;
}
