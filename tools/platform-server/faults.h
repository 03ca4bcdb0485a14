#pragma once
// Faults a test arms on purpose: slow answers, failing answers, connections cut mid-body,
// corrupted content chunks. A path pattern is an exact request path ("/v1/me") or a prefix
// ending in "*" ("/v1/content/chunks/*"); a count of -1 keeps the fault armed until cleared.
#include "tools/platform-server/http_types.h"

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
};

class Faults {
public:
    void delay(const std::string& pattern, int ms, int count = -1);
    // An empty code or message leaves the body without that member (the client's fallbacks apply);
    // both empty sends no body at all.
    void failNext(const std::string& pattern, int count, int status, const std::string& code, const std::string& message);
    void dropNext(const std::string& pattern, int count = 1);
    void chunkFault(ChunkFault kind, int count = 1);
    void clear();

    // Called once per request; uses up the counts of the faults it applies.
    FaultDecision take(const std::string& path);
    std::optional<ChunkFault> takeChunkFault();

    static bool matches(const std::string& pattern, const std::string& path);

private:
    enum class Type { Delay, Fail, Drop };
    struct Rule {
        Type type;
        std::string pattern;
        int count;
        int delayMs = 0;
        HttpResponse failure;
    };
    std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<std::pair<ChunkFault, int>> chunkFaults_;
};

} // namespace zg::tools
