#pragma once
// Runs a program to completion for tests, capturing standard error and standard output.
#include <string>
#include <vector>

namespace zg::test {

struct ProcessResult {
    int exitCode = -1; // 128 + signal when killed
    std::string stderrText;
    std::string stdoutText;
};

// `env` entries ("NAME=value") are added to (or replace) the test's own environment.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

} // namespace zg::test
