#pragma once
// The private line channel between the launcher and one running game.
#include "core/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zg::platform {

// One connected client. Used by one thread at a time.
class BrokerConnection {
public:
    virtual ~BrokerConnection() = default;

    // The client's process id, 0 when the system did not tell it.
    virtual std::uint32_t peerPid() const = 0;
    // The next line without its line feed and without one carriage return before it. Fails
    // with "line_too_long" once more than maxBytes arrived without a line end, "timeout"
    // after timeoutMs (negative counts as 0), "closed" when the client hung up.
    virtual Result<std::string> readLine(std::size_t maxBytes, int timeoutMs) = 0;
    // Sends the line and one line feed; a line holding a line feed is refused ("invalid_line").
    virtual Result<void> writeLine(const std::string& line) = 0;
};

// A listening channel with a fresh private name. close() may be called from any thread.
class BrokerEndpoint {
public:
    virtual ~BrokerEndpoint() = default;

    // What the game is told to connect to.
    virtual std::string name() const = 0;
    // Waits up to timeoutMs (negative counts as 0) for the next client: "timeout" when none
    // came, {Cancelled, "closed"} once close() was called.
    virtual Result<std::unique_ptr<BrokerConnection>> accept(int timeoutMs) = 0;
    // Stops the endpoint: a waiting accept returns at once, every later accept fails.
    virtual void close() = 0;
    // Serves many clients at once, so none can hold the channel for the others. A client whose
    // process id fails `admit` is sent `refusal` as one line (without waiting for it to read)
    // and closed before anything it sent is read. Admitted clients are read side by side; one is
    // handed over once its first line has arrived, it hung up, or it sent `maxLine` bytes without
    // a line end (its readLine then returns the line or the error at once). A client that has
    // not done so within `firstLineMs` of connecting is closed. Waiting clients are kept from one
    // call to the next. Time-out and closing as for accept; `admit` runs on the calling thread.
    virtual Result<std::unique_ptr<BrokerConnection>> acceptRequest(const std::function<bool(std::uint32_t pid)>& admit,
                                                                    const std::string& refusal, std::size_t maxLine,
                                                                    int firstLineMs, int timeoutMs) = 0;
};

} // namespace zg::platform
