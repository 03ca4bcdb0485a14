// Undo and put-back move only the files the update put in place: a record that names another
// installed file (one the update never touched) leaves it where it is. And what a kept trial's
// watcher, ended during its last removals, leaves behind goes at the next start.
#include "core/json_reader.h"
#include "core/json_text.h"
#include "tests/services/selfupdate_trial_fixture.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

class UpdateFilesTest : public zg::test::TrialTest {};

TEST_F(UpdateFilesTest, AnUndoLeavesAnInstalledFileTheUpdateDidNotPutThere) {
    const AppLocation where = location();
    const struct {
        const char* name;
        std::function<void(nlohmann::json&)> add;
    } cases[] = {
        {"named with no id", [](nlohmann::json& j) {
             j["files"].push_back("zenvar-games-video.so");
             j["file_ids"].push_back({0, 0});
             j["replaced"].push_back(false);
         }},
        {"named with the id of another file", [](nlohmann::json& j) {
             j["files"].push_back("zenvar-games-video.so");
             j["file_ids"].push_back(j["file_ids"][0]);
             j["replaced"].push_back(false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path staged = installBoth();
        zg::test::writeBytes(install / "zenvar-games-video.so", "video");
        {
            Updater updater(*transport, *launcher, config());
            ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
        }
        nlohmann::json journal = zg::parseJson(zg::test::readBytes(swapJournalPath(where)));
        ASSERT_TRUE(journal.is_object());
        c.add(journal);
        zg::test::writeBytes(swapJournalPath(where), journal.dump());

        EXPECT_TRUE(undoInterruptedSwap(where).undone);
        EXPECT_EQ(zg::test::readBytes(install / "zenvar-games-video.so"), "video");
        EXPECT_FALSE(fs::exists(staged / "zenvar-games-video.so"));
        expectPreviousBuildWhole();
    }
}

TEST_F(UpdateFilesTest, WhatAKeptTrialLeftIsRemovedOnceItsWatchIsGone) {
    const AppLocation where = location();
    installBoth();
    const fs::path work = updateTempDir(where, "0.1.5");
    fs::remove_all(work);
    fs::create_directories(work);
    reportStarted(where, "0.1.5");
    ASSERT_TRUE(fs::exists(startedMarker(where, "0.1.5")));

    // While a watch is there the trial is still the watcher's (or the next start's) to decide.
    zg::test::writeBytes(startWatchFile(where, "0.1.5"), "{}");
    removeKeptLeftovers(where, "0.1.5");
    EXPECT_TRUE(fs::exists(startedMarker(where, "0.1.5")));

    fs::remove(startWatchFile(where, "0.1.5"));
    removeKeptLeftovers(where, "0.1.5");
    EXPECT_FALSE(fs::exists(startedMarker(where, "0.1.5")));
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
}

} // namespace
