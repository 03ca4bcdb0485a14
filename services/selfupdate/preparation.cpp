/*
 * Turns a release into an unpacked, tried copy of the app, ready to be swapped in.
 * Updater::prepare streams the archive into a work folder named after the version, hashing and
 * counting as it writes, and unpacks it only when size and digest match. It then finds the app in
 * the unpacked tree and has probeVersion run it, keeping it only if it reports the announced
 * version. canUpdateHere answers separately whether the install can take an update at all.
 */
#include "services/selfupdate/updater.h"

#include "services/tree_removal.h"
#include "services/selfupdate/zip_reader.h"

#include "core/bytes.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/random.h"
#include "core/sha256.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

constexpr std::uint64_t kMaxUnpackedBytes = 1073741824;
constexpr std::uint32_t kMaxEntries = 20000;
constexpr int kProbeTimeoutMs = 30000;

std::unexpected<Error> failAndRemove(const fs::path& folder, Error error) {
    std::error_code ignored;
    removeTreeOnItsFileSystem(folder, ignored);
    return std::unexpected<Error>(std::move(error));
}

// A failed write of the archive is a disk problem, never an aborted transfer.
// No block or no file entry left for a process of this user.
bool folderFull(const fs::path& folder) {
    struct statvfs st {};
    return ::statvfs(folder.c_str(), &st) == 0 && (st.f_bavail == 0 || st.f_favail == 0);
}

Error temporaryFolderFull(const fs::path& folder) {
    return Error(Error::Kind::NoSpace, "no_space",
                 "the temporary folder " + folder.string() + " is full, so the new version could not be tried");
}

Error writeError(int err) {
    if (err == ENOSPC || err == EDQUOT)
        return Error(Error::Kind::NoSpace, "io_error", "cannot write the update (disk full?)");
    return Error(Error::Kind::Io, "io_error", std::string("cannot write the update: ") + std::strerror(err));
}

// For a bundle the matching folder must itself end in ".app"; having the executable at the
// relative path is not enough.
bool holdsApp(const fs::path& folder, const AppLocation& location) {
    std::error_code ec;
    const bool file = fs::is_regular_file(fs::status(folder / location.relativeExe, ec));
    return file && (!location.bundle || folder.extension() == ".app");
}

// A link or an unknown type is looked up again with links followed, so a link to a folder counts
// as one. A regular file is refused without that second look.
bool isFolder(const fs::directory_entry& entry) {
    std::error_code ec;
    const fs::file_type cached = entry.symlink_status(ec).type();
    if (!ec && cached == fs::file_type::directory) return true;
    if (ec || cached == fs::file_type::symlink || cached == fs::file_type::unknown || cached == fs::file_type::none)
        return fs::is_directory(fs::status(entry.path(), ec));
    return false;
}

// Searches breadth first: the top itself, then up to three levels of folders below it, so the
// shallowest match wins. An app in top/a/b/c is found, one in top/a/b/c/d is not. A folder that
// cannot be listed only ends its own loop.
Result<fs::path> findNewApp(const fs::path& top, const AppLocation& location) {
    if (holdsApp(top, location)) return top;
    std::vector<fs::path> level{top};
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<fs::path> next;
        for (const fs::path& parent : level) {
            std::error_code ec;
            fs::directory_iterator it(parent, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                if (!isFolder(*it)) continue;
                if (holdsApp(it->path(), location)) return it->path();
                next.push_back(it->path());
            }
        }
        level = std::move(next);
    }
    return fail(Error::Kind::Integrity, "bad_update", "The update does not contain " + location.relativeExe.string());
}

// Archives made on hosts without UNIX modes carry no execute bit; the probe needs one.
void makeExecutable(const fs::path& executable) {
    std::error_code ec;
    fs::permissions(executable, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
}

} // namespace

Error ioError(std::string step, const std::error_code& ec) {
    return Error(Error::Kind::Io, "io_error", std::move(step) + ": " + ec.message());
}

// The name follows from the version alone within one install, so the put-back code can find the
// same folder later and remove it.
fs::path updateTempDir(const AppLocation& location, std::string_view version) {
    return recordsFolder(location) / (".zg-update-" + std::string(version));
}

// Tries a real file, as permission bits say nothing of a read-only mount. The random suffix keeps
// two probes at the same moment apart.
bool canWriteTo(const fs::path& folder) {
    const fs::path probe = folder / (".zg-write-test-" + randomHex(4));
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.put('x');
    if (!out) {
        out.close();
        std::error_code ignored;
        fs::remove(probe, ignored);
        return false;
    }
    out.close();
    std::error_code ignored;
    fs::remove(probe, ignored);
    return true;
}

bool canUpdateHere(const AppLocation& location) {
    if (location.root.empty()) return false;
    // macOS runs a quarantined app from a read-only copy under such a path, so an update there
    // would not reach the installed app.
    if (location.root.string().find("/AppTranslocation/") != std::string::npos) return false;
    if (!location.bundle) return canWriteTo(location.root);
    return canWriteTo(location.root.parent_path()) && canWriteTo(location.root / "Contents" / "MacOS");
}

