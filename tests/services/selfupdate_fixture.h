#pragma once
// A local platform server, a real HTTP transport and process launcher, and an Updater for a
// launcher "installed" in a temporary folder, for the self-update tests.
#include "core/encoding.h"
#include "platform/desktop/network.h"
#include "platform/desktop/process_launcher.h"
#include "services/selfupdate/updater.h"
#include "tests/support/process_tree.h"
#include "tests/support/temp_dir.h"
#include "tools/launcher-release/zip_writer.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace zg::test {

namespace fs = std::filesystem;

inline constexpr const char* kNextVersion = "0.1.3";

// The packed next release of the launcher and the current launcher the build made.
inline fs::path nextReleaseArchive() {
    return binaryDir() / "tools" / "launcher-release" / (std::string("zenvar-games-") + kNextVersion + "-linux-x64.zip");
}
inline fs::path currentLauncherDir() { return binaryDir() / "tools" / "launcher-release" / "current"; }

inline std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    std::error_code ec;
    if (const auto size = fs::file_size(path, ec); !ec) {
        // Read in one go: a sanitizer's build of the launcher is hundreds of megabytes.
        bytes.resize(size);
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return bytes;
    }
    return {std::istreambuf_iterator<char>(in), {}};
}
inline void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A release archive of the next build made to report `version` (as long as the next version's
// text, which the build holds as a string of its own, once or once per file that uses it): a
// release newer than the next, for a build on trial.
inline std::string nextBuildArchiveAs(const std::string& version) {
    const fs::path next = binaryDir() / "tools" / "launcher-release" / "next";
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(next))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<tools::ZipWriterEntry> entries;
    for (const fs::path& file : files) {
        tools::ZipWriterEntry entry;
        entry.name = file.lexically_relative(next).generic_string();
        entry.data = readBytes(file);
        entry.method = 0;  // stored: a sanitizer's build is hundreds of megabytes
        entry.unixMode = 0100000 | static_cast<std::uint32_t>(fs::status(file).permissions() & fs::perms::mask);
        if (entry.name == "zenvar-games" && version.size() == std::string(kNextVersion).size()) {
            const std::string said = std::string(kNextVersion) + '\0';
            for (auto at = entry.data.find(said); at != std::string::npos; at = entry.data.find(said, at + 1))
                if (at == 0 || entry.data[at - 1] == '\0') entry.data.replace(at, version.size(), version);
        }
        entries.push_back(std::move(entry));
    }
    return tools::writeZip(entries);
}

inline services::TrustedKey trustedKeyOf(const tools::LocalPlatformServer& server) {
    services::TrustedKey key;
    key.keyId = server.keyId();
    auto bytes = base64Decode(server.publicKeyBase64());
    if (bytes && bytes->size() == 32) std::copy(bytes->begin(), bytes->end(), key.publicKey.begin());
    return key;
}

class SelfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What an update starts (a watcher, the build it starts, their job supervisors) outlives
        // the call that started it; as its subreaper the test finds all of it at its end.
        ASSERT_TRUE(adoptOrphans());
        tools::ServerOptions options;
        options.passwordHashIterations = 2000;
        options.logRequests = false;
        options.buildDemoGames = false;
        server = std::make_unique<tools::LocalPlatformServer>(options);
        auto started = server->start();
        ASSERT_TRUE(started) << started.error().message;
        transport = platform::desktop::makeHttpTransport("ZenvarGamesLauncher/test");
        launcher = platform::desktop::makeProcessLauncher();
        install = dir.path() / "install";
        fs::create_directories(install);
    }

    // Nothing the test started outlives it, whatever it asserted. A fixture that overrides this
    // calls it before undoing what the processes may still use (a mount).
    void TearDown() override { endStartedProcesses(); }

    void endStartedProcesses() {
        const std::vector<pid_t> left = endAllDescendants();
        EXPECT_TRUE(left.empty()) << "still running after being killed:\n" << describeProcesses(left);
    }

    services::selfupdate::UpdaterConfig config(std::string version = "0.1.2") const {
        services::selfupdate::UpdaterConfig c;
        c.apiBase = server->baseUrl();
        c.currentVersion = std::move(version);
        c.platform = "linux-x64";
        c.appPath = install / "zenvar-games";
        c.trustedKeys = {trustedKeyOf(*server)};
        return c;
    }

    std::unique_ptr<services::selfupdate::Updater> makeUpdater(std::string version = "0.1.2") {
        return std::make_unique<services::selfupdate::Updater>(*transport, *launcher, config(std::move(version)));
    }

    // What a swap set aside in the install folder and has not yet removed.
    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(install))
            if (e.path().filename().string().ends_with(".zg-old")) found.push_back(e.path());
        return found;
    }

    TempDir dir;
    fs::path install;
    std::unique_ptr<tools::LocalPlatformServer> server;
    std::unique_ptr<platform::HttpTransport> transport;
    std::unique_ptr<platform::ProcessLauncher> launcher;
};

} // namespace zg::test
