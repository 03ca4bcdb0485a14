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

GDBusConnection* connectToMessageBus(const std::string& address, GCancellable* cancellable) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &error);
    if (error) g_error_free(error);
    return connection;
}

namespace {

// One attempt to reach the bus, on a thread of its own that holds only this shared record.
class BusProbe {
public:
    // The attempt runs on `thread`, which the caller joins or detaches.
    static std::shared_ptr<BusProbe> start(const std::string& address, std::thread& thread) {
        auto probe = std::make_shared<BusProbe>();
        thread = std::thread([probe, address] { probe->run(address); });
        return probe;
    }

    BusProbe() : cancellable_(g_cancellable_new()) {}
    ~BusProbe() { g_object_unref(cancellable_); }
    BusProbe(const BusProbe&) = delete;
    BusProbe& operator=(const BusProbe&) = delete;

    // True when the bus answered within the bound.
    bool answeredWithin(int boundMs) {
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return finished_; });
        return answered_;
    }
    // Gives the attempt up; true once its thread has left the bus library within the bound.
    bool cancelAndEndWithin(int boundMs) {
        g_cancellable_cancel(cancellable_);
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return finished_; });
    }

private:
    void run(const std::string& address) {
        GDBusConnection* connection = connectToMessageBus(address, cancellable_);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        // The last the thread does with the bus library or the environment; releasing its share
        // of this record follows, which may destroy it (and its cancellable) unless joined.
        std::lock_guard lock(mutex_);
        finished_ = true;
        answered_ = connection != nullptr;
        done_.notify_all();
    }

    GCancellable* const cancellable_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool answered_ = false;
};

} // namespace

bool sessionBusAnswers(const std::string& address, int boundMs) {
    if (address.empty() || !g_dbus_is_supported_address(address.c_str(), nullptr)) return false;
    std::thread thread;
    auto probe = BusProbe::start(address, thread);
    // Left to end on its own when the bound passes first.
    thread.detach();
    if (probe->answeredWithin(boundMs)) return true;
    probe->cancelAndEndWithin(0);
    return false;
}

bool hideSilentSessionBus(int boundMs) {
    const std::string address = sessionBusAddress();
    // "disabled:" is a bus already hidden (by a parent launcher, or the user).
    if (address.empty() || address.starts_with("disabled:")) return false;
    if (g_dbus_is_supported_address(address.c_str(), nullptr)) {
        std::thread thread;
        auto probe = BusProbe::start(address, thread);
        if (probe->answeredWithin(boundMs)) {
            thread.join();  // it has finished: only its share of the record is left to release
            return false;
        }
        // Changing the environment while the attempt's thread may still read it would be a
        // race: it is cancelled, and the environment changes only once the thread is gone.
        if (!probe->cancelAndEndWithin(boundMs)) {
            thread.detach();
            log(LogLevel::Warn, "app",
                "the session bus at %s does not answer within %d ms, and the attempt to reach it does not end; it is left as it is",
                address.c_str(), boundMs);
            return false;
        }
        thread.join();
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    log(LogLevel::Warn, "app", "the session bus at %s does not answer within %d ms; it is not used", address.c_str(),
        boundMs);
    return true;
}

} // namespace zg::platform::desktop
