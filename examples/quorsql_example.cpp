// The library's main job end to end: a SQLite file is opened (created on the first run), a table
// is filled inside a transaction and read back into result records, a rejected statement shows
// how SQL failures come back, and a SELECT assembled from builder parts is rendered and run.
//
//     quorsql_example [database-file]
//
// Every run starts by dropping its tables, so it can be repeated on the same file. The exit code
// is non-zero when anything does not behave as shown.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QuorSql/Format/Sql/Query/SqlSelectPart.h>
#include <QuorSql/Format/Sql/SqlFile.h>
#include <QuorSql/Format/Sql/SqlResult.h>
#include <QuorSql/Utils/Exception.h>
#include <QuorSql/Utils/ScopeGuard.h>

namespace sql = quor::db::sql;
namespace query = quor::db::sql::query;

namespace {

// Records carry SQL failures instead of throwing them; the example treats an unexpected one as
// fatal.
template <typename Record>
Record run(const sql::File& file, const std::string& text) {
    Record record = file.Execute<Record>(text);
    if (!record.boSuccess()) {
        throw std::runtime_error("\"" + text + "\" failed: " + record.sErrorMessageGet());
    }
    return record;
}

void printColumns(const std::vector<std::string>& names) {
    std::cout << "columns:";
    for (const std::string& name : names) std::cout << ' ' << name;
    std::cout << '\n';
}

void createTables(const sql::File& file) {
    run<sql::Result>(file,
                     "DROP TABLE IF EXISTS parts;"
                     "DROP TABLE IF EXISTS materials;"
                     "CREATE TABLE materials (name TEXT PRIMARY KEY, density REAL NOT NULL);"
                     "CREATE TABLE parts (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                     " material TEXT, mass REAL);");
}

void fillTables(sql::File& file) {
    // The guard ends the transaction when it goes out of scope, also if an insert throws.
    const quor::ScopeGuard transaction = file.createTransaction();
    run<sql::Result>(file,
                     "INSERT INTO materials VALUES ('steel', 7.85), ('aluminium', 2.70),"
                     " ('oak', 0.75);");
    const char* const parts[] = {
        "('bracket', 'steel', 1.2)", "('housing', 'aluminium', 4.4)", "('shelf', 'oak', 5.1)",
        "('gasket', NULL, 0.05)",    "('shaft', 'steel', 8.8)",
    };
    for (const char* values : parts) {
        run<sql::Result>(
            file, std::string("INSERT INTO parts (name, material, mass) VALUES ") + values + ";");
    }
    std::cout << "last inserted row id: " << file.iLastInsertRowID() << "\n\n";
}

void readBack(const sql::File& file) {
    const sql::Result rows = run<sql::Result>(file, "SELECT id, name FROM parts ORDER BY id;");
    std::cout << "Result, " << rows.result().size() << " rows:\n" << rows.to_string() << '\n';

    // A NULL material arrives as an empty cell.
    const auto withColumns = run<sql::ResultWithColumns>(
        file, "SELECT name, material, mass FROM parts WHERE mass < 2 ORDER BY name;");
    std::cout << "ResultWithColumns, ";
    printColumns(withColumns.columns());
    std::cout << withColumns.to_string() << '\n';
}

void showRejectedStatement(const sql::File& file) {
    const auto rejected = file.Execute<sql::Result>("SELECT weight FROM parts;");
    if (rejected.boSuccess()) throw std::runtime_error("a statement SQLite rejects succeeded");
    std::cout << "Rejected statement: success " << std::boolalpha << rejected.boSuccess()
              << ", message \"" << rejected.sErrorMessageGet() << "\"\n\n";
}

// Steel and aluminium parts heavier than the average part, with their material's density.
query::SelectPart heavyMetalParts() {
    const query::SelectPart averageMass{
        std::nullopt, {"AVG(mass)"}, query::FromPart{{{{}, "parts", {}}}}, std::nullopt};
    query::WherePart where{query::Expression("m.density > 2"),
                           query::Expression{"p.mass > (", averageMass, ")"}};
    where.mergeExpression(" AND ");
    return query::SelectPart{
        query::SelectPart::Quantifier::Distinct,
        {"p.name", "m.density"},
        query::FromPart{{
            {{}, "parts AS p", {}},
            {{query::JoinOperator::Inner, query::JoinOperator::Join},
             "materials AS m",
             query::Expression("p.material = m.name")},
        }},
        std::move(where),
    };
}

void runBuiltStatement(const sql::File& file) {
    const std::string text = heavyMetalParts().statement();
    std::cout << "Built statement:\n  " << text << '\n';
    const auto rows = run<sql::ResultWithColumns>(file, text);
    printColumns(rows.columns());
    std::cout << rows.to_string();
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path path = argc > 1 ? argv[1] : QUORSQL_EXAMPLE_DATABASE;
    try {
        sql::File file;
        if (!file.boOpen(path)) {
            std::cerr << "SQLite cannot open " << path << '\n';
            return EXIT_FAILURE;
        }
        std::cout << "Opened " << file.dbFile() << "\n\n";
        createTables(file);
        fillTables(file);
        readBack(file);
        showRejectedStatement(file);
        runBuiltStatement(file);
        file.vClose();
    } catch (const quor::exception& error) {
        // Misuse of the File and a failed close are thrown, not recorded.
        std::cerr << "quor::exception: " << error.what() << '\n';
        return EXIT_FAILURE;
    } catch (const std::exception& error) {
        std::cerr << "error: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
