// The update archive reader against archives written with every field made wrong in turn.
#include "services/selfupdate/zip_reader.h"
#include "tests/support/temp_dir.h"
#include "tools/launcher-release/zip_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using zg::services::selfupdate::extractZip;
using zg::services::selfupdate::ZipLimits;
using zg::tools::writeZip;
using zg::tools::ZipWriterEntry;
using zg::tools::ZipWriterOptions;

// Total unpacked bytes first (1 GiB), then the number of entries. Both limits are inclusive: a
// total or a count equal to its limit is accepted.
constexpr ZipLimits kLimits{1073741824, 20000};

// An entry that is right in every field; a case then overrides the one it wants wrong. Method 8 is
// deflate, 0 is stored.
ZipWriterEntry file(std::string name, std::string data, std::uint16_t method = 8) {
    ZipWriterEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Everything below `root` except the archive, as sorted relative paths.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> paths;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        // Generic form keeps "/" as the separator, so the expected lists can be plain strings.
        const std::string rel = e.path().lexically_relative(root).generic_string();
        // Folders end in "/", which tells an empty folder from a file. Only the archive at the top
        // is left out; an "a.zip" unpacked below would still be listed.
        if (rel != "a.zip") paths.push_back(rel + (e.is_directory() ? "/" : ""));
    }
    // Directory iteration has no set order. Sorting is by byte, so capitals come first:
    // "out/DS_Store" before "out/app/".
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The tree is taken whether or not the extraction succeeded, so a refusal can be checked for what
// it left on disk.
struct Extracted {
    zg::Result<void> result;
    std::vector<std::string> written;
};

Extracted extract(const zg::test::TempDir& dir, const std::string& archive, const ZipLimits& limits = kLimits) {
    // The temporary stream closes at the end of this statement, so the archive is fully on disk
    // before the reader opens it.
    std::ofstream(dir / "a.zip", std::ios::binary) << archive;
    auto result = extractZip(dir / "a.zip", dir / "out", limits);
    // Lists the folder that holds "out", not "out" itself, so a file written beside the
    // destination shows up too.
    return {result, tree(dir.path())};
}

struct RefusalCase {
    const char* what;
    std::string archive;
    std::string detail;  // after "The update archive is damaged: "
};

