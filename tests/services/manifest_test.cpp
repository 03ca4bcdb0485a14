/*
 * Takes one small valid manifest, changes a little of it and compares the parser's exact message,
 * which pins both the wording and the order of the checks. Text cases go through parseManifest;
 * records that JSON cannot carry, or that would be very large as text, are built by hand and given
 * to validateManifest. The signature test makes Ed25519 keys during the run and shows that
 * verifyManifest looks at size first, then signature, then content. The last test covers platform
 * names and shares no data with the rest.
 */
#include "core/sha256.h"
#include "services/host_platform.h"
#include "services/manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace {

using Json = nlohmann::json;
using zg::services::parseManifest;

// Well formed, but digests of nothing in particular: parsing sees no file content, so only length
// and alphabet count here.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

// A small valid manifest: bin/game (10 bytes in two chunks) and an empty file.
Json validManifest() {
    // The numbers must agree for the edits below to isolate one fault: chunks of 8 and 2 make the
    // file size 10, and with the empty file the total is still 10. The first chunk fills
    // chunk_size exactly, so raising it to 9 is already too big. The second file leaves out its
    // mode on purpose, to show the default.
    return Json{
        {"format", 1}, {"game_id", "g1"}, {"build_id", "b1"}, {"version", "1.0"}, {"platform", "linux-x64"},
        {"executable", "bin/game"}, {"working_dir", "bin"}, {"args", {"--x"}}, {"total_size", 10}, {"chunk_size", 8},
        {"files",
         {{{"path", "bin/game"}, {"sha256", kHashA}, {"size", 10}, {"mode", 493},
           {"chunks", {{{"sha256", kHashA}, {"size", 8}}, {{"sha256", kHashB}, {"size", 2}}}}},
          {{"path", "empty.txt"}, {"sha256", zg::services::kEmptySha256}, {"size", 0}, {"chunks", Json::array()}}}},
    };
}

// Folds success and failure into one string, so a table can expect "ok" in the same column as an
// error. Going through dump() keeps number types: 1.0 is written as "1.0" and comes back as a
// fraction, not an integer.
std::string messageOf(const Json& doc) {
    auto m = parseManifest(doc.dump());
    return m ? "ok" : m.error().message;
}

TEST(Manifest, ReadsAValidManifest) {
    auto m = parseManifest(validManifest().dump());
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->files.size(), 2u);
    EXPECT_EQ(m->files[0].mode, 493);
    // This entry has no mode, so 420 (octal 644) is the parser's default.
    EXPECT_EQ(m->files[1].mode, 420);
    EXPECT_EQ(m->args, std::vector<std::string>{"--x"});
    EXPECT_EQ(m->files[0].chunks[1].size, 2u);
}

