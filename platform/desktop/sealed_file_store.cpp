/*
 * Keeps each secret in a file of its own inside one owner-only folder, sealed under a key from the
 * keyring and bound to its name. A put seals in memory, writes a temporary file, flushes it and
 * renames it over the target, so a reader finds the old value or the new one in full. A get reads
 * the file and then tries the keyring's opening keys in turn. One mutex guards the file steps,
 * while key lookup and encryption run outside it.
 */
#include "platform/desktop/secure_store.h"

#include "platform/desktop/error_text.h"
#include "platform/desktop/sealed_box.h"
#include "platform/desktop/store_key.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zg::platform::desktop {

namespace {

// Limits the sealed file, so a value may have at most 1048576 - 32 = 1048544 bytes.
constexpr std::size_t kMaxFileSize = 1048576;
constexpr const char* kSuffix = ".sealed";

// The key becomes a file name. Without "/" and without a leading dot it cannot leave the folder or
// name "..", and 64 characters plus ".sealed" and ".tmp" make 75, well within Linux's limit of
// 255.
bool isValidKey(const std::string& key) {
    if (key.empty() || key.size() > 64 || key[0] == '.') return false;
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

zg::Error invalidKey() { return zg::Error(zg::Error::Kind::InvalidData, "invalid_key", "invalid secure store key", 0); }

zg::Error ioError(const std::string& step, int code) {
    return zg::Error(zg::Error::Kind::Io, "io_error", step + ": " + errorText(code), 0);
}

// One write may take just part of the data, so it goes on from where the last one stopped and
// repeats a call that a signal interrupted.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero return sets no errno, yet the caller builds its message from it.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to size bytes; returns the count, or -1 with errno set.
ssize_t readAll(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // End of file: the count comes back smaller than asked, which is no error here.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Owns one descriptor and closes it on scope exit; a negative one counts as none. Callers build
// their error from errno in the return expression, before this destructor's close can change it.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership, so the destructor will not close the descriptor again.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

class SealedFileStore final : public SecureStore {
public:
    SealedFileStore(std::filesystem::path folder, StoreKeySource source)
        : folder_(std::move(folder)), keyring_(folder_, source) {}

    std::expected<void, zg::Error> put(const std::string& key, std::span<const std::uint8_t> value) override {
        if (!isValidKey(key)) return zg::fail(invalidKey());
        // Refused here rather than stored and then refused by every get.
        if (value.size() > kMaxFileSize - kSealOverhead)
            return zg::fail(zg::Error::Kind::InvalidData, "invalid_data", "secure store value too large");
        if (auto ready = prepareFolder(); !ready) return ready;

        auto sealingKey = keyring_.sealingKey();
        if (!sealingKey)
            return zg::fail(zg::Error::Kind::Io, "encrypt_failed", "secure store key: " + sealingKey.error());
        std::string sealError;
        auto sealed = sealValue(*sealingKey, key, value, sealError);
        if (!sealed) return zg::fail(zg::Error::Kind::Io, "encrypt_failed", "seal secure store value: " + sealError);

        // Two puts of one key share a temporary name; without the lock, one could truncate the
        // file the other is still writing.
        std::lock_guard lock(mutex_);
        std::filesystem::path target = fileFor(key);
        std::filesystem::path temporary = target;
        // Targets end in ".sealed", so a temporary name cannot match the file of another key.
        temporary += ".tmp";
        // O_NOFOLLOW makes the open fail if a symbolic link sits at this name, and O_TRUNC reuses
        // a leftover file.
        Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
        if (fd.get() < 0) return zg::fail(ioError("create secure store file", errno));
        // A temporary file left behind by an interrupted put may carry other bits.
        if (::fchmod(fd.get(), 0600) != 0) return zg::fail(ioError("create secure store file", errno));
        if (!writeAll(fd.get(), sealed->data(), sealed->size()))
            return zg::fail(ioError("write secure store file", errno));
        // Flushed before the rename; otherwise a crash could leave the final name pointing at data
        // that had not reached the disk.
        if (::fsync(fd.get()) != 0) return zg::fail(ioError("flush secure store file", errno));
        // Closed by hand because close can report a late write error, which the destructor would
        // drop.
        if (::close(fd.release()) != 0) return zg::fail(ioError("flush secure store file", errno));
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            // The error is built before unlink, which may overwrite errno.
            zg::Error error = ioError("replace secure store file", errno);
            ::unlink(temporary.c_str());
            return zg::fail(error);
        }
        syncFolder();
        return {};
    }

    std::expected<std::vector<std::uint8_t>, zg::Error> get(const std::string& key) override {
        if (!isValidKey(key)) return zg::fail(invalidKey());
        std::vector<std::uint8_t> sealed;
        {
            std::lock_guard lock(mutex_);
            Fd fd(::open(fileFor(key).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
            if (fd.get() < 0) {
                // A missing folder or file means the secret was not stored, which callers can tell
                // apart from a failed read.
                if (errno == ENOENT || errno == ENOTDIR)
                    return zg::fail(zg::Error::Kind::NotFound, "not_found", "no such secret");
                return zg::fail(ioError("open secure store file", errno));
            }
            struct stat info{};
            if (::fstat(fd.get(), &info) != 0) return zg::fail(ioError("size of secure store file", errno));
            // fstat succeeded, so errno says nothing here and EINVAL is supplied instead.
            if (!S_ISREG(info.st_mode)) return zg::fail(ioError("open secure store file", EINVAL));
            if (static_cast<std::uint64_t>(info.st_size) > kMaxFileSize)
                return zg::fail(zg::Error::Kind::InvalidData, "invalid_data", "secure store file too large");
            sealed.resize(static_cast<std::size_t>(info.st_size));
            // One byte more than the size says, to notice a file that grew meanwhile.
            std::vector<std::uint8_t> buffer(sealed.size() + 1);
            ssize_t got = readAll(fd.get(), buffer.data(), buffer.size());
            if (got < 0) return zg::fail(ioError("read secure store file", errno));
            // For a size of 100 the buffer takes 101 bytes: a count of 101 means the file grew, 99
            // that it shrank, and both are refused.
            if (static_cast<std::size_t>(got) != sealed.size())
                return zg::fail(ioError("read secure store file", EIO));
            std::copy(buffer.begin(), buffer.begin() + got, sealed.begin());
        }

        auto keys = keyring_.openingKeys();
        if (!keys) return zg::fail(zg::Error::Kind::Integrity, "decrypt_failed", "secure store key: " + keys.error());
        // The tag check in openValue tells whether a key fits, so the first success is the right
        // one. A wrong key and a damaged file look the same, hence the broad message below.
        for (const StoreKey& candidate : *keys) {
            if (auto plain = openValue(candidate, key, sealed)) return std::move(*plain);
        }
        return zg::fail(zg::Error::Kind::Integrity, "decrypt_failed",
                        "open sealed secure store file: damaged, moved from another key, or sealed for another user");
    }

    bool protectsCopies() override { return keyring_.sealsWithSecretService(); }

    std::expected<void, zg::Error> remove(const std::string& key) override {
        if (!isValidKey(key)) return zg::fail(invalidKey());
        std::lock_guard lock(mutex_);
        // Removing a secret that is not there succeeds, so remove can be repeated.
        if (::unlink(fileFor(key).c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
            return zg::fail(ioError("delete secure store file", errno));
        return {};
    }

private:
    std::filesystem::path fileFor(const std::string& key) const { return folder_ / (key + kSuffix); }

    // The folder is made owner-only; one that belongs to someone else is not used.
    std::expected<void, zg::Error> prepareFolder() {
        std::error_code ec;
        // Creates missing parents too; a folder that already exists is no error.
        std::filesystem::create_directories(folder_, ec);
        if (ec)
            return zg::fail(zg::Error::Kind::Io, "io_error", "cannot create secure store directory: " + ec.message());
        struct stat info{};
        if (::stat(folder_.c_str(), &info) != 0) return zg::fail(ioError("cannot create secure store directory", errno));
        // Ownership is checked before the mode is changed or anything is written.
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
            return zg::fail(zg::Error::Kind::Io, "io_error",
                            "cannot create secure store directory: it does not belong to the current user");
        // The mask includes the set-id and sticky bits, so 0755 and 02700 are both brought to
        // 0700.
        if ((info.st_mode & 07777) != 0700 && ::chmod(folder_.c_str(), 0700) != 0)
            return zg::fail(ioError("cannot create secure store directory", errno));
        return {};
    }

    // Makes the rename itself last through a crash. The new file is in place by then, so a failure
    // here does not fail the put.
    void syncFolder() const {
        int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
    }

    // Must stay declared before keyring_: members are initialised in this order, and keyring_ is
    // built from folder_ after the parameter has been moved from.
    std::filesystem::path folder_;
    StoreKeyring keyring_;
    // Held for the file steps of put, get and remove, not for calls into keyring_.
    std::mutex mutex_;
};

} // namespace

std::unique_ptr<SecureStore> makeSecureStore(const std::filesystem::path& folder) {
    return makeSecureStore(folder, SecureStoreOptions{});
}

std::unique_ptr<SecureStore> makeSecureStore(const std::filesystem::path& folder, const SecureStoreOptions& options) {
    return std::make_unique<SealedFileStore>(folder, options.keySource);
}

} // namespace zg::platform::desktop
