#include "platform/desktop/secure_store.h"
#include "platform/desktop/store_key.h"

#include "core/bytes.h"
#include "core/log.h"
#include "tests/support/private_bus.h"
#include "tests/support/scoped_env.h"
#include "tests/support/secret_service_stand_in.h"
#include "tests/support/silent_bus.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using zg::platform::SecureStore;
using zg::platform::desktop::makeSecureStore;
using zg::platform::desktop::SecureStoreOptions;
using zg::platform::desktop::StoreKeySource;

namespace {

// CI has no Secret Service; these tests pin the key to the owner-only key file.
std::unique_ptr<SecureStore> fileKeyedStore(const fs::path& folder) {
    SecureStoreOptions options;
    options.keySource = StoreKeySource::KeyFile;
    return makeSecureStore(folder, options);
}

zg::Bytes bytesOf(const std::string& text) { return zg::Bytes(text.begin(), text.end()); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

unsigned modeOf(const fs::path& path) {
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class SecureStoreFiles : public ::testing::Test {
protected:
    fs::path folder() const { return temp / "data" / "secrets"; }
    fs::path fileOf(const std::string& key) const { return folder() / (key + ".sealed"); }

    void expectError(const std::expected<zg::Bytes, zg::Error>& result, zg::Error::Kind kind, const std::string& code) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, kind) << result.error().message;
        EXPECT_EQ(result.error().code, code) << result.error().message;
        EXPECT_EQ(result.error().status, 0);
    }

    zg::test::TempDir temp;
    std::unique_ptr<SecureStore> store = fileKeyedStore(folder());
};

TEST_F(SecureStoreFiles, RoundTripRemoveAndMissingKey) {
    expectError(store->get("refresh_token"), zg::Error::Kind::NotFound, "not_found");
    EXPECT_EQ(store->get("refresh_token").error().message, "no such secret");
    EXPECT_TRUE(store->remove("refresh_token").has_value()) << "before the folder exists";
    EXPECT_FALSE(fs::exists(folder())) << "reads and removals make nothing";

    zg::Bytes token = bytesOf("rt-\x01\x02 secret");
    ASSERT_TRUE(store->put("refresh_token", token).has_value());
    EXPECT_EQ(store->get("refresh_token").value(), token);
    ASSERT_TRUE(store->put("refresh_token", bytesOf("second")).has_value());
    EXPECT_EQ(store->get("refresh_token").value(), bytesOf("second"));

    // Another store object over the same folder, as after a restart.
    EXPECT_EQ(fileKeyedStore(folder())->get("refresh_token").value(), bytesOf("second"));

    ASSERT_TRUE(store->put("empty", zg::Bytes{}).has_value());
    EXPECT_EQ(store->get("empty").value(), zg::Bytes{});

    ASSERT_TRUE(store->remove("refresh_token").has_value());
    expectError(store->get("refresh_token"), zg::Error::Kind::NotFound, "not_found");
    EXPECT_TRUE(store->remove("refresh_token").has_value());
}

TEST_F(SecureStoreFiles, KeyRule) {
    const std::string longest(64, 'k');
    const std::vector<std::string> bad = {"", std::string(65, 'k'), "a/b", "a b", ".hidden", "..", "k\n", "caf\xc3\xa9",
                                          "a\\b", std::string("nul\0x", 5)};
    for (const std::string& key : bad) {
        SCOPED_TRACE(key);
        auto put = store->put(key, bytesOf("v"));
        ASSERT_FALSE(put.has_value());
        EXPECT_EQ(put.error().kind, zg::Error::Kind::InvalidData);
        EXPECT_EQ(put.error().code, "invalid_key");
        EXPECT_EQ(put.error().message, "invalid secure store key");
        expectError(store->get(key), zg::Error::Kind::InvalidData, "invalid_key");
        EXPECT_EQ(store->remove(key).error().code, "invalid_key");
    }
    EXPECT_FALSE(fs::exists(folder())) << "nothing on disk is touched for a bad key";

    const std::string mixed = "Az09-._" + std::string(57, 'x');
    ASSERT_EQ(mixed.size(), 64u);
    for (const std::string& key : {longest, mixed, std::string("a.dotted.name")}) {
        ASSERT_TRUE(store->put(key, bytesOf(key)).has_value()) << key;
        EXPECT_EQ(store->get(key).value(), bytesOf(key));
    }
}

TEST_F(SecureStoreFiles, FilesAreSealedOwnerOnlyAndNothingIsLeftBehind) {
    ASSERT_TRUE(store->put("refresh_token", bytesOf("plain-text-token-value")).has_value());
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(fileOf("refresh_token")), 0600u);
    EXPECT_EQ(modeOf(folder() / ".sealing-key"), 0600u);
    EXPECT_EQ(readFile(fileOf("refresh_token")).find("plain-text-token-value"), std::string::npos);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".sealing-key", "refresh_token.sealed"}));
}

