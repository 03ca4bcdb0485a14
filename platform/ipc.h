#pragma once
// Makes broker endpoints.
#include "core/error.h"
#include "platform/broker.h"

#include <memory>

namespace zg::platform {

class Ipc {
public:
    virtual ~Ipc() = default;

    // A new endpoint with a fresh random name, ready for its first client.
    virtual Result<std::unique_ptr<BrokerEndpoint>> createBrokerEndpoint() = 0;
};

} // namespace zg::platform
