#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

namespace quor::test {

// A case of a parameterised test, a struct whose `name` member names it. As the parameter of
// `CaseTest<Case>` it prints as that name, in failure messages and in ctest's list of tests; the
// test body reads the case's members as they are.
template <typename Case>
struct Named : Case {
    Named(Case c) : Case(std::move(c)) {}
};

template <typename Case>
void PrintTo(const Named<Case>& c, std::ostream* out) {
    *out << c.name;
}

// The fixture base of a test over `Case`s: instantiate it with `testing::Values(Case{...}, ...)`
// and `CaseName()`.
template <typename Case>
using CaseTest = testing::TestWithParam<Named<Case>>;

// Names each instantiated test after its case.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace quor::test