TEST_F(SecureStoreFiles, AFolderWithLooseModeIsTightened) {
    fs::create_directories(folder());
    ::chmod(folder().c_str(), 0755);
    // A temporary file left by an interrupted write, readable by everybody.
    writeFile(fileOf("k").string() + ".tmp", "stale");
    ::chmod((fileOf("k").string() + ".tmp").c_str(), 0644);
    ASSERT_TRUE(store->put("k", bytesOf("v")).has_value());
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(fileOf("k")), 0600u);
    EXPECT_FALSE(fs::exists(fileOf("k").string() + ".tmp"));
}

TEST_F(SecureStoreFiles, AFileMovedToAnotherKeyDoesNotOpen) {
    ASSERT_TRUE(store->put("refresh_token", bytesOf("player token")).has_value());
    ASSERT_TRUE(store->put("developer_refresh_token", bytesOf("developer token")).has_value());
    fs::copy_file(fileOf("refresh_token"), fileOf("developer_refresh_token"), fs::copy_options::overwrite_existing);
    expectError(store->get("developer_refresh_token"), zg::Error::Kind::Integrity, "decrypt_failed");
    EXPECT_EQ(store->get("refresh_token").value(), bytesOf("player token"));
}

TEST_F(SecureStoreFiles, DamagedFilesDoNotOpen) {
    ASSERT_TRUE(store->put("k", bytesOf("a value long enough to cut")).has_value());
    const std::string sealed = readFile(fileOf("k"));
    std::string flipped = sealed;
    flipped[flipped.size() / 2] ^= 0x01;
    const std::vector<std::string> damaged = {sealed.substr(0, sealed.size() - 1), sealed.substr(0, 10), "", flipped,
                                              sealed + "x"};
    for (const std::string& data : damaged) {
        writeFile(fileOf("k"), data);
        expectError(store->get("k"), zg::Error::Kind::Integrity, "decrypt_failed");
    }
}

TEST_F(SecureStoreFiles, SizeLimit) {
    ASSERT_TRUE(store->put("k", bytesOf("v")).has_value());
    writeFile(fileOf("k"), std::string(1048576, 'x'));
    expectError(store->get("k"), zg::Error::Kind::Integrity, "decrypt_failed"); // read, then refused as damaged
    writeFile(fileOf("k"), std::string(1048577, 'x'));
    expectError(store->get("k"), zg::Error::Kind::InvalidData, "invalid_data");
    EXPECT_EQ(store->get("k").error().message, "secure store file too large");

    // The largest value whose sealed file still fits is stored and read back;
    // one byte more is refused at put rather than stored unreadable.
    std::size_t largest = 1048576 - 32;
    zg::Bytes big(largest, 0x5a);
    ASSERT_TRUE(store->put("big", big).has_value());
    EXPECT_EQ(fs::file_size(fileOf("big")), 1048576u);
    EXPECT_EQ(store->get("big").value(), big);
    big.push_back(0);
    auto refused = store->put("big", big);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, "invalid_data");
    EXPECT_EQ(store->get("big").value().size(), largest) << "the previous value stays";
}