TEST(Manifest, ReadingAndValidationMessagesInOrder) {
    using Edit = std::function<void(Json&)>;
    // The edit works on the JSON before it becomes text; the name only labels a failure.
    struct Case { const char* name; Edit edit; std::string message; };
    // Numbers sit just past their limits: 4096 is one above octal 7777, 4194305 one above 4 MiB.
    // The format 4294967297 is 2^32 + 1, which would turn into the supported 1 if it were cut to
    // 32 bits. Null counts as absent for the optional created_at, args and mode, but not for
    // chunks. The executable must match a file by exact case, while clashes between paths ignore
    // case. The last case has two faults and shows that paths are checked before the total.
    const Case cases[] = {
        {"format string", [](Json& j) { j["format"] = "1"; }, "format missing"},
        {"format fraction", [](Json& j) { j["format"] = 1.0; }, "format missing"},
        {"format 2", [](Json& j) { j["format"] = 2; }, "unsupported manifest format 2"},
        {"format -3", [](Json& j) { j["format"] = -3; }, "unsupported manifest format -3"},
        {"format wraps", [](Json& j) { j["format"] = 4294967297ULL; }, "unsupported manifest format 4294967297"},
        {"created_at number", [](Json& j) { j["created_at"] = 5; }, "manifest header fields missing or of the wrong type"},
        {"created_at null", [](Json& j) { j["created_at"] = nullptr; }, "ok"},
        {"no game_id", [](Json& j) { j.erase("game_id"); }, "manifest header fields missing or of the wrong type"},
        {"args null", [](Json& j) { j["args"] = nullptr; }, "ok"},
        {"args string", [](Json& j) { j["args"] = "x"; }, "args must be an array"},
        {"args mixed", [](Json& j) { j["args"] = Json{"a", 1}; }, "args must be strings"},
        {"total -1", [](Json& j) { j["total_size"] = -1; }, "total_size missing"},
        {"total fraction", [](Json& j) { j["total_size"] = 10.0; }, "total_size missing"},
        {"chunk_size missing", [](Json& j) { j.erase("chunk_size"); }, "chunk_size missing"},
        {"files object", [](Json& j) { j["files"] = Json::object(); }, "files missing"},
        {"file not object", [](Json& j) { j["files"][0] = 3; }, "file entry is not an object"},
        {"file no size", [](Json& j) { j["files"][0].erase("size"); }, "file entry fields missing"},
        {"mode 4096", [](Json& j) { j["files"][0]["mode"] = 4096; }, "file mode invalid"},
        {"mode -1", [](Json& j) { j["files"][0]["mode"] = -1; }, "file mode invalid"},
        {"mode null", [](Json& j) { j["files"][0]["mode"] = nullptr; }, "ok"},
        {"chunks null", [](Json& j) { j["files"][0]["chunks"] = nullptr; }, "file chunks missing"},
        {"chunk not object", [](Json& j) { j["files"][0]["chunks"][0] = "x"; }, "chunk entry is not an object"},
        {"chunk no hash", [](Json& j) { j["files"][0]["chunks"][0].erase("sha256"); }, "chunk fields missing"},
        {"empty version", [](Json& j) { j["version"] = ""; }, "manifest identity fields empty"},
        {"chunk_size 0", [](Json& j) { j["chunk_size"] = 0; }, "chunk_size out of range"},
        {"chunk_size big", [](Json& j) { j["chunk_size"] = 4194305; }, "chunk_size out of range"},
        {"no files", [](Json& j) { j["files"] = Json::array(); }, "manifest has no files"},
        {"unsafe path", [](Json& j) { j["files"][0]["path"] = "bin/../x"; }, "unsafe path: bin/../x"},
        {"device name", [](Json& j) { j["files"][1]["path"] = "LPT1"; }, "unsafe path: LPT1"},
        {"upper hash", [](Json& j) { j["files"][0]["sha256"] = std::string(64, 'A'); },
         "file hash is not lowercase hex SHA-256: bin/game"},
        {"chunk hash 63", [](Json& j) { j["files"][0]["chunks"][0]["sha256"] = std::string(63, 'a'); },
         "chunk hash is not lowercase hex SHA-256: bin/game"},
        {"chunk too big", [](Json& j) { j["files"][0]["chunks"][0]["size"] = 9; }, "chunk size out of range: bin/game"},
        {"chunk zero", [](Json& j) { j["files"][0]["chunks"][0]["size"] = 0; }, "chunk size out of range: bin/game"},
        {"sum short", [](Json& j) { j["files"][0]["chunks"][1]["size"] = 1; },
         "chunk sizes do not add up to the file size: bin/game"},
        {"empty with hash", [](Json& j) { j["files"][1]["sha256"] = kHashA; }, "empty file with a non-empty hash: empty.txt"},
        {"empty with chunk", [](Json& j) { j["files"][1]["chunks"] = Json{{{"sha256", kHashA}, {"size", 1}}}; },
         "chunk sizes do not add up to the file size: empty.txt"},
        {"total mismatch", [](Json& j) { j["total_size"] = 11; }, "total_size does not match the sum of file sizes"},
        {"exe case", [](Json& j) { j["executable"] = "bin/Game"; }, "executable is not one of the manifest files"},
        {"working_dir ..", [](Json& j) { j["working_dir"] = ".."; }, "unsafe working_dir"},
        {"working_dir empty", [](Json& j) { j["working_dir"] = ""; }, "ok"},
        {"duplicate folded", [](Json& j) { j["files"][1]["path"] = "BIN/GAME"; j["files"][1]["sha256"] = kHashA;
                                           // The renamed entry becomes a complete copy of the
                                           // first file, and the total rises to 10 + 10 = 20, so
                                           // the repeated path is the one fault left to report.
                                           j["files"][1]["size"] = 10; j["files"][1]["chunks"] = j["files"][0]["chunks"];
                                           j["total_size"] = 20; },
         "duplicate path (case-insensitive): BIN/GAME"},
        {"file and folder", [](Json& j) { j["files"][1]["path"] = "Bin"; }, "path is both a file and a directory"},
        {"bad path before bad total", [](Json& j) { j["files"][1]["path"] = "a//b"; j["total_size"] = 3; },
         "unsafe path: a//b"},
    };
    for (const auto& c : cases) {
        // A new copy for each case, so edits never pile up.
        Json doc = validManifest();
        c.edit(doc);
        EXPECT_EQ(messageOf(doc), c.message) << c.name;
    }
    EXPECT_EQ(parseManifest("[1]").error().message, "manifest is not a JSON object");
    // Text after a complete document is refused too, so a valid beginning is not enough.
    EXPECT_EQ(parseManifest(validManifest().dump() + " x").error().message, "manifest is not a JSON object");
    EXPECT_EQ(parseManifest("").error().code, "invalid_manifest");
}

