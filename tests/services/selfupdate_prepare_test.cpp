// Preparing a release: the download against the local platform server, its checks, the
// extraction, the search for the new launcher and its probe run.
#include "core/sha256.h"
#include "tests/services/selfupdate_fixture.h"
#include "tools/launcher-release/zip_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using zg::services::selfupdate::Release;
using zg::tools::LauncherReleaseSpec;
using zg::tools::ZipWriterEntry;

// The default mode 0100755 is a regular file (0100000) with permissions 0755, so an entry can be
// run unless a test passes another mode. The compression method keeps the writer's own default.
ZipWriterEntry entry(std::string name, std::string data, std::uint32_t mode = 0100755) {
    ZipWriterEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.unixMode = mode;
    return e;
}

// The helpers go the way an update goes: publish on the local server, let the updater's check find
// the release, then hand that release to prepare. A test may alter the spec before the offer or
// the Release after it, depending on which step is to fail.
class Prepare : public zg::test::SelfUpdateTest {
protected:
    // Publishes the archive and returns the release the check then offers.
    Release offer(LauncherReleaseSpec spec) {
        // Tests offer 0.2.0 several times with different archives; without the clearing, an
        // earlier release would still be published beside the new one.
        server->clearLauncherReleases();
        server->publishLauncherRelease(spec);
        auto found = makeUpdater()->checkForRelease();
        // The result has two layers: a failed check carries an error, while a check that worked
        // may still hold no release. EXPECT is used because gtest's ASSERT macros return void and
        // cannot stand in a method that returns a value; the failure is recorded and an empty
        // Release goes back.
        EXPECT_TRUE(found && *found) << (found ? "no release" : found.error().message);
        return found && *found ? **found : Release{};
    }
    Release offerArchive(const std::string& version, std::string archive) {
        LauncherReleaseSpec spec;
        spec.version = version;
        spec.archive = std::move(archive);
        return offer(spec);
    }
    zg::Result<fs::path> prepare(const Release& release, std::vector<float>* progress = nullptr,
                                 zg::CancelToken cancel = {}) {
        // Without a progress vector the function stays empty, so most tests also show that prepare
        // copes with no callback.
        std::function<void(float)> report;
        if (progress) report = [progress](float f) { progress->push_back(f); };
        return makeUpdater()->prepare(release, report, cancel);
    }
    // The absence checks rest on this name matching the folder the updater really uses: with a
    // wrong name they would pass for nothing. The tests that compare the prepared path with it
    // keep the two tied together.
    fs::path work(const std::string& version) const { return install / (".zg-update-" + version); }
};

