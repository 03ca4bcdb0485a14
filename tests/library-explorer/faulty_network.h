#pragma once
// The network between one start of the launcher and the platform, with the faults a run puts
// on it: an answer cut off mid-body, bytes changed on the way (the right length, the wrong
// content), the chunk token expired, a server too busy to answer for a few requests, the network
// gone for the rest of the start. It is also the start's pace of retries: every wait the client
// asks for before it tries again is noted, and made short, so a run against a failing server
// takes moments. What it did is noted beside the library, for the checks after the run.
#include "services/detail/retry_pace.h"
#include "tests/services/download_fixture.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace zg::test::library {

// Where the network notes, start after start, each request, each failed answer and each wait.
std::filesystem::path networkLog(const std::filesystem::path& base);

class FaultyNetwork final : public services::detail::RetryPace {
public:
    explicit FaultyNetwork(std::filesystem::path base);

    // The faults, each on the request being made when it is struck, and after it:
    void cutNextAnswer();        // the next answer stops mid-body, as a dropped connection
    void corruptNextAnswer();    // a byte of the next answer's body is changed
    void expireToken(FakePlatform& platform); // the chunk token in use expires; envelopes hand out a new one
    void busyFor(int requests);  // the next requests are answered 503 with Retry-After
    void goAway();               // every request from now on fails as with no network

    // The platform's answer to a request, through the faults struck; `what` names it
    // ("release", "manifest", "chunk 3"), `sha` is a chunk's hash (empty for another request).
    Result<platform::HttpResponse> answer(const std::string& what, const std::string& sha, const SentRequest& sent,
                                          const platform::HttpRequest& request, FakePlatform& platform);

    std::chrono::microseconds wait(std::chrono::milliseconds asked) override;

private:
    void note(const std::string& line);

    std::filesystem::path base_;
    std::mutex mutex_;
    bool cutNext_ = false;
    bool corruptNext_ = false;
    int busyLeft_ = 0;
    bool gone_ = false;
    std::set<std::string> expiredTokens_;
    int tokensIssued_ = 0;
};

} // namespace zg::test::library
