#include "services/selfupdate/record_file.h"

#include "core/log.h"
#include "services/detail/file_ops.h"
#include "services/detail/positioned_io.h"
#include "services/library_files.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

constexpr int kRecordOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

Error recordError(const std::string& step, const fs::path& path, const std::error_code& ec) {
    return Error(Error::Kind::Io, "io_error", step + " " + path.string() + ": " + ec.message());
}

} // namespace

RecordText readRecord(const fs::path& path, std::uint64_t maxBytes) {
    RecordText out;
    const detail::Fd file(::open(path.c_str(), O_RDONLY | kRecordOpenFlags));
    if (file.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) out.state = RecordText::State::Missing;
        else if (errno == ELOOP || errno == ENXIO) out.state = RecordText::State::NotPlain;
        else out.state = RecordText::State::Unreadable;
        return out;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        out.state = RecordText::State::Unreadable;
        return out;
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        out.state = RecordText::State::NotPlain;
        return out;
    }
    // Read to its end rather than to the size fstat gave: the system's own files (/proc) say 0,
    // and a file that grows past the bound meanwhile is no record either.
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.state = RecordText::State::Unreadable;
            return out;
        }
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
            out.state = RecordText::State::NotPlain;
            return out;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    out.state = RecordText::State::Read;
    out.text = std::move(text);
    return out;
}

fs::path recordTempPath(const fs::path& path) {
    fs::path temp = path;
    temp += ".tmp";
    return temp;
}

Result<void> writeRecord(FileOps& files, const fs::path& path, std::string_view bytes) {
    const fs::path temp = recordTempPath(path);
    std::error_code ec;
    // A leftover of an earlier write (or anything planted there) goes first, the name itself
    // and never what a link points to: the temporary is always a file this write created.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT && !setRecordAside(temp, "is in the way of a record"))
        return fail(Error::Kind::Io, "io_error", "cannot clear " + temp.string());
    {
        const detail::Fd file(files.createNew(temp, ec));
        if (file.fd < 0) return fail(recordError("cannot create", temp, ec));
        const bool written = detail::pwriteAll(file.fd, bytes.data(), bytes.size(), 0);
        if (!written || !detail::fileOps().syncFile(file.fd, temp)) {
            ec = std::error_code(errno ? errno : EIO, std::generic_category());
            ::unlink(temp.c_str());
            return fail(recordError("cannot write", temp, ec));
        }
    }
    ec = detail::fileOps().rename(temp, path);
    if (ec) {
        ::unlink(temp.c_str());
        return fail(recordError("cannot replace", path, ec));
    }
    syncFolder(path.parent_path());
    return {};
}

bool setRecordAside(const fs::path& path, std::string_view why, std::string_view suffix) {
    fs::path aside = path;
    aside += std::string(suffix);
    for (int number = 1; number <= 1000; ++number) {
        // Never over a name that is taken: an earlier record set aside stays for a person too.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            log(LogLevel::Error, "update", "%s %.*s; set aside as %s, nothing moved", path.c_str(),
                static_cast<int>(why.size()), why.data(), aside.c_str());
            syncFolder(path.parent_path());
            return true;
        }
        if (errno != EEXIST) break;
        aside = path;
        aside += std::string(suffix) + "." + std::to_string(number);
    }
    log(LogLevel::Error, "update", "%s %.*s and cannot be set aside: %s", path.c_str(), static_cast<int>(why.size()),
        why.data(), std::error_code(errno, std::generic_category()).message().c_str());
    return false;
}

bool touchRecord(const fs::path& path) {
    const detail::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | kRecordOpenFlags, 0600));
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log(LogLevel::Warn, "update", "cannot write the marker %s", path.c_str());
        return false;
    }
    return true;
}

} // namespace zg::services::selfupdate
