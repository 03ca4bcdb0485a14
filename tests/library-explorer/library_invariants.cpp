/*
 * Judges the state a run left on disk: each check returns nothing when its rule holds, or a
 * sentence saying what broke, ready for a test report. The checks read the launcher's database,
 * the library folders and the logs kept under `base`, so they work across several starts. A
 * snapshot taken at the fault records which chunks were complete and how many had been fetched. It
 * must be taken before the next start fetches anything, since a later check compares the fetch log
 * against it. Folder contents are compared as maps from relative path to content, on disk and in a
 * build alike.
 */
#include "tests/library-explorer/library_invariants.h"

#include "core/sha256.h"
#include "services/failed_installs.h"
#include "services/library_files.h"
#include "services/local_db.h"
#include "tests/library-explorer/faulty_network.h"
#include "tests/library-explorer/players_mount.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <sstream>

namespace zg::test::library {
namespace fs = std::filesystem;

// The map holds a file's bytes under its relative path, a link as "-> target", and an empty folder
// as its path with a slash and an empty value. A folder with something in it gets no entry of its
// own. A missing folder and an empty one both give an empty map, so callers can't tell them apart
// here.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return out;
    struct stat top{};
    ::lstat(folder.c_str(), &top);
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        // A file system mounted inside is the player's, not the folder's.
        struct stat st{};
        // A mount point has another device number than the top folder. It is neither entered nor
        // listed, so a folder "mods" that holds nothing but a mount adds no entry at all: it isn't
        // empty, and its one child is skipped.
        if (::lstat(it->path().c_str(), &st) == 0 && st.st_dev != top.st_dev) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string rel = it->path().lexically_relative(folder).string();
        const auto status = it->symlink_status(ec);
        // The link test comes first and works on the unfollowed status. A link to a file with the
        // right bytes therefore still differs from the file a build wants.
        if (fs::is_symlink(status)) out[rel] = "-> " + fs::read_symlink(it->path(), ec).string();
        else if (fs::is_regular_file(status)) out[rel] = readAll(it->path());
        else if (fs::is_directory(status) && fs::is_empty(it->path(), ec)) out[rel + "/"] = "";
    }
    return out;
}