// Each case must fail on its own rule: the exact message is compared, so an archive refused for
// another reason fails the test.
std::vector<RefusalCase> refusalCases() {
    std::vector<RefusalCase> cases;
    const std::string good = writeZip({file("a.txt", "hello")});
    // An end record takes at least 22 bytes, so this is one short. The 100 bytes of the next case
    // pass the size check and fail on the missing signature.
    cases.push_back({"21 bytes", std::string(21, 'x'), "too small"});
    cases.push_back({"no end record", std::string(100, 'x'), "no end of central directory"});
    {
        ZipWriterOptions far;
        // An archive comment holds at most 65535 bytes, so the end record can have no more than
        // that behind it. This puts it one byte too far back.
        far.trailing = std::string(65536, '\0');
        cases.push_back({"end record too far from the end", writeZip({file("a", "b")}, far), "no end of central directory"});
    }
    for (auto [count, size, offset] : {std::tuple<int, std::uint32_t, std::uint32_t>{0xFFFF, 0, 0},
                                       {1, 0xFFFFFFFF, 0},
                                       {1, 0, 0xFFFFFFFF}}) {
        // Each round sets one field to its zip64 marker. A size or offset of 0 in the tuple means
        // "leave what the writer computed", and a count of 1 is the true one.
        ZipWriterOptions o;
        o.totalEntries = static_cast<std::uint16_t>(count);
        if (size) o.directorySize = size;
        if (offset) o.directoryOffset = offset;
        cases.push_back({"zip64 markers", writeZip({file("a", "b")}, o), "zip64 is not supported"});
    }
    {
        ZipWriterOptions o;
        o.diskNumber = 1;
        cases.push_back({"second disk", writeZip({file("a", "b")}, o), "multi-part archive"});
    }
    {
        ZipWriterOptions o;
        o.directoryOffset = 1000000;
        cases.push_back({"directory past the end", writeZip({file("a", "b")}, o), "central directory out of range"});
    }
    {
        ZipWriterOptions o;
        // The directory holds one entry, so the reader finds no entry header where the second
        // should begin.
        o.totalEntries = 2;
        cases.push_back({"one entry missing", writeZip({file("a", "b")}, o), "central directory entry"});
    }
    {
        ZipWriterOptions o;
        // The fixed header is 46 bytes and the name 3, so the entry needs 49 bytes and the
        // directory claims 47.
        o.directorySize = 47;  // the header and one byte of the name "abc"
        cases.push_back({"entry overruns the directory", writeZip({file("abc", "b")}, o), "central directory entry size"});
    }
    {
        auto e = file("a", "b");
        e.uncompressedSize = 0xFFFFFFFF;
        cases.push_back({"zip64 entry", writeZip({e}), "zip64 entry"});
        auto enc = file("a", "b");
        // Bit 0 of the flags marks an encrypted entry.
        enc.flags = 1;
        cases.push_back({"encrypted", writeZip({enc}), "encrypted entry"});
    }
    {
        auto big = file("a", "b");
        // Exactly the limit, so this entry alone would pass; the skipped one brings the total to
        // 1073741825. Declared sizes are what count, as the data here is one byte.
        big.uncompressedSize = 1073741824;
        cases.push_back({"over 1 GiB in total, even via a skipped entry",
                         writeZip({big, [] {
                                       auto skipped = file("__MACOSX/x", "y");
                                       skipped.uncompressedSize = 1;
                                       return skipped;
                                   }()}),
                         "too large"});
    }
    // The name also climbs with "..", so the message shows which rule is applied first.
    cases.push_back({"backslash before any other rule", writeZip({file("a\\..\\b", "x")}), "backslash in entry name"});
    {
        auto link = file("link", "/etc/passwd", 0);
        // 0120000 is the symbolic link type, 0777 its permissions; the entry's data is the link's
        // target.
        link.unixMode = 0120777;
        cases.push_back({"symbolic link", writeZip({link}), "symbolic link entry link"});
    }
    // In turn: a climb to the parent, an absolute path, a drive letter, a reserved Windows device
    // name and a trailing dot. The Windows rules hold on this platform as well.
    for (const char* unsafe : {"a/../b", "/etc/x", "C:x", "con.txt", "dir/file."})
        cases.push_back({"unsafe name", writeZip({file(unsafe, "x")}), std::string("unsafe path ") + unsafe});
    // 0xE9 opens a three-byte UTF-8 sequence that never continues. The message repeats the raw
    // byte unchanged.
    cases.push_back({"not UTF-8", writeZip({file("caf\xe9", "x")}), "entry name is not UTF-8: caf\xe9"});
    {
        auto bz = file("a.bin", "x", 12);
        bz.storedBytes = "x";
        cases.push_back({"bzip2", writeZip({bz}), "unsupported compression in a.bin"});
    }
    {
        auto e = file("a.bin", "x");
        // Offset 5 lands inside the local header, where its signature cannot match.
        e.localHeaderOffset = 5;
        cases.push_back({"local header", writeZip({e}), "local header of a.bin"});
        auto far = file("a.bin", "x", 0);
        // Both sizes get the same value, so the stored size check has nothing to object to and the
        // range check must catch it.
        far.compressedSize = 100000;
        far.uncompressedSize = 100000;
        cases.push_back({"data past the end", writeZip({far}), "entry data out of range: a.bin"});
    }
    {
        auto longer = file("a.bin", "hello world");
        longer.uncompressedSize = 10;  // decodes to one byte more than announced
        cases.push_back({"decodes to more", writeZip({longer}), "cannot decompress a.bin"});
        auto garbage = file("a.bin", "hello");
        // The low three bits are all set: a last block of type 3, which deflate reserves as
        // invalid.
        garbage.storedBytes = std::string("\xff\xff\xff\xff", 4);
        cases.push_back({"not deflate", writeZip({garbage}), "cannot decompress a.bin"});
        auto stored = file("a.bin", "hello", 0);
        // A stored entry must have equal sizes; here 4 stands against 5.
        stored.compressedSize = 4;
        cases.push_back({"stored sizes differ", writeZip({stored}), "stored size mismatch: a.bin"});
        // The data is intact and the recorded checksum is wrong. The entry sits in a folder so
        // that the test also sees that "out/dir/" does not stay behind.
        auto altered = file("dir/a.bin", "hello");
        altered.crc32 = 12345;
        cases.push_back({"one byte altered", writeZip({altered}), "checksum mismatch in dir/a.bin"});
    }
    cases.push_back({"the same name twice", writeZip({file("bin/a.txt", "one"), file("bin/a.txt", "two")}),
                     "duplicate entry bin/a.txt"});
    // The trailing "/" does not make the names distinct: both come down to "lib".
    cases.push_back({"a folder and a file of one name", writeZip({file("lib/", ""), file("lib", "x")}), "duplicate entry lib"});
    cases.push_back({"names that differ in case", writeZip({file("Readme.txt", "1"), file("README.txt", "2")}),
                     "entries differ only in letter case: Readme.txt and README.txt"});
    // Neither folder has an entry of its own; the clash is found in the parents of the two files.
    cases.push_back({"folders that differ in case", writeZip({file("Data/a", "1"), file("data/b", "2")}),
                     "entries differ only in letter case: Data and data"});
    return cases;
}

