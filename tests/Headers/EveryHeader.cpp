// Every public header, and the values used the ways callers write them, for a compile with
// strict warnings at a high optimisation. Compiled, never run: the functions have external
// linkage so that the compiler optimises each of them whole.

#include "EveryPublicHeader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sql = quor::db::sql;

// A value chosen at run time, a NULL or not: g++ 12 once warned here of text and BLOB members
// used uninitialized.
bool insertChosen(const sql::File& file, bool known, std::int64_t id, const std::string& name,
                  double mass) {
    const auto inserted = file.Execute<sql::Result>(
        "INSERT INTO parts VALUES (?, ?, ?)", {id, known ? sql::Value(name) : sql::Value(nullptr),
                                               known ? sql::Value(mass) : sql::Value()});
    return inserted.boSuccess();
}

std::vector<sql::Value> chosenValues(bool known, const std::string& name, const sql::Blob& bytes) {
    return {known ? sql::Value(nullptr) : sql::Value(name),
            known ? sql::Value(bytes) : sql::Value(nullptr), sql::Value(std::optional<int>())};
}

int readChosen(const sql::File& file, bool known, const std::optional<double>& maybeMass,
               const std::optional<std::string>& maybeName) {
    int kinds = 0;
    const sql::Status status = file.forEachRow(
        "SELECT :mass, :name, :blob",
        {{":mass", maybeMass},
         {":name", known ? sql::Value(maybeName) : sql::Value(nullptr)},
         {":blob", sql::BlobView()}},
        [&kinds](const sql::Row& row) {
            kinds += static_cast<int>(row.value(0).type()) + static_cast<int>(row.blob(2).size());
            return !row.isNull(1);
        });
    switch (status.iErrorCodeGet()) {
        case sql::code::ok:
            return kinds;
        case sql::code::busy:
            return -1;
        default:
            return sql::code::primary(status.iErrorCodeGet()) == sql::code::constraint ? -2 : -3;
    }
}
