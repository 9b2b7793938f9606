#include "SqlExpression.h"

namespace quor::db::sql::query {
namespace {

// Nested expressions append to the one buffer of the outermost call, so each byte of text is
// copied once however deep the nesting goes.
void appendStatement(const Expression& expression, std::string& text) {
    for (const Expression::Element& element : expression.elements) {
        switch (element.value.index()) {
            case 0:
                text += std::get<0>(element.value);
                break;
            case 1:
                appendStatement(std::get<1>(element.value), text);
                break;
            case 2:
                text += std::get<2>(element.value).statement();
                break;
            default:
                break;  // valueless
        }
    }
}

// The bytes of text that `expression` renders outside its sub-queries, which render apart.
std::size_t textSize(const Expression& expression) {
    std::size_t size = 0;
    for (const Expression::Element& element : expression.elements) {
        if (const auto* text = std::get_if<0>(&element.value)) {
            size += text->size();
        } else if (const auto* nested = std::get_if<1>(&element.value)) {
            size += textSize(*nested);
        }
    }
    return size;
}

bool equalElements(const Expression::Element& left, const Expression::Element& right) {
    if (left.value.index() != right.value.index()) return false;
    switch (left.value.index()) {
        case 0:
            return std::get<0>(left.value) == std::get<0>(right.value);
        case 1:
            return std::get<1>(left.value) == std::get<1>(right.value);
        case 2:
            return std::get<2>(left.value) == std::get<2>(right.value);
        default:
            return true;  // both valueless
    }
}

}  // namespace

std::string Expression::statement() const {
    std::string text;
    // One allocation of the final size: growing by doubling copies large texts repeatedly and
    // makes deep expressions cost more per byte than shallow ones.
    text.reserve(textSize(*this));
    appendStatement(*this, text);
    return text;
}

bool Expression::operator==(const Expression& other) const {
    if (elements.size() != other.elements.size()) return false;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!equalElements(elements[i], other.elements[i])) return false;
    }
    return true;
}

}  // namespace quor::db::sql::query
