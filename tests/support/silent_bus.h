#pragma once
// A session bus that has hung: a socket that takes connections and never reads or answers them.
#include <filesystem>
#include <string>

namespace zg::test {

class SilentBus {
public:
    explicit SilentBus(const std::filesystem::path& socketPath);
    ~SilentBus();
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    bool listening() const { return listener_ >= 0; }
    // The bus address for DBUS_SESSION_BUS_ADDRESS.
    std::string address() const { return "unix:path=" + path_.string(); }
    // True once a client has connected (its connection waits, unanswered, for ever).
    bool called() const;

private:
    std::filesystem::path path_;
    int listener_ = -1;
};

} // namespace zg::test
