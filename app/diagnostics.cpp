/*
 * Builds label and value pairs in display order from the app, its renderer and the services. The
 * app source must be set, since it is dereferenced at once; the other sources may be left empty
 * and then give a zero, a default word or no row. Nothing is kept between calls.
 */
#include "app/diagnostics.h"

#include "core/format.h"
#include "core/trace.h"
#include "platform/system.h"
#include "services/download_manager.h"
#include "ui/app.h"
#include "ui/ui.h"

#include <cstdio>
#include <string_view>

namespace zg::app {
namespace {

// Holds 127 bytes of text and cuts off what goes beyond. Arguments pass through C varargs, so a
// std::string must not be given.
template <class... Args>
std::string printed(const char* format, Args... args) {
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

} // namespace

std::string startupRowLabel(const std::string& markName) {
    struct Name {
        std::string_view mark, shown;
    };
    // These names must match the ones passed to traceMark. A mark not listed is shown under its
    // own name: "db_open" gives "Startup: local data ready", "other" gives "Startup: other ready".
    static constexpr Name names[] = {{"db_open", "local data"},   {"window_created", "window"},
                                     {"renderer_ready", "renderer"}, {"fonts_ready", "fonts"},
                                     {"ui_ready", "interface"}};
    std::string shown = markName;
    for (const Name& n : names)
        if (n.mark == markName) {
            shown = std::string(n.shown);
            break;
        }
    return "Startup: " + shown + " ready";
}

DiagnosticsRows buildDiagnosticsPanel(const DiagnosticsSources& s) {
    DiagnosticsRows rows;
    const zui::App& app = *s.app;
    const zui::Renderer& r = app.renderer;
    rows.emplace_back("Renderer", r.backendName + " \u00b7 " + r.gpuVendor + " GPU");
    rows.emplace_back("Frame CPU", printed("%.2f ms avg \u00b7 %.2f ms worst", app.avgFrameMs, app.worstFrameMs));
    rows.emplace_back("Frame GPU", printed("%.3f ms", r.gpuMs));
    rows.emplace_back("Draw calls", std::to_string(r.drawCalls) + " (" + std::to_string(r.vertexCount) + " vertices)");
    rows.emplace_back("Frames rendered", std::to_string(app.frameCount) + " (idle sleeps between)");
    // The Ui may not exist yet; its times and node count then read zero.
    const zui::Ui* ui = app.ui.get();
    rows.emplace_back("UI", printed("build %.2f \u00b7 layout %.2f \u00b7 draw %.2f ms",
                                    ui ? ui->buildMs : 0.0, ui ? ui->layoutMs : 0.0, ui ? ui->drawMs : 0.0));
    rows.emplace_back("UI nodes", std::to_string(ui ? ui->nodeCount : 0));
    rows.emplace_back("Memory (working set)", formatBytes(s.system ? s.system->memoryUsage() : 0));
    rows.emplace_back("GPU textures", formatBytes(r.textureBytes) + " in " + std::to_string(r.textureCount));
    for (const auto& mark : traceMarks()) rows.emplace_back(startupRowLabel(mark.name), printed("%.0f ms", mark.ms));
    // The row is left out both without a hook and while the hook returns no id.
    if (s.accountId)
        if (const auto id = s.accountId()) rows.emplace_back("Account ID", *id);
    rows.emplace_back("Platform", s.apiBase);
    rows.emplace_back("Downloads", std::to_string(s.downloads ? s.downloads->jobs().size() : 0) + " jobs");
    // Without a hook the row reads online.
    rows.emplace_back("Connection", s.offline && s.offline() ? "offline" : "online");
    return rows;
}

} // namespace zg::app
