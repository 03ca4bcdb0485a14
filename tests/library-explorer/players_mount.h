#pragma once
// A file system the player mounted inside the game folder (a small tmpfs holding a file of
// theirs): no removal of the game's files may reach into it, wherever the game folder is moved.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zg::test::library {

// Mount points under `folder`, from this process's mount table.
std::vector<std::filesystem::path> mountsUnder(const std::filesystem::path& folder);

class PlayersMount {
public:
    explicit PlayersMount(std::filesystem::path base) : base_(std::move(base)) {}
    // Unmounts it wherever it went.
    ~PlayersMount();
    PlayersMount(const PlayersMount&) = delete;
    PlayersMount& operator=(const PlayersMount&) = delete;

    // False, with the reason in `why`, where this process may not mount.
    bool mountIn(const std::filesystem::path& gameDir, std::string& why);
    // What the player finds of their file; none when it is there as it was.
    std::optional<std::string> touched() const;

private:
    std::filesystem::path base_;
    bool mounted_ = false;
};

} // namespace zg::test::library
