// zg-pack-launcher OUT.zip FOLDER: a launcher release archive of everything below FOLDER,
// with each file's UNIX permission bits, in a stable order.
#include "tools/launcher-release/zip_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zg-pack-launcher OUT.zip FOLDER\n");
        return 2;
    }
    const fs::path root = argv[2];
    std::vector<fs::path> files;
    std::error_code ec;
    // An error while walking ends the loop through ec instead of an exception, and is reported
    // after it. Folders get no entries of their own, so empty ones are left out.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    if (ec) {
        std::fprintf(stderr, "zg-pack-launcher: %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }
    // The file system lists files in no fixed order; sorting makes the same tree give the same
    // archive.
    std::sort(files.begin(), files.end());
    std::vector<zg::tools::ZipWriterEntry> entries;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        zg::tools::ZipWriterEntry entry;
        // Relative to FOLDER with forward slashes: FOLDER/bin/app becomes bin/app.
        entry.name = file.lexically_relative(root).generic_string();
        entry.data.assign(std::istreambuf_iterator<char>(in), {});
        struct stat st {};
        if (!in.good() && !in.eof()) return 1;
        if (::stat(file.c_str(), &st) != 0) return 1;
        // 0100000 marks a regular file. The mask keeps only the rwx bits, so 04755 is stored as
        // 0100755.
        entry.unixMode = 0100000 | (st.st_mode & 0777);
        entries.push_back(std::move(entry));
    }
    const std::string archive = zg::tools::writeZip(entries);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    // Closing flushes the last bytes, so a write that fails only then is still seen below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "zg-pack-launcher: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
