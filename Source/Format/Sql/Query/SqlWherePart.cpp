#include "SqlWherePart.h"

namespace quor::db::sql::query {

bool WherePart::mergeExpression(std::string&& op) {
    if (expressions.size() < 2) return false;
    // Everything that can throw happens before the stack changes. The upper condition is
    // rendered first, so reports from sub-queries come in stack order, top first.
    const std::string later = expressions[expressions.size() - 1]->statement();
    std::string text = "(";
    text += expressions[expressions.size() - 2]->statement();
    text += op;
    text += later;
    text += ')';
    auto merged = std::make_unique<Expression>(std::move(text));
    expressions.pop_back();
    expressions.back() = std::move(merged);
    return true;
}

}  // namespace quor::db::sql::query
