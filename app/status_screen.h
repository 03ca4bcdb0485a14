#pragma once
// The launcher window's screen until the store, library and social screens exist: who is
// signed in, which platform this talks to, installed games and downloads in progress.
#include <string>

namespace zui {
class Ui;
}
namespace zg::services {
class AuthSession;
class DownloadManager;
class LocalDb;
} // namespace zg::services

namespace zg::app {

struct StatusSources {
    services::AuthSession* auth = nullptr;
    services::LocalDb* db = nullptr;
    services::DownloadManager* downloads = nullptr;
    std::string apiBase;
};

void buildStatusScreen(zui::Ui& ui, const StatusSources& sources);

} // namespace zg::app
