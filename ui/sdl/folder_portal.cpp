/*
 * Opens the desktop portal's folder dialog over a private session bus connection and turns its
 * answer into a local path. The request only starts the dialog; the result arrives as a D-Bus
 * signal, which a callback writes into a Wait record while the calling thread runs a main context
 * of its own until that record is done. Subscribing comes before the request, and watching for the
 * portal's disappearance after it. Session undoes the subscription, watch, connection and context
 * on every return.
 */
#include "ui/sdl/folder_portal.h"

#include "core/log.h"

#include <gio/gio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace zui::sdl {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
// The call itself only opens the dialog; the answer comes later as a signal.
constexpr int kCallTimeoutMs = 30000;

// The session bus's address, without ever starting a bus of its own (GLib would
// autolaunch one on the X display when nothing is set).
std::string sessionBusAddress() {
    // A variable that is set but empty counts as unset; the runtime folder is used only if its
    // "bus" entry really is a socket.
    if (const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS"); set && *set) return set;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat st{};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
    }
    return {};
}

// Where the portal puts the request object for this sender and token.
std::string requestPath(const char* uniqueName, const std::string& token) {
    // Object paths allow neither ":" nor ".", so sender ":1.57" with token "zg4242_1" gives
    // "/org/freedesktop/portal/desktop/request/1_57/zg4242_1".
    std::string sender = uniqueName && *uniqueName == ':' ? uniqueName + 1 : (uniqueName ? uniqueName : "");
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

struct Wait {
    bool done = false;
    // 0 is success, 1 a cancel by the user and 2 any other ending. Starting at 2 keeps an
    // unanswered wait from reading as a choice.
    guint32 response = 2;
    std::string uri;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
    auto* wait = static_cast<Wait*>(data);
    // A signal of another shape is ignored and the wait goes on.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &wait->response, &results);
    // The array is allocated but its strings still belong to `results`: only the array is freed,
    // and the URI is copied before `results` is released.
    const gchar** uris = nullptr;
    if (g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0]) wait->uri = uris[0];
    g_free(uris);
    g_variant_unref(results);
    wait->done = true;
}

// Ends the wait if the portal leaves the bus with the dialog open, since no response would follow;
// 2 makes the answer Unavailable.
void onPortalVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* wait = static_cast<Wait*>(data);
    wait->response = 2;
    wait->done = true;
}

struct Session {
    GMainContext* context = g_main_context_new();
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    guint watch = 0;

    // GLib delivers signals to the context that was the thread's default at subscription. With a
    // private one, the callbacks run only when this thread iterates it, so Wait needs no lock.
    Session() { g_main_context_push_thread_default(context); }
    ~Session() {
        if (bus && subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
        if (watch) g_bus_unwatch_name(watch);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        // Callbacks already queued for the closed connection run here, against nothing.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void listen(const std::string& path, Wait& wait) {
        // At most one subscription is held, so moving to another path drops the old one first.
        if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
        subscription = g_dbus_connection_signal_subscribe(bus, kPortalName, "org.freedesktop.portal.Request", "Response",
                                                          path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onResponse,
                                                          &wait, nullptr);
    }
};

// Takes ownership of the error and frees it after copying the message.
std::string errorText(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

} // namespace

PortalResult askFolderPortal(const std::string& startFolder, const std::string& title) {
    const std::string address = sessionBusAddress();
    if (address.empty()) return {};
    Session session;
    GError* error = nullptr;
    session.bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!session.bus) {
        zg::log(zg::LogLevel::Info, "window", "no session bus for the folder portal: %s", errorText(error).c_str());
        return {};
    }
    // The process id and a counter keep tokens distinct, even between calls on different threads.
    static std::atomic<unsigned> counter{0};
    const std::string token = "zg" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    Wait wait;
    // Listening before asking: the answer may come before the call's reply is read.
    std::string path = requestPath(g_dbus_connection_get_unique_name(session.bus), token);
    session.listen(path, wait);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // The portal builds its request path from this token, which is what makes the path subscribed
    // to above the right one.
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    if (!startFolder.empty())
        g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(startFolder.c_str()));
    // Building the arguments also ends and clears `options`, so it needs no clean-up of its own,
    // even if the call fails.
    GVariant* reply = g_dbus_connection_call_sync(session.bus, kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser",
                                                  "OpenFile", g_variant_new("(ssa{sv})", "", title.c_str(), &options),
                                                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                                  &error);
    if (!reply) {
        zg::log(zg::LogLevel::Info, "window", "no folder portal: %s", errorText(error).c_str());
        return {};
    }
    // `handle` points into the reply, so the reply is released only after the path is compared and
    // copied.
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // Portals before version 0.9 choose their own request path.
    if (handle && path != handle) {
        path = handle;
        session.listen(path, wait);
    }
    g_variant_unref(reply);
    // Started only after the call has succeeded: a portal the bus had yet to launch would be
    // reported as vanished at once and end the wait.
    session.watch = g_bus_watch_name_on_connection(session.bus, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                   onPortalVanished, &wait, nullptr);
    while (!wait.done) g_main_context_iteration(session.context, TRUE);

    if (wait.response == 1) return {PortalAnswer::Cancelled, {}};
    if (wait.response != 0) return {};
    // Success without a location is taken as a cancel, so the caller doesn't open a second
    // chooser.
    if (wait.uri.empty()) return {PortalAnswer::Cancelled, {}};
    gchar* file = g_filename_from_uri(wait.uri.c_str(), nullptr, nullptr);
    if (!file) {
        zg::log(zg::LogLevel::Warn, "window", "folder portal answered a location that is not a local folder");
        return {PortalAnswer::Cancelled, {}};
    }
    PortalResult out{PortalAnswer::Chosen, file};
    g_free(file);
    return out;
}

} // namespace zui::sdl
