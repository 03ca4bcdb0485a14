#pragma once
// A tiny blocking HTTP and WebSocket client for talking to the server in tests.
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zg::test {

struct TestResponse {
    int status = 0;  // 0 when no answer head arrived
    bool complete = false;  // false when the connection ended before the whole body
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
    std::string errorCode() const;
};

class TestHttp {
public:
    explicit TestHttp(std::uint16_t port) : port_(port) {}
    TestResponse send(const std::string& method, const std::string& target, const std::string& body = "",
                      const std::map<std::string, std::string>& headers = {}) const;
    TestResponse get(const std::string& target, const std::string& token = "") const;
    TestResponse post(const std::string& target, const nlohmann::json& body, const std::string& token = "") const;
    TestResponse put(const std::string& target, const nlohmann::json& body, const std::string& token = "") const;
    TestResponse del(const std::string& target, const std::string& token = "") const;
    // A POST to a control path, carrying the server's control token.
    TestResponse control(const std::string& target, const nlohmann::json& body, const std::string& controlToken) const;

private:
    std::uint16_t port_;
};

// One "/v1/events" connection reading frames on a thread of its own.
class TestEvents {
public:
    TestEvents(std::uint16_t port, const std::string& token);
    ~TestEvents();
    bool connected() const { return connected_; }
    int refusedStatus() const { return refusedStatus_; }
    // The next frame of that type, waiting up to `seconds`.
    std::optional<nlohmann::json> waitFor(const std::string& type, double seconds = 10);
    bool waitClosed(double seconds = 10);
    void send(const std::string& text);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread reader_;
    // A second descriptor of the socket: shutting it down ends the reader's wait without
    // touching the stream, which the reader may be closing at that moment.
    int wakeFd_ = -1;
    bool connected_ = false;
    int refusedStatus_ = 0;
};

} // namespace zg::test
