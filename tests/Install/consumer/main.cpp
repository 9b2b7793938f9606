// A module's use of QuorSql, built by every kind of consumer (installed CMake package,
// add_subdirectory of the source tree, pkg-config, the unpacked .deb): it creates a database
// file, fills it inside a transaction, runs a SELECT made with the builder and checks the rows.
// It also checks that the headers name the release the build system found, and that a report
// names its file by its place in the source tree, however the consumer reached the headers and
// whether the faulty part was rendered by the consumer's code or inside the library. The
// consumer's own headers named like QuorSql's (../shadow) come first on its include path.
//
//     consumer database-file
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QuorSql/Format/Sql/SqlFile.h>
#include <QuorSql/Utils/Assert.h>
#include <QuorSql/Utils/ScopeGuard.h>

// The older include form, relative to the library's own directory, is served too.
#include "Format/Sql/Query/SqlSelectPart.h"
#include "Utils/Version.h"

namespace {

namespace sql = quor::db::sql;
namespace query = quor::db::sql::query;

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::cerr << "FAILED: " << what << '\n';
        ++failures;
    }
}

void fill(sql::File& file) {
    const quor::ScopeGuard transaction = file.createTransaction();
    for (const char* statement : {
             "CREATE TABLE materials (name TEXT PRIMARY KEY, density REAL);",
             "CREATE TABLE parts (id INTEGER PRIMARY KEY, name TEXT, material TEXT, mass REAL);",
             "INSERT INTO materials VALUES ('steel', 7.85), ('oak', 0.75);",
             "INSERT INTO parts (name, material, mass) VALUES ('bracket', 'steel', 1.2),"
             " ('shelf', 'oak', 5.1), ('shaft', 'steel', 8.8), ('gasket', NULL, 0.05);",
         }) {
        const auto done = file.Execute<sql::Result>(statement);
        check(done.boSuccess(), std::string(statement) + ": " + done.sErrorMessageGet());
    }
}

// Parts heavier than 1 kg with the density of their material, heaviest first.
query::SelectPart heavyParts() {
    return query::SelectPart{
        std::nullopt,
        {"p.name", "m.density"},
        query::FromPart{{
            {{}, "parts AS p", {}},
            {{query::JoinOperator::Left, query::JoinOperator::Join},
             "materials AS m",
             query::Expression("p.material = m.name")},
        }},
        query::WherePart{query::Expression("p.mass > 1 ORDER BY p.mass DESC")},
    };
}

// The file each report names, for malformed parts rendered by the consumer's own code and, as a
// sub-query, by the library's.
void checkReportedFiles() {
    std::vector<std::string> reported;
    quor::assert::Assert::setHooks(
        [] { return true; },
        [&reported](const quor::assert::AssertInfo& info) { reported.emplace_back(info.file); });
    const std::string select = "Source/Format/Sql/Query/SqlSelectPart.h";
    const std::string from = "Source/Format/Sql/Query/SqlFromPart.h";
    const struct {
        const char* what;
        std::function<void()> render;
        std::string file;
    } cases[] = {
        {"empty column list", [] { (void)query::SelectPart{}.statement(); }, select},
        {"empty column list in a sub-query",
         [] {
             (void)query::Expression{"x IN (", query::SelectPart{}, ")"}.statement();
         },
         select},
        {"join operator before the first table",
         [] {
             (void)query::FromPart{{{{query::JoinOperator::Cross}, "parts", {}}}}.statement();
         },
         from},
    };
    for (const auto& each : cases) {
        reported.clear();
        each.render();
        check(reported == std::vector<std::string>{each.file},
              std::string(each.what) + ": reported " + std::to_string(reported.size()) +
                  " time(s), first file: " + (reported.empty() ? "" : reported.front()));
    }
    quor::assert::Assert::resetHooks();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: consumer database-file\n";
        return 2;
    }
    const std::filesystem::path path = argv[1];
    std::filesystem::remove(path);

#ifdef QUORSQL_EXPECTED_VERSION
    check(std::string(sql::versionText) == QUORSQL_EXPECTED_VERSION,
          std::string("header version ") + sql::versionText + ", package version " +
              QUORSQL_EXPECTED_VERSION);
#endif
    // The macros a module tests the release with in #if name the same release.
    check(std::to_string(QUORSQL_VERSION_MAJOR) + '.' + std::to_string(QUORSQL_VERSION_MINOR) +
                  '.' + std::to_string(QUORSQL_VERSION_PATCH) ==
              sql::versionText,
          "version macros spell the version text");
    // And the one number compares releases in #if, 1.1.0 being the first that has it.
#if !defined(QUORSQL_VERSION) || QUORSQL_VERSION < 10100
#error "QUORSQL_VERSION is not a number of release 1.1.0 or later"
#endif
    int major = 0;
    int minor = 0;
    int patch = 0;
    check(std::sscanf(sql::versionText, "%d.%d.%d", &major, &minor, &patch) == 3 &&
              QUORSQL_VERSION == major * 10000 + minor * 100 + patch,
          "QUORSQL_VERSION is " + std::to_string(QUORSQL_VERSION) + " for " + sql::versionText);

    sql::File file;
    check(file.boOpen(path), "open " + path.string());
    fill(file);

    const std::string text = heavyParts().statement();
    check(text ==
              "SELECT p.name,m.density FROM parts AS p LEFT JOIN materials AS m"
              " ON p.material = m.name WHERE p.mass > 1 ORDER BY p.mass DESC",
          "rendered text: " + text);
    const auto rows = file.Execute<sql::ResultWithColumns>(text);
    check(rows.boSuccess(), "run: " + rows.sErrorMessageGet());
    check(rows.columns() == std::vector<std::string>{"name", "density"}, "column names");
    check(rows.result() == std::vector<std::vector<std::string>>{{"shaft", "7.85"},
                                                                 {"shelf", "0.75"},
                                                                 {"bracket", "7.85"}},
          "rows:\n" + rows.to_string());

    checkReportedFiles();

    file.vClose();
    if (failures == 0) std::cout << "consumer: all checks passed on " << path.string() << '\n';
    return failures == 0 ? 0 : 1;
}
