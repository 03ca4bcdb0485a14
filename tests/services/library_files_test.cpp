/*
 * Checks the library's file helpers, mostly against real files in a temporary folder that each of
 * those tests makes for itself. Failures come back as values, so the tests look at the error's
 * kind or message and expect no exceptions. The manifest test joins the helpers: a JSON record is
 * written atomically at the path installRecordPath gives, and readInstalledManifest has to find it
 * again from the install record alone.
 */
#include "core/encoding.h"
#include "services/library_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services;

// The stream is a temporary, so it is flushed and closed before the function returns and the file
// can be read at once. Parent folders are not created.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(LibraryFiles, ReadFileLimitsAndNames) {
    zg::test::TempDir dir;
    writeText(dir / "empty.bin", "");
    writeText(dir / "abc.bin", "12345");
    // The limit is inclusive: 0 admits an empty file and 5 admits five bytes, while 4 refuses
    // them.
    EXPECT_EQ(readFile(dir / "empty.bin", 0).value(), "");
    EXPECT_EQ(readFile(dir / "abc.bin", 5).value(), "12345");
    auto big = readFile(dir / "abc.bin", 4);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, zg::Error::Kind::InvalidData);
    EXPECT_EQ(big.error().message, "file too large: abc.bin");
    auto missing = readFile(dir / "sub" / "nothing.bin", 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "cannot open nothing.bin"); // never the folder
}

TEST(LibraryFiles, AtomicWriteReplacesCreatesAndKeepsOldOnFailure) {
    zg::test::TempDir dir;
    // Neither "a" nor "b" exists yet, so the first write has to create both.
    const auto target = dir / "a" / "b" / "record.json";
    ASSERT_TRUE(writeFileAtomic(target, "one"));
    ASSERT_TRUE(writeFileAtomic(target, "two"));
    EXPECT_EQ(readFile(target, 100).value(), "two");
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "record.json.tmp"));

    // A folder in the target's place makes the rename fail: the folder stays, no .tmp is left.
    const auto blocked = dir / "blocked";
    fs::create_directories(blocked / "inner");
    auto failed = writeFileAtomic(blocked, "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message.rfind("replace blocked: ", 0), 0u) << failed.error().message;
    EXPECT_TRUE(fs::is_directory(blocked / "inner"));
    EXPECT_FALSE(fs::exists(dir / "blocked.tmp"));
}

TEST(LibraryFiles, HashingAndCancel) {
    zg::test::TempDir dir;
    writeText(dir / "empty", "");
    writeText(dir / "abc", "abc");
    zg::CancelToken token;
    EXPECT_EQ(sha256File(dir / "empty", token).value(), kEmptySha256);
    EXPECT_EQ(sha256File(dir / "abc", token).value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Cancelling comes last because the same token served the two successful hashes above.
    token.cancel();
    auto cancelled = sha256File(dir / "abc", token);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, zg::Error::Kind::Cancelled);
}

TEST(LibraryFiles, InstalledManifestFromTheRecordFile) {
    zg::test::TempDir dir;
    InstallRecord record;
    record.game_id = "g1";
    record.install_dir = dir / "Game One";
    const std::string manifest =
        R"({"format":1,"game_id":"g1","build_id":"b","version":"1","platform":"linux-x64","executable":"e",)"
        R"("total_size":0,"chunk_size":1,"files":[{"path":"e","sha256":")" + std::string(kEmptySha256) +
        R"(","size":0,"chunks":[]}]})";
    const auto path = installRecordPath(dir.path(), "g1");
    // ASSERT_TRUE here leaves only the lambda, so the test runs on after a failed write.
    auto writeRecord = [&](const std::string& json) { ASSERT_TRUE(writeFileAtomic(path, json)); };

    // Base64 keeps the manifest's own quotes from ending the outer JSON string.
    writeRecord(R"({"v":2,"manifest":")" + zg::base64Encode(zg::asBytes(manifest)) + R"("})");
    auto read = readInstalledManifest(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->build_id, "b");

    // The bad records fail at successive depths: no manifest, a manifest that is no string, text
    // that is not base64, a file that is not JSON, and a decoded "{}" without the required fields.
    for (const std::string& bad : {std::string(R"({"v":1})"), std::string(R"({"manifest":5})"),
                                  std::string(R"({"manifest":"!!"})"), std::string("not json"),
                                  R"({"manifest":")" + zg::base64Encode(zg::asBytes("{}")) + R"("})"}) {
        writeRecord(bad);
        EXPECT_FALSE(readInstalledManifest(record)) << bad;
    }
    fs::remove(path);
    EXPECT_FALSE(readInstalledManifest(record));
}

TEST(LibraryFiles, Utf8Paths) {
    EXPECT_TRUE(isUtf8Path("/home/p/Spiele/\xc3\xa9t\xc3\xa9"));
    // The byte 0xff occurs nowhere in valid UTF-8.
    EXPECT_FALSE(isUtf8Path("/home/p/\xff\xfe"));
}

} // namespace
