#include "app/run_modes.h"

#include "app/benchmark_report.h"
#include "app/process_times.h"
#include "app/ui_script.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "services/auth_session.h"
#include "ui/app.h"
#include "ui/ui.h"

#include <cstdlib>

namespace zg::app {
namespace {

// Work that will still change the first screen: a request of the model or a session being
// restored, a background task, or an answer waiting to be handed to the UI thread.
bool settling(const RunContext& context) {
    const bool poolsBusy = (ioPool() && ioPool()->active() > 0) || (cpuPool() && cpuPool()->active() > 0);
    const services::AuthState auth = context.auth ? context.auth->state() : services::AuthState::SignedOut;
    const bool restoring = auth == services::AuthState::Restoring || auth == services::AuthState::SigningIn;
    const bool loading = context.modelLoading && context.modelLoading();
    return poolsBusy || restoring || loading || !mainQueue().empty();
}

// The picture is taken once the UI is idle (no rebuild, layout, redraw or animation left) and
// nothing is settling. Frames are drawn only while something changed, with no pause between
// them; while only work elsewhere is left, the thread sleeps in the window's wait, which an
// answer posted to the UI thread ends.
int screenshotMode(zui::App& app, const std::string& path, const RunContext& context) {
    // A picture shows where transitions end: with motion reduced they are there in one frame,
    // so the first settled frame is the one taken.
    zui::setReducedMotion(true);
    app.window->show();
    const double started = traceMs();
    constexpr double kGiveUpMs = 12000;
    for (;;) {
        app.step();
        const bool busy = app.uiBusy();
        if (!busy && !settling(context)) break;
        if (traceMs() - started > kGiveUpMs) {
            log(LogLevel::Warn, "app", "screenshot taken while the first screen was still loading");
            break;
        }
        // A task on a pool posts nothing when it ends; a short limit notices that.
        zui::InputEvent event;
        if (!busy && app.window->waitEvent(event, 20)) app.handleEvent(event, {});
    }
    if (auto written = app.screenshot(path); !written) {
        log(LogLevel::Error, "app", "screenshot failed: %s", written.error().message.c_str());
        return 2;
    }
    log(LogLevel::Info, "app", "wrote %s after %.0f ms of settling", path.c_str(), traceMs() - started);
    return 0;
}

// An idle window that begins three seconds after the loop starts and ends with the report.
int benchmarkMode(zui::App& app, double seconds, const platform::System& system) {
    BenchmarkBaseline baseline;
    bool reported = false;
    app.ui->after(3.0, [&] {
        baseline.frames = app.frameCount;
        baseline.cpuSeconds = processCpuSeconds();
        baseline.startMs = traceMs();
        app.ui->after(seconds, [&] {
            writeBenchmarkReport(baseline, app, system);
            reported = true;
        });
    });
    const int code = app.run();
    if (!reported) log(LogLevel::Info, "bench", "the window closed before the benchmark report; none written");
    return code;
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

int runMode(zui::App& app, const LaunchOptions& options, const RunContext& context) {
    if (!options.uiScript.empty())
        return runUiScript(app, std::filesystem::path(options.uiScript), context.navigate, context.failureScreenshot);
    if (!options.screenshot.empty()) return screenshotMode(app, options.screenshot, context);
    if (options.benchmark > 0) return benchmarkMode(app, options.benchmark, *context.system);
    app.window->show();
    return app.run([&context](const zui::InputEvent& event) {
        if (event.type == zui::EventType::Quit) {
            log(LogLevel::Info, "app", "quit requested");
            if (context.quitting) context.quitting();
        }
        return false;
    });
}

} // namespace zg::app
