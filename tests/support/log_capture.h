#pragma once
// The log written while it lives, read back as text.
#include "core/log.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <sstream>
#include <string>

namespace zg::test {

class LogCapture {
public:
    LogCapture() { openLog((dir_ / "log.txt").string(), LogLevel::Info); }
    ~LogCapture() { openLog("", LogLevel::Info); }
    // Ends the capture and gives everything written.
    std::string text() const {
        closeLog();
        std::ifstream in(dir_ / "log.txt");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    TempDir dir_;
};

} // namespace zg::test
