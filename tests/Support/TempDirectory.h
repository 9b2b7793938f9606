#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace quor::test {

// A fresh directory for the database files of one test, removed with its contents afterwards,
// so that no test writes into the source or build tree.
class TempDirectory {
public:
    TempDirectory() {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        do {
            root = base / ("quorsql-test-" + std::to_string(random()) + std::to_string(random()));
        } while (!std::filesystem::create_directory(root));
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return root; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return root / name; }

    // How many entries the directory holds, to show that a refused open created nothing.
    std::size_t entryCount() const {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root)) {
            ++count;
        }
        return count;
    }

private:
    std::filesystem::path root;
};

}  // namespace quor::test
