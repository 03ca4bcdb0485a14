#pragma once
// Starts everything as asked but a watcher: the previous build's set-aside copy cannot be
// started (gone, or refused), so no trial can be watched or run again.
#include "platform/process_launcher.h"

#include <memory>

namespace zg::test {

class NoWatcher final : public platform::ProcessLauncher {
public:
    explicit NoWatcher(platform::ProcessLauncher& real) : real_(real) {}
    Result<std::unique_ptr<platform::Process>> launch(const platform::LaunchSpec& spec) override {
        if (!spec.args.empty() && spec.args[0] == "--watch-start")
            return fail(Error(Error::Kind::Io, "io_error", "executable not found: watcher"));
        return real_.launch(spec);
    }

private:
    platform::ProcessLauncher& real_;
};

} // namespace zg::test