TEST(SelfUpdateZip, EveryRefusalNamesItsCauseAndWritesNothingOfTheRefusedEntry) {
    for (const RefusalCase& c : refusalCases()) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so nothing an earlier one wrote is counted against the
        // next.
        zg::test::TempDir dir;
        auto out = extract(dir, c.archive);
        ASSERT_FALSE(out.result);
        EXPECT_EQ(out.result.error().kind, zg::Error::Kind::Integrity);
        EXPECT_EQ(out.result.error().code, "bad_zip");
        EXPECT_EQ(out.result.error().message, "The update archive is damaged: " + c.detail);
        // Nothing outside the destination, and nothing of the refused entry inside it.
        for (const auto& path : out.written) EXPECT_EQ(path, "out/") << path;
    }
}

// Faults visible in the directory are found before anything is created. Faults in an entry's data
// appear only when that entry is unpacked, after earlier ones were written.
TEST(SelfUpdateZip, RefusalsOfTheDirectoryComeBeforeAnyFileIsWritten) {
    zg::test::TempDir dir;
    auto big = file("b.bin", "x");
    big.uncompressedSize = 1073741824;
    auto out = extract(dir, writeZip({file("a.txt", "first"), big}));
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error().message, "The update archive is damaged: too large");
    EXPECT_TRUE(out.written.empty());  // not even the destination folder

    zg::test::TempDir later;
    auto bad = file("c.bin", "x");
    bad.crc32 = 1;
    auto partial = extract(later, writeZip({file("a.txt", "first"), bad}));
    ASSERT_FALSE(partial.result);
    // The earlier file stays, so a failed extraction can leave a partly filled destination.
    EXPECT_EQ(partial.written, (std::vector<std::string>{"out/", "out/a.txt"}));
}

TEST(SelfUpdateZip, WritesFilesFoldersAndModesAndSkipsDesktopMetadata) {
    zg::test::TempDir dir;
    auto exe = file("app/zenvar-games", std::string(100000, 'z'));
    // 0100000 is a regular file, 04000 the set-uid bit and 0755 the permissions to keep.
    exe.unixMode = 0104755;  // set-uid must not survive
    auto sticky = file("app/notes.txt", "n", 0);
    sticky.unixMode = 0101640;
    auto dosFolder = file("dosdir", "");
    // The high byte names the host system, 0 being MS-DOS. The name has no trailing "/", so only
    // attribute 16, the directory bit, makes this a folder.
    dosFolder.versionMadeBy = 0x0014;  // MS-DOS host: modes are not read
    dosFolder.unixMode = 0;
    dosFolder.dosAttributes = 16;
    auto unixFolder = file("unixdir", "", 0);
    // 0x41ED is 040755 in octal: a directory by its Unix type alone, again without a trailing "/".
    unixFolder.unixMode = 0x41ED;
    // Left out are the "__MACOSX" tree, names starting with "._" and the exact name ".DS_Store".
    // The two near misses, "x.DS_Store" and "DS_Store", must be unpacked.
    auto out = extract(dir, writeZip({exe, sticky, dosFolder, unixFolder, file("empty/", "", 0),
                                      file("__MACOSX/app/._zenvar-games", "meta"), file("app/._x", "meta"),
                                      file("app/.DS_Store", "meta"), file("x.DS_Store", "kept"),
                                      file("DS_Store", "kept"), [] {
                                          auto group = file("app/group.txt", "g", 0);
                                          group.unixMode = 0102640;  // set-gid must not survive either
                                          return group;
                                      }()}));
    ASSERT_TRUE(out.result) << out.result.error().message;
    EXPECT_EQ(out.written, (std::vector<std::string>{"out/", "out/DS_Store", "out/app/", "out/app/group.txt", "out/app/notes.txt",
                                                     "out/app/zenvar-games", "out/dosdir/", "out/empty/",
                                                     "out/unixdir/", "out/x.DS_Store"}));
    EXPECT_EQ(readFile(dir / "out" / "app" / "zenvar-games"), std::string(100000, 'z'));
    EXPECT_EQ(readFile(dir / "out" / "app" / "notes.txt"), "n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out" / "app" / "zenvar-games").c_str(), &st), 0);
    // The mask 07777 takes in the set-uid, set-gid and sticky bits, so one that survived would
    // make the comparison fail.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((dir / "out" / "app" / "notes.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((dir / "out" / "app" / "group.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SelfUpdateZip, EmptyArchiveLongCommentAndEntryCountLimits) {
    zg::test::TempDir dir;
    // An archive with no entries is valid and still creates the destination folder.
    auto empty = extract(dir, writeZip({}));
    ASSERT_TRUE(empty.result);
    EXPECT_EQ(empty.written, std::vector<std::string>{"out/"});

    zg::test::TempDir commented;
    ZipWriterOptions o;
    // The longest comment its 16-bit length allows: the end record is as far from the end as it
    // may be and must still be found.
    o.comment = std::string(65535, 'c');
    auto withComment = extract(commented, writeZip({file("a", "b")}, o));
    EXPECT_TRUE(withComment.result) << withComment.result.error().message;

    std::vector<ZipWriterEntry> many;
    for (int i = 0; i < 3; ++i) many.push_back(file("f" + std::to_string(i), "x", 0));
    zg::test::TempDir atLimit, overLimit;
    EXPECT_TRUE(extract(atLimit, writeZip(many), ZipLimits{1000, 3}).result);
    auto over = extract(overLimit, writeZip(many), ZipLimits{1000, 2});
    ASSERT_FALSE(over.result);
    EXPECT_EQ(over.result.error().message, "The update archive is damaged: too many entries");

    zg::test::TempDir exact, oneMore;
    // Three entries of one byte each: a limit of 3 bytes is met exactly, a limit of 2 is exceeded.
    EXPECT_TRUE(extract(exact, writeZip(many), ZipLimits{3, 3}).result);
    EXPECT_EQ(extract(oneMore, writeZip(many), ZipLimits{2, 3}).result.error().message,
              "The update archive is damaged: too large");
}

