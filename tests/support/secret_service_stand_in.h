#pragma once
// A desktop keyring's Secret Service on a (private) session bus, as much of it as a client
// that looks up one secret and stores one needs: a plain session, a search, the default
// collection's item creation, and an unlock that can never show its prompt.
#include "tests/support/bus_stand_in.h"

#include <mutex>
#include <string>

namespace zg::test {

class SecretServiceStandIn {
public:
    enum class Keyring {
        Open,        // creating an item works
        Failing,     // creating an item fails (a full disk, a broken daemon)
        Locked,      // the collection is locked and its unlock prompt cannot be shown
    };

    SecretServiceStandIn(const std::string& address, Keyring keyring);
    bool ready() const { return service_.ready(); }
    // Items the collection holds now, and item creations asked for.
    int items();
    int creations();

private:
    void answer(GDBusMethodInvocation* invocation, GVariant* parameters);

    const Keyring keyring_;
    std::mutex mutex_;
    int items_ = 0;
    int creations_ = 0;
    BusStandIn service_;  // last: its thread ends before the rest goes
};

} // namespace zg::test
