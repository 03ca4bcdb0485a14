#pragma once
// The security keys "plugged in" for a test: virtual CTAP2 keys the passkey layer finds as
// it would find USB keys, plugged and unplugged while a ceremony may be looking for them.
// The keys are not owned; the rack must outlive the passkeys made on it.
#include "platform/desktop/passkeys.h"
#include "tests/platform/virtual_security_key.h"

#include <memory>
#include <mutex>
#include <vector>

namespace zg::test {

class KeyRack {
public:
    void plug(const VirtualSecurityKey& key) {
        std::lock_guard lock(mutex_);
        entries_.push_back(key.entry());
    }
    void unplugAll() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    // The passkey layer over the keys plugged in at each moment it looks.
    std::unique_ptr<platform::Passkeys> passkeys() {
        return platform::desktop::makePasskeys([this] {
            std::lock_guard lock(mutex_);
            return entries_;
        });
    }

private:
    std::mutex mutex_;
    std::vector<platform::desktop::SecurityKeyEntry> entries_;
};

} // namespace zg::test
