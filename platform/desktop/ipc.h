#pragma once
// The Linux broker channel: Unix domain stream sockets in an owner-only folder.
#include "platform/ipc.h"

#include <memory>

namespace zg::platform::desktop {

std::unique_ptr<Ipc> makeIpc();

} // namespace zg::platform::desktop
