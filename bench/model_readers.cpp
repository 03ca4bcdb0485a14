// Reading platform answers into records: a 100-game catalogue page, a large game
// page and a 1000-item library, from parsed JSON and from answer text. Reports
// time and heap allocations per item.
#include "model/game_detail.h"
#include "model/game_summary.h"
#include "model/items.h"
#include "model/library_item.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Rises with each call of the operator new below, from whichever thread, and never falls. Users
// take the difference of two readings. Relaxed order is enough because no other data is published
// through it.
std::atomic<long long> g_allocations{0};

} // namespace

// The counting operators below pair malloc with free themselves; the compiler cannot
// see that across inlined standard containers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, while operator new must return a usable pointer even for size 0,
    // hence at least one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form is what compilers may call when they know the size. It has to free the same way
// as the unsized one, because both receive memory from the malloc above.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using nlohmann::json;

// Builds one game whose fields vary with i. For i = 6 the price is 2005, the series is "series-6"
// and the game is owned; for i = 7 the price is 2006, the series is empty and it is not owned. The
// categories mix an object with plain strings, so the reader meets both forms.
json game(int i) {
    std::string n = std::to_string(i);
    return {
        {"id", "game-" + n},
        {"slug", "a-fairly-long-game-slug-" + n},
        {"name", "A Game With A Reasonably Long Name " + n},
        {"short_description", "One line that the store tile shows below the name of the game, number " + n},
        {"developer", "Studio Number " + n},
        {"publisher", "Publisher Number " + n},
        {"cover_url", "/v1/media/covers/game-" + n + ".png"},
        {"hero_url", "/v1/media/heroes/game-" + n + ".png"},
        {"logo_url", "/v1/media/logos/game-" + n + ".png"},
        {"categories", {{{"slug", "rpg"}, {"name", "RPG"}}, "strategy", "simulation"}},
        {"platforms", {"linux-x64", "windows-x64"}},
        {"price", {{"amount", 1999 + i}, {"currency", "EUR"}, {"product_id", "product-" + n}}},
        {"release_date", "2024-05-01"},
        {"series_id", i % 3 == 0 ? "series-" + n : ""},
        {"latest_version", "1.2." + n},
        {"owned", i % 2 == 0},
    };
}

// The page holds 100 items while total says 5000, like one page of a longer list. The benchmarks
// divide by 100, so the loop bound and that number must change together.
json catalogPage() {
    json items = json::array();
    for (int i = 0; i < 100; ++i) items.push_back(game(i));
    return {{"items", std::move(items)}, {"total", 5000}, {"offset", 0}, {"limit", 100}};
}

// Wraps the same games in ownership data. Unlocked counts run from 0 to 39 of 40, and every
// seventh entry is a favourite, starting with the first: 143 of 1000.
json library() {
    json items = json::array();
    for (int i = 0; i < 1000; ++i) {
        items.push_back({{"game", game(i)},
                         {"owned_since", "2024-01-02T03:04:05Z"},
                         {"playtime_seconds", 3600 * i},
                         {"last_played_at", 1700000000 + i},
                         {"achievements", {{"unlocked", i % 40}, {"total", 40}}},
                         {"favorite", i % 7 == 0}});
    }
    return {{"items", std::move(items)}};
}

// A game page with long lists: 40 screenshots, 10 trailers, 8 editions, 60 add-ons,
// 20 leaderboards and 12 modes. Items counted: every list element.
constexpr int kDetailItems = 40 + 10 + 8 + 60 + 20 + 12;

json gameDetail() {
    // Game 7 is not owned and has an empty series, since 7 is divisible by neither 2 nor 3.
    json d = game(7);
    d["description"] = std::string(4000, 'x');
    // The key does not exist yet: operator[] adds it as null, and push_back turns null into an
    // array. The other lists below start the same way.
    for (int i = 0; i < 40; ++i) d["screenshots"].push_back("/v1/media/shots/" + std::to_string(i) + ".png");
    for (int i = 0; i < 10; ++i)
        d["trailers"].push_back({{"url", "/v1/media/t" + std::to_string(i) + ".mp4"},
                                 {"thumbnail_url", "/v1/media/t" + std::to_string(i) + ".png"},
                                 {"mime", "video/mp4"},
                                 {"duration_s", 95.5}});
    // Editions and add-ons share one shape and differ in kind and id prefix; the price follows the
    // index, so number 5 costs 504.
    auto product = [](const char* kind, int i) {
        std::string n = std::to_string(i);
        return json{{"id", std::string(kind) + "-" + n}, {"game_id", "game-7"}, {"kind", kind},
                    {"name", std::string("Product named ") + n}, {"icon", "package"},
                    {"price", {{"amount", 499 + i}, {"currency", "EUR"}}}};
    };
    for (int i = 0; i < 8; ++i) d["editions"].push_back(product("edition", i));
    for (int i = 0; i < 60; ++i) d["dlc"].push_back(product("dlc", i));
    d["achievements_total"] = 120;
    for (int i = 0; i < 20; ++i)
        d["leaderboards"].push_back({{"key", "board_" + std::to_string(i)}, {"name", "Board " + std::to_string(i)}});
    d["min_client_version"] = "1.4.0";
    d["multiplayer"] = {{"modes", {"coop", "pvp", "online"}}};
    for (int i = 0; i < 12; ++i)
        d["modes"].push_back({{"key", "mode_" + std::to_string(i)}, {"name", "Mode"}, {"description", "A mode of play"},
                              {"icon", "users"}, {"min_players", 1}, {"max_players", 8}, {"ranked", i % 2 == 0}});
    d["reviews_enabled"] = true;
    d["rating_summary"] = {{"recommended", 900}, {"total", 1000}};
    return d;
}

