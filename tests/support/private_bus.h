#pragma once
// A session bus of the test's own (a dbus-daemon it starts), with a policy that lets anyone
// own any name: stand-ins for desktop services register on it.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace zg::test {

class PrivateBus {
public:
    // `daemon` empty: no bus, and address() stays empty. The socket and the policy go in `dir`.
    PrivateBus(const std::filesystem::path& daemon, const std::filesystem::path& dir);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = 0;
    std::string address_;
};

// The dbus-daemon program on PATH; empty when there is none.
std::filesystem::path findBusDaemon();

} // namespace zg::test
