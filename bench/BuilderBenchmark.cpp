// Rendering cost of the statement builder against the size of the text it produces, for deep
// nesting and for long WHERE stacks, and the cost of comparing deep trees. Prints, at the end,
// how much more a byte of output costs at the large size than at the small one.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Format/Sql/Query/SqlExpression.h"
#include "Format/Sql/Query/SqlWherePart.h"
#include "RecordingReporter.h"

namespace query = quor::db::sql::query;

namespace {

constexpr std::int64_t kSmall = 1000;
constexpr std::int64_t kLarge = 16000;

// Texts of one width, so that both sizes write the same bytes per level or entry.
std::string numbered(const char* format, std::int64_t index) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<long long>(index % 100000));
    return text;
}

// Each level holds one text element and then the level below it. Built from the innermost level
// outwards, by moving, so that building costs no recursion and no copies.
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

// Destroying a tree recurses once per level, which deep trees can make too much for a thread's
// stack (sanitizer builds have large frames). Taking the levels apart one at a time keeps the
// benchmark runnable anywhere; it runs after the timed loop.
void dismantle(query::Expression& tree) {
    query::Expression level = std::move(tree);
    for (;;) {
        query::Expression inner;
        bool nested = false;
        for (query::Expression::Element& element : level.elements) {
            if (auto* below = std::get_if<query::Expression>(&element.value)) {
                inner = std::move(*below);
                nested = true;
                break;
            }
        }
        level = std::move(inner);  // the old level now owns no deeper levels
        if (!nested) return;
    }
}

query::WherePart whereStack(std::int64_t entries) {
    query::WherePart where;
    where.expressions.reserve(static_cast<std::size_t>(entries));
    for (std::int64_t entry = 0; entry < entries; ++entry) {
        where.addExpression(query::Expression(numbered("c%05lld IS NOT NULL", entry)));
    }
    return where;
}

void setBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["time/byte"] = benchmark::Counter(
        static_cast<double>(bytes),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RenderNestedExpression(benchmark::State& state) {
    query::Expression tree = nestedExpression(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = tree.statement();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    setBytes(state, bytes);
    dismantle(tree);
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

void BM_CompareNestedExpression(benchmark::State& state) {
    query::Expression left = nestedExpression(state.range(0));
    query::Expression right = nestedExpression(state.range(0));
    for (auto _ : state) {
        bool equal = left == right;
        benchmark::DoNotOptimize(equal);
        if (!equal) {
            state.SkipWithError("equal trees compare unequal");
            break;
        }
    }
    dismantle(left);
    dismantle(right);
    state.counters["levels"] = static_cast<double>(state.range(0));
    state.counters["time/level"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_RenderNestedExpression)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderWherePart)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompareNestedExpression)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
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
    return 0;
}
