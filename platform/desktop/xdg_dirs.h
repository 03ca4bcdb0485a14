#pragma once
// The per-user base folders of the XDG base-directory rules.
#include <filesystem>

namespace zg::platform::desktop {

// $HOME, or the password database's home folder; empty when neither is known.
std::filesystem::path homeFolder();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path dataHome();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path configHome();
// $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
std::filesystem::path stateHome();

} // namespace zg::platform::desktop
