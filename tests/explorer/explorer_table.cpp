#include "tests/explorer/explorer_table.h"

#include <stdexcept>

namespace zg::test::explorer {
namespace {

// Faults every step meets: the process there ended, or its terminal closed; another start; the
// power cut, everything the disk had not yet written lost.
constexpr const char* kEveryStep[] = {"killed", "hung_up", "a_second_start", "the_power_cut"};

// Steps where a process stopped holds something a later start waits for (the update lock, the
// profile, the watch): each such wait is bounded, and a row waits it out.
constexpr const char* kStoppedAt[] = {
    "offer", "swap_journal_written", "swap_the_executable_in", "relaunch_watcher_started",
    "trial_build_started", "report", "verdict_kept", "put_back_the_executable_back",
};

struct Named {
    Road road;
    const char* step;
    const char* fault;
};

// Each other fault at the steps where it bites, with what it once broke.
constexpr Named kNamedRows[] = {
    // Records of an earlier attempt, found by the start that is to install.
    {Road::Kept, "offer", "a_watch_left_from_an_earlier_trial_the_old_build_copied_back"},  // a watch blocks its version
    {Road::Kept, "offer", "a_journal_left_from_an_earlier_swap"},
    {Road::Kept, "offer", "verdicts_left_from_an_earlier_trial"},
    {Road::Kept, "offer", "a_report_left_from_an_earlier_trial"},
    {Road::Kept, "offer", "twenty_starts"},
    // Starts whose output nobody reads: a full pipe hung the start for good.
    {Road::Kept, "offer", "a_start_whose_output_is_a_full_pipe"},
    {Road::Kept, "offer", "a_start_whose_output_is_a_closed_pipe"},
    {Road::OnTrial, "report", "a_start_whose_output_is_a_full_pipe"},
    // A folder that takes no writes when the release is found: this copy cannot update itself here.
    {Road::Kept, "offer", "the_folder_read_only"},
    // A full disk while the update is fetched and unpacked, and while the watch is written.
    {Road::Kept, "download", "the_disk_full"},
    {Road::Kept, "unpack_the_new_executable", "the_disk_full"},
    {Road::Kept, "relaunch_watch_written", "the_disk_full"},
    // A change refused in the middle of the swap.
    {Road::Kept, "swap_journal_written", "the_file_refused_immutable"},
    {Road::Kept, "swap_the_executable_in", "the_file_refused_immutable"},
    // The folder of the last file refuses changes: the files the swap put there cannot go back.
    {Road::Kept, "swap_the_last_file_s_leftover_copy_cleared", "the_file_refused_immutable"},
    {Road::Kept, "swap_the_executable_in", "the_folder_read_only"},
    {Road::Kept, "relaunch_watch_written", "the_folder_read_only"},
    {Road::Kept, "verdict_kept", "the_folder_read_only"},
    {Road::Kept, "clean_up_the_first_older_copy_removed", "the_file_refused_immutable"},
    {Road::PutBack, "put_back_the_first_file_back", "the_file_refused_immutable"},
    {Road::PutBack, "put_back_half_the_files_back", "the_folder_read_only"},
    // An interrupted swap whose older copy went missing, or became a link, is undone.
    {Road::Kept, "swap_the_first_file_in", "killed_then_an_older_copy_deleted"},
    {Road::Kept, "swap_half_the_files_in", "killed_then_an_older_copy_deleted"},
    {Road::Kept, "swap_half_the_files_in", "killed_then_an_older_copy_made_a_link"},
    {Road::PutBack, "trial_build_started", "an_older_copy_deleted"},
    {Road::PutBack, "trial_build_started", "an_older_copy_made_a_link"},
    {Road::PutBack, "put_back_half_the_files_back", "an_older_copy_deleted"},
    // The copy a put-back moves made a link as it moves (once moved into the install as a link),
    // and the put-back then killed before it could take the link out again.
    {Road::PutBack, "put_back_half_the_files_back", "an_older_copy_made_a_link"},
    {Road::PutBack, "put_back_half_the_files_back", "an_older_copy_made_a_link_then_killed_at_its_next_change"},
    {Road::CrashPutBack, "put_back_the_executable_back", "an_older_copy_made_a_link"},
    {Road::CrashPutBack, "put_back_the_executable_back", "an_older_copy_made_a_link_then_killed_at_its_next_change"},
    // More starts while the files move and the new build comes up.
    {Road::Kept, "swap_the_executable_in", "twenty_starts"},
    {Road::Kept, "swap_the_executable_in", "a_second_start_killed_at_its_first_change"},
    {Road::Kept, "relaunch_watcher_started", "twenty_starts"},
    {Road::OnTrial, "report", "twenty_starts"},
    // The watcher and the build on trial ended by others.
    {Road::Kept, "trial_build_started", "the_watcher_killed"},
    {Road::Kept, "report", "the_watcher_killed"},
    {Road::Kept, "report", "the_build_on_trial_killed"},
    {Road::Kept, "verdict_kept", "the_build_on_trial_killed"},
    {Road::Kept, "relaunch_watcher_started", "the_installer_killed"},
    // A hang-up ended the watcher, so a crash after it was never put back.
    {Road::CrashPutBack, "trial_build_started", "the_watcher_hung_up"},
    {Road::CrashPutBack, "report", "the_watcher_hung_up"},
    // A corrupt run counter read as none run.
    {Road::Kept, "trial_build_started", "the_watcher_killed_its_run_counter_unreadable"},
    // A start on another profile was spent on this profile's trial.
    {Road::Kept, "trial_build_started", "the_watcher_killed_then_a_start_on_another_profile"},
    {Road::OnTrial, "trial_build_started", "a_start_on_another_profile"},
    // Removing a work folder went through a mount inside it (keep and put-back).
    {Road::Kept, "relaunch_watcher_started", "a_file_system_mounted_in_the_work_folder"},
    {Road::PutBack, "trial_build_started", "a_file_system_mounted_in_the_work_folder"},
    // A build hung holding the update lock, its watcher gone, was never ended.
    {Road::Kept, "trial_build_holds_the_update_lock", "hung_holding_the_update_lock_its_watcher_gone"},
    // The build on trial offered the next version installed it during its own trial.
    {Road::OnTrial, "report", "the_next_version_offered"},
    {Road::Kept, "report", "the_next_version_offered"},
    {Road::OnTrial, "report", "the_next_version_offered_a_build_that_crashes"},
    {Road::Staged, "staged_the_install_begins", "the_next_version_offered"},
    // A limit of processes reached as the watcher is started (the new build was left installed
    // untried, with no way back), as the build on trial is started, and as the previous build
    // put back is started.
    {Road::Kept, "relaunch_watcher_started", "the_process_start_refused"},
    {Road::PutBack, "relaunch_watcher_started", "the_process_start_refused"},
    {Road::Staged, "relaunch_watcher_started", "the_process_start_refused"},
    {Road::Kept, "trial_build_started", "the_process_start_refused"},
    {Road::CrashPutBack, "trial_build_started", "the_process_start_refused"},
    {Road::PutBack, "put_back_previous_build_started", "the_process_start_refused"},
    // The new build moved the database on and crashed: the put-back, cut short or not, returns
    // the player's profile as it was.
    {Road::MigratedPutBack, "verdict_put_back", "killed"},
    {Road::MigratedPutBack, "put_back_the_executable_back", "killed"},
    {Road::MigratedPutBack, "put_back_the_executable_back", "the_power_cut"},
    {Road::MigratedPutBack, "put_back_failure_noted", "the_power_cut"},
    {Road::MigratedPutBack, "put_back_previous_build_started", "the_power_cut"},
    {Road::MigratedPutBack, "put_back_previous_build_started", "the_process_start_refused"},
};

const UpdateStep& step(const char* id) {
    if (const UpdateStep* found = stepById(id)) return *found;
    throw std::logic_error(std::string("no step ") + id);
}

const UpdateFault& fault(const char* id) {
    if (const UpdateFault* found = faultById(id)) return *found;
    throw std::logic_error(std::string("no fault ") + id);
}

} // namespace

std::string TableRow::name() const { return std::string(roadSpec(road).id) + "__" + step->id() + "__" + fault->id(); }

RunPlan TableRow::plan() const {
    RunPlan plan;
    plan.road = road;
    plan.faults.push_back({step, 0, fault});
    return plan;
}

void PrintTo(const TableRow& row, std::ostream* out) { *out << row.name(); }

const std::vector<KnownBroken>& knownBrokenRuns() {
    // None: a run that breaks an invariant fails its test. A break found and not yet mended is
    // named here, with the run, the invariant and what breaks it, so the table passes meanwhile.
    static const std::vector<KnownBroken> runs;
    return runs;
}

std::vector<std::string> breaksNotKnown(const std::string& run, const std::vector<std::string>& broken,
                                        std::vector<std::string>& known) {
    std::vector<std::string> left;
    for (const std::string& line : broken) {
        bool isKnown = false;
        for (const KnownBroken& k : knownBrokenRuns())
            isKnown = isKnown || (run == k.run && line.starts_with("invariant " + std::to_string(k.invariant) + " ("));
        (isKnown ? known : left).push_back(line);
    }
    return left;
}

std::vector<TableRow> explorerTable() {
    std::vector<TableRow> rows;
    for (const UpdateStep& s : updateSteps()) {
        // The road a step is first met on carries it; the trial's start and its report differ
        // on every road, so each road carries those.
        std::vector<Road> roads = {s.roads.front()};
        if (s.id() == "trial_build_started" || s.id() == "report") roads = s.roads;
        for (const Road road : roads) {
            for (const char* f : kEveryStep) rows.push_back({road, &s, &fault(f)});
            for (const char* at : kStoppedAt)
                if (s.id() == at && road == s.roads.front()) rows.push_back({road, &s, &fault("stopped")});
        }
    }
    for (const Named& named : kNamedRows) rows.push_back({named.road, &step(named.step), &fault(named.fault)});
    return rows;
}

} // namespace zg::test::explorer
