#pragma once
// The update's file operations on the real file system, except that one chosen call fails or
// "kills" the process there (an exception no one catches, so no later step runs).
#include "services/selfupdate/file_ops.h"

#include <filesystem>
#include <system_error>

namespace zg::test {

// What a kill does to a swap: no step after it runs.
struct Killed {};

// The real file system, every call passed on: a test's file system overrides the few calls it
// changes.
class ForwardingOps : public services::selfupdate::FileOps {
public:
    void rename(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& ec) override {
        real().rename(a, b, ec);
    }
    void createHardLink(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& ec) override {
        real().createHardLink(a, b, ec);
    }
    void exchange(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& ec) override {
        real().exchange(a, b, ec);
    }
    void createDirectories(const std::filesystem::path& p, std::error_code& ec) override {
        real().createDirectories(p, ec);
    }
    std::filesystem::file_status symlinkStatus(const std::filesystem::path& p, std::error_code& ec) override {
        return real().symlinkStatus(p, ec);
    }
    void remove(const std::filesystem::path& p, std::error_code& ec) override { real().remove(p, ec); }
    void removeAll(const std::filesystem::path& p, std::error_code& ec) override { real().removeAll(p, ec); }
    int openForWriting(const std::filesystem::path& p, std::error_code& ec) override {
        return real().openForWriting(p, ec);
    }
    int createNew(const std::filesystem::path& p, std::error_code& ec) override { return real().createNew(p, ec); }

protected:
    static services::selfupdate::FileOps& real() { return services::selfupdate::realFileOps(); }
};

// The real file system, with beforeChange() called before each rename, link and removal: a
// test acts there, at a change of its choosing, as a cleaner or a kill would.
class ChangeHookOps : public ForwardingOps {
public:
    void rename(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& ec) override {
        beforeChange();
        real().rename(a, b, ec);
    }
    void createHardLink(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& ec) override {
        beforeChange();
        real().createHardLink(a, b, ec);
    }
    void remove(const std::filesystem::path& p, std::error_code& ec) override {
        beforeChange();
        real().remove(p, ec);
    }

protected:
    virtual void beforeChange() = 0;
};

// The real file system, except that call number `failAt` (counting every operation) fails,
// or that the process is "killed" (an exception no one catches) at call number `killAt`.
class FailingOps final : public services::selfupdate::FileOps {
public:
    int calls = 0;
    int failAt = 0;  // 0: never
    int killAt = 0;  // 0: never

    void rename(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& ec) override {
        if (!failing(ec)) std::filesystem::rename(a, b, ec);
    }
    void createHardLink(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& ec) override {
        if (!failing(ec)) std::filesystem::create_hard_link(a, b, ec);
    }
    void exchange(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& ec) override {
        if (!failing(ec)) services::selfupdate::realFileOps().exchange(a, b, ec);
    }
    void createDirectories(const std::filesystem::path& p, std::error_code& ec) override {
        if (!failing(ec)) std::filesystem::create_directories(p, ec);
    }
    std::filesystem::file_status symlinkStatus(const std::filesystem::path& p, std::error_code& ec) override {
        if (failing(ec)) return std::filesystem::file_status(std::filesystem::file_type::none);
        return std::filesystem::symlink_status(p, ec);
    }
    void remove(const std::filesystem::path& p, std::error_code& ec) override {
        if (!failing(ec)) std::filesystem::remove(p, ec);
    }
    void removeAll(const std::filesystem::path& p, std::error_code& ec) override {
        if (!failing(ec)) std::filesystem::remove_all(p, ec);
    }
    int openForWriting(const std::filesystem::path& p, std::error_code& ec) override {
        return services::selfupdate::realFileOps().openForWriting(p, ec);
    }

private:
    bool failing(std::error_code& ec) {
        if (++calls == killAt) throw Killed{};
        if (calls != failAt) return false;
        ec = std::make_error_code(std::errc::io_error);
        return true;
    }
};

} // namespace zg::test