TEST_F(Prepare, RealReleaseIsDownloadedCheckedExtractedAndProbed) {
    const Release release = offerArchive(zg::test::kNextVersion, zg::test::readBytes(zg::test::nextReleaseArchive()));
    std::vector<float> progress;
    auto prepared = prepare(release, &progress);
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(*prepared, work("0.1.3") / "files");
    EXPECT_FALSE(fs::exists(work("0.1.3") / "update.zip"));
    EXPECT_TRUE(fs::exists(*prepared / "resources"));
    struct stat st {};
    ASSERT_EQ(::stat((*prepared / "zenvar-games").c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions the unpacked launcher must have.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // Thinned to steps of at least 0.01, rising, ending with the checks' 1.0.
    ASSERT_GE(progress.size(), 3u);
    // Steps of at least 0.01 between 0 and 1 allow 101 values at most (0, 0.01 and so on up to 1),
    // and the closing 1.0 may come on top: 102.
    EXPECT_LE(progress.size(), 102u);
    // The last gap is left out, since the closing 1.0 may follow a value such as 0.995 by less
    // than a step. With 5 reports, i runs from 1 to 3 and the gap between reports 3 and 4 goes
    // unchecked.
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) EXPECT_GE(progress[i] - progress[i - 1], 0.01f);
    EXPECT_GT(progress[progress.size() - 2], 0.98f);
    EXPECT_EQ(progress.back(), 1.0f);
}

TEST_F(Prepare, DownloadsOfTheWrongSizeOrContentAreRefusedAndTheirWorkFolderRemoved) {
    const std::string archive(300000, 'q');
    struct Case {
        const char* what;
        std::uint64_t announcedSize;
        std::string announcedSha256;
        zg::Error expected;
    };
    // The archive has 300000 bytes. "short" announces 300001, so the transfer ends one byte early;
    // "long" announces 299999, so it runs one byte over. "corrupted" expects the digest's error
    // rather than the size's, so its 0 does not act as an announced length.
    const std::vector<Case> cases = {
        {"short", archive.size() + 1, "", {zg::Error::Kind::Integrity, "size_mismatch", "the download is incomplete"}},
        {"long", archive.size() - 1, "",
         {zg::Error::Kind::Integrity, "size_mismatch", "the download is larger than announced"}},
        {"corrupted", 0, zg::sha256Hex(std::string("something else")),
         {zg::Error::Kind::Integrity, "hash_mismatch", "the download does not match its SHA-256"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LauncherReleaseSpec spec;
        spec.version = "0.2.0";
        spec.archive = archive;
        spec.announcedSize = c.announcedSize;
        spec.announcedSha256 = c.announcedSha256;
        auto prepared = prepare(offer(spec));
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error(), c.expected);
        EXPECT_FALSE(fs::exists(work("0.2.0")));
    }
    // Exact size and digest but not an archive: the reader's refusal.
    auto notZip = prepare(offerArchive("0.2.0", archive));
    ASSERT_FALSE(notZip);
    EXPECT_EQ(notZip.error().code, "bad_zip");
    // The whole archive had arrived by then, so this covers the removal after a failed extraction,
    // not after a failed download.
    EXPECT_FALSE(fs::exists(work("0.2.0")));
}

TEST_F(Prepare, ServerAndTransferFailures) {
    Release missing = offerArchive("0.2.0", "x");
    // The URL is changed only after the check has found a valid release, so the 404 can come from
    // the download alone.
    missing.url = server->baseUrl() + "/downloads/launcher/none.zip";
    auto notFound = prepare(missing);
    ASSERT_FALSE(notFound);
    EXPECT_EQ(notFound.error(), zg::Error(zg::Error::Kind::Server, "http_error", "download failed (HTTP 404)", 404));
    EXPECT_FALSE(fs::exists(work("0.2.0")));

    const Release release = offerArchive("0.2.0", std::string(200000, 'd'));
    // Set after the offer and limited to download paths, so the cut meets the transfer in prepare.
    server->dropNext("/downloads/launcher/*");
    auto cut = prepare(release);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, zg::Error::Kind::Network);

    zg::CancelToken cancel;
    // Cancelled before prepare is called, so the outcome does not depend on how fast the transfer
    // runs.
    cancel.cancel();
    auto cancelled = prepare(release, nullptr, cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, zg::Error::Kind::Cancelled);
    EXPECT_FALSE(fs::exists(work("0.2.0")));
}

// Writes to the archive fail as on a full disk.
class FullDiskOps final : public zg::services::selfupdate::FileOps {
public:
    // Apart from openForWriting, each operation reaches the real file system, so folders are
    // really made and removed and the check for a leftover work folder means something.
    void rename(const fs::path& a, const fs::path& b, std::error_code& ec) override { fs::rename(a, b, ec); }
    void createHardLink(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        zg::services::selfupdate::realFileOps().createHardLink(a, b, ec);
    }
    void exchange(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        zg::services::selfupdate::realFileOps().exchange(a, b, ec);
    }
    void createDirectories(const fs::path& p, std::error_code& ec) override { fs::create_directories(p, ec); }
    fs::file_status symlinkStatus(const fs::path& p, std::error_code& ec) override { return fs::symlink_status(p, ec); }
    void remove(const fs::path& p, std::error_code& ec) override { fs::remove(p, ec); }
    void removeAll(const fs::path& p, std::error_code& ec) override { fs::remove_all(p, ec); }
    // On Linux /dev/full opens normally and fails each write with ENOSPC, so the error comes up in
    // the middle of the transfer and not at the open. The path is ignored: no archive file is
    // created. The descriptor is the caller's to close.
    int openForWriting(const fs::path&, std::error_code& ec) override {
        const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ec = fd < 0 ? std::error_code(errno, std::generic_category()) : std::error_code();
        return fd;
    }
};

TEST_F(Prepare, AWriteFailureIsADiskErrorNotAnAbortedTransfer) {
    const Release release = offerArchive("0.2.0", std::string(200000, 'w'));
    FullDiskOps full;
    // Built by hand to pass the failing file operations in. They are declared first and so
    // destroyed after the updater that is given them.
    zg::services::selfupdate::Updater updater(*transport, *launcher, config(), full);
    auto prepared = updater.prepare(release, {}, {});
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), zg::Error(zg::Error::Kind::NoSpace, "io_error", "cannot write the update (disk full?)"));
    EXPECT_FALSE(fs::exists(work("0.2.0")));
}

