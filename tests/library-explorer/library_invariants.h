#pragma once
// What a player may rely on after any fault, once the launcher has started again: each check
// says, when it does not hold, what the player would find, in their words.
#include "tests/library-explorer/library_starts.h"
#include "tests/library-explorer/library_world.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zg::test::library {

// Everything under a folder, links as links: path -> content, or "-> target" for a link.
std::map<std::string, std::string> treeOf(const std::filesystem::path& folder);

// What the disk held right after the fault, before any start again.
struct AtTheFault {
    bool died = false;                      // the fault ended the process
    // Complete and checked: the progress record's (at a power cut, those whose bytes the disk
    // kept), or all once assembled.
    std::set<std::string> completeChunks;
    std::size_t fetchesBefore = 0;          // chunks fetched up to the fault
    std::set<std::string> tamperedFiles;    // file names a fault deleted or made a link
};
AtTheFault lookAtTheFault(const std::filesystem::path& base, Road road, bool died);
// A chunk of a file a fault took away (at the fault, or later in the run) is no longer complete:
// the files named in the tampered log join `tamperedFiles` and their chunks leave `completeChunks`.
void forgetWhatFaultsTookAway(const std::filesystem::path& base, Road road, AtTheFault& at);
// A file a read of which failed with EIO, at the fault or at a start after it, holds no chunk
// known to be good: fetching its chunks again is what mends it.
void forgetChunksOfUnreadableFiles(const std::filesystem::path& base, Road road, AtTheFault& fault);

// 1. The game is one whole version (every file's SHA-256 as its manifest says, no file more,
//    no link, the installs row and the install record naming it, verify agreeing) or cleanly
//    absent; an update leaves the old or the new version, never none.
std::optional<std::string> theGameIsOneWholeVersionOrAbsent(const std::filesystem::path& base, Road road,
                                                            std::optional<bool> verified);
// 2. Nothing outside the library was written or removed, a link's target included.
std::optional<std::string> nothingOutsideTheLibraryChanged(const std::filesystem::path& base,
                                                           const std::map<std::string, std::string>& before);
// 3. No chunk that was complete and checked at the fault was fetched again, beyond the one in
//    flight then.
std::optional<std::string> noCompleteChunkWasFetchedAgain(const std::filesystem::path& base, const AtTheFault& fault);
// ... and in a run whose faults are all the network's, no chunk was fetched twice but those a
//     fault of the network struck (a request cut, corrupted, refused).
std::optional<std::string> onlyStruckChunksWereFetchedAgain(const std::filesystem::path& base);
// 4. After the first start again, the install the player asked for went on to its end, or the
//    player was told in plain words why not.
std::optional<std::string> theInstallResumedOrThePlayerWasTold(const std::filesystem::path& base, Road road,
                                                               const PlayerView& firstStartAgain);
// A second game the player queued on the road ended whole (its row, its record and its files
// agreeing) and no chunk of it was fetched twice.
std::optional<std::string> theSecondGameIsWhole(const std::filesystem::path& base);
// No chunk of either game was fetched twice: a run in which nothing failed fetches each once.
std::optional<std::string> noChunkWasFetchedTwice(const std::filesystem::path& base);
// 6. A chunk's server that failed (the connection lost or gone, the server busy) was asked
//    again only after a wait, each longer than the one before it while the failures go on: a
//    download never storms a server that is down.
std::optional<std::string> aFailingServerWasAskedAgainOnlyAfterAWait(const std::filesystem::path& base);
// 5. Nothing is left that no later start removes: staging, set-aside builds, trash, journals,
//    temporary files, progress no job can use, folders no row names.
std::optional<std::string> nothingIsLeftForGood(const std::filesystem::path& base);

} // namespace zg::test::library
