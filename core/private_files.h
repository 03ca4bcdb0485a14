#pragma once
// Folders and files of the player's profile (data, cache, database, log) are the owner's
// alone whatever the umask the program was started with: they hold account details, tokens'
// surroundings and the play history.
#include <filesystem>
#include <system_error>

namespace zg {

// Creates `folder` and any missing parents, then gives `folder` itself mode 0700. Parents
// keep whatever mode they have or get. Fails when the folder cannot be made or tightened.
std::error_code makePrivateFolder(const std::filesystem::path& folder);

// Opens `file` for writing (O_CREAT | `flags`, close-on-exec), never following a link at the
// last component, and gives it mode 0600, also when it existed with a wider mode. -1 with
// errno set on failure.
int openPrivateFile(const std::filesystem::path& file, int flags);

// Gives an existing file mode 0600; a missing file is no error.
std::error_code makeFilePrivate(const std::filesystem::path& file);

} // namespace zg
