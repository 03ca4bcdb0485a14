#pragma once
// One data set the screens show: its value, whether it holds data, whether a request
// for it is running, and the failure of its last load kept beside the last good value.
#include "core/error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zg::features {

template <class T>
struct Loadable {
    // The data: a list for list data sets, the record for single-record ones.
    T value{};
    // `value` holds data, from the cache or the network. Never cleared by a load.
    bool ready = false;
    // A network request for this slot is in flight; a second one is not sent.
    bool loading = false;
    // `value` came from the response cache and no network answer has replaced it yet.
    bool fromCache = false;
    // The failure of the last network load; emptied by the next successful one.
    std::optional<Error> error;
    // Unix seconds of the fill: the cache row's time after a cache load, the local
    // clock after a network answer; 0 until the first fill.
    std::int64_t fetchedAt = 0;
    // The request whose answer this slot waits for (0: none). A late answer whose
    // ticket no longer matches (the slot was reset or replaced) is dropped.
    std::uint64_t ticket = 0;
};

// The response-cache and log key of a GET of `path`: "GET " followed by the path.
std::string requestKey(const std::string& path);

} // namespace zg::features
