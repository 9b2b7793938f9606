// Uses both halves of the installed library: runs a statement on an in-memory database and
// renders a built one, including a report whose file name must not carry the install prefix.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Format/Sql/Query/SqlSelectPart.h"
#include "Format/Sql/SqlFile.h"
#include "Utils/Assert.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::cerr << "FAILED: " << what << '\n';
        ++failures;
    }
}

}  // namespace

int main() {
    namespace sql = quor::db::sql;
    namespace query = quor::db::sql::query;

    sql::File file;
    check(file.boOpen(":memory:"), "open :memory:");

    const query::SelectPart select{
        std::nullopt, {"6 * 7", "'x'"}, std::nullopt, query::WherePart{query::Expression("1 = 1")}};
    const std::string text = select.statement();
    check(text == "SELECT 6 * 7,'x' WHERE 1 = 1", "rendered text: " + text);

    const auto rows = file.Execute<sql::Result>(text);
    check(rows.boSuccess(), "run: " + rows.sErrorMessageGet());
    check(rows.result() == std::vector<std::vector<std::string>>{{"42", "x"}}, "rows");

    std::string reportedFile;
    quor::assert::Assert::setHooks(
        [] { return true; },
        [&reportedFile](const quor::assert::AssertInfo& info) { reportedFile = info.file; });
    (void)query::SelectPart{}.getColumns();
    quor::assert::Assert::resetHooks();
    check(reportedFile == "Source/Format/Sql/Query/SqlSelectPart.h",
          "report names its file relative to the source root: " + reportedFile);

    file.vClose();
    return failures == 0 ? 0 : 1;
}