TEST(SelfUpdateZip, EntriesLargerThanTheCopyBufferArriveWhole) {
    // Many pieces of the reader's buffer, deflated and stored, with a checksum over all.
    std::string big(24u << 20, '\0');
    // The value shifts with each 4096-byte block, so a neighbouring block lost or repeated shows:
    // byte 0 is 0, byte 4096 is 31 + 4096 % 7 = 32.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i / 4096) * 31 + i % 7);
    zg::test::TempDir dir;
    auto out = extract(dir, writeZip({file("deflated.bin", big), file("stored.bin", big.substr(0, 3u << 20), 0)}));
    ASSERT_TRUE(out.result) << out.result.error().message;
    // Comparing inside EXPECT_TRUE keeps a failure from printing 24 MiB of content.
    EXPECT_TRUE(readFile(dir / "out" / "deflated.bin") == big);
    EXPECT_TRUE(readFile(dir / "out" / "stored.bin") == big.substr(0, 3u << 20));
    EXPECT_EQ(out.written, (std::vector<std::string>{"out/", "out/deflated.bin", "out/stored.bin"}));
}

TEST(SelfUpdateZip, MissingArchiveIsAnInputOutputError) {
    zg::test::TempDir dir;
    auto result = extractZip(dir / "none.zip", dir / "out", kLimits);
    ASSERT_FALSE(result);
    // An archive that cannot be opened is an Io error, distinct from the Integrity kind given for
    // a damaged one.
    EXPECT_EQ(result.error(), zg::Error(zg::Error::Kind::Io, "io_error", "cannot open the update archive"));
}

TEST(SelfUpdateZip, Crc32CheckValue) {
    // The published CRC-32 check value for these nine digits, which ties the function to the
    // standard without help from the archive writer.
    EXPECT_EQ(zg::services::selfupdate::zipCrc32("123456789", 9), 0xCBF43926u);
}

// Fuzz-style: every truncation and many single-byte flips of a real archive end in a clean
// result or a refusal, never in a crash or a write outside the destination.
TEST(SelfUpdateZip, DamagedArchivesNeverEscapeTheDestination) {
    auto exe = file("app/bin/run", std::string(5000, 'r'));
    const std::string archive = writeZip({exe, file("app/readme.txt", "read me", 0), file("app/data/", "", 0)});
    zg::test::TempDir dir;
    // A fixed seed makes each run damage the archive in the same way, so a failing round can be
    // repeated.
    std::uint32_t seed = 1;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (std::size_t round = 0; round < 600; ++round) {
        std::string damaged = archive;
        if (round < 200) {
            // Lengths grow in steps of 1/200: round 0 is an empty file, round 100 half the
            // archive.
            damaged.resize(archive.size() * round / 200);
        } else {
            // One to four bytes are overwritten: round 200 changes one, round 203 four.
            for (int flips = 0; flips < 1 + static_cast<int>(round % 4); ++flips)
                damaged[next() % damaged.size()] = static_cast<char>(next());
        }
        const fs::path work = dir / std::to_string(round);
        fs::create_directories(work);
        std::ofstream(work / "a.zip", std::ios::binary) << damaged;
        (void)extractZip(work / "a.zip", work / "out", ZipLimits{1 << 20, 100});
        // Looks only at the top of the round's folder, where an entry that climbed one level out
        // of "out" would land.
        for (auto& e : fs::directory_iterator(work)) {
            const auto name = e.path().filename().string();
            EXPECT_TRUE(name == "a.zip" || name == "out") << name;
        }
        fs::remove_all(work);
    }
}

} // namespace
