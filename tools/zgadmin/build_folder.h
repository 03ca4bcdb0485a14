#pragma once
// A build folder as the platform receives it: every regular file under it with its mode, its
// SHA-256 and its content cut into chunks named by their SHA-256. Only the names are kept in
// memory; a chunk's bytes are read again from its file when it is sent.
#include "core/error.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zg::tools::zgadmin {

struct FolderChunk {
    std::string sha256;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct FolderFile {
    std::string path;  // relative, "/"-separated
    std::string sha256;
    std::uint64_t size = 0;
    int mode = 0644;
    std::vector<FolderChunk> chunks;
};

struct BuildFolder {
    std::filesystem::path root;
    std::size_t chunkSize = 0;
    std::vector<FolderFile> files;  // by path
    std::uint64_t totalSize() const;
};

// Symbolic links and special files are refused: a build holds plain files only.
zg::Result<BuildFolder> scanBuildFolder(const std::filesystem::path& root, std::size_t chunkSize);
// The bytes of one chunk of one of the folder's files.
zg::Result<std::string> readChunk(const BuildFolder& folder, const FolderFile& file, const FolderChunk& chunk);

} // namespace zg::tools::zgadmin
