#pragma once
// The rows of the debug panel and of the settings screen's about section: renderer, frame
// and memory figures, start-up times and the state of the services. Computed on each call.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zui {
class App;
}
namespace zg::platform {
class System;
}
namespace zg::services {
class DownloadManager;
}

namespace zg::app {

using DiagnosticsRows = std::vector<std::pair<std::string, std::string>>;

// What the rows are read from; all owned by main and only read here.
struct DiagnosticsSources {
    const zui::App* app = nullptr;
    const platform::System* system = nullptr;
    std::string apiBase;  // the resolved API base, without trailing slashes
    const services::DownloadManager* downloads = nullptr;
    // The signed-in user's id (nothing while signed out) and the model's offline flag.
    std::function<std::optional<std::string>()> accountId;
    std::function<bool()> offline;
};

DiagnosticsRows buildDiagnosticsPanel(const DiagnosticsSources& sources);

// "Startup: <display name> ready" for a trace mark.
std::string startupRowLabel(const std::string& markName);

} // namespace zg::app
