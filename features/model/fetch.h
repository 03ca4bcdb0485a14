#pragma once
// The fetch pipeline of AppModel: cache step, one request per slot, the completion
// that fills the slot or keeps its error beside the last good value, the offline
// switch and the cache write-back. Included by the model's own sources.
#include "core/json_reader.h"
#include "core/log.h"
#include "core/format.h"
#include "features/model/app_model.h"
#include "services/api_client.h"
#include "services/local_db.h"

#include <utility>

namespace zg::features {

template <class T, class Parse>
bool AppModel::readCache(Loadable<T>& slot, const std::string& key, Parse& parse) {
    if (!services.localDb) return false;
    std::int64_t storedAt = 0;
    const std::optional<std::string> text = services.localDb->cacheGet(key, &storedAt);
    if (!text) return false;
    const nlohmann::json document = parseJson(*text);
    if (document.is_discarded()) return false;
    auto parsed = parse(document);
    if (!parsed) return false;
    slot.value = std::move(*parsed);
    slot.ready = true;
    slot.fromCache = true;
    slot.fetchedAt = storedAt;
    return true;
}

// `locate` finds the slot again (null once it is gone); `superseded` says an answer
// is no longer what the caller wants and asks again itself.
template <class T, class Parse, class Locate, class Again>
void AppModel::fetchInto(Locate locate, const std::string& path, Parse parse, bool useCache, bool refresh,
                         Again superseded) {
    Loadable<T>* slot = locate();
    if (!slot) return;
    const std::string key = requestKey(path);
    if (useCache && !slot->ready) readCache(*slot, key, parse);
    if (!refresh || slot->loading) return;
    if (!services.platformApi) return;

    slot->loading = true;
    const std::uint64_t ticket = nextTicket_++;
    slot->ticket = ticket;

    services::RequestOptions options;
    options.auth = isSignedIn();
    options.timeoutMs = 20000;

    auto completion = [this, weak = std::weak_ptr<int>(alive), locate, path, key, parse, useCache, ticket,
                       generation = generation_, superseded](Result<nlohmann::json> result) mutable {
        if (weak.expired()) return;
        Loadable<T>* target = locate();
        // Reset or replaced since the request left (sign-out, map cleared): not ours.
        if (!target || target->ticket != ticket) return;
        target->loading = false;
        target->ticket = 0;
        if (generation != generation_) {
            // Asked for under an earlier session: ask again for this one.
            fetchInto<T>(locate, path, parse, useCache, true, superseded);
            return;
        }
        if (superseded()) return;
        if (result) {
            auto parsed = parse(*result);
            if (parsed) {
                target->value = std::move(*parsed);
                target->ready = true;
                target->fromCache = false;
                target->error.reset();
                target->fetchedAt = unixNow();
                setOffline(false);
                if (useCache) writeCache(key, *result);
            } else {
                log(LogLevel::Warn, "model", "%s: unexpected response shape: %s", key.c_str(),
                    parsed.error().message.c_str());
                target->error = std::move(parsed.error());
            }
        } else {
            Error error = std::move(result.error());
            log(LogLevel::Warn, "model", "%s failed: %s (%s)", key.c_str(), error.message.c_str(),
                error.code.c_str());
            const bool network = error.kind == Error::Kind::Network;
            target->error = std::move(error);
            if (network) setOffline(true);
        }
        if (redraw) redraw();
    };
    services.platformApi->client().request("GET", path, nullptr, std::move(completion), options);
    if (redraw) redraw();
}

template <class T, class Parse>
void AppModel::fetch(Loadable<T>& slot, const std::string& path, Parse parse, bool useCache, bool refresh) {
    Loadable<T>* address = &slot;
    fetchInto<T>([address] { return address; }, path, std::move(parse), useCache, refresh, [] { return false; });
}

template <class T, class Parse>
void AppModel::fetch(Slots<T>& map, const std::string& key, const std::string& path, Parse parse, bool useCache,
                     bool refresh) {
    map.try_emplace(key);
    Slots<T>* slots = &map;
    auto locate = [slots, key]() -> Loadable<T>* {
        auto found = slots->find(key);
        return found == slots->end() ? nullptr : &found->second;
    };
    fetchInto<T>(locate, path, std::move(parse), useCache, refresh, [] { return false; });
}

// The list parser of a record reader: {"items": [...]} read element by element, the
// first refused element refusing the whole document.
template <class Reader>
auto itemsParser(Reader reader) {
    return [reader](const nlohmann::json& document) { return model::parseItems(document, reader); };
}

} // namespace zg::features
