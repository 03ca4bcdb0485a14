#include "tests/ui-scripts/server_host.h"

#include "tests/platform_server/test_http.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace zg::uiscript {

namespace fs = std::filesystem;

namespace {

// How long a `server` request waits for what it waits for: as long as a script's own line
// waits in the suites, so that only a broken script reaches it.
constexpr auto kServerWait = std::chrono::seconds(60);

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

ServerHost::ServerHost(std::filesystem::path work, zg::tools::ServerOptions options)
    : work_(std::move(work)), options_(std::move(options)) {}

zg::Result<void> ServerHost::start() {
    std::lock_guard lock(mutex_);
    // A second start comes back where the first one was: same port, data and control token,
    // so the launcher finds its platform again and its session still holds.
    if (server_) {
        options_.port = server_->port() ? server_->port() : options_.port;
        options_.controlToken = server_->controlToken();
        server_.reset();
    }
    server_ = std::make_unique<zg::tools::LocalPlatformServer>(options_);
    auto started = server_->start();
    if (started) options_.port = server_->port();
    return started;
}

void ServerHost::stop() {
    std::lock_guard lock(mutex_);
    if (server_) server_->stop();
}

std::string ServerHost::perform(const std::string& line) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    std::string rest;
    std::getline(words, rest);
    if (const auto first = rest.find_first_not_of(' '); first != std::string::npos) rest = rest.substr(first);
    else rest.clear();
    if (name == "stop") {
        stop();
        return "ok stopped";
    }
    if (name == "start") {
        if (!rest.empty()) {
            if (auto failed = newVersions(rest); !failed.empty()) return failed;
        }
        auto started = start();
        return started ? "ok started on port " + std::to_string(options_.port)
                       : "error cannot start: " + oneLine(started.error().message);
    }
    if (name == "pay-checkout" || name == "cancel-checkout") return settleCheckout(name == "pay-checkout");
    if (name == "game-output") return waitForGameOutput(rest);
    if (name == "wait-held") return waitForHeldAnswers(rest);
    if (name == "wait-realtime") return waitForRealtime(rest);
    if (name == "as") return actAs(rest);
    if (name.empty()) return "error empty server request";
    return control(name, rest.empty() ? "{}" : rest);
}

// "start {"versions": {"GAME": "VERSION"}}" comes back with new builds of those games, so an
// installed one has an update: the catalogue is copied with their latest versions changed.
std::string ServerHost::newVersions(const std::string& body) {
    const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    if (!request.is_object() || !request.contains("versions") || !request["versions"].is_object())
        return "error start takes {\"versions\": {\"GAME\": \"VERSION\"}}";
    const fs::path source = options_.catalogueFile.empty() ? fs::path(ZG_DEMO_CATALOGUE) : options_.catalogueFile;
    nlohmann::json catalogue = nlohmann::json::parse(readAll(source), nullptr, false);
    if (!catalogue.is_object() || !catalogue["games"].is_array()) return "error cannot read " + source.string();
    for (const auto& [gameId, version] : request["versions"].items()) {
        bool found = false;
        for (auto& game : catalogue["games"])
            if (game.value("id", "") == gameId && version.is_string()) {
                game["latest_version"] = version;
                found = true;
            }
        if (!found) return "error no game " + gameId + " in the catalogue";
    }
    const fs::path changed = work_ / ("catalogue-" + std::to_string(++catalogues_) + ".json");
    std::ofstream(changed) << catalogue.dump(1);
    std::lock_guard lock(mutex_);
    options_.catalogueFile = changed;
    return {};
}