TEST_F(SecureStoreFiles, AFailedPutKeepsThePreviousValue) {
    ASSERT_TRUE(store->put("k", bytesOf("old")).has_value());
    fs::create_directories(fileOf("k").string() + ".tmp/blocker"); // the temporary file cannot be made
    auto result = store->put("k", bytesOf("new"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, zg::Error::Kind::Io);
    EXPECT_EQ(result.error().code, "io_error");
    EXPECT_EQ(result.error().message.rfind("create secure store file: ", 0), 0u) << result.error().message;
    EXPECT_EQ(store->get("k").value(), bytesOf("old"));
}

TEST_F(SecureStoreFiles, AStoreFolderThatCannotBeMadeIsReported) {
    fs::create_directories(temp / "data");
    writeFile(folder(), "a file where the folder should be");
    auto result = store->put("k", bytesOf("v"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "io_error");
    EXPECT_EQ(result.error().message.rfind("cannot create secure store directory: ", 0), 0u);
}

TEST_F(SecureStoreFiles, AnotherStoresKeyCannotOpenTheFile) {
    // Another store folder has its own key, as another user or computer would.
    ASSERT_TRUE(store->put("refresh_token", bytesOf("mine")).has_value());
    auto other = fileKeyedStore(temp / "other");
    ASSERT_TRUE(other->put("refresh_token", bytesOf("theirs")).has_value());
    fs::copy_file(fileOf("refresh_token"), temp / "other" / "refresh_token.sealed", fs::copy_options::overwrite_existing);
    expectError(other->get("refresh_token"), zg::Error::Kind::Integrity, "decrypt_failed");
}

TEST_F(SecureStoreFiles, TheKeyFileIsCheckedOnEveryRead) {
    ASSERT_TRUE(store->put("k", bytesOf("v")).has_value());
    fs::path keyFile = folder() / ".sealing-key";

    ::chmod(keyFile.c_str(), 0644);
    expectError(store->get("k"), zg::Error::Kind::Integrity, "decrypt_failed");
    EXPECT_NE(store->get("k").error().message.find("owner-only"), std::string::npos);
    auto put = store->put("k", bytesOf("w"));
    ASSERT_FALSE(put.has_value());
    EXPECT_EQ(put.error().code, "encrypt_failed");
    ::chmod(keyFile.c_str(), 0600);
    EXPECT_EQ(store->get("k").value(), bytesOf("v")) << "the value survives a refused write";

    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(keyFile.c_str(), 4242, 4242), 0);
        expectError(store->get("k"), zg::Error::Kind::Integrity, "decrypt_failed");
        ASSERT_EQ(::chown(keyFile.c_str(), 0, 0), 0);
    }

    fs::path moved = temp / "key-elsewhere";
    fs::rename(keyFile, moved);
    fs::create_symlink(moved, keyFile);
    expectError(store->get("k"), zg::Error::Kind::Integrity, "decrypt_failed");
    fs::remove(keyFile);

    // A lost key makes the old value unreadable, and a new put starts afresh.
    expectError(store->get("k"), zg::Error::Kind::Integrity, "decrypt_failed");
    ASSERT_TRUE(store->put("k", bytesOf("fresh")).has_value());
    EXPECT_EQ(store->get("k").value(), bytesOf("fresh"));
}

TEST_F(SecureStoreFiles, WithoutASecretServiceTheKeyFileIsUsed) {
    zg::test::ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp / "no-bus").string());
    auto automatic = makeSecureStore(folder());
    ASSERT_TRUE(automatic->put("k", bytesOf("v")).has_value());
    EXPECT_EQ(modeOf(folder() / ".sealing-key"), 0600u);
    EXPECT_EQ(fileKeyedStore(folder())->get("k").value(), bytesOf("v"));

    SecureStoreOptions only;
    only.keySource = StoreKeySource::SecretService;
    auto serviceOnly = makeSecureStore(temp / "service-only", only);
    auto result = serviceOnly->put("k", bytesOf("v"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "encrypt_failed");
}

