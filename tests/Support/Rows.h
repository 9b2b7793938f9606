#pragma once

#include <string>
#include <vector>

namespace quor::test {

// Rows as the text records hold them, cell by cell, to compare with what a test expects.
using Rows = std::vector<std::vector<std::string>>;

}  // namespace quor::test
