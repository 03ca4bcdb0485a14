/*
 * Keeps the two selected ids in a small JSON file. Loading is tolerant and overwrites only the
 * members it can read, while saving builds the whole text first, writes it to a temporary file
 * beside the target and renames that into place. The functions share no state beyond the file
 * itself.
 */
#include "features/developer/portal/saved_selection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/private_files.h"

namespace zg::features::developer {
namespace {

void takeString(nlohmann::json const& object, const char* key, std::string& into) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) into = it->get<std::string>();
}

// write may take only part of the text, so the loop resumes at `done`: if 40 of 100 bytes go out,
// the next call sends the remaining 60. An interrupted call is retried.
bool writeAll(int fd, std::string const& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void loadSelection(std::filesystem::path const& dataDir, SavedSelection& selection) {
    std::ifstream in(dataDir / kSelectionFileName, std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions off, broken JSON comes back as a discarded value, which the is_object test
    // below turns away.
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false, false);
    if (!value.is_object()) return;
    takeString(value, "game_id", selection.gameId);
    takeString(value, "org_id", selection.orgId);
}

bool saveSelection(std::filesystem::path const& dataDir, SavedSelection const& selection) {
    std::string text;
    try {
        text = nlohmann::json{{"game_id", selection.gameId}, {"org_id", selection.orgId}}.dump(2);
    } catch (nlohmann::json::type_error const&) {
        return false;  // an id that is not UTF-8 would make the file unreadable
    }
    if (zg::makePrivateFolder(dataDir)) return false;
    const std::filesystem::path target = dataDir / kSelectionFileName;
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    const int fd = zg::openPrivateFile(temporary, O_WRONLY | O_TRUNC);
    if (fd < 0) return false;
    // Flushed before the rename, so the new name does not come to point at data that has not
    // reached the disk.
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    // Closed even when the write failed, so the descriptor does not leak.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

} // namespace zg::features::developer
