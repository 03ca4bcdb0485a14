/*
 * Sets up the machine a run plays on: the builds, a scripted platform to serve them, the database
 * and the library folders. prepareMachine lays out the disk once, with a real install first where
 * the road needs an installed game; each LibraryWorld then opens that same base folder, and
 * publishFor gives its platform the builds. What must outlast a start lies in files under the
 * base, such as the fetch log and the marker of a changed library. Each request passes through the
 * constructor's handler, which names it, logs chunks, calls the hook and only then answers.
 */
#include "tests/library-explorer/library_world.h"

#include "services/download_manager.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

namespace zg::test::library {
namespace fs = std::filesystem;

const char* roadName(Road road) {
    switch (road) {
    case Road::FreshInstall: return "FreshInstall";
    case Road::Update: return "Update";
    case Road::Uninstall: return "Uninstall";
    }
    return "?";
}

// Small chunks, so one build has several per file: a kill between two of them leaves some
// complete and checked, which the next start must not fetch again.
TestBuild firstBuild() {
    // In chunks of 1024 bytes the files make 3, 3 and 1 chunks (3000 is 1024 + 1024 + 952),
    // numbered 0 to 6 in the step table. Other sizes would change the table's steps.
    return makeBuild(kGame, "b1",
                     {{"bin/explore", pattern(3000, 1), 0755}, {"data/a.dat", pattern(2500, 2)}, {"readme.txt", pattern(100, 3)}},
                     1024);
}

// The executable unchanged (taken from the installed build), one file changed, one new, one gone.
TestBuild nextBuild() {
    return makeBuild(kGame, "b2",
                     {{"bin/explore", pattern(3000, 1), 0755}, {"data/a.dat", pattern(2600, 4)}, {"data/b.dat", pattern(1500, 5)}},
                     1024);
}

TestBuild secondGameBuild() {
    return makeBuild(kSecondGame, "c1", {{"bin/two", pattern(2200, 6), 0755}, {"data/two.dat", pattern(1300, 7)}}, 1024);
}

// Null for an uninstall, which has no build to end with. The builds are made once and live until
// the process ends, so the pointers stay valid.
const TestBuild* targetOf(Road road) {
    static const TestBuild first = firstBuild(), next = nextBuild();
    switch (road) {
    case Road::FreshInstall: return &first;
    case Road::Update: return &next;
    case Road::Uninstall: return nullptr;
    }
    return nullptr;
}

namespace {

// Every start signs with the same key: a record an earlier start stored stays trusted.
EVP_PKEY* fixedKey() {
    unsigned char seed[32];
    for (unsigned i = 0; i < sizeof seed; ++i) seed[i] = static_cast<unsigned char>(i * 7 + 1);
    return EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
}

// Writes the line with one system call and no buffer of its own, so a line written survives the
// process being killed. A log that cannot be opened is skipped silently.
void appendLine(const fs::path& file, const std::string& line) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

std::string chunkName(const std::string& sha) {
    int index = 0;
    for (const TestBuild& build : {firstBuild(), nextBuild(), secondGameBuild()})
        for (const auto& file : build.manifest["files"])
            for (const auto& chunk : file["chunks"]) {
                // The first match wins, so a chunk both builds share keeps its number from the
                // first build.
                if (chunk["sha256"] == sha) return "chunk " + std::to_string(index);
                ++index;
            }
    return "chunk ?";
}

} // namespace

LibraryWorld::LibraryWorld(fs::path baseDir)
    : base(std::move(baseDir)), system(base), network(base), api(transport, scriptedConfig()) {
    platform.signer.key.reset(fixedKey());
    transport.setHandler([this](const SentRequest& sent, const platform::HttpRequest& request) {
        const std::string path = sent.path();
        std::string what = "request";
        std::string sha;
        if (path.starts_with("/content/chunks/")) {
            // 16 is the length of "/content/chunks/"; a query after the hash is cut off.
            sha = path.substr(16);
            if (auto q = sha.find('?'); q != std::string::npos) sha.resize(q);
            // Logged before the hook runs, so a request counts even when a fault ends the process
            // at it.
            appendLine(fetchLog(), sha);
            what = chunkName(sha);
        } else if (path.find("/releases/current") != std::string::npos) {
            what = "release";
        } else if (path.find("/manifest") != std::string::npos) {
            what = "manifest";
        }
        if (onRequest) onRequest(what);
        return network.answer(what, sha, sent, request, platform);
    });
    api.setTokenSource(&tokens);
    db = std::move(*services::LocalDb::open(base / "data" / "launcher.db"));
}

// Takes the pointer to tokens back before the members are destroyed.
LibraryWorld::~LibraryWorld() { api.setTokenSource(nullptr); }

services::DownloadSettings LibraryWorld::settings() const {
    services::DownloadSettings s;
    std::error_code ec;
    s.libraryDir = fs::exists(base / "library-chosen", ec) ? otherLibrary() : library();
    // One connection: the steps of a run come in one order, so a step named in the table is
    // the same change of the disk in every run.
    s.parallelConnections = 1;
    return s;
}

// The second game is published on every road, since a fault may queue it at any time.
void publishFor(LibraryWorld& world, Road road) {
    world.platform.publish(road == Road::Update ? nextBuild() : firstBuild());
    world.platform.publish(secondGameBuild());
}

void prepareMachine(const fs::path& base, Road road) {
    fs::create_directories(base / "library");
    fs::create_directories(base / "outside");
    std::ofstream(base / "outside" / "target.bin", std::ios::binary) << pattern(700, 9);
    std::ofstream(base / "outside" / "notes.txt", std::ios::binary) << "the player's own file";
    if (road == Road::FreshInstall) return;
    LibraryWorld world(base);
    world.platform.publish(firstBuild());
    services::DownloadManager manager(world.api, *world.db, world.system, world.settings(), world.platform.keys());
    manager.install(kGame, kName);
    const bool installed = pumpUntil([&] {
        for (const auto& job : manager.jobs())
            if (job.gameId == kGame) return job.state == services::JobState::Installed;
        return false;
    });
    EXPECT_TRUE(installed) << "the first build did not install on a clean run";
    manager.dismiss(kGame);
    std::error_code ec;
    // Drops the fetches of this preparing install, so the log holds only those of the run under
    // test.
    fs::remove(world.fetchLog(), ec);
}

// settings() looks only at whether the marker exists, so the choice holds for later starts too.
void chooseAnotherLibrary(const fs::path& base) {
    fs::create_directories(base / "other-library");
    std::ofstream(base / "library-chosen") << "other-library";
}

// The first library stays listed after a change, as files of the game may still lie there.
std::vector<fs::path> librariesOf(const fs::path& base) {
    std::vector<fs::path> out{base / "library"};
    std::error_code ec;
    if (fs::exists(base / "other-library", ec)) out.push_back(base / "other-library");
    return out;
}

// Keeps request order and repeats, so a chunk fetched twice shows twice; a missing log gives an
// empty list.
std::vector<std::string> fetchedChunks(const fs::path& base) {
    std::vector<std::string> out;
    std::ifstream in(base / "fetches.log");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

} // namespace zg::test::library
