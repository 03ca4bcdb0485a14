#pragma once
// The socket a running UI script reaches its platform server through: the launcher connects
// once per `server` line, sends the line and reads one answer line. The socket lives in an
// owner-only folder of its own, so only this user's processes can reach it.
#include <functional>
#include <string>
#include <thread>

namespace zg::uiscript {

class ServerChannel {
public:
    using Handler = std::function<std::string(const std::string& request)>;

    explicit ServerChannel(Handler handler);
    ~ServerChannel();
    ServerChannel(const ServerChannel&) = delete;
    ServerChannel& operator=(const ServerChannel&) = delete;

    bool open();  // false with a message on standard error
    const std::string& path() const { return path_; }

private:
    void serve();

    Handler handler_;
    std::string folder_, path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace zg::uiscript
