/*
 * Builds the text of a desktop entry and puts it into, or removes it from, the autostart folder
 * under the configuration home. Writing goes through a sibling ".tmp" file that is flushed and
 * then renamed over the real one, so a reader finds either the old entry or the complete new one.
 * Both disk operations check the name and the resulting path first and report every failure under
 * one code, with the message telling the step.
 */
#include "platform/desktop/autostart_entry.h"

#include "platform/desktop/error_text.h"
#include "platform/desktop/xdg_dirs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zg::platform::desktop {

namespace {

constexpr const char* kCode = "registry_failed";
constexpr const char* kLegacyName = "PelmarGames";

zg::Error failure(const std::string& step, int code) {
    return zg::Error(zg::Error::Kind::Io, kCode, step + ": " + errorText(code), 0);
}

// An application name becomes a file name; anything that could leave the
// autostart folder or hide the file is refused.
bool isSafeEntryName(const std::string& name) {
    // With the limit of 200, the longest file name is 200 + 8 (".desktop") + 4 (".tmp") = 212
    // bytes, below the usual limit of 255.
    if (name.empty() || name.size() > 200 || name[0] == '.') return false;
    for (char c : name)
        if (c == '/' || c == '\0' || c == '\n') return false;
    return true;
}

// A write may take only part of the text: if 100 of 300 bytes went out, the next round starts at
// offset 100. An interrupted call is repeated.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// Two passes, because a reader undoes the string escapes first and the Exec quoting second. A '$'
// becomes \$ and then \\$; a single backslash becomes two and then four.
std::string desktopExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';

    std::string escaped;
    for (char c : quoted) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string autostartEntryText(const std::string& appName, const std::filesystem::path& executable) {
    std::string name;
    // A line break in the name would end the Name line and let the rest be read as further keys.
    for (char c : appName) name += (c == '\n' || c == '\r') ? ' ' : c;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + name + "\n"
           "Exec=" + desktopExecArgument(executable.string()) + " --background\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::filesystem::path autostartEntryPath(const std::string& appName) {
    return configHome() / "autostart" / (appName + ".desktop");
}

std::expected<void, zg::Error> writeAutostartEntry(const std::string& appName, const std::filesystem::path& executable) {
    if (!isSafeEntryName(appName)) return zg::fail(zg::Error::Kind::Io, kCode, "invalid autostart entry name");
    if (executable.empty()) return zg::fail(zg::Error::Kind::Io, kCode, "the program's own path is unknown");
    std::filesystem::path path = autostartEntryPath(appName);
    // A relative path would put the entry below whatever the current directory happens to be.
    if (!path.is_absolute()) return zg::fail(zg::Error::Kind::Io, kCode, "no configuration folder for the autostart entry");

    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return zg::fail(zg::Error::Kind::Io, kCode, "create autostart folder: " + errorText(ec.value()));

    std::filesystem::path temporary = path;
    temporary += ".tmp";
    // A leftover temporary file is truncated and used again, but a symbolic link at that name
    // makes the open fail.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return zg::fail(failure("write autostart entry", errno));
    std::string text = autostartEntryText(appName, executable);
    // Flushed before the rename, so that a crash cannot leave the final name pointing at data that
    // never reached the disk.
    if (!writeAll(fd, text) || ::fsync(fd) != 0) {
        // Saved first, since close and unlink may overwrite errno.
        int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return zg::fail(failure("write autostart entry", saved));
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        return zg::fail(failure("update autostart entry", saved));
    }
    return {};
}

std::expected<void, zg::Error> removeAutostartEntry(const std::string& appName) {
    if (!isSafeEntryName(appName)) return zg::fail(zg::Error::Kind::Io, kCode, "invalid autostart entry name");
    std::filesystem::path path = autostartEntryPath(appName);
    if (!path.is_absolute()) return zg::fail(zg::Error::Kind::Io, kCode, "no configuration folder for the autostart entry");
    int result = ::unlink(path.c_str());
    // Kept before the second unlink, whose own result is ignored.
    int saved = errno;
    ::unlink(autostartEntryPath(kLegacyName).c_str());
    // An entry that was not there counts as removed, so the call can be repeated.
    if (result != 0 && saved != ENOENT && saved != ENOTDIR) return zg::fail(failure("update autostart entry", saved));
    return {};
}

} // namespace zg::platform::desktop
