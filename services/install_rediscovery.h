#pragma once
// Installed games found again from the library folders' own install records, for a local
// database that lost its installs rows (replaced after damage, or emptied) while the games
// stay on disk. A record is outside input: its manifest must carry a trusted signature, its
// game id must name a folder safely, and its game folder must lie directly in its library
// and hold every file of the manifest at its size.
#include "core/error.h"
#include "services/local_db_records.h"
#include "services/trusted_key.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zg::services {

class LocalDb;

struct RediscoveredInstalls {
    std::vector<InstallRecord> found;
    // One line per record left out: the record's file name, ": " and why.
    std::vector<std::string> skipped;
};

// Reads "<root>/.zg/installs/*.json" of each library root (a root listed twice is read once).
// A game whose swap journal is still pending is left to the swap recovery.
RediscoveredInstalls rediscoverInstalls(const std::vector<std::filesystem::path>& roots,
                                        const std::vector<TrustedKey>& trustedKeys);

// When the database holds no installs rows, saves the rediscovered installs into it; the
// games saved, in the order found. An error only when the installs cannot be read or saved.
std::expected<std::vector<InstallRecord>, Error> restoreMissingInstalls(LocalDb& db,
                                                                        const std::vector<std::filesystem::path>& roots,
                                                                        const std::vector<TrustedKey>& trustedKeys);

} // namespace zg::services
