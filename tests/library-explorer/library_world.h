#pragma once
// One player's machine for the library explorer, laid out in a folder every start of the run
// shares (the test process and each process of its own): the library, the launcher's database,
// a folder outside the library the run must never change, and the platform that serves the
// game's builds, signed with one fixed key so every start trusts what an earlier one stored.
// Every chunk the platform sends is counted in a log beside the library.
#include "services/api_client.h"
#include "services/local_db.h"
#include "tests/library-explorer/faulty_network.h"
#include "tests/services/download_fixture.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zg::test::library {

inline const std::string kGame = "g-explore";
inline const std::string kName = "Explore";
// A second game the player may queue while the first one's road runs.
inline const std::string kSecondGame = "g-explore-two";
inline const std::string kSecondName = "Explore Two";

// The three roads a run walks.
enum class Road { FreshInstall, Update, Uninstall };
const char* roadName(Road road);

// The build installed before an update or an uninstall, and the one an update brings.
TestBuild firstBuild();
TestBuild nextBuild();
// The second game's one build.
TestBuild secondGameBuild();
// The build the road ends with when it succeeds (none for an uninstall).
const TestBuild* targetOf(Road road);

struct LibraryWorld {
    explicit LibraryWorld(std::filesystem::path base);
    ~LibraryWorld();
    LibraryWorld(const LibraryWorld&) = delete;
    LibraryWorld& operator=(const LibraryWorld&) = delete;

    std::filesystem::path base;
    TestSystem system;
    FakePlatform platform;
    // Between the launcher and the platform: every request goes through it.
    FaultyNetwork network;
    ScriptedTransport transport;
    FixedTokens tokens;
    services::ApiClient api;
    std::unique_ptr<services::LocalDb> db;
    // Called before every request the platform answers, with what it is for ("release",
    // "manifest", "chunk 3"): where a run's steps tracer learns of them.
    std::function<void(const std::string& what)> onRequest;

    std::filesystem::path library() const { return base / "library"; }
    std::filesystem::path gameDir() const { return library() / kName; }
    std::filesystem::path outside() const { return base / "outside"; }
    std::filesystem::path fetchLog() const { return base / "fetches.log"; }
    // The library folder the player chose instead, from the start after `chooseAnotherLibrary`.
    std::filesystem::path otherLibrary() const { return base / "other-library"; }
    services::DownloadSettings settings() const;
};

// The machine before the road: the folders, the file outside the library a link may point at,
// and for an update or an uninstall the first build installed by a clean run of the pipeline
// (the caller holds the worker pools).
void prepareMachine(const std::filesystem::path& base, Road road);

// The platform's builds as the road has them published.
void publishFor(LibraryWorld& world, Road road);

// The player chooses another library folder in the settings, for every start from now on.
void chooseAnotherLibrary(const std::filesystem::path& base);
// The library folders a run may have used.
std::vector<std::filesystem::path> librariesOf(const std::filesystem::path& base);

// Chunks as they were fetched, in order, by hash.
std::vector<std::string> fetchedChunks(const std::filesystem::path& base);

} // namespace zg::test::library
