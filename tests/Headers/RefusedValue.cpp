// A value of a type the library does not take, one per QUOR_REFUSED_ macro: the compile must stop
// with the one static_assert that lists the accepted types.

#include <optional>
#include <vector>

#include <QuorSql/Format/Sql/SqlFile.h>

namespace sql = quor::db::sql;

enum class Colour { Red };

int main() {
    const sql::File file;
    const int number = 1;
    (void)number;
#if defined(QUOR_REFUSED_Character)
    const sql::Value value = 'x';
#elif defined(QUOR_REFUSED_Enumeration)
    const sql::Value value = Colour::Red;
#elif defined(QUOR_REFUSED_Pointer)
    const sql::Value value = &number;
#elif defined(QUOR_REFUSED_OptionalCharacter)
    const sql::Value value = std::optional<char>('x');
#elif defined(QUOR_REFUSED_ListedVector)
    const sql::Value value =
        file.Execute<sql::Result>("SELECT ?", {std::vector<int>{1}}).boSuccess();
#elif defined(QUOR_REFUSED_NamedCharacter)
    const sql::Value value = file.Execute<sql::Result>("SELECT :c", {{":c", 'x'}}).boSuccess();
#endif
    return value.type() == sql::Value::Type::Null ? 0 : 1;
}
