/*
 * Checks what `canonicalPath` answers for links, dots, relative paths and paths that lead nowhere.
 * The parameterised suite puts the same questions to the desktop launcher and to a bare subclass
 * with the inherited method, so a difference between the two shows up. A loop of links is tried on
 * the desktop launcher only.
 */
#include "platform/desktop/process_launcher.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// The Linux launcher and the interface's own default rule answer the same for these.
class Launchers : public testing::TestWithParam<bool> {
protected:
    // Overrides only `launch`, so its `canonicalPath` is the interface's own.
    struct Plain : zg::platform::ProcessLauncher {
        zg::Result<std::unique_ptr<zg::platform::Process>> launch(const zg::platform::LaunchSpec&) override {
            return zg::fail(zg::Error::Kind::Unsupported, "unsupported", "no launching here");
        }
    };
    std::unique_ptr<zg::platform::ProcessLauncher> make() {
        if (GetParam()) return zg::platform::desktop::makeProcessLauncher();
        return std::make_unique<Plain>();
    }
};

TEST_P(Launchers, ResolvesLinksDotsAndRelativePaths) {
    zg::test::TempDir dir;
    // The temporary directory may itself lie behind a link; without this step the expected paths
    // could then differ from the resolved ones.
    auto root = fs::canonical(dir.path());
    fs::create_directories(root / "games" / "tide");
    std::ofstream(root / "games" / "tide" / "run").put('x');
    fs::create_directory_symlink(root / "games" / "tide", root / "link");
    // The target is never created, so this link leads nowhere.
    fs::create_symlink(root / "elsewhere", root / "games" / "tide" / "dangling");
    auto launcher = make();

    EXPECT_EQ(launcher->canonicalPath(root / "games" / "tide"), root / "games" / "tide");
    EXPECT_EQ(launcher->canonicalPath(root / "link" / "run"), root / "games" / "tide" / "run");
    EXPECT_EQ(launcher->canonicalPath(root / "games" / "." / "tide" / ".." / "tide" / "run"), root / "games" / "tide" / "run");
    // The working directory belongs to the whole process, so it is put back right after the call.
    auto old = fs::current_path();
    fs::current_path(root / "games");
    auto relative = launcher->canonicalPath("tide/run");
    fs::current_path(old);
    EXPECT_EQ(relative, root / "games" / "tide" / "run");

    const zg::Error missing(zg::Error::Kind::NotFound, "not_found", "path does not exist");
    // No such entry, a path below a regular file, a link to nothing and an empty path must all
    // give the same error.
    for (const fs::path& p : {root / "absent", root / "games" / "tide" / "run" / "below", root / "games" / "tide" / "dangling", fs::path()}) {
        auto result = launcher->canonicalPath(p);
        ASSERT_FALSE(result) << p;
        EXPECT_EQ(result.error(), missing) << p;
    }
}

INSTANTIATE_TEST_SUITE_P(ProcessCanonicalPath, Launchers, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Linux" : "Default"; });

TEST(ProcessCanonicalPath, APathThatCannotBeResolvedIsAnIoErrorNotAMissingPath) {
    zg::test::TempDir dir;
    // The two links point at each other, so resolving either one ends in ELOOP, the 40 looked for
    // below.
    fs::create_symlink(dir / "b", dir / "a");
    fs::create_symlink(dir / "a", dir / "b");
    auto result = zg::platform::desktop::makeProcessLauncher()->canonicalPath(dir / "a");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, zg::Error::Kind::Io);
    EXPECT_EQ(result.error().code, "io_error");
    EXPECT_EQ(result.error().message.rfind("open: ", 0), 0u) << result.error().message;
    EXPECT_NE(result.error().message.find("(error 40)"), std::string::npos) << result.error().message;
}

} // namespace