TEST_F(Prepare, NewLauncherIsFoundUpToThreeLevelsDown) {
    // $2 is the path the probe passes for the answer. The version ends in CR LF here, so success
    // also shows that this line ending is accepted.
    const std::string script = "#!/bin/sh\nprintf '0.2.0\\r\\n' > \"$2\"\n";
    auto deep = prepare(offerArchive("0.2.0", zg::tools::writeZip({entry("app/bin/x/zenvar-games", script)})));
    ASSERT_TRUE(deep) << deep.error().message;
    // The result is the folder that holds the launcher, not the root of the unpacked files:
    // app/bin/x is three levels down and accepted, a/b/c/d is four and refused.
    EXPECT_EQ(*deep, work("0.2.0") / "files" / "app" / "bin" / "x");

    auto tooDeep = prepare(offerArchive("0.2.0", zg::tools::writeZip({entry("a/b/c/d/zenvar-games", script)})));
    ASSERT_FALSE(tooDeep);
    EXPECT_EQ(tooDeep.error(),
              zg::Error(zg::Error::Kind::Integrity, "bad_update", "The update does not contain zenvar-games"));
    EXPECT_FALSE(fs::exists(work("0.2.0")));
}

TEST_F(Prepare, ProbeMustReportExactlyTheReleasedVersion) {
    // Kept outside the probe's private folder, so the path noted here can still be read once that
    // folder is gone.
    const fs::path seen = dir / "seen-version-file";
    struct Case {
        const char* what;
        std::string body;  // shell commands; $2 is the version file
        std::uint32_t mode;
        std::string expected;  // error message, empty for success
    };
    // Blanks after the version are dropped, but a leading v is not: "v0.2.0" does not count as
    // 0.2.0. The 0100644 case passes only if the launcher is made executable before the probe,
    // whatever the archive says.
    const std::vector<Case> cases = {
        {"trailing blanks", "printf '0.2.0  \\n' > \"$2\"", 0100755, ""},
        {"archive without execute bits", "printf '0.2.0\\n' > \"$2\"", 0100644, ""},
        {"leading v", "printf 'v0.2.0\\n' > \"$2\"", 0100755, "the new build reports version v0.2.0"},
        {"exit code 3", "exit 3", 0100755, "the new version does not start on this computer"},
        {"writes nothing", "true", 0100755, "the new version does not start on this computer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The path is noted before the case's own commands, so it is known even when they exit
        // with 3 or write no answer.
        const std::string script = "#!/bin/sh\necho \"$2\" > '" + seen.string() + "'\n" + c.body + "\n";
        auto prepared = prepare(offerArchive("0.2.0", zg::tools::writeZip({entry("zenvar-games", script, c.mode)})));
        if (c.expected.empty()) {
            EXPECT_TRUE(prepared) << prepared.error().message;
        } else {
            ASSERT_FALSE(prepared);
            // A wrong version and a build that does not start share one code; only the message
            // tells them apart.
            EXPECT_EQ(prepared.error(), zg::Error(zg::Error::Kind::Integrity, "version_mismatch", c.expected));
            EXPECT_FALSE(fs::exists(work("0.2.0")));
        }
        // The answer goes to a fresh private folder, gone afterwards.
        const fs::path versionFile = zg::test::readBytes(seen).substr(0, zg::test::readBytes(seen).size() - 1);
        // For an answer file /tmp/zg-version-X/f, the first parent is the private folder and the
        // second the temporary folder.
        EXPECT_EQ(versionFile.parent_path().parent_path(), fs::temp_directory_path());
        EXPECT_TRUE(versionFile.parent_path().filename().string().starts_with("zg-version-"));
        EXPECT_FALSE(fs::exists(versionFile.parent_path()));
    }

    // The real new launcher announced as another version.
    auto mismatch = prepare(offerArchive("0.1.4", zg::test::readBytes(zg::test::nextReleaseArchive())));
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message, "the new build reports version 0.1.3");
}

