#include "services/selfupdate/record_file.h"

#include "core/log.h"
#include "services/detail/file_ops.h"
#include "services/detail/positioned_io.h"
#include "services/library_files.h"
#include "services/tree_removal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>
#include <vector>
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

// The records set aside in `folder` under `base` ("x.rejected", "x.rejected.1", ...) by their
// numbers, oldest first; the bare name counts as 0.
std::vector<std::pair<std::uint64_t, fs::path>> setAsideRecords(const fs::path& folder, const std::string& base) {
    std::vector<std::pair<std::uint64_t, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == base) {
            found.emplace_back(0, it->path());
            continue;
        }
        if (!name.starts_with(base + ".")) continue;
        const std::string digits = name.substr(base.size() + 1);
        std::uint64_t number = 0;
        const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error == std::errc() && stop == digits.data() + digits.size() && !digits.empty() && digits[0] != '0')
            found.emplace_back(number, it->path());
    }
    std::ranges::sort(found);
    return found;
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
    // Only what unlink cannot take (a folder) is set aside; a folder that refuses the removal
    // (read-only, no permission) fails the write with that reason, and a name with nothing
    // there is nothing in the way.
    if (struct stat st {}; ::lstat(temp.c_str(), &st) == 0 && ::unlink(temp.c_str()) != 0) {
        if (!S_ISDIR(st.st_mode))
            return fail(recordError("cannot clear", temp, std::error_code(errno, std::generic_category())));
        if (!setRecordAside(temp, "is in the way of a record"))
            return fail(Error::Kind::Io, "io_error", "cannot clear " + temp.string());
    }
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
    const std::string base = path.filename().string() + std::string(suffix);
    // Numbered after the newest one there, so the numbers tell the order they were set aside in.
    std::vector<std::pair<std::uint64_t, fs::path>> earlier = setAsideRecords(path.parent_path(), base);
    std::uint64_t number = earlier.empty() ? 0 : earlier.back().first + 1;
    for (int tries = 0; tries < 100; ++tries, ++number) {
        const fs::path aside = path.parent_path() / (number == 0 ? base : base + "." + std::to_string(number));
        // Never over a name that is taken: an earlier record set aside stays for a person too.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            log(LogLevel::Error, "update", "%s %.*s; set aside as %s, nothing moved", path.c_str(),
                static_cast<int>(why.size()), why.data(), aside.c_str());
            earlier.emplace_back(number, aside);
            // The newest few are what a person looks at; older ones would pile up for ever.
            for (std::size_t i = 0; i + kSetAsideKept < earlier.size(); ++i) {
                std::error_code ignored;
                if (removeTreeOnItsFileSystem(earlier[i].second, ignored) > 0)
                    log(LogLevel::Info, "update", "removed %s, set aside before the newest %zu",
                        earlier[i].second.c_str(), kSetAsideKept);
            }
            syncFolder(path.parent_path());
            return true;
        }
        if (errno != EEXIST) break;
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
