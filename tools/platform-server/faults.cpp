/*
 * Keeps ordered lists of armed faults and turns the path rules, request by request, into one
 * FaultDecision. The arming methods append under mutex_, and take() walks the rules in that order
 * and spends their counts. Waiting happens outside take(): the decision carries the current
 * generation number, which goes back into waitWhileStalled or waitWhileAnswerHeld. A release
 * raises that number under the lock and then wakes released_, which both waits share.
 */
#include "tools/platform-server/faults.h"

#include <algorithm>

namespace zg::tools {

bool Faults::matches(const std::string& pattern, const std::string& path) {
    // The star is cut off and the rest compared with as many leading characters of the path:
    // "/v1/a*" tests the first 5 of "/v1/ab". A lone "*" compares nothing and matches any path.
    if (!pattern.empty() && pattern.back() == '*')
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == path;
}

void Faults::delay(const std::string& pattern, int ms, int count) {
    std::lock_guard lock(mutex_);
    rules_.push_back({Type::Delay, pattern, count, ms, {}});
}

void Faults::failNext(const std::string& pattern, int count, int status, const std::string& code,
                      const std::string& message) {
    HttpResponse failure;
    if (code.empty() && message.empty()) {
        failure.status = status;
        failure.contentType = "text/plain";
    } else {
        nlohmann::json error = nlohmann::json::object();
        if (!code.empty()) error["code"] = code;
        if (!message.empty()) error["message"] = message;
        failure = HttpResponse::json(status, {{"error", error}});
    }
    std::lock_guard lock(mutex_);
    rules_.push_back({Type::Fail, pattern, count, 0, failure});
}

void Faults::dropNext(const std::string& pattern, int count) {
    std::lock_guard lock(mutex_);
    rules_.push_back({Type::Drop, pattern, count, 0, {}});
}

void Faults::passNext(const std::string& pattern, int count) {
    std::lock_guard lock(mutex_);
    rules_.push_back({Type::Pass, pattern, count, 0, {}});
}

void Faults::stall(const std::string& pattern, int count) {
    std::lock_guard lock(mutex_);
    rules_.push_back({Type::Stall, pattern, count, 0, {}});
}

void Faults::holdAnswer(const std::string& pattern, int count) {
    std::lock_guard lock(mutex_);
    rules_.push_back({Type::HoldAnswer, pattern, count, 0, {}});
}

void Faults::releaseAnswers() {
    {
        std::lock_guard lock(mutex_);
        // Disarming and raising the generation share one lock, so no take() can pick up an old
        // rule with the new number and be held again.
        std::erase_if(rules_, [](const Rule& r) { return r.type == Type::HoldAnswer; });
        ++holdGeneration_;
    }
    released_.notify_all();
}

int Faults::heldAnswers() const {
    std::lock_guard lock(mutex_);
    return heldAnswers_;
}

void Faults::waitWhileAnswerHeld(std::uint64_t generation) {
    std::unique_lock lock(mutex_);
    ++heldAnswers_;
    // The predicate is tested before sleeping, so a release that came between take() and this call
    // is not lost: an answer taken at generation 3 returns at once if the number is already 4.
    released_.wait(lock, [&] { return holdGeneration_ != generation || shutDown_; });
}

void Faults::releaseStalls() {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(rules_, [](const Rule& r) { return r.type == Type::Stall; });
        ++generation_;
    }
    released_.notify_all();
}

void Faults::shutDown() {
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
    }
    released_.notify_all();
}

void Faults::waitWhileStalled(std::uint64_t generation) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return generation_ != generation || shutDown_; });
}

void Faults::chunkFault(ChunkFault kind, int count) {
    std::lock_guard lock(mutex_);
    chunkFaults_.push_back({kind, count});
}

void Faults::clear() {
    {
        std::lock_guard lock(mutex_);
        rules_.clear();
        chunkFaults_.clear();
        ++generation_;
        ++holdGeneration_;
    }
    released_.notify_all();
}

FaultDecision Faults::take(const std::string& path) {
    FaultDecision decision;
    std::lock_guard lock(mutex_);
    bool failed = false;
    bool dropped = false;
    if (shutDown_) return decision;
    // Passes are looked up first, so they work whether armed before or after the failure. One
    // request spends one matching pass.
    for (Rule& rule : rules_) {
        if (rule.type != Type::Pass || rule.count == 0 || !matches(rule.pattern, path)) continue;
        failed = true;  // no failure for this one
        if (rule.count > 0) --rule.count;
        break;
    }
    for (Rule& rule : rules_) {
        if (rule.type == Type::Pass || rule.count == 0 || !matches(rule.pattern, path)) continue;
        if (rule.type == Type::Delay) {
            // Matching delays add up: 100 and 250 give 350.
            decision.delayMs += rule.delayMs;
        } else if (rule.type == Type::Stall) {
            decision.stalled = true;
            decision.stallGeneration = generation_;
        } else if (rule.type == Type::HoldAnswer) {
            decision.answerHeld = true;
            decision.holdGeneration = holdGeneration_;
        } else if (rule.type == Type::Fail) {
            // Skipping here leaves the count unspent, so two failures armed with count 1 fail two
            // successive requests.
            if (failed) continue;
            decision.failure = rule.failure;
            failed = true;
        } else {
            if (dropped) continue;
            decision.dropMidBody = true;
            dropped = true;
        }
        decision.armed = true;
        if (rule.count > 0) --rule.count;
    }
    // Spent rules go after the loop, since erasing inside it would invalidate the iteration.
    std::erase_if(rules_, [](const Rule& r) { return r.count == 0; });
    return decision;
}

std::optional<ChunkFault> Faults::takeChunkFault() {
    std::lock_guard lock(mutex_);
    std::erase_if(chunkFaults_, [](const auto& f) { return f.second == 0; });
    if (chunkFaults_.empty()) return std::nullopt;
    auto& first = chunkFaults_.front();
    if (first.second > 0) --first.second;
    return first.first;
}

} // namespace zg::tools
