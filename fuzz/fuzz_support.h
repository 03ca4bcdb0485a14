#pragma once
// What the fuzz targets share: a silent log, a private scratch folder for the readers that
// take a file rather than bytes, and the feeding of record readers.
#include "core/json_reader.h"
#include "core/log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace zg::fuzz {

// Millions of inputs each log a refusal: the lines would only slow the run and fill the disk.
// The threshold sits one level above the highest, so nothing is written.
inline void silenceLog() {
    zg::openLog("", static_cast<zg::LogLevel>(static_cast<int>(zg::LogLevel::Error) + 1));
}

// A folder of this process's own below the temporary folder, made on first use.
inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::filesystem::path path = std::filesystem::path(base && *base ? base : "/tmp") /
                                     ("zg-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// Writes the input to `name` in the scratch folder; the file's path.
inline std::filesystem::path writeScratchFile(const char* name, const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = scratchFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// One reader of a JSON answer.
using AnswerReader = std::function<void(const nlohmann::json&)>;

// The first byte picks one of `readers`; the rest is an answer's text, read by the JSON reader
// as every answer is, and then by the picked reader.
inline void readAnswer(const std::uint8_t* data, std::size_t size, const std::vector<AnswerReader>& readers) {
    if (size == 0) return;
    const nlohmann::json answer = zg::parseJson(std::span<const std::uint8_t>(data + 1, size - 1));
    if (answer.is_discarded()) return;
    readers[data[0] % readers.size()](answer);
}

} // namespace zg::fuzz

