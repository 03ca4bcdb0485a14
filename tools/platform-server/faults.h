#pragma once
// Faults a test arms on purpose: slow answers, answers held until released, failing answers,
// connections cut mid-body, corrupted content chunks. A path pattern is an exact request path ("/v1/me") or a prefix
// ending in "*" ("/v1/content/chunks/*"); a count of -1 keeps the fault armed until cleared.
#include "tools/platform-server/http_types.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zg::tools {

// How a content chunk answer goes wrong.
enum class ChunkFault { FlipByte, ExtraBytes, IgnoreRange, WrongContentRange };

struct FaultDecision {
    int delayMs = 0;
    std::optional<HttpResponse> failure;
    bool dropMidBody = false;
    bool stalled = false;
    std::uint64_t stallGeneration = 0;  // what waitWhileStalled waits to see change
    bool answerHeld = false;
    std::uint64_t holdGeneration = 0;  // what waitWhileAnswerHeld waits to see change
    bool armed = false;                // some fault named this path
};

class Faults {
public:
    void delay(const std::string& pattern, int ms, int count = -1);
    // An empty code or message leaves the body without that member (the client's fallbacks apply);
    // both empty sends no body at all.
    void failNext(const std::string& pattern, int count, int status, const std::string& code, const std::string& message);
    void dropNext(const std::string& pattern, int count = 1);
    // The next `count` matching requests are answered as if no failure were armed for them:
    // a test lets a chosen few through a failure armed for all the others.
    void passNext(const std::string& pattern, int count = 1);
    // Holds matching answers until releaseStalls(), clear() or shutDown(); the request is
    // counted before it is held, so a test can see it arrive.
    void stall(const std::string& pattern, int count = -1);
    // Lets matching requests run their handler, then holds the answer until releaseAnswers(),
    // clear() or shutDown(): what the server did is done (and readable) while the client still
    // waits, so a test can deliver an answer computed before a change it makes meanwhile.
    void holdAnswer(const std::string& pattern, int count = -1);
    void chunkFault(ChunkFault kind, int count = 1);
    void releaseStalls();  // lets every held answer go and disarms the stall faults
    void releaseAnswers();  // lets every answer held after its handler go and disarms those holds
    // Answers computed and held so far (released ones included), for a test to wait on.
    int heldAnswers() const;
    void clear();          // disarms everything and lets every held answer go
    void shutDown();       // the server stops: nothing is held any more

    // Blocks the calling connection thread while the stall it was given stays armed.
    void waitWhileStalled(std::uint64_t generation);
    // Blocks the calling connection thread, its answer ready, while its hold stays armed.
    void waitWhileAnswerHeld(std::uint64_t generation);

    // Called once per request; uses up the counts of the faults it applies.
    FaultDecision take(const std::string& path);
    std::optional<ChunkFault> takeChunkFault();

    static bool matches(const std::string& pattern, const std::string& path);

private:
    enum class Type { Delay, Fail, Drop, Stall, HoldAnswer, Pass };
    struct Rule {
        Type type;
        std::string pattern;
        int count;
        int delayMs = 0;
        HttpResponse failure;
    };
    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<std::pair<ChunkFault, int>> chunkFaults_;
    std::condition_variable released_;
    std::uint64_t generation_ = 0;  // grows at every release
    std::uint64_t holdGeneration_ = 0;  // grows at every release of held answers
    int heldAnswers_ = 0;
    bool shutDown_ = false;
};

} // namespace zg::tools