// Times the reader alone: the JSON tree is built by the caller and reused in each iteration.
// Destroying the result falls inside the loop and is timed too. Read must return something that
// tests false on failure and then offers error().message.
template <class Read>
void runRead(benchmark::State& state, const json& body, int items, Read read) {
    // Read after the body exists, so the allocations that built it are not counted.
    long long before = g_allocations.load();
    for (auto _ : state) {
        auto result = read(body);
        if (!result) state.SkipWithError(result.error().message.c_str());
        // Makes the compiler treat the result as used, so it cannot drop the read.
        benchmark::DoNotOptimize(result);
    }
    long long allocations = g_allocations.load() - before;
    state.SetItemsProcessed(state.iterations() * items);
    // Averages over iterations and items: 10 iterations of 100 items with 5000 allocations give 5.
    state.counters["allocs_per_item"] =
        benchmark::Counter(static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * items));
    // The rate is items per second, and kInvert turns it into seconds per item: 100000 items in
    // 0.05 s give 5e-7, which the console shows as 500n.
    state.counters["ns_per_item"] = benchmark::Counter(static_cast<double>(state.iterations()) * items,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Like runRead, but each iteration also parses the text, so time and allocations include building
// and freeing the JSON tree. The gap to runRead for the same body is the cost of parsing.
template <class Read>
void runParseAndRead(benchmark::State& state, const json& body, int items, Read read) {
    // Serialised once, before the first counter reading, so dump() is not part of the result.
    const std::string text = body.dump();
    long long before = g_allocations.load();
    for (auto _ : state) {
        json parsed = json::parse(text);
        auto result = read(parsed);
        if (!result) state.SkipWithError(result.error().message.c_str());
        benchmark::DoNotOptimize(result);
    }
    long long allocations = g_allocations.load() - before;
    state.SetItemsProcessed(state.iterations() * items);
    // Counts the JSON text, which gives a throughput in bytes of input per second.
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
    state.counters["allocs_per_item"] =
        benchmark::Counter(static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * items));
    state.counters["ns_per_item"] = benchmark::Counter(static_cast<double>(state.iterations()) * items,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Ties the list reader to one record reader, so that both run templates can take the pair as a
// single callable.
auto readCatalog = [](const json& body) { return zg::model::parseItems(body, zg::model::parseGameSummary); };
auto readLibrary = [](const json& body) { return zg::model::parseItems(body, zg::model::parseLibraryItem); };
auto readDetail = [](const json& body) { return zg::model::parseGameDetail(body); };

// The page is built as an argument, before runRead takes its first counter reading. The 100 must
// equal the number of items in it.
void BM_CatalogPage100(benchmark::State& state) { runRead(state, catalogPage(), 100, readCatalog); }
void BM_CatalogPage100FromText(benchmark::State& state) { runParseAndRead(state, catalogPage(), 100, readCatalog); }
// One page is read per iteration, but the counters are per list element, so the cost of the page's
// single fields is spread over the 150 elements.
void BM_GameDetailLarge(benchmark::State& state) { runRead(state, gameDetail(), kDetailItems, readDetail); }
void BM_GameDetailLargeFromText(benchmark::State& state) {
    runParseAndRead(state, gameDetail(), kDetailItems, readDetail);
}
void BM_Library1000(benchmark::State& state) { runRead(state, library(), 1000, readLibrary); }
void BM_Library1000FromText(benchmark::State& state) { runParseAndRead(state, library(), 1000, readLibrary); }

BENCHMARK(BM_CatalogPage100);
BENCHMARK(BM_CatalogPage100FromText);
BENCHMARK(BM_GameDetailLarge);
BENCHMARK(BM_GameDetailLargeFromText);
BENCHMARK(BM_Library1000);
BENCHMARK(BM_Library1000FromText);

} // namespace
