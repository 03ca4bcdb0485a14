#pragma once
// Collects children whose owners let go of them before they ended.

namespace zg::platform::desktop {

// Takes over `pidfd`, the pidfd of a child of this process that may still run. A background
// thread waits for the child to end, reaps it so it never stays a zombie, and closes the fd.
void reapWhenDone(int pidfd);

} // namespace zg::platform::desktop
