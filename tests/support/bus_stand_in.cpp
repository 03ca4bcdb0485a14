/*
 * Connects to the bus at the given address, registers one interface for each object and requests
 * the name, all synchronously in the constructor, then starts a thread that runs the main loop.
 * GLib delivers method calls to the context that was thread-default at registration, so onCall and
 * the handler run on that thread. A failed step leaves ready_ false, yet the loop and thread still
 * start, so the destructor can always quit and join before it releases anything.
 */
#include "tests/support/bus_stand_in.h"

namespace zg::test {

BusStandIn::BusStandIn(const std::string& address, const char* name, const char* objectPath, const char* introspection,
                       Handler handler)
    : BusStandIn(address, name, std::vector<Object>{{objectPath, introspection}}, std::move(handler)) {}

BusStandIn::BusStandIn(const std::string& address, const char* name, const std::vector<Object>& objects, Handler handler)
    : handler_(std::move(handler)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // Registered while the stand-in's context is the thread's default, so calls are dispatched
    // on the stand-in's own thread.
    g_main_context_push_thread_default(context_);
    // No error pointer is passed, so a failed connection shows only as a null bus_, which skips
    // the steps below.
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool registered = bus_ != nullptr;
    for (const Object& object : objects) {
        if (!registered) break;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(object.introspection, nullptr);
        if (!info) {
            registered = false;
            break;
        }
        // Stored before the interface check, so the destructor unrefs it even when the description
        // holds no interface.
        infos_.push_back(info);
        if (!info->interfaces || !info->interfaces[0]) {
            registered = false;
            break;
        }
        static const GDBusInterfaceVTable vtable = {&BusStandIn::onCall, nullptr, nullptr, {}};
        guint id = g_dbus_connection_register_object(bus_, object.path, info->interfaces[0], &vtable, this, nullptr, nullptr);
        // Zero is GLib's failure answer; ids gathered before it stay listed for the destructor to
        // unregister.
        if (id == 0) registered = false;
        else registrations_.push_back(id);
    }
    if (registered) {
        // Requested after the objects are registered, so a client that sees the name appear finds
        // them there; the reply is awaited for at most 5000 ms.
        GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (owned) {
            ready_ = true;
            g_variant_unref(owned);
        }
    }
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

BusStandIn::~BusStandIn() {
    g_main_loop_quit(loop_);
    thread_.join();
    if (bus_) {
        for (guint id : registrations_) g_dbus_connection_unregister_object(bus_, id);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    for (GDBusNodeInfo* info : infos_) g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void BusStandIn::onCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<BusStandIn*>(self)->handler_(bus, sender, parameters, invocation);
}

} // namespace zg::test