namespace {

// Gives the same shape as treeOf, so the two can be compared with ==. It has no entries for empty
// folders, so a stray empty folder on disk makes the comparison fail.
std::map<std::string, std::string> filesOfBuild(const TestBuild& build) {
    std::map<std::string, std::string> out;
    for (const auto& f : build.files) out[f.path] = f.content;
    return out;
}

// The build's chunks in the order its progress record numbers them.
std::vector<std::string> piecesOf(const TestBuild& build) {
    std::vector<std::string> out;
    for (const auto& file : build.manifest["files"])
        for (const auto& chunk : file["chunks"]) {
            const std::string sha = chunk["sha256"];
            // A chunk used more than once keeps the number of its first place. Files with chunks
            // A, B and then B, C give A, B, C, so a record whose "done" holds 2 means C.
            if (std::find(out.begin(), out.end(), sha) == out.end()) out.push_back(sha);
        }
    return out;
}

// Whether a chunk's bytes are in every staged file that holds a place of it, as the disk has
// them now. After a power cut the disk holds only what was synced: a chunk downloaded and
// checked, but whose staged file was not synced since, is gone, and fetching it again is right.
bool stagedOnDisk(const fs::path& meta, const TestBuild& build, const std::string& sha) {
    // Stays false when no staged file holds the chunk, so a chunk with no place on disk counts as
    // lost.
    bool placed = false;
    for (const auto& file : build.manifest["files"]) {
        const fs::path staged = meta / "chunks" / kGame / "files" / file["path"].get<std::string>();
        std::error_code ec;
        // A file that isn't staged is passed over instead of failing the chunk, which may still
        // lie whole in another staged file.
        if (!fs::is_regular_file(fs::symlink_status(staged, ec))) continue;
        const std::string bytes = readAll(staged);
        std::size_t offset = 0;
        for (const auto& chunk : file["chunks"]) {
            const std::size_t size = chunk["size"];
            if (chunk["sha256"] == sha) {
                // Places follow from adding up the sizes before them: with sizes 4, 4 and 2 the
                // third chunk starts at 8 and needs a file of at least 10 bytes. The length test
                // must come first, because substr throws when the offset lies past the end.
                if (offset + size > bytes.size() || sha256Hex(std::string_view(bytes).substr(offset, size)) != sha)
                    return false;
                placed = true;
            }
            offset += size;
        }
    }
    return placed;
}

std::string list(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

} // namespace

// Takes chunks out of the snapshot when a fault damaged the file they were staged in, so fetching
// them again isn't held against the launcher. Files are matched by bare name, so two files of one
// name in different folders both lose their chunks. Without a target build only the names are
// gathered.
void forgetWhatFaultsTookAway(const fs::path& base, Road road, AtTheFault& at) {
    std::ifstream tampered(tamperedLog(base));
    for (std::string line; std::getline(tampered, line);)
        if (line.starts_with("file\t")) at.tamperedFiles.insert(line.substr(5));
    const TestBuild* target = targetOf(road);
    if (!target) return;
    for (const auto& file : target->manifest["files"]) {
        const std::string name = fs::path(file["path"].get<std::string>()).filename().string();
        if (at.tamperedFiles.contains(name))
            for (const auto& chunk : file["chunks"]) at.completeChunks.erase(chunk["sha256"].get<std::string>());
    }
}

// Call it after the fault and before the next start. The number of fetches so far becomes the
// border between chunks fetched before the fault and after it.
AtTheFault lookAtTheFault(const fs::path& base, Road road, bool died) {
    AtTheFault at;
    at.died = died;
    at.fetchesBefore = fetchedChunks(base).size();
    const TestBuild* target = targetOf(road);
    if (!target) {
        forgetWhatFaultsTookAway(base, road, at);
        return at;
    }
    const fs::path library = base / "library", meta = library / ".zg";
    const auto pieces = piecesOf(*target);
    std::error_code ec;
    const bool assembled = fs::exists(meta / "staging" / kGame, ec) || fs::exists(meta / "journal" / (kGame + ".json"), ec);
    // Once the game has a staging folder or a journal, the whole chunk list counts as complete and
    // no progress record is consulted.
    if (assembled) {
        at.completeChunks.insert(pieces.begin(), pieces.end());
    } else {
        // The progress record the disk kept; and at a power cut, the one written before it: every
        // record is synced when written, so what it lists was on the disk unless the cut came
        // right after the record's rename, before its folder was synced. A record lists a chunk
        // once it is checked, before its staged file is synced (that comes when the file is
        // whole), so at a power cut only the chunks whose bytes the disk kept count.
        std::vector<fs::path> records{meta / "chunks" / kGame / "state"};
        std::string cutAt;
        std::ifstream landed(tamperedLog(base));
        // Cuts the step's name out of the line: "landed" and its tab take 7 characters, the tab
        // and "PowerCut" take 9, hence 16. A line of 25 characters naming the step "syncdir x"
        // leaves those 9 characters. With several power cuts in the log the last one counts.
        for (std::string line; std::getline(landed, line);)
            if (line.starts_with("landed\t") && line.ends_with("\tPowerCut")) cutAt = line.substr(7, line.size() - 16);
        if (!cutAt.empty() && !cutAt.starts_with("syncdir stagedbuild")) records.push_back(progressAtTheCut(base));
        for (const auto& record : records)
            if (auto text = services::readFile(record, 1 << 20)) {
                // Parsing doesn't throw here: a torn record gives a value that is no object and is
                // passed over, as is a record of another build. Numbers outside the chunk list are
                // ignored too.
                const auto doc = nlohmann::json::parse(*text, nullptr, false);
                if (doc.is_object() && doc.value("build_id", "") == target->buildId && doc.contains("done"))
                    for (const auto& i : doc["done"])
                        if (i.is_number_unsigned() && i.get<std::size_t>() < pieces.size())
                            at.completeChunks.insert(pieces[i.get<std::size_t>()]);
            }
        if (!cutAt.empty())
            std::erase_if(at.completeChunks, [&](const std::string& sha) { return !stagedOnDisk(meta, *target, sha); });
    }
    // Comes last, so that damaged files also lose the chunks that the assembled case put in
    // wholesale.
    forgetWhatFaultsTookAway(base, road, at);
    return at;
}

// Narrows a snapshot already taken, for staged files logged as unreadable, again matched by bare
// name. It has an effect only if it runs before noCompleteChunkWasFetchedAgain compares the
// snapshot with the fetch log.
void forgetChunksOfUnreadableFiles(const fs::path& base, Road road, AtTheFault& fault) {
    const TestBuild* target = targetOf(road);
    if (!target) return;
    std::set<std::string> unreadable;
    std::ifstream tampered(tamperedLog(base));
    for (std::string line; std::getline(tampered, line);)
        if (line.starts_with("unreadable\t")) unreadable.insert(line.substr(11));
    for (const auto& file : target->manifest["files"])
        if (unreadable.contains(fs::path(file["path"].get<std::string>()).filename().string()))
            for (const auto& chunk : file["chunks"]) fault.completeChunks.erase(chunk["sha256"].get<std::string>());
}

// The database row decides which rule applies. Without a row, an update has failed, and on the
// other roads no library may keep the game's record or files. With a row, its build, the folder's
// content and the install record must agree. An empty `verified` leaves out the last question,
// whether Verify found the game whole.
std::optional<std::string> theGameIsOneWholeVersionOrAbsent(const fs::path& base, Road road, std::optional<bool> verified) {
    auto db = std::move(*services::LocalDb::open(base / "data" / "launcher.db"));
    const auto row = *db->findInstall(kGame);
    std::error_code ec;
    if (!row) {
        if (road == Road::Update) return "the update left neither the old nor the new version installed";
        for (const auto& library : librariesOf(base)) {
            if (fs::exists(services::installRecordPath(library, kGame), ec))
                return "the game is gone from the library, yet its install record stays";
            // An empty game folder passes, and so does one holding nothing but a mount, since
            // treeOf gives an empty map for both.
            if (!treeOf(library / kName).empty()) return "files of the game stay in its folder, but the launcher knows no install";
        }
        return std::nullopt;
    }
    // The library is taken from the row, as the parent of the install folder, so the record is
    // looked for beside the install it describes.
    const fs::path record = services::installRecordPath(row->install_dir.parent_path(), kGame);
    const TestBuild builds[] = {firstBuild(), nextBuild()};
    const TestBuild* installed = nullptr;
    for (const auto& b : builds)
        if (b.buildId == row->build_id) installed = &b;
    if (!installed) return "the launcher shows an install of a build that was never offered: " + row->build_id;
    // An uninstall may leave the game in place, but then it must be the version that was there
    // before.
    if (road == Road::Uninstall && installed->buildId != firstBuild().buildId)
        return "after an uninstall another version is installed";
    const auto folder = treeOf(row->install_dir);
    // This one comparison finds missing, changed and extra files. The loops below it serve only to
    // name them in the message.
    if (folder != filesOfBuild(*installed)) {
        std::vector<std::string> wrong;
        const auto wanted = filesOfBuild(*installed);
        for (const auto& [path, content] : wanted) {
            auto it = folder.find(path);
            if (it == folder.end()) wrong.push_back(path + " missing");
            else if (it->second != content) wrong.push_back(path + (it->second.starts_with("-> ") ? " is a link" : " differs"));
        }
        for (const auto& [path, content] : folder)
            if (!wanted.contains(path)) wrong.push_back(path + " is not of this version");
        return "the installed version " + installed->version + " is not whole: " + list(wrong);
    }
    // A missing record is read as empty text, which doesn't parse, so it is reported the same way
    // as one that names another build.
    const auto stored = nlohmann::json::parse(services::readFile(record, 1 << 20).value_or(""), nullptr, false);
    if (!stored.is_object() || stored.value("build_id", "") != installed->buildId)
        return "the install record does not name the installed version " + installed->version;
    if (verified && !*verified) return "Verify does not say the installed game is whole";
    return std::nullopt;
}

// `before` has to be treeOf of the same "outside" folder, taken before the run.
std::optional<std::string> nothingOutsideTheLibraryChanged(const fs::path& base,
                                                           const std::map<std::string, std::string>& before) {
    const auto now = treeOf(base / "outside");
    if (now == before) return std::nullopt;
    std::vector<std::string> changed;
    for (const auto& [path, content] : before) {
        auto it = now.find(path);
        changed.push_back(it == now.end() ? path + " removed" : it->second != content ? path + " written" : "");
        // An unchanged path was pushed as an empty string and is taken off again, so only real
        // changes reach the message.
        if (changed.back().empty()) changed.pop_back();
    }
    for (const auto& [path, content] : now)
        if (!before.contains(path)) changed.push_back(path + " created");
    return "a folder outside the library was changed: " + list(changed);
}

std::optional<std::string> noCompleteChunkWasFetchedAgain(const fs::path& base, const AtTheFault& fault) {
    const auto fetched = fetchedChunks(base);
    // The last chunk asked for before the fault may have been cut off on its way, so fetching it
    // again is allowed. With A, B, C fetched before the fault and C, D, A after it, C is excused,
    // and A is reported if the snapshot held it as complete.
    std::string inFlight = fault.fetchesBefore > 0 ? fetched[fault.fetchesBefore - 1] : "";
    std::set<std::string> again;
    for (std::size_t i = fault.fetchesBefore; i < fetched.size(); ++i)
        if (fault.completeChunks.contains(fetched[i]) && fetched[i] != inFlight) again.insert(fetched[i]);
    if (again.empty()) return std::nullopt;
    return std::to_string(again.size()) + " of " + std::to_string(fault.completeChunks.size()) +
           " chunks already downloaded and checked were downloaded again";
}

namespace {

// A tab at the end of a line adds no empty column. The network's "struck" line for a request that
// isn't for a chunk ends in an empty hash, so it gives three columns, and callers asking for four
// see only struck chunks.
std::vector<std::string> columnsOf(const std::string& line) {
    std::vector<std::string> cols;
    std::istringstream in(line);
    for (std::string col; std::getline(in, col, '\t');) cols.push_back(col);
    return cols;
}

} // namespace

// Any kind of network fault on a chunk excuses its repeats, however many there are. Fetches are
// counted over the whole log, across starts.
std::optional<std::string> onlyStruckChunksWereFetchedAgain(const fs::path& base) {
    std::set<std::string> struck;
    std::ifstream log(networkLog(base));
    for (std::string line; std::getline(log, line);)
        if (const auto cols = columnsOf(line); cols.size() == 4 && cols[0] == "struck") struck.insert(cols[3]);
    std::map<std::string, int> times;
    for (const auto& sha : fetchedChunks(base)) ++times[sha];
    std::size_t again = 0;
    for (const auto& [sha, n] : times) again += n > 1 && !struck.contains(sha);
    if (again == 0) return std::nullopt;
    return std::to_string(again) + " chunks no fault of the network struck were fetched more than once";
}

// Replays the network log line by line. For one chunk, "request, struck busy, waited 500, request,
// struck busy, waited 1000" holds. A second wait of 500 breaks the rule, as does a second request
// with no wait before it.
std::optional<std::string> aFailingServerWasAskedAgainOnlyAfterAWait(const fs::path& base) {
    // One connection: a wait asked for follows the failure of the chunk asked last.
    struct Streak {
        bool failed = false;    // its last answer failed as one waits after
        bool waited = false;    // ... and the client has waited since
        long lastWait = 0;      // the longest wait of the failures in a row
    };
    std::map<std::string, Streak> chunks;
    std::string last;
    std::vector<std::string> broken;
    std::ifstream log(networkLog(base));
    for (std::string line; std::getline(log, line);) {
        const auto cols = columnsOf(line);
        if (cols.empty()) continue;
        // A new start begins with a clean slate, so its first request for a chunk needs no wait,
        // whatever happened to that chunk in the start before.
        if (cols[0] == "start") {
            chunks.clear();
            last.clear();
        } else if (cols[0] == "request" && cols.size() >= 2 && cols[1].starts_with("chunk ")) {
            Streak& streak = chunks[cols[1]];
            if (streak.failed && !streak.waited) broken.push_back(cols[1] + " was asked again at once after it failed");
            // The log has no line for a good answer. One is inferred when the chunk is asked for
            // again with no failure noted, and that ends the row of failures, so the next wait may
            // be short again.
            if (!streak.failed) streak.lastWait = 0;
            streak.failed = streak.waited = false;
            // Later "struck" and "waited" lines are credited to this chunk.
            last = cols[1];
        } else if (cols[0] == "struck" && cols.size() == 4 && cols[1] == last &&
                   (cols[2] == "cut" || cols[2] == "busy" || cols[2] == "gone")) {
            // An expired token or a corrupted body doesn't get here, so the client may ask again
            // at once after either.
            chunks[last].failed = true;
        } else if (cols[0] == "waited" && cols.size() == 2 && !last.empty()) {
            Streak& streak = chunks[last];
            const long asked = std::stol(cols[1]);
            // Waits must grow strictly within a row of failures. The longest starts at 0, so a
            // first wait of 0 ms is reported as well.
            if (streak.failed && asked <= streak.lastWait)
                broken.push_back(last + " waited " + cols[1] + " ms after waiting " + std::to_string(streak.lastWait) +
                                 " ms before");
            streak.waited = true;
            streak.lastWait = std::max(streak.lastWait, asked);
        }
    }
    if (broken.empty()) return std::nullopt;
    return "a failing server was asked again without backing off: " + list(broken);
}

// Unlike the first game, this one has a single acceptable outcome: installed, with exactly the
// files of its one build and a record naming that build.
std::optional<std::string> theSecondGameIsWhole(const fs::path& base) {
    auto db = std::move(*services::LocalDb::open(base / "data" / "launcher.db"));
    const auto row = *db->findInstall(kSecondGame);
    if (!row) return "the second game the player queued is not installed";
    const TestBuild build = secondGameBuild();
    if (treeOf(row->install_dir) != filesOfBuild(build)) return "the second game the player queued is not whole";
    const auto stored =
        nlohmann::json::parse(services::readFile(services::installRecordPath(row->install_dir.parent_path(), kSecondGame), 1 << 20)
                                  .value_or(""),
                              nullptr, false);
    if (!stored.is_object() || stored.value("build_id", "") != build.buildId)
        return "the second game's install record does not name its build";
    return std::nullopt;
}

// The strict form of the fetch check: no fault excuses a repeat, so it suits only runs in which
// nothing gave cause to fetch a chunk again.
std::optional<std::string> noChunkWasFetchedTwice(const fs::path& base) {
    std::map<std::string, int> times;
    for (const auto& sha : fetchedChunks(base)) ++times[sha];
    std::size_t twice = 0;
    for (const auto& [sha, n] : times) twice += n > 1;
    if (twice == 0) return std::nullopt;
    return std::to_string(twice) + " chunks were fetched more than once";
}

std::optional<std::string> theInstallResumedOrThePlayerWasTold(const fs::path& base, Road road,
                                                               const PlayerView& firstStartAgain) {
    // An uninstall has no target to reach, so the one thing that breaks the rule is a failure
    // shown without a message.
    if (road == Road::Uninstall) {
        if (firstStartAgain.uninstallFailed && firstStartAgain.message.empty()) return "the uninstall failed without a word";
        return std::nullopt;
    }
    (void)base;
    // Reaching the target settles the matter before any failure is looked at. After that a failure
    // with a message is accepted, and what remains is told apart by whether a job was shown.
    if (firstStartAgain.reachedTarget) return std::nullopt;
    if (firstStartAgain.failed) {
        if (firstStartAgain.message.empty()) return "the install failed without a word of why";
        return std::nullopt;
    }
    if (!firstStartAgain.jobShown) return "the queued install was lost: at the next start nothing resumed and nothing was said";
    return "the queued install did not go on at the next start";
}

namespace {

// A folder that holds nothing of ours, only a file system the player mounted in it, which no
// removal may reach into.
bool holdsOnlyThePlayersMount(const fs::path& folder) {
    // Without a mount the answer must be no, or an empty leftover folder would be excused along
    // with the player's.
    if (mountsUnder(folder).empty()) return false;
    for (const auto& [path, content] : treeOf(folder))
        if (!path.ends_with("/")) return false;
    return true;
}

} // namespace

// Looks through each library for things that no install, queued job or failed install accounts
// for, and gathers them all before reporting.
std::optional<std::string> nothingIsLeftForGood(const fs::path& base) {
    auto db = std::move(*services::LocalDb::open(base / "data" / "launcher.db"));
    const auto row = *db->findInstall(kGame);
    std::vector<std::string> left;
    // The second game a player may have queued is its own install, named by its own row.
    const auto second = *db->findInstall(kSecondGame);
    for (const auto& library : librariesOf(base)) {
    const fs::path meta = library / ".zg";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(library, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".tmp") left.push_back(it->path().lexically_relative(base).string());
    for (const char* folder : {"staging", "rollback", "trash", "journal", "uninstall"})
        for (fs::directory_iterator it(meta / folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() != ".tmp" && !holdsOnlyThePlayersMount(it->path())) left.push_back(it->path().lexically_relative(base).string());
    const auto queue = db->loadQueue();
    const bool mayResume = (queue && !queue->empty()) || !services::loadFailedInstalls(*db).empty();
    // Download progress may stay while the queue holds a job or a failed install is on record.
    // With neither, nothing would pick it up again.
    if (!mayResume && fs::exists(meta / "chunks" / kGame, ec)) left.push_back("progress of a download no job can resume");
    for (fs::directory_iterator it(library, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Apart from ".zg", a top-level entry is accepted if it is the install folder of either
        // game's row or holds nothing but a mount.
        if (name == ".zg" || (row && it->path() == row->install_dir) || (second && it->path() == second->install_dir) ||
            holdsOnlyThePlayersMount(it->path()))
            continue;
        left.push_back("the folder " + name + ", which no install names");
    }
    for (fs::directory_iterator it(meta / "installs", ec), end; !ec && it != end; it.increment(ec))
        if (!(row && row->install_dir.parent_path() == library && it->path().filename() == kGame + ".json") &&
            !(second && second->install_dir.parent_path() == library && it->path().filename() == kSecondGame + ".json"))
            left.push_back("install record " + it->path().filename().string());
    }
    if (left.empty()) return std::nullopt;
    return "left for good, which no later start removes: " + list(left);
}

} // namespace zg::test::library
