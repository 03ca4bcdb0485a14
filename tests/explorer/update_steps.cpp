#include "tests/explorer/update_steps.h"

#include "tests/explorer/test_id.h"

#include <algorithm>

namespace zg::test::explorer {

bool globMatches(const char* pattern, const char* text) {
    if (*pattern == '\0') return *text == '\0';
    if (pattern[0] == '*') {
        const bool acrossFolders = pattern[1] == '*';
        const char* rest = pattern + (acrossFolders ? 2 : 1);
        for (const char* at = text;; ++at) {
            if (globMatches(rest, at)) return true;
            if (*at == '\0' || (*at == '/' && !acrossFolders)) return false;
        }
    }
    return *pattern == *text && globMatches(pattern + 1, text + 1);
}

bool StepPattern::fits(const FileStep& step) const {
    if (step.role != role || step.op != op) return false;
    const bool twoNames = step.op == "rename" || step.op == "link" || step.op == "exchange";
    const std::string names = twoNames ? step.path + " -> " + step.second : step.path;
    return globMatches(pattern, names.c_str());
}

std::string UpdateStep::id() const { return testIdOf(name); }

const std::vector<UpdateStep>& updateSteps() {
    using enum Road;
    const Role start = Role::Start, watcher = Role::Watcher, trial = Role::Trial, putBack = Role::PutBack;
    static const std::vector<UpdateStep> steps = {
        // The running build finds the release and prepares it in its work folder.
        {"offer", {Kept, OnTrial, PutBack, CrashPutBack, MigratedPutBack}, {}, "/v1/site/state"},
        {"download", {Kept, PutBack}, {}, "/downloads/launcher/*"},
        {"unpack: the new executable", {Kept, PutBack}, {start, "rename", "** -> .zg-update-*/files/zenvar-games"}},
        {"staged: the install begins", {Staged}, {start, "lock", "."}},
        // The swap: a journal first, then each file's older copy set aside and the new one moved in.
        {"swap: journal written", {Kept, PutBack, Staged}, {start, "rename", "** -> .zg-swap.json"}},
        {"swap: the first file set aside", {Kept, PutBack}, {start, "link", "** -> **.zg-old"}},
        {"swap: the first file in", {Kept, PutBack, Staged}, {start, "rename", ".zg-update-*/files/** -> **"}},
        {"swap: half the files in", {Kept}, {start, "rename", ".zg-update-*/files/** -> **", 9}},
        // Before a file is set aside, a copy left there by an earlier update is cleared.
        {"swap: the last file's leftover copy cleared", {Kept}, {start, "unlink", "**.zg-old", 17}},
        {"swap: the executable set aside", {Kept}, {start, "link", "zenvar-games -> zenvar-games.zg-old"}},
        {"swap: the executable in", {Kept, PutBack, Staged}, {start, "rename", ".zg-update-*/files/zenvar-games -> zenvar-games"}},
        {"swap: the last file in", {Kept}, {start, "rename", ".zg-update-*/files/** -> **", 18}},
        // The relaunch hands the update's record from the journal to the watch and starts the watcher.
        {"relaunch: watch written", {Kept, PutBack, Staged}, {start, "rename", "** -> .zg-update-*/start-watch.json"}},
        {"relaunch: journal removed", {Kept}, {start, "unlink", ".zg-swap.json"}},
        {"relaunch: watcher started", {Kept, PutBack, Staged}, {start, "spawn", "zenvar-games.zg-old"}},
        // The trial: the watcher counts its run and starts the new build, which reports in.
        {"trial: watch held", {Kept}, {watcher, "lock", ".zg-update-*/start-watch.json"}},
        {"trial: run counted", {Kept, PutBack}, {watcher, "rename", "** -> .zg-update-*/trial-runs"}},
        {"trial: build started", {Kept, OnTrial, PutBack, CrashPutBack, Staged, MigratedPutBack}, {watcher, "spawn", "zenvar-games"}},
        {"trial: build holds the update lock", {Kept, OnTrial}, {trial, "lock", "."}},
        {"trial: build notes itself", {Kept}, {trial, "rename", "** -> .zg-update-*/trial-build.json"}},
        {"report", {Kept, OnTrial, CrashPutBack, MigratedPutBack}, {trial, "write", ".zg-started-*"}},
        // The verdict, then the keep: the older copies and the work folder go, the report and the verdict last.
        {"verdict: kept", {Kept, Staged}, {watcher, "rename", "** -> .zg-kept-*"}},
        {"clean-up: the first older copy removed", {Kept}, {watcher, "unlink", "**.zg-old"}},
        {"clean-up: the executable's older copy removed", {Kept}, {watcher, "unlink", "zenvar-games.zg-old"}},
        {"clean-up: the watch removed", {Kept}, {watcher, "unlink", ".zg-update-*/start-watch.json"}},
        {"clean-up: the work folder removed", {Kept}, {watcher, "rmdir", ".zg-update-*"}},
        {"keep: the report removed", {Kept}, {watcher, "unlink", ".zg-started-*", 2}},
        {"keep: the verdict removed", {Kept}, {watcher, "unlink", ".zg-kept-*", 2}},
        // The put-back: its verdict and journal, each file back, its records gone, the previous build started.
        {"verdict: put back", {PutBack, CrashPutBack, MigratedPutBack}, {watcher, "rename", "** -> .zg-put-back-*"}},
        {"put-back: journal written", {PutBack, CrashPutBack, MigratedPutBack}, {watcher, "rename", "** -> .zg-swap.json"}},
        {"put-back: the first file back", {PutBack}, {watcher, "link", "** -> .zg-update-*/files/**"}},
        {"put-back: half the files back", {PutBack}, {watcher, "link", "**.zg-old -> .zg-update-*/back/**", 9}},
        {"put-back: the executable back", {PutBack, CrashPutBack, MigratedPutBack}, {watcher, "link", "zenvar-games.zg-old -> .zg-update-*/back/zenvar-games"}},
        {"put-back: watch removed", {PutBack}, {watcher, "unlink", ".zg-update-*/start-watch.json"}},
        {"put-back: failure noted", {PutBack, CrashPutBack, MigratedPutBack}, {watcher, "write", ".zg-failed-*"}},
        {"put-back: journal removed", {PutBack}, {watcher, "unlink", ".zg-swap.json"}},
        {"put-back: work folder removed", {PutBack}, {watcher, "rmdir", ".zg-update-*"}},
        {"put-back: previous build started", {PutBack, CrashPutBack, MigratedPutBack}, {watcher, "spawn", "zenvar-games", 2}},
        {"put-back: failure recorded", {PutBack}, {putBack, "unlink", ".zg-failed-*"}},
    };
    return steps;
}

const UpdateStep* stepById(const std::string& id) {
    for (const UpdateStep& step : updateSteps())
        if (step.id() == id) return &step;
    return nullptr;
}

bool onRoad(const UpdateStep& step, Road road) {
    return std::find(step.roads.begin(), step.roads.end(), road) != step.roads.end();
}

} // namespace zg::test::explorer