// Returns the unpacked app's folder, which lies inside the work folder, so success leaves the work
// folder in place. Once that folder has been created, each failure removes it whole, archive
// included.
Result<fs::path> Updater::prepare(const Release& release, const std::function<void(float)>& progress,
                                  const CancelToken& cancel) const {
    const fs::path work = updateTempDir(location_, release.version);
    std::error_code ec;
    files_.removeAll(work, ec);
    ec.clear();
    files_.createDirectories(work, ec);
    if (ec) return fail(ioError("create " + work.string(), ec));

    const fs::path archive = work / "update.zip";
    const int fd = files_.openForWriting(archive, ec);
    if (fd < 0) return failAndRemove(work, Error(Error::Kind::Io, "io_error", "cannot write " + archive.string()));

    Sha256 digest;
    std::uint64_t received = 0;
    float lastReported = -1.0f;
    bool tooLarge = false;
    int writeErrno = 0;

    platform::HttpRequest request;
    request.method = "GET";
    request.url = release.url;
    request.timeoutMs = 30000;
    request.cancel = cancel;
    request.onHeaders = [](int status, const platform::HttpHeaderMap&) { return status == 200; };
    // The callback works on locals by reference, and fd is closed right after send returns, so
    // send must not call it later. Returning false ends the transfer.
    request.onData = [&](const unsigned char* data, std::size_t size) {
        if (cancel.cancelled()) return false;
        received += size;
        // Checked before hashing and writing, so the archive never grows past the announced size:
        // with 1000 bytes announced and 990 in, a block of 20 is refused whole.
        if (received > release.size_bytes) {
            tooLarge = true;
            return false;
        }
        digest.update(data, size);
        // write may take only part of a block, so the rest is offered again. A return of 0 becomes
        // EIO, or the loop might never end.
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                writeErrno = n < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        if (progress) {
            const auto f = static_cast<float>(static_cast<double>(received) / static_cast<double>(release.size_bytes));
            // Starting from -1 the first block reports at once; later ones wait for a full
            // percent. After 0.20, a fraction of 0.205 stays silent and 0.22 is reported.
            if (f - lastReported >= 0.01f) {
                lastReported = f;
                progress(f);
            }
        }
        return true;
    };
    auto response = transport_.send(request);
    if (::close(fd) != 0 && writeErrno == 0 && errno != EINTR) writeErrno = errno;

    // The callback's own reasons come first: it stopped the transfer itself, and the response
    // could only tell of that stop.
    if (tooLarge)
        return failAndRemove(work, Error(Error::Kind::Integrity, "size_mismatch", "the download is larger than announced"));
    if (writeErrno != 0) return failAndRemove(work, writeError(writeErrno));
    if (!response) return failAndRemove(work, response.error());
    if (response->status != 200)
        return failAndRemove(work, Error(Error::Kind::Server, "http_error",
                                         "download failed (HTTP " + std::to_string(response->status) + ")",
                                         response->status));
    if (received != release.size_bytes)
        return failAndRemove(work, Error(Error::Kind::Integrity, "size_mismatch", "the download is incomplete"));
    const std::string actual = toHex(digest.final());
    // Compared as hex text before anything is unpacked, so the zip reader only meets an archive
    // whose digest matched.
    if (!constantTimeEqual(asBytes(actual), asBytes(release.sha256)))
        return failAndRemove(work,
                             Error(Error::Kind::Integrity, "hash_mismatch", "the download does not match its SHA-256"));
    if (progress) progress(1.0f);

    if (auto extracted = extractZip(archive, work / "files", ZipLimits{kMaxUnpackedBytes, kMaxEntries}); !extracted)
        return failAndRemove(work, extracted.error());
    files_.remove(archive, ec);

    auto app = findNewApp(work / "files", location_);
    if (!app) return failAndRemove(work, app.error());
    const fs::path executable = *app / location_.relativeExe;
    makeExecutable(executable);
    const auto probed = probeVersion(executable);
    if (!probed) return failAndRemove(work, probed.error());
    const std::string& reported = *probed;
    if (reported != release.version) {
        const std::string message = reported.empty() ? "the new version does not start on this computer"
                                                     : "the new build reports version " + reported;
        return failAndRemove(work, Error(Error::Kind::Integrity, "version_mismatch", message));
    }
    return *app;
}

// Runs the build with an argument naming a file and reads the first line it leaves there. An error
// comes back only when the temporary folder is full; any other failure gives an empty string,
// which prepare takes for a build that does not start.
Result<std::string> Updater::probeVersion(const fs::path& executable) const {
    // A private folder: nobody else can plant or read the answer.
    std::error_code tempError;
    const fs::path temp = fs::temp_directory_path(tempError);
    std::string pattern = (temp / "zg-version-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        const int err = errno;
        log(LogLevel::Warn, "update", "probe %s: %s", executable.c_str(), std::strerror(err));
        if (err == ENOSPC || err == EDQUOT) return fail(temporaryFolderFull(temp));
        return std::string();
    }
    const fs::path folder = pattern;
    const fs::path versionFile = folder / "version.txt";

    platform::LaunchSpec spec;
    spec.executable = executable;
    spec.args = {"--version-file", versionFile.string()};
    spec.workingDir = executable.parent_path();
    std::string text;
    auto started = launcher_.launch(spec);
    if (!started) {
        log(LogLevel::Warn, "update", "probe %s: %s", executable.c_str(), started.error().message.c_str());
    } else {
        auto exitCode = (*started)->wait(kProbeTimeoutMs);
        if (!exitCode) {
            (*started)->terminate();
            log(LogLevel::Warn, "update", "probe %s exited with %d", executable.c_str(), -999);
        } else if (*exitCode != 0) {
            log(LogLevel::Warn, "update", "probe %s exited with %d", executable.c_str(), *exitCode);
        } else {
            std::ifstream in(versionFile, std::ios::binary);
            // getline drops the newline but keeps a carriage return: "1.2.0 \r\n" ends up as
            // "1.2.0".
            std::getline(in, text);
            while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
        }
    }
    // A build that could not write its answer for want of room says nothing of the build.
    const bool full = text.empty() && folderFull(folder);
    // The room was measured before this, since removing the folder takes away the path that
    // statvfs asks about.
    std::error_code ignored;
    removeTreeOnItsFileSystem(folder, ignored);
    if (full) return fail(temporaryFolderFull(temp));
    return text;
}

} // namespace zg::services::selfupdate
