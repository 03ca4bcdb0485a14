#pragma once
// The paths an update's records name are reached from the folder they belong to (the install,
// the folder of the records) through real folders only. A folder inside the install that is a
// link to somewhere else, made by hand or planted, must not carry an undo, a put-back or a
// clean-up out of the install: a path that crosses a link anywhere on its way is refused.
#include <filesystem>

namespace zg::services::selfupdate {

// Opens `relative` beneath the folder open at `baseFd`, never following a link on the way,
// the last component included: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the
// kernel has it, one component at a time with O_NOFOLLOW otherwise. `flags` as for openat
// (O_CLOEXEC is added). A descriptor, or -1 with errno set: ELOOP for a link on the way,
// EXDEV for a way out of the base (an absolute path or ".."), ENOENT for a name not there.
int openBeneath(int baseFd, const std::filesystem::path& relative, int flags);
// The one-component-at-a-time walk alone, as on a kernel without openat2.
int openBeneathByWalk(int baseFd, const std::filesystem::path& relative, int flags);

// True when every component of `folder` (relative to `base`) is a real folder, or the way
// stops at a name that is not there yet (what is created there is created inside `base`).
// False when a component is a link or not a folder, or the way leads out of `base`.
bool folderWayBeneath(const std::filesystem::path& base, const std::filesystem::path& folder);

} // namespace zg::services::selfupdate
