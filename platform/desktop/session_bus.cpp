#include "platform/desktop/session_bus.h"

#include "core/log.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace zg::platform::desktop {

std::string sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code ec;
    if (!std::filesystem::is_socket(socket, ec)) return {};
    return "unix:path=" + socket.string();
}

GDBusConnection* connectToMessageBus(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error) g_error_free(error);
    return connection;
}

bool sessionBusAnswers(const std::string& address, int boundMs) {
    if (address.empty() || !g_dbus_is_supported_address(address.c_str(), nullptr)) return false;
    struct Attempt {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool answered = false;
    };
    auto attempt = std::make_shared<Attempt>();
    // Left to finish on its own when the bound passes first; it holds only the shared record.
    std::thread([attempt, address] {
        GDBusConnection* connection = connectToMessageBus(address);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        std::lock_guard lock(attempt->mutex);
        attempt->finished = true;
        attempt->answered = connection != nullptr;
        attempt->done.notify_all();
    }).detach();
    std::unique_lock lock(attempt->mutex);
    attempt->done.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return attempt->finished; });
    return attempt->answered;
}

bool hideSilentSessionBus(int boundMs) {
    const std::string address = sessionBusAddress();
    // "disabled:" is a bus already hidden (by a parent launcher, or the user).
    if (address.empty() || address.starts_with("disabled:") || sessionBusAnswers(address, boundMs)) return false;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    log(LogLevel::Warn, "app", "the session bus at %s does not answer within %d ms; it is not used", address.c_str(),
        boundMs);
    return true;
}

} // namespace zg::platform::desktop
