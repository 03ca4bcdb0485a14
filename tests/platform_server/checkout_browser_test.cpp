// The sandbox checkout page in a real browser: headless Chromium loads it, a script presses
// Pay or Cancel through the DevTools protocol, and the order changes on the server.
#include "tests/platform_server/server_fixture.h"
#include "tests/support/temp_dir.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; it is passed to posix_spawn so the browser
// inherits the test's environment.
extern char** environ;

namespace zg::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

std::string findChromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// One headless browser with its own profile, ended with its whole process group.
class HeadlessBrowser {
public:
    HeadlessBrowser(const std::string& binary, const std::string& url) {
        // Port 0 lets the browser choose a free port; devtoolsPort later reads the choice from the
        // profile directory, so parallel runs do not collide.
        std::vector<std::string> args = {binary, "--headless", "--disable-gpu", "--no-first-run",
                                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                         "--user-data-dir=" + profile_.path().string(), "--remote-debugging-port=0"};
        if (geteuid() == 0) args.push_back("--no-sandbox");
        args.push_back(url);
        // argv points into the strings of args, so args must not change from here until the spawn,
        // and the array must end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Group 0 puts the child in a new process group whose id is its own pid. The destructor's
        // kill on the negative pid depends on this to reach the helper processes as well, without
        // signalling the test itself.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn leaves the pid unspecified when it fails, so it is set back to -1 for
        // started() and the destructor.
        if (posix_spawn(&pid_, binary.c_str(), &files, &attr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
    }

    ~HeadlessBrowser() {
        // With pid_ at -1 the kill below would address process 1, so a browser that never started
        // ends here.
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        // Waits up to 5 seconds (50 tries of 100 ms) for an orderly exit; a successful waitpid
        // also reaps the child. Otherwise the group is killed, and the blocking wait ensures the
        // main process is gone before profile_ is destroyed.
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    bool started() const { return pid_ > 0; }

    // The DevTools port the browser chose, once it has written it.
    int devtoolsPort(double seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(profile_.path() / "DevToolsActivePort");
            int port = 0;
            // A missing or still empty file fails the extraction and is tried again; 0 is returned
            // when time runs out.
            if (in >> port && port > 0) return port;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }

private:
    TempDir profile_;
    pid_t pid_ = -1;
};

// A DevTools session with one page, enough to evaluate expressions in it.
class PageScript {
public:
    PageScript(int port, const std::string& path) : ws_(io_) {
        beast::error_code ec;
        beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
        if (!ec) ws_.handshake("127.0.0.1:" + std::to_string(port), path, ec);
        open_ = !ec;
    }
    bool open() const { return open_; }

    nlohmann::json evaluate(const std::string& expression) {
        // Ids start at 1, because the reply loop reads a message without an id as 0: DevTools
        // events then never match a call and are skipped.
        int id = ++nextId_;
        nlohmann::json call = {{"id", id}, {"method", "Runtime.evaluate"},
                               {"params", {{"expression", expression}, {"returnByValue", true}}}};
        beast::error_code ec;
        ws_.write(asio::buffer(call.dump()), ec);
        while (!ec) {
            beast::flat_buffer buffer;
            ws_.read(buffer, ec);
            if (ec) break;
            nlohmann::json answer = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
            if (!answer.is_object() || answer.value("id", 0) != id) continue;
            // A page that is navigating (a button's form sent) answers with an error instead of a
            // result: no value yet, and the caller's next try asks the page it arrived at.
            const auto result = answer.find("result");
            if (result == answer.end() || !result->is_object()) return nullptr;
            const auto value = result->find("result");
            if (value == result->end() || !value->is_object()) return nullptr;
            // The value sits two levels deep: a reply of
            // {"id":3,"result":{"result":{"value":"paid"}}} gives "paid". An undefined result has
            // no value field and gives null.
            return value->value("value", nlohmann::json());
        }
        return nullptr;
    }

    // Evaluates until the expression gives `expected` or time runs out.
    bool waitFor(const std::string& expression, const nlohmann::json& expected, double seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (evaluate(expression) == expected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    // Declared before ws_, which is constructed from it and must be destroyed first.
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
    bool open_ = false;
    int nextId_ = 0;
};

std::string pagePath(int devtoolsPort, const std::string& url, double seconds) {
    TestHttp devtools(static_cast<std::uint16_t>(devtoolsPort));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // The tab may appear later than the port, so the list is polled until a page target whose
        // URL starts with the wanted one shows up.
        nlohmann::json targets = devtools.get("/json/list").json();
        if (targets.is_array())
            for (const auto& t : targets)
                if (t.value("type", "") == "page" && t.value("url", "").rfind(url, 0) == 0) {
                    std::string ws = t.value("webSocketDebuggerUrl", "");
                    std::size_t slash = ws.find('/', ws.find("//") + 2);
                    if (slash != std::string::npos) return ws.substr(slash);
                }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

class CheckoutInBrowser : public ServerTest {
protected:
    // Opens the order's checkout page in the browser, presses `button` and waits for `status`.
    void pressAndExpect(const std::string& button, const std::string& status) {
        std::string chromium = findChromium();
        // This skip, like the ASSERTs below, returns from this helper alone; the calling test has
        // to check for it before going on.
        if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
        std::string token = demoToken();
        auto order = http->post("/v1/commerce/checkout", {{"product_id", "prod_g_velocity"}, {"currency", "EUR"}}, token).json();
        std::string url = order["checkout_url"];
        ASSERT_FALSE(url.empty());

        HeadlessBrowser browser(chromium, url);
        ASSERT_TRUE(browser.started());
        int port = browser.devtoolsPort(60);
        ASSERT_GT(port, 0) << "the browser never opened its DevTools port";
        std::string path = pagePath(port, url, 60);
        ASSERT_FALSE(path.empty()) << "the checkout page never appeared";
        PageScript page(port, path);
        ASSERT_TRUE(page.open());
        // readyState alone could be satisfied by a document without the button, so both are
        // required; the double negation turns the element into a plain true that compares equal.
        ASSERT_TRUE(page.waitFor("document.readyState === 'complete' && !!document.getElementById('" + button + "')", true, 60));
        EXPECT_EQ(page.evaluate("document.getElementById('total').textContent"), "Total: 9.99 EUR");
        page.evaluate("document.getElementById('" + button + "').click(); 'pressed'");
        // The fallback object yields an empty string while the status element is absent, instead
        // of a script error.
        EXPECT_TRUE(page.waitFor("(document.getElementById('status') || {dataset: {}}).dataset.status || ''", status, 60));
        // Asks the server too, so the page's own word is not enough.
        EXPECT_EQ(http->get("/v1/commerce/orders/" + order["id"].get<std::string>(), token).json()["status"], status);
    }
};

TEST_F(CheckoutInBrowser, PayingOnThePageGrantsTheGame) {
    pressAndExpect("pay", "paid");
    if (HasFatalFailure() || IsSkipped()) return;
    bool owned = false;
    nlohmann::json library = http->get("/v1/library", demoToken()).json()["items"];
    for (const auto& item : library) owned |= item["game"]["id"] == "g_velocity";
    EXPECT_TRUE(owned);
}

TEST_F(CheckoutInBrowser, CancellingOnThePageGrantsNothing) {
    pressAndExpect("cancel", "cancelled");
    if (HasFatalFailure() || IsSkipped()) return;
    nlohmann::json library = http->get("/v1/library", demoToken()).json()["items"];
    for (const auto& item : library) EXPECT_NE(item["game"]["id"], "g_velocity");
}

} // namespace
} // namespace zg::test