TEST(Manifest, CaseFoldingBeyondAscii) {
    struct Case { const char* a; const char* b; bool clash; };
    // Letters fold one to one, so ß does not become SS and those two names may stand side by side.
    // The pairs include capitals whose small letter lies at a lower code point, such as Ÿ, where
    // adding a fixed distance would miss the match.
    const Case cases[] = {
        {"\xc3\x84.dat", "\xc3\xa4.dat", true},   // Ä ä
        {"\xce\xa9", "\xcf\x89", true},           // Ω ω
        {"\xd0\x96", "\xd0\xb6", true},           // Ж ж
        {"\xc3\x9f", "SS", false},                // ß SS
        {"\xc4\xb9", "\xc4\xba", true},           // Ĺ ĺ (odd folds up)
        {"\xc5\xb8", "\xc3\xbf", true},           // Ÿ ÿ
    };
    for (const auto& c : cases) {
        Json doc = validManifest();
        // Both names belong to empty files with the matching hash, so the total stays 10 and
        // nothing but the clash is wrong.
        doc["files"][1]["path"] = c.a;
        doc["files"].push_back({{"path", c.b}, {"sha256", zg::services::kEmptySha256}, {"size", 0}, {"chunks", Json::array()}});
        const bool clash = messageOf(doc).starts_with("duplicate path");
        EXPECT_EQ(clash, c.clash) << c.a << " vs " << c.b << ": " << messageOf(doc);
    }
}

TEST(Manifest, PathsMustBeWellFormedUtf8) {
    // JSON text cannot carry these bytes, but a record built otherwise must still be refused.
    for (const char* path : {"a\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "x\xe2\x82"}) {
        zg::services::Manifest m;
        // Identity fields must be filled, since empty ones are refused with a message of their
        // own.
        m.game_id = m.build_id = m.version = m.platform = "x";
        m.executable = path;
        m.files.push_back({path, zg::services::kEmptySha256, 0, 420, {}});
        EXPECT_EQ(zg::services::validateManifest(m).error().message, "path is not valid UTF-8");
    }
}

TEST(Manifest, TooManyFilesAndTotalLimit) {
    Json doc = validManifest();
    doc["files"] = Json::array();
    // The entries are plain numbers, yet the answer is about the count and not "file entry is not
    // an object": the limit is applied before entries are read.
    for (int i = 0; i < 100001; ++i) doc["files"].push_back(7);
    EXPECT_EQ(messageOf(doc), "too many files");

    // The total limit, with chunks that add up exactly.
    zg::services::Manifest m;
    m.game_id = m.build_id = m.version = m.platform = "x";
    m.executable = "a";
    // 274877906944 is 256 GiB, exactly the limit.
    zg::services::ManifestFile big{"a", kHashA, 274877906944ULL, 420, {}};
    // Cuts the file into full 4 MiB chunks, 65536 of them. The step and the chunk size take the
    // same minimum, so the chunks add up to the file size whatever it is.
    for (std::uint64_t left = big.size; left; left -= std::min<std::uint64_t>(left, 4194304))
        big.chunks.push_back({kHashA, std::min<std::uint64_t>(left, 4194304)});
    m.files.push_back(big);
    m.total_size = big.size;
    EXPECT_TRUE(zg::services::validateManifest(m));
    // One byte over. total_size grows with it, otherwise the mismatch with the sum could be
    // reported instead of the limit.
    m.files.push_back({"b", kHashA, 1, 420, {{kHashA, 1}}});
    m.total_size += 1;
    EXPECT_EQ(zg::services::validateManifest(m).error().message, "total size exceeds 256 GiB");
}

// Owns a new Ed25519 key pair and frees it through OpenSSL. Two signers therefore have different
// keys even when they are given the same id.
struct Signer {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free};
    zg::services::TrustedKey trusted(const std::string& id) const {
        zg::services::TrustedKey k;
        k.keyId = id;
        // Capacity on the way in, bytes written on the way out; a raw Ed25519 public key is 32
        // bytes and a signature 64.
        size_t len = 32;
        EVP_PKEY_get_raw_public_key(key.get(), k.publicKey.data(), &len);
        return k;
    }
    zg::Bytes sign(const std::string& message) const {
        zg::Bytes sig(64);
        size_t len = 64;
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // The digest must stay null, because Ed25519 hashes the message itself. For the same
        // reason the message is signed in one call and not fed in pieces.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(ctx.get(), sig.data(), &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return sig;
    }
};

