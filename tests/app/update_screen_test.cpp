// The update screen in a real window: what it shows for each phase, a clean layout audit at the
// full and the compact window size, and screenshots to look at.
#include "app/update_screen.h"
#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/sdl/sdl_window.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using zg::services::selfupdate::UpdateOverlay;

// Each test begins without a window: start() makes one of a given size, then show() puts one
// overlay into it. app is declared after dir and so destroyed before it, while the folder of its
// image cache still exists.
class UpdateScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        zg::initThreadPools(1, 2);
    }
    // Runs after a skipped SetUp too, when neither the pools nor a window were started. The app
    // goes down while the pools still run, and the queue is drained last, so that what their jobs
    // left there does not reach a later test.
    void TearDown() override {
        app.shutdown();
        zg::shutdownThreadPools();
        zg::mainQueue().drain();
    }
    void start(int width, int height) {
        zui::sdl::WindowConfig wc;
        wc.title = "update screen";
        wc.width = width;
        wc.height = height;
        auto window = zui::sdl::createWindow(wc);
        ASSERT_TRUE(window) << window.error().message;
        zui::AppConfig config;
        config.resourceDir = zg::test::binaryDir() / "app" / "resources";
        config.cacheDir = dir / "images";
        config.vsync = false;
        ASSERT_TRUE(app.init(std::move(*window), config));
        app.window->show();
    }
    void show(const UpdateOverlay& overlay) {
        ASSERT_TRUE(app.ui) << "no window was made";
        // The hook stays set after this call returns, so it holds its own copy of the overlay.
        app.ui->buildHook = [overlay](zui::Ui& ui) { zg::app::buildUpdateScreen(ui, overlay); };
        app.ui->rebuildRequested = true;
        app.pump(30);  // the brand mark decodes in the background and fades in
    }

    zg::test::TempDir dir;
    zui::App app;
};

TEST_F(UpdateScreen, ShowsTitleDetailAndABarOrASpinnerAtBothSizes) {
    const auto shots = zg::test::binaryDir() / "screenshots" / "update";
    // A progress of 0 or more must give the bar and a negative one the spinner; 1.7 is past full
    // and must still give a bar and a clean audit.
    const std::vector<std::pair<std::string, UpdateOverlay>> phases = {
        {"downloading", {"Updating Zenvar Games", "Downloading version 0.1.3\u2026", 0.42f}},
        {"verifying", {"Updating Zenvar Games", "Checking version 0.1.3\u2026", -1.0f}},
        {"restarting", {"Updating Zenvar Games", "Restarting\u2026", -1.0f}},
        {"overfull", {"Updating Zenvar Games", "Downloading version 0.1.3\u2026", 1.7f}},
    };
    for (auto [width, height] : {std::pair{1440, 900}, std::pair{800, 560}}) {
        start(width, height);
        for (const auto& [name, overlay] : phases) {
            SCOPED_TRACE(name + " at " + std::to_string(width));
            show(overlay);
            const auto texts = app.ui->collectText();
            EXPECT_NE(std::find(texts.begin(), texts.end(), overlay.title), texts.end());
            EXPECT_NE(std::find(texts.begin(), texts.end(), overlay.detail), texts.end());
            EXPECT_EQ(app.ui->find("root/update/bar/p") != nullptr, overlay.progress >= 0);
            EXPECT_EQ(app.ui->find("root/update/spin") != nullptr, overlay.progress < 0);
            for (const auto& issue : app.ui->audit()) ADD_FAILURE() << issue.kind << " " << issue.id << " " << issue.text;
            // Only the saving is checked, not the picture. The size in the name, as in
            // downloading-800x560.png, keeps the second window's shots from overwriting the
            // first's.
            auto saved = app.screenshot(shots / (name + "-" + std::to_string(width) + "x" + std::to_string(height) + ".png"));
            EXPECT_TRUE(saved) << saved.error().message;
        }
        // Ends this window so that the next size gets an init of its own; after the last size
        // TearDown calls shutdown once more.
        app.shutdown();
    }
}

} // namespace
