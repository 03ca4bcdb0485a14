#pragma once
// The player's database on a road whose new build moves it on: what the player had in it
// before the update, the move to a schema one migration past the builds the run installs (as
// the new build's own start would leave it), and whether a build finds it again as it was.
#include <filesystem>
#include <string>
#include <vector>

namespace zg::test::explorer {

// The profile's database (in the profile's data folder) as the player's last run of the
// installed build left it, with a setting of the player's in it.
void leaveThePlayersDatabase(const std::filesystem::path& profileData);
// Migrates it one schema version past the newest the installed builds read; false when it
// could not be opened or written.
bool moveTheDatabaseOn(const std::filesystem::path& profileData);
// What is wrong with it for the build `version` installed now: a schema that build does not
// read, or the player's setting gone; nothing when the player would find it as they left it.
std::vector<std::string> theProfileAsThePlayerLeftIt(const std::filesystem::path& profileData, const std::string& version);

} // namespace zg::test::explorer