TEST(Manifest, SignatureCheck) {
    Signer signer, other;
    const std::string doc = validManifest().dump();
    const auto bytes = zg::asBytes(doc);
    const auto sig = signer.sign(doc);
    // The first key under "k1" did not sign the document, so a lookup that stopped there would
    // fail the next check.
    const std::vector<zg::services::TrustedKey> keys = {other.trusted("k1"), signer.trusted("k1")};

    EXPECT_TRUE(zg::services::verifyManifest(bytes, sig, "k1", keys)); // the later duplicate id is used
    // Key ids are compared with case, so "K1" is an unknown key.
    EXPECT_EQ(zg::services::verifyManifest(bytes, sig, "K1", keys).error().code, "untrusted_key");
    auto shortSig = sig;
    shortSig.pop_back();
    EXPECT_EQ(zg::services::verifyManifest(bytes, shortSig, "k1", keys).error().message, "malformed signature or key");
    // With the extra space the text is still valid JSON, so only the signature can tell it apart.
    const std::string tampered = doc + " ";
    EXPECT_EQ(zg::services::verifyManifest(zg::asBytes(tampered), sig, "k1", keys).error().message,
              "manifest signature is invalid");
    // Properly signed, so the signature check passes and the parser's own error comes through.
    const std::string broken = "{not json";
    EXPECT_EQ(zg::services::verifyManifest(zg::asBytes(broken), signer.sign(broken), "k1", keys).error().message,
              "manifest is not a JSON object");
    // The key id is unknown and the signature belongs to another text, yet size is what gets
    // reported: it is checked before either.
    const std::string huge(zg::services::kMaxManifestBytes + 1, ' ');
    EXPECT_EQ(zg::services::verifyManifest(zg::asBytes(huge), sig, "nobody", keys).error().message, "manifest too large");
}

TEST(HostPlatform, CandidatesNamesAndLabels) {
    // The host's own platform comes first. Only Windows on Arm gains a second choice here; other
    // names, even an empty one, return alone.
    EXPECT_EQ(zg::services::platformCandidates("windows-arm64"), (std::vector<std::string>{"windows-arm64", "windows-x64"}));
    EXPECT_EQ(zg::services::platformCandidates("linux-arm64"), std::vector<std::string>{"linux-arm64"});
    EXPECT_EQ(zg::services::platformCandidates(""), std::vector<std::string>{""});
    // Names are matched with case, and one that is not recognised is shown as it stands.
    EXPECT_EQ(zg::services::platformDisplayName("Linux-x64"), "Linux-x64");
    EXPECT_EQ(zg::services::platformDisplayName(""), "Unknown platform");
    // The second argument decides the note: an x64 build is marked for an Arm host on Windows and
    // macOS, not on Linux. With no build named, the host itself is described.
    EXPECT_EQ(zg::services::platformLabel("windows-x64", "windows-arm64"), "Windows x64 (emulated)");
    EXPECT_EQ(zg::services::platformLabel("macos-x64", "macos-arm64"), "macOS Intel (Rosetta 2)");
    EXPECT_EQ(zg::services::platformLabel("linux-x64", "linux-arm64"), "Linux x64");
    EXPECT_EQ(zg::services::platformLabel("", "windows-arm64"), "Windows on Arm");
}

} // namespace