// "as LOGIN METHOD PATH [JSON]": another player (with the demo password) calls the API, e.g.
// asks for friendship or makes a profile private; paths under /v1/dev/ and /v1/admin/ go
// through a developer session of that account (a studio owner changing roles).
std::string ServerHost::actAs(const std::string& request) {
    std::istringstream words(request);
    std::string login, method, path;
    words >> login >> method >> path;
    std::string body;
    std::getline(words, body);
    if (const auto first = body.find_first_not_of(' '); first != std::string::npos) body = body.substr(first);
    else body.clear();
    if (path.empty() || path.front() != '/') return "error as takes LOGIN METHOD PATH [JSON]";
    std::lock_guard lock(mutex_);
    zg::test::TestHttp http(server_->port());
    std::string token;
    if (path.starts_with("/v1/dev/") || path.starts_with("/v1/admin/")) {
        // The developer endpoints take only a developer session's token.
        const auto loginAnswer = http.post("/v1/auth/login", {{"login", login},
                                                               {"password", server_->demoPassword()},
                                                               {"device_name", "script device"},
                                                               {"platform", "linux-x64"},
                                                               {"audience", "developer"}});
        if (loginAnswer.status != 200) return "error " + login + " cannot sign in: " + oneLine(loginAnswer.body);
        token = nlohmann::json::parse(loginAnswer.body, nullptr, false).value("access_token", "");
    } else {
        auto tokens = server_->signIn(login, server_->demoPassword(), "script device");
        if (!tokens) return "error " + login + " cannot sign in: " + oneLine(tokens.error().message);
        token = tokens->accessToken;
    }
    const auto answer = http.send(method, path, body, {{"Authorization", "Bearer " + token}});
    const std::string text = std::to_string(answer.status) + " " + oneLine(answer.body);
    return answer.status >= 200 && answer.status < 300 ? "ok " + text : "error " + text;
}

// What a player does in the browser the launcher opened: the checkout page's own form posts.
std::string ServerHost::settleCheckout(bool pay) {
    std::ifstream in(openedLinks());
    std::string link, last;
    while (std::getline(in, link))
        if (!link.empty()) last = link;
    std::lock_guard lock(mutex_);
    const std::string prefix = server_->baseUrl() + "/checkout/";
    if (last.rfind(prefix, 0) != 0) return "error the launcher opened no checkout page (last link: " + last + ")";
    const std::string path = last.substr(server_->baseUrl().size());
    zg::test::TestHttp http(server_->port());
    if (http.get(path).status != 200) return "error the checkout page did not load";
    const auto answer = http.send("POST", path + (pay ? "/pay" : "/cancel"));
    if (answer.status != 200) return "error the checkout answered " + std::to_string(answer.status);
    return pay ? "ok paid" : "ok cancelled";
}

bool ServerHost::waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kServerWait;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (done()) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string ServerHost::waitForGameOutput(const std::string& text) {
    if (text.empty()) return "error game-output needs the text to wait for";
    if (waitUntil([&] { return readAll(gameOutput()).find(text) != std::string::npos; })) return "ok game wrote " + text;
    return "error the game did not write \"" + text + "\"; it wrote: " + oneLine(readAll(gameOutput()));
}

// "wait-held N": blocks until N answers are held by `hold-answer` (their handlers have run), so
// the script's next step surely comes after the server made the change.
std::string ServerHost::waitForHeldAnswers(const std::string& count) {
    const int wanted = count.empty() ? 1 : std::atoi(count.c_str());
    if (wanted <= 0) return "error wait-held takes a positive count";
    int held = 0;
    if (waitUntil([&] { return (held = server_->heldAnswers()) >= wanted; }))
        return "ok " + std::to_string(held) + " answers held";
    return "error only " + std::to_string(held) + " answers were held";
}

// "wait-realtime LOGIN": blocks until the player's launcher holds its realtime channel open. The
// server pushes an event (a friend request) only down channels open at that moment, and the
// launcher opens its channel in the background after signing in, however late a busy machine
// lets it: a script waits for the channel before it has the server push.
std::string ServerHost::waitForRealtime(const std::string& login) {
    if (login.empty()) return "error wait-realtime needs the login whose channel to wait for";
    std::string userId;
    {
        std::lock_guard lock(mutex_);
        userId = server_->userIdOf(login);
    }
    if (userId.empty()) return "error no account " + login;
    if (waitUntil([&] { return server_->realtimeConnections(userId) > 0; })) return "ok " + login + " is connected";
    return "error " + login + " opened no realtime channel";
}

std::string ServerHost::control(const std::string& name, const std::string& body) {
    nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object()) return "error the body of " + name + " is not a JSON object";
    std::lock_guard lock(mutex_);
    zg::test::TestHttp http(server_->port());
    const auto answer = http.control("/_control/" + name, parsed, server_->controlToken());
    const std::string text = std::to_string(answer.status) + " " + oneLine(answer.body);
    return answer.status >= 200 && answer.status < 300 ? "ok " + text : "error " + text;
}

} // namespace zg::uiscript
