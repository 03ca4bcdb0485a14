#pragma once
// A desktop service's stand-in on a (private) session bus: owns a well-known name and answers
// the methods of one interface at one object path, on a thread of its own.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zg::test {

class BusStandIn {
public:
    // Called on the stand-in's thread for each method call; it must answer `invocation`.
    using Handler = std::function<void(GDBusConnection* bus, const gchar* sender, GVariant* parameters,
                                       GDBusMethodInvocation* invocation)>;

    // `introspection` describes the one interface served at `objectPath`.
    BusStandIn(const std::string& address, const char* name, const char* objectPath, const char* introspection,
               Handler handler);
    // A service of several objects, each with the one interface its introspection describes;
    // the handler tells them apart by the invocation's object path and method name.
    struct Object {
        const char* path;
        const char* introspection;
    };
    BusStandIn(const std::string& address, const char* name, const std::vector<Object>& objects, Handler handler);
    ~BusStandIn();
    BusStandIn(const BusStandIn&) = delete;
    BusStandIn& operator=(const BusStandIn&) = delete;

    // True once the name is owned and the object registered.
    bool ready() const { return ready_; }

private:
    static void onCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

    Handler handler_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::vector<GDBusNodeInfo*> infos_;
    std::vector<guint> registrations_;
    bool ready_ = false;
    std::thread thread_;
};

} // namespace zg::test
