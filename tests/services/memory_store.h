/*
 * Keeps values in a map behind one mutex and returns fixed errors for the keys a test has marked.
 * Only the SecureStore operations obey the marks; text and set pass them by, so a test can inspect
 * or plant a value while its key is failing. Each method takes the lock itself, and the mutex is
 * not recursive, so they must not call one another.
 */
#pragma once
// A SecureStore held in memory whose operations a test can make fail.
#include "platform/secure_store.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace zg::test {

class MemoryStore final : public platform::SecureStore {
public:
    std::expected<void, Error> put(const std::string& key, std::span<const std::uint8_t> value) override {
        std::lock_guard lock(mutex_);
        // Checked before writing, so a failed put leaves the old value in place.
        if (failing_.count(key)) return fail(Error::Kind::Io, "io_error", "write secure store file: disk full");
        values_[key].assign(value.begin(), value.end());
        return {};
    }
    std::expected<std::vector<std::uint8_t>, Error> get(const std::string& key) override {
        std::lock_guard lock(mutex_);
        // Comes before the lookup: a marked key reads as damaged even when nothing is stored.
        if (failing_.count(key)) return fail(Error::Kind::Integrity, "decrypt_failed", "unseal: damaged");
        const auto it = values_.find(key);
        if (it == values_.end()) return fail(Error::Kind::NotFound, "not_found", "no such secret");
        return it->second;
    }
    std::expected<void, Error> remove(const std::string& key) override {
        std::lock_guard lock(mutex_);
        if (failing_.count(key)) return fail(Error::Kind::Io, "io_error", "delete secure store file: busy");
        // Removing an absent key succeeds.
        values_.erase(key);
        return {};
    }

    // nullopt means no entry, unlike an empty string.
    std::optional<std::string> text(const std::string& key) const {
        std::lock_guard lock(mutex_);
        const auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return std::string(it->second.begin(), it->second.end());
    }
    void set(const std::string& key, const std::string& value) {
        std::lock_guard lock(mutex_);
        values_[key].assign(value.begin(), value.end());
    }
    void failKey(const std::string& key, bool failing = true) {
        std::lock_guard lock(mutex_);
        if (failing)
            failing_.insert(key);
        else
            failing_.erase(key);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::uint8_t>> values_;
    std::set<std::string> failing_;
};

} // namespace zg::test