TEST_F(SecureStoreFiles, FallingBackToTheKeyFileIsSaidOnce) {
    // "Once" is once per run of the program, so the cases run in a fresh process of their own:
    // any earlier test of this binary that fell back to a key file has said it already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            zg::test::ScopedEnv env;
            env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp / "no-bus").string());
            const fs::path logFile = temp / "log" / "launcher.log";
            zg::openLog(logFile.string(), zg::LogLevel::Info);
            bool put = makeSecureStore(folder())->put("a", bytesOf("1")).has_value() &&
                       makeSecureStore(folder())->put("b", bytesOf("2")).has_value() &&
                       makeSecureStore(temp / "other")->put("c", bytesOf("3")).has_value();
            zg::closeLog();
            const std::string text = readFile(logFile);
            const std::string warning = "the sealing key is kept in " + (folder() / ".sealing-key").string();
            const auto first = text.find(warning);
            if (!put) std::fprintf(stderr, "a put failed\n");
            else if (first == std::string::npos) std::fprintf(stderr, "not said:\n%s", text.c_str());
            else if (text.find("no Secret Service answered", first + warning.size()) != std::string::npos)
                std::fprintf(stderr, "said more than once:\n%s", text.c_str());
            else zg::test::exitRemovingOwnFolder(temp, 0);
            zg::test::exitRemovingOwnFolder(temp, 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A keyring that answers but does not keep the new key: the key goes to the file, and the
// store no longer says that a copy of its folder is safe, whether it is asked before or after
// its first value.
TEST_F(SecureStoreFiles, AKeyringThatDoesNotKeepTheKeyIsNotTrustedWithCopies) {
    const fs::path daemon = zg::test::findBusDaemon();
    if (daemon.empty()) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup)";
    using Keyring = zg::test::SecretServiceStandIn::Keyring;
    struct Case {
        const char* name;
        Keyring keyring;
        bool protects;
    } const cases[] = {
        {"an open keyring", Keyring::Open, true},
        {"a keyring whose item creation fails", Keyring::Failing, false},
        {"a locked keyring that cannot prompt", Keyring::Locked, false},
    };
    // libsecret keeps one connection per process: each keyring is met in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        // The bus and the keyring end before the process does, so its end is seen at once.
        auto problemsWith = [&](const Case& c) {
            fs::create_directories(temp.path() / "bus");
            zg::test::PrivateBus bus(daemon, temp.path() / "bus");
            zg::test::SecretServiceStandIn keyring(bus.address(), c.keyring);
            zg::test::ScopedEnv env;
            env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
            std::string problems;
            if (!keyring.ready()) problems += "the stand-in keyring did not start\n";
            for (bool askFirst : {true, false}) {
                const fs::path folder = temp.path() / (askFirst ? "asked-first" : "put-first");
                auto sealed = makeSecureStore(folder);
                std::optional<bool> protects;
                if (askFirst) protects = sealed->protectsCopies();
                if (!sealed->put("k", bytesOf("v"))) problems += "a put failed\n";
                if (!askFirst) protects = sealed->protectsCopies();
                const bool keyFile = fs::exists(folder / ".sealing-key");
                const std::string when = askFirst ? "asked before the put: " : "asked after the put: ";
                if (*protects != c.protects) problems += when + "protectsCopies() is " + (*protects ? "true" : "false") + "\n";
                if (keyFile == c.protects) problems += when + (keyFile ? "a key file was written\n" : "no key file\n");
                if (!c.protects && sealed->get("k") != bytesOf("v")) problems += when + "the value does not read back\n";
            }
            if (keyring.creations() == 0) problems += "the keyring was never asked to keep a key\n";
            return problems;
        };
        EXPECT_EXIT(
            {
                const std::string problems = problemsWith(c);
                std::fprintf(stderr, "%s", problems.c_str());
                zg::test::exitRemovingOwnFolder(temp, problems.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

TEST_F(SecureStoreFiles, ConcurrentUseOfOneStore) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::string key = "key" + std::to_string(t % 4); // two threads per key
            for (int i = 0; i < 20; ++i) {
                std::string value = "value-" + std::to_string(t) + "-" + std::to_string(i);
                if (!store->put(key, bytesOf(value))) ++failures;
                // The other thread on this key may have removed it meanwhile; any
                // answer but a whole value or "not_found" is a fault.
                auto got = store->get(key);
                if (got ? std::string(got->begin(), got->end()).rfind("value-", 0) != 0 : got.error().code != "not_found")
                    ++failures;
                if (i % 5 == 4 && !store->remove(key)) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace

// No bus, or one that takes the connection and never answers: the key goes to the key file at
// once; no bus is launched on the display and nothing waits beyond the short bound.
TEST_F(SecureStoreFiles, AMissingOrSilentSessionBusSendsTheKeyToTheFileAtOnce) {
    zg::test::ScopedEnv env;
    fs::create_directories(temp / "run");
    env.set("XDG_RUNTIME_DIR", (temp / "run").string());
    env.set("DBUS_SESSION_BUS_ADDRESS", "");
    auto none = zg::platform::desktop::lookupSecretServiceKey("store");
    EXPECT_EQ(none.status, zg::platform::desktop::SecretServiceLookup::Status::Unavailable);
    EXPECT_EQ(none.error, "no session bus");
    ASSERT_TRUE(makeSecureStore(folder())->put("k", bytesOf("v")).has_value());
    EXPECT_EQ(fileKeyedStore(folder())->get("k").value(), bytesOf("v"));

    // A socket whose listener never accepts: the connection waits in its queue unanswered.
    const zg::test::SilentBus silent(temp / "run" / "silent-bus");
    ASSERT_TRUE(silent.listening());
    env.set("DBUS_SESSION_BUS_ADDRESS", silent.address());
    auto quiet = zg::platform::desktop::lookupSecretServiceKey("store", 200);
    EXPECT_EQ(quiet.status, zg::platform::desktop::SecretServiceLookup::Status::Unavailable);
    EXPECT_EQ(quiet.error, "the session bus does not answer");
    ASSERT_TRUE(makeSecureStore(temp / "quiet")->put("k", bytesOf("w")).has_value());
    EXPECT_EQ(fileKeyedStore(temp / "quiet")->get("k").value(), bytesOf("w"));
}