// A temporary folder with no room left: the new build cannot write its answer, and the update
// fails naming the full folder, not the build.
TEST_F(Prepare, AFullTemporaryFolderIsNamedAsSuch) {
    const fs::path temp = dir / "small-temp";
    fs::create_directories(temp);
    // Mounting needs privileges an ordinary run lacks, hence the skip.
    if (::mount("tmpfs", temp.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small file system";
    // Created only once the mount has succeeded, and run on each way out, a failed ASSERT
    // included: later tests in this process must not inherit a TMPDIR that points at the full
    // folder. MNT_DETACH lets the unmount succeed even while something there is still open.
    struct Unmount {
        fs::path at;
        ~Unmount() {
            ::unsetenv("TMPDIR");
            ::umount2(at.c_str(), MNT_DETACH);
        }
    } unmount{temp};
    {
        // The inner block closes the filler before the probe runs; the loop ends at the first
        // write that fails, when the 64k are used up.
        std::ofstream filler(temp / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    ::setenv("TMPDIR", temp.c_str(), 1);
    // The script exits with 3 when it cannot write, just like a build that is broken. Only the
    // state of the temporary folder separates the two, and the error must be about that folder.
    const std::string script = "#!/bin/sh\nprintf '0.2.0\\n' > \"$2\" || exit 3\n";
    auto prepared = prepare(offerArchive("0.2.0", zg::tools::writeZip({entry("zenvar-games", script)})));
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind, zg::Error::Kind::NoSpace) << prepared.error().message;
    EXPECT_NE(prepared.error().message.find("the temporary folder " + temp.string() + " is full"), std::string::npos)
        << prepared.error().message;
    EXPECT_FALSE(fs::exists(work("0.2.0")));
}

TEST(SelfUpdatePaths, WorkFolderAndWriteTest) {
    using zg::services::selfupdate::AppLocation;
    // A plain install gets the work folder inside itself; with the third field set, as for Z.app,
    // it goes beside the bundle and leaves the bundle's content alone.
    EXPECT_EQ(zg::services::selfupdate::updateTempDir(AppLocation{"/opt/zg", "z", false}, "1.2"), "/opt/zg/.zg-update-1.2");
    EXPECT_EQ(zg::services::selfupdate::updateTempDir(AppLocation{"/A/Z.app", "Contents/MacOS/z", true}, "1.2"),
              "/A/.zg-update-1.2");
    zg::test::TempDir dir;
    EXPECT_FALSE(zg::services::selfupdate::canUpdateHere(AppLocation{}));
    EXPECT_FALSE(zg::services::selfupdate::canUpdateHere(AppLocation{dir / "x/AppTranslocation/y", "z", false}));
    EXPECT_FALSE(zg::services::selfupdate::canUpdateHere(AppLocation{dir / "missing", "z", false}));
    EXPECT_TRUE(zg::services::selfupdate::canUpdateHere(AppLocation{dir.path(), "z", false}));
    // Finding out whether the folder can be updated must leave nothing behind in it.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

} // namespace
