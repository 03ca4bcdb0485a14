/*
 * Finds, makes and publishes the key that seals a store's values, in the Secret Service or in a
 * file within the store's folder. StoreKeyring chooses between them by its source: sealingKey()
 * may create a key, while openingKeys() only collects those that exist. The answer of the service
 * is kept in service_ and reused, and the public calls that touch it hold mutex_, which the
 * private lookups expect to be held already. Keys from the file, a newly published one included,
 * pass through the checks of readKeyFile.
 */
#include "platform/desktop/store_key.h"

#include "core/bytes.h"
#include "core/log.h"
#include "core/random.h"
#include "platform/desktop/error_text.h"

#include <cerrno>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zg::platform::desktop {

namespace {

constexpr const char* kKeyFileName = ".sealing-key";

std::string systemText(const std::string& step, int code) { return step + ": " + errorText(code); }

// A read may return fewer bytes than asked, so it goes on until the buffer is full. An interrupted
// call is repeated; the end of the file before `size` bytes counts as failure.
bool readExactly(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeExactly(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A new name in a folder reaches the disk only when the folder itself is synced. Failure is
// ignored, since the key file is already in place and readable.
void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// OPENSSL_cleanse is used because a compiler may drop a plain memset on an object about to die.
StoreKey::~StoreKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

bool StoreKey::operator==(const StoreKey& other) const {
    // Takes the same time wherever the first difference lies, so timing tells nothing about the
    // key.
    return zg::constantTimeEqual(ByteSpan(bytes), ByteSpan(other.bytes));
}

std::optional<StoreKey> generateStoreKey() {
    StoreKey key;
    if (!zg::randomFill(key.bytes.data(), key.bytes.size())) return std::nullopt;
    return key;
}

// Three outcomes that callers must keep apart: a key, an empty optional when there is no file, and
// an error when a file is there but cannot be used. Only the empty one may lead to a new key;
// replacing an unusable file would cut off the values sealed under it.
std::expected<std::optional<StoreKey>, std::string> readKeyFile(const std::filesystem::path& path) {
    // With O_NOFOLLOW a symbolic link at this name makes open fail, and that is reported as an
    // error, not as a missing file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<StoreKey>{};
        return std::unexpected(systemText("open key file", errno));
    }
    // Inspects the open descriptor, not the path, so the file checked is the very file read below,
    // even if the name is changed in between.
    struct stat info{};
    if (::fstat(fd, &info) != 0) {
        // close() may overwrite errno, so it is kept for the message.
        int saved = errno;
        ::close(fd);
        return std::unexpected(systemText("inspect key file", saved));
    }
    // A key file someone else owns or may read is not ours to trust or to use.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        ::close(fd);
        return std::unexpected(std::string("key file is not an owner-only file of the current user"));
    }
    // Exactly 32 bytes: a file of 31 or 33 is an error, not a missing key, and so is not replaced.
    if (info.st_size != static_cast<off_t>(sizeof(StoreKey::bytes))) {
        ::close(fd);
        return std::unexpected(std::string("key file has the wrong size"));
    }
    StoreKey key;
    bool complete = readExactly(fd, key.bytes.data(), key.bytes.size());
    int saved = errno;
    ::close(fd);
    if (!complete) return std::unexpected(systemText("read key file", saved));
    return std::optional<StoreKey>(key);
}

// Makes a key only when no file exists; an error from the first read is passed on and leaves the
// file alone.
std::expected<StoreKey, std::string> readOrCreateKeyFile(const std::filesystem::path& path) {
    auto existing = readKeyFile(path);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return **existing;

    auto fresh = generateStoreKey();
    if (!fresh) return std::unexpected(std::string("no random bytes for a new key"));

    // Written in full under a private name, then linked into place: link fails
    // when another process got there first, and then its key is the one.
    std::string pattern = path.string() + ".XXXXXX";
    // mkstemp replaces the six X's in place, so `pattern` holds the real name afterwards. The
    // temporary file sits beside its target because a hard link cannot cross file systems.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return std::unexpected(systemText("create key file", errno));
    // The content is synced before the file gets its final name; otherwise a crash could leave the
    // name on an empty file, which later reads would refuse.
    bool written = ::fchmod(fd, 0600) == 0 && writeExactly(fd, fresh->bytes.data(), fresh->bytes.size()) &&
                   ::fsync(fd) == 0;
    int saved = errno;
    ::close(fd);
    if (!written) {
        ::unlink(pattern.c_str());
        return std::unexpected(systemText("write key file", saved));
    }
    int linked = ::link(pattern.c_str(), path.c_str());
    saved = errno;
    ::unlink(pattern.c_str());
    // EEXIST is no failure: another process published its key first, and the fresh one made here
    // is dropped.
    if (linked != 0 && saved != EEXIST) return std::unexpected(systemText("publish key file", saved));
    syncFolder(path.parent_path());

    // Reads the file back instead of returning `fresh`. When two processes both find no file and
    // the other links first, this one gets EEXIST and must go on with the other's key.
    auto published = readKeyFile(path);
    if (!published) return std::unexpected(published.error());
    if (!*published) return std::unexpected(std::string("key file vanished"));
    return **published;
}

namespace {

// Said once per run: the player should know that the sealed session is only as safe as the
// key file beside it.
void warnOfKeyFile(const std::filesystem::path& keyFile, const std::string& why) {
    // One flag serves the whole process, so a second store that falls back to its own file logs
    // nothing more.
    static std::once_flag once;
    std::call_once(once, [&] {
        zg::log(zg::LogLevel::Warn, "secure-store", "%s: the sealing key is kept in %s, which any program of this user can read",
                why.c_str(), keyFile.c_str());
    });
}

} // namespace

StoreKeyring::StoreKeyring(std::filesystem::path folder, StoreKeySource source)
    : folder_(std::move(folder)), source_(source) {
    keyFile_ = folder_ / kKeyFileName;
    std::error_code ec;
    // The service knows the store by this text, so it is made absolute and normalised:
    // "data/./store" and "data/store" give one id from the same working directory. If that fails,
    // the folder is used as given.
    std::filesystem::path absolute = std::filesystem::absolute(folder_, ec);
    storeId_ = (ec ? folder_ : absolute.lexically_normal()).string();
}

const SecretServiceLookup& StoreKeyring::serviceLookup() {
    // Any answer is kept, Unavailable too, so a service that starts later is not noticed by this
    // object.
    if (!service_) service_ = lookupSecretServiceKey(storeId_);
    return *service_;
}

const SecretServiceLookup& StoreKeyring::settledLookup() {
    const SecretServiceLookup& lookup = serviceLookup();
    if (lookup.status != SecretServiceLookup::Status::Missing) return lookup;
    auto fresh = generateStoreKey();
    // The status stays Missing, which sealingKey() reports as a lack of random bytes.
    if (!fresh) return lookup;  // asked again next time
    auto saved = saveSecretServiceKey(storeId_, *fresh);
    if (saved) {
        // Marked Found only after the save succeeded, so no value is sealed under a key the
        // service does not hold. `lookup` refers to this same cached object.
        service_->status = SecretServiceLookup::Status::Found;
        service_->key = *fresh;
    } else {
        // A service that answers but does not keep the key (a locked collection whose prompt
        // cannot show, a failed write) keeps nothing safe: it counts as none for this store.
        service_->status = SecretServiceLookup::Status::Unavailable;
        service_->error = saved.error();
        service_->keyRefused = true;
    }
    return *service_;
}

std::expected<StoreKey, std::string> StoreKeyring::sealingKey() {
    std::lock_guard lock(mutex_);
    // With this source the Secret Service is not asked at all.
    if (source_ == StoreKeySource::KeyFile) return readOrCreateKeyFile(keyFile_);

    const SecretServiceLookup& lookup = settledLookup();
    if (lookup.status == SecretServiceLookup::Status::Found) return lookup.key;
    if (lookup.status == SecretServiceLookup::Status::Missing)
        return std::unexpected(std::string("no random bytes for a new key"));
    // A store bound to the Secret Service gets an error here; only the remaining source falls back
    // to the file.
    if (source_ == StoreKeySource::SecretService) return std::unexpected("Secret Service: " + lookup.error);
    warnOfKeyFile(keyFile_, lookup.keyRefused ? "the Secret Service did not keep the key (" + lookup.error + ")"
                                              : std::string("no Secret Service answered"));
    return readOrCreateKeyFile(keyFile_);
}

bool StoreKeyring::sealsWithSecretService() {
    std::lock_guard lock(mutex_);
    if (source_ == StoreKeySource::KeyFile) return false;
    // Only a key the service has taken counts: one still to be made is made now, so the
    // answer is the one the first value will be sealed under.
    return settledLookup().status == SecretServiceLookup::Status::Found;
}

std::expected<std::vector<StoreKey>, std::string> StoreKeyring::openingKeys() {
    std::lock_guard lock(mutex_);
    std::vector<StoreKey> keys;
    std::string problem;
    if (source_ != StoreKeySource::KeyFile) {
        // Uses the plain lookup, not settledLookup(), because opening must not create a key. A
        // Missing answer adds neither a key nor a problem.
        const SecretServiceLookup& lookup = serviceLookup();
        if (lookup.status == SecretServiceLookup::Status::Found) keys.push_back(lookup.key);
        else if (lookup.status == SecretServiceLookup::Status::Unavailable) problem = "Secret Service: " + lookup.error;
    }
    // Values sealed while no Secret Service answered stay readable once one does.
    if (source_ != StoreKeySource::SecretService) {
        // Looked at even when the service gave a key. The result holds both keys, service first,
        // or a single one when they are equal.
        auto fileKey = readKeyFile(keyFile_);
        if (!fileKey) problem = fileKey.error();
        else if (*fileKey && (keys.empty() || !(keys.front() == **fileKey))) keys.push_back(**fileKey);
    }
    // A problem surfaces only when no key was found: with the service unavailable but a good key
    // file, the file's key is returned without an error. If both fail, the file's message replaces
    // the service's.
    if (keys.empty()) return std::unexpected(problem.empty() ? std::string("no key has been made for this store") : problem);
    return keys;
}

} // namespace zg::platform::desktop
