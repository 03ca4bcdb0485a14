/*
 * Ties a uniquely named folder to an object's lifetime: mkdtemp makes it, the destructor removes
 * it, and exitRemovingOwnFolder removes it by hand on an exit that skips destructors.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace zg::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zg-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Takes failures into ec, since an exception leaving a destructor would end the process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void exitRemovingOwnFolder(const TempDir& own, int code) {
    if (GTEST_FLAG_GET(death_test_style) == "threadsafe") {
        std::error_code ec;
        std::filesystem::remove_all(own.path(), ec);
    }
    std::exit(code);
}

std::filesystem::path sourceDir() { return ZG_SOURCE_DIR; }
std::filesystem::path binaryDir() { return ZG_BINARY_DIR; }

} // namespace zg::test
