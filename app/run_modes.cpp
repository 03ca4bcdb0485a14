#include "app/run_modes.h"

#include "app/ui_script.h"
#include "core/log.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "services/auth_session.h"
#include "ui/app.h"
#include "ui/ui.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace zg::app {
namespace {

bool busy(const services::AuthSession& auth) {
    const bool poolsBusy = (ioPool() && ioPool()->pending() > 0) || (cpuPool() && cpuPool()->pending() > 0);
    return poolsBusy || auth.state() == services::AuthState::Restoring || traceMs() <= 2500.0;
}

int screenshotMode(zui::App& app, const std::string& path, const services::AuthSession& auth) {
    app.window->show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    while (std::chrono::steady_clock::now() < deadline) {
        app.pump(30);
        if (!busy(auth)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    app.pump(120);
    if (auto written = app.screenshot(path); !written) {
        log(LogLevel::Error, "app", "screenshot failed: %s", written.error().message.c_str());
        return 2;
    }
    log(LogLevel::Info, "app", "wrote %s", path.c_str());
    return 0;
}

// Frames and CPU time over a window that starts three seconds after the loop does.
int benchmarkMode(zui::App& app, double seconds) {
    struct Baseline { std::uint64_t frames = 0; double startMs = 0; std::clock_t cpu = 0; };
    auto baseline = std::make_shared<Baseline>();
    app.ui->after(3.0, [&app, baseline, seconds] {
        baseline->frames = app.frameCount;
        baseline->startMs = traceMs();
        baseline->cpu = std::clock();
        app.ui->after(seconds, [&app, baseline] {
            const double ms = traceMs() - baseline->startMs;
            const double cpu = static_cast<double>(std::clock() - baseline->cpu) / CLOCKS_PER_SEC;
            const auto frames = app.frameCount - baseline->frames;
            log(LogLevel::Info, "bench", "%llu frames in %.1f ms (%.1f fps), %.3f s CPU, avg frame %.2f ms, worst %.2f ms",
                static_cast<unsigned long long>(frames), ms, ms > 0 ? frames * 1000.0 / ms : 0.0, cpu, app.avgFrameMs,
                app.worstFrameMs);
            app.running = false;
        });
    });
    app.window->show();
    return app.run();
}

} // namespace

std::string takeSignInPassword() {
    const char* value = std::getenv("ZG_SIGNIN_PASSWORD");
    std::string password = value ? value : "";
    ::unsetenv("ZG_SIGNIN_PASSWORD");
    return password;
}

void signInFromCommandLine(services::AuthSession& auth, const std::string& login, const std::string& password) {
    if (password.empty()) {
        log(LogLevel::Error, "app", "--sign-in requires ZG_SIGNIN_PASSWORD");
        return;
    }
    auth.signIn(login, password, "", [](Result<model::User> result) {
        if (result) log(LogLevel::Info, "app", "signed in as %s", result->handle.c_str());
        else log(LogLevel::Error, "app", "sign-in failed: %s", result.error().message.c_str());
    });
}

int runMode(zui::App& app, const LaunchOptions& options, const services::AuthSession& auth, const ScriptHooks& script) {
    if (!options.uiScript.empty())
        return runUiScript(app, std::filesystem::path(options.uiScript), script.navigate, script.failureScreenshot);
    if (!options.screenshot.empty()) return screenshotMode(app, options.screenshot, auth);
    if (options.benchmark > 0) return benchmarkMode(app, options.benchmark);
    app.window->show();
    return app.run([](const zui::InputEvent& event) {
        if (event.type == zui::EventType::Quit) log(LogLevel::Info, "app", "quit requested");
        return false;
    });
}

} // namespace zg::app
