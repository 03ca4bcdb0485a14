#pragma once
// The files an update keeps its record in (swap journal, start watch, trial process, started
// marker) are read and written only as plain files of their own: never through a link, never
// blocking on a pipe or a device, never larger than a record can be. Anything else found under
// a record's name is set aside for a person to look at, and the update moves nothing on it.
#include "core/error.h"
#include "services/selfupdate/file_ops.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zg::services::selfupdate {

struct RecordText {
    enum class State {
        Missing,     // nothing under the name
        Read,        // a regular file within the bound: `text` holds it
        NotPlain,    // a link, pipe, folder, device or a file past the bound
        Unreadable,  // a plain file the system would not let this process read
    };
    State state = State::Missing;
    std::string text;
};

// Opened with O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC and checked with fstat before a byte is read.
RecordText readRecord(const std::filesystem::path& path, std::uint64_t maxBytes);

// Written durably: a temporary beside it ("<name>.tmp", created new after a leftover is
// removed), synced, renamed over the record, the folder synced. The temporary is created
// through `files`; the sync and the rename go through the install pipeline's durability calls.
Result<void> writeRecord(FileOps& files, const std::filesystem::path& path, std::string_view bytes);

// The temporary writeRecord uses for `path`.
std::filesystem::path recordTempPath(const std::filesystem::path& path);

// How many records set aside under one name are kept: the newest.
inline constexpr std::size_t kSetAsideKept = 5;

// Renames what lies at `path` to `path` + `suffix` (then + ".1", ".2", ... numbered after the
// newest one there; nothing is replaced) and logs it at ERROR with `why`. Of those set aside
// under the name, the newest kSetAsideKept stay and older ones are removed. False when no name
// could be had.
bool setRecordAside(const std::filesystem::path& path, std::string_view why, std::string_view suffix = ".rejected");

// Creates (or opens) the empty marker at `path` as a plain file; false, logged, when it cannot.
bool touchRecord(const std::filesystem::path& path);

} // namespace zg::services::selfupdate
