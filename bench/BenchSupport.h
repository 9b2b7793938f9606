#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quor::bench {

/// Stops the benchmark program: thrown through to `guardedMain`, so that temporary files go
/// with the stack.
[[noreturn]] inline void fail(const std::string& what) {
    throw std::runtime_error(what);
}

/// The contender named by a `--once=<contender>` argument, or null when there is none.
inline const char* onceContender(int argc, char** argv) {
    const char* once = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--once=", 7) == 0) once = argv[i] + 7;
    }
    return once;
}

/// A database file of its own in the temporary directory, named after `stem` and the process,
/// removed with its journal when it goes (and beforehand, should a killed run have left one).
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& stem)
        : path(std::filesystem::temp_directory_path() /
               (stem + "-" + std::to_string(getpid()) + ".db")) {
        removeFiles();
    }
    ~TemporaryFile() { removeFiles(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path path;

private:
    void removeFiles() const {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        std::filesystem::remove(path.string() + "-journal", ignored);
    }
};

/// The body of a benchmark's main: `run`'s status, or 2 after printing "<program>: <what>" for
/// an exception that ended it.
template <typename Run>
int guardedMain(const char* program, Run run) {
    try {
        return run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        return 2;
    }
}

}  // namespace quor::bench
