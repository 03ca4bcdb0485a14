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

// The test's own environment with `env` entries ("NAME=value") added or replacing theirs.
std::vector<std::string> environmentWith(const std::vector<std::string>& env);

// `env` entries ("NAME=value") are added to (or replace) the test's own environment.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

} // namespace zg::test
