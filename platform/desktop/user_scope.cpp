#include "platform/desktop/user_scope.h"

#include "core/log.h"
#include "core/random.h"
#include "platform/desktop/session_bus.h"

#include <gio/gio.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace zg::platform::desktop {
namespace {

// Where the unified hierarchy is mounted: on its own, or beside the older controllers.
constexpr std::array<const char*, 2> kUnifiedMounts = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"};

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool writeText(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n;
    do {
        n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == static_cast<ssize_t>(text.size());
}

// The scope's folder in the mounted hierarchy; empty when none holds it.
std::string cgroupFolder(const std::string& cgroup) {
    for (const char* mount : kUnifiedMounts) {
        const std::string folder = std::string(mount) + cgroup;
        if (::access((folder + "/cgroup.procs").c_str(), F_OK) == 0) return folder;
    }
    return {};
}

// One StartTransientUnit call, then the wait until systemd moved the process. Runs on the
// attempt's own thread.
std::optional<GameScope> askForScope(const std::string& address, pid_t pid, std::chrono::steady_clock::time_point deadline) {
    auto left = [&] {
        return static_cast<int>(std::max<std::int64_t>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
    };
    GDBusConnection* connection = connectToMessageBus(address);
    if (!connection) return std::nullopt;
    GError* error = nullptr;
    const std::string unit = "zg-game-" + std::to_string(pid) + "-" + zg::randomHex(4) + ".scope";
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a(sv)"));
    const guint32 pids[] = {static_cast<guint32>(pid)};
    g_variant_builder_add(&properties, "(sv)", "PIDs",
                          g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, pids, 1, sizeof(guint32)));
    g_variant_builder_add(&properties, "(sv)", "Description", g_variant_new_string("Zenvar Games game"));
    // Gone from systemd's lists once its last process ended, whatever its exit.
    g_variant_builder_add(&properties, "(sv)", "CollectMode", g_variant_new_string("inactive-or-failed"));
    GVariantBuilder auxiliary;
    g_variant_builder_init(&auxiliary, G_VARIANT_TYPE("a(sa(sv))"));
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
        "StartTransientUnit", g_variant_new("(ssa(sv)a(sa(sv)))", unit.c_str(), "fail", &properties, &auxiliary),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, left(), nullptr, &error);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    if (!reply) {
        zg::log(zg::LogLevel::Info, "process", "no user systemd scope: %s", error ? error->message : "no answer");
        if (error) g_error_free(error);
        return std::nullopt;
    }
    g_variant_unref(reply);
    // The job that moves the process runs after the answer: wait until it did.
    for (;;) {
        const std::string cgroup = unifiedCgroupOf(pid);
        if (endsWith(cgroup, "/" + unit)) return GameScope{unit, cgroup};
        if (std::chrono::steady_clock::now() >= deadline) {
            zg::log(zg::LogLevel::Info, "process", "user systemd made scope %s but did not move the game into it",
                    unit.c_str());
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

std::string unifiedCgroupOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("0::", 0) == 0) return line.substr(3);
    return {};
}

std::optional<GameScope> placeInUserScope(pid_t pid, int boundMs) {
    const std::string address = sessionBusAddress();
    if (pid <= 0 || address.empty() || !g_dbus_is_supported_address(address.c_str(), nullptr)) return std::nullopt;
    struct Attempt {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<GameScope> scope;
    };
    auto attempt = std::make_shared<Attempt>();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // Left to finish on its own when the bound passes first; it holds only the shared record.
    std::thread([attempt, address, pid, deadline] {
        auto scope = askForScope(address, pid, deadline);
        std::lock_guard lock(attempt->mutex);
        attempt->finished = true;
        attempt->scope = std::move(scope);
        attempt->done.notify_all();
    }).detach();
    std::unique_lock lock(attempt->mutex);
    attempt->done.wait_until(lock, deadline, [&] { return attempt->finished; });
    return attempt->finished ? attempt->scope : std::nullopt;
}

bool killScope(const GameScope& scope) {
    if (scope.cgroup.empty() || scope.cgroup.find("/..") != std::string::npos) return false;
    const std::string folder = cgroupFolder(scope.cgroup);
    if (folder.empty()) return false;
    if (writeText(folder + "/cgroup.kill", "1")) return true;
    // Kernels before 5.14 have no cgroup.kill: freeze the group so nothing in it forks, kill
    // what it lists, and thaw it so the kills land.
    const bool frozen = writeText(folder + "/cgroup.freeze", "1");
    for (int round = 0; round < 16; ++round) {
        std::ifstream procs(folder + "/cgroup.procs");
        bool any = false;
        for (pid_t member; procs >> member;) {
            ::kill(member, SIGKILL);
            any = true;
        }
        if (!any) break;
    }
    if (frozen) writeText(folder + "/cgroup.freeze", "0");
    return true;
}

} // namespace zg::platform::desktop
