#pragma once

// POSIX permission bits do not bind root, so as root a test of what they forbid runs its checks
// in the child process of a death test that has taken the identity of user nobody:
//
//     EXPECT_EXIT(quor::test::exitAsNobodyAfter([&] { checks(); }), ExitedWithCode(0), "");

#if !defined(_WIN32)
#include <grp.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace quor::test {

// Runs `checks` as user nobody and exits with 0 when they all passed. The parent shows only what
// the child writes to stderr, so the failures go there.
template <typename Checks>
void exitAsNobodyAfter(Checks checks) {
    constexpr uid_t nobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
        std::fputs("could not take the identity of nobody\n", stderr);
        std::_Exit(2);
    }
    ::testing::TestPartResultArray failures;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(&failures);
        checks();
    }
    for (int index = 0; index < failures.size(); ++index) {
        const ::testing::TestPartResult& failure = failures.GetTestPartResult(index);
        std::fprintf(stderr, "%s:%d: %s\n", failure.file_name(), failure.line_number(),
                     failure.message());
    }
    std::_Exit(failures.size() == 0 ? 0 : 1);
}

// The first folder above `directory` that user nobody cannot enter, if any; such a folder keeps
// nobody from every file below it, and the test can only be skipped (TMPDIR names another place).
inline std::optional<std::filesystem::path> closedToNobody(const std::filesystem::path& directory) {
    namespace fs = std::filesystem;
    for (fs::path above = directory.parent_path(); above != above.root_path();
         above = above.parent_path()) {
        if ((fs::status(above).permissions() & fs::perms::others_exec) == fs::perms::none) {
            return above;
        }
    }
    return std::nullopt;
}

}  // namespace quor::test
#endif
