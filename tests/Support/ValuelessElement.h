#pragma once

#include <stdexcept>
#include <string>

#include "Format/Sql/Query/SqlExpression.h"

namespace quor::test {

// Converting it to an Expression fails after the element's old alternative is gone, which leaves
// the element valueless: the one way that state arises, in a caller's own code. (A failing
// conversion to text would not do: libstdc++ builds a string aside and keeps the old value.)
struct FailingExpression {
    operator db::sql::query::Expression() const { throw std::runtime_error("no expression"); }
};

inline db::sql::query::Expression::Element valuelessElement() {
    db::sql::query::Expression::Element element("replaced");
    try {
        element.value.emplace<1>(FailingExpression{});
    } catch (const std::runtime_error&) {
    }
    return element;
}

}  // namespace quor::test
