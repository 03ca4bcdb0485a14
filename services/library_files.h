#pragma once
// The library's metadata folder (".zg") and the small file helpers every install,
// verify, uninstall and clean-up step uses. Messages name only a path's last component.
#include "core/cancel_token.h"
#include "core/error.h"
#include "services/local_db_records.h"
#include "services/manifest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace zg::services {

std::filesystem::path libraryMetaDir(const std::filesystem::path& root);
std::filesystem::path installRecordPath(const std::filesystem::path& root, const std::string& gameId);

// File names are bytes here; text handed to these is UTF-8 already.
std::filesystem::path pathFromUtf8(const std::string& text);
// The path's bytes; callers that store or show paths check them with isUtf8Path first.
std::string pathToUtf8(const std::filesystem::path& path);
bool isUtf8Path(const std::filesystem::path& path);

Error ioError(const std::string& action, const std::error_code& ec);
Error cancelledError();

std::expected<std::string, Error> readFile(const std::filesystem::path& path, std::uint64_t maxBytes);
// Writes through "<name>.tmp": data flushed to disk, renamed over the target, then the folder
// entry made durable, so a crash leaves either the old or the new content.
std::expected<void, Error> writeFileAtomic(const std::filesystem::path& path, const std::string& bytes);
// The same durable write for data that comes as a stream: `write` fills the open descriptor of
// `temp` (on the file system of `path`; created or truncated), whose data is then synced before
// it is renamed to `path` and that folder's entry made durable. The folders of `temp`, and then
// (once the data is on disk) those of `path`, are created durably. Until the rename `path` keeps
// what it held; on any failure `temp` is removed.
std::expected<void, Error> writeFileDurable(const std::filesystem::path& path, const std::filesystem::path& temp,
                                            const std::function<std::expected<void, Error>(int fd)>& write);
// Writes all `size` bytes to `fd`, through short writes and interruptions; false on an error.
bool writeAll(int fd, const void* data, std::size_t size);
// Makes a folder's entries (renames, creations) durable.
void syncFolder(const std::filesystem::path& folder);
// Creates the folder and its missing parents, each new one made durable in its parent, so a
// power cut never loses a folder that something durable was put into. False (with `ec`) on failure.
bool createFoldersDurable(const std::filesystem::path& folder, std::error_code& ec);
std::expected<std::string, Error> sha256File(const std::filesystem::path& path, const CancelToken& cancel);
// The same for the file open as `fd` (read from its start), `path` naming it in messages.
std::expected<std::string, Error> sha256OfOpenFile(int fd, const std::filesystem::path& path, const CancelToken& cancel);

// The signed manifest stored with an installed game; empty when missing or unreadable.
std::optional<Manifest> readInstalledManifest(const InstallRecord& record);

} // namespace zg::services
