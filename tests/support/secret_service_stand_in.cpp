/*
 * Answers a client's Secret Service calls with fixed replies and counts the item creations it asks
 * for. The constructor registers a service object and a collection object on the bus, and calls to
 * either arrive in answer(), which picks the reply by method name. The Keyring value chosen at
 * construction decides how an item creation ends. The two counters are shared between the
 * service's handler and the test, so both sides take mutex_.
 */
#include "tests/support/secret_service_stand_in.h"

namespace zg::test {

namespace {

constexpr const char* kServicePath = "/org/freedesktop/secrets";
// The collection is registered at this path and ReadAlias returns the same one, so a client
// arrives at one object whether it asks for the alias or uses the path directly.
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/aliases/default";
constexpr const char* kItemPath = "/org/freedesktop/secrets/collection/login/1";

// The argument types must agree with the tuples answer() unpacks and builds: SearchItems declares
// two "ao" results, so its reply is "(aoao)".
constexpr const char* kServiceXml = R"xml(<node><interface name="org.freedesktop.Secret.Service">
  <method name="OpenSession"><arg type="s" direction="in"/><arg type="v" direction="in"/>
    <arg type="v" direction="out"/><arg type="o" direction="out"/></method>
  <method name="SearchItems"><arg type="a{ss}" direction="in"/>
    <arg type="ao" direction="out"/><arg type="ao" direction="out"/></method>
  <method name="Unlock"><arg type="ao" direction="in"/>
    <arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
  <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>)xml";

constexpr const char* kCollectionXml = R"xml(<node><interface name="org.freedesktop.Secret.Collection">
  <method name="CreateItem"><arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/>
    <arg type="b" direction="in"/><arg type="o" direction="out"/><arg type="o" direction="out"/></method>
</interface></node>)xml";

} // namespace

// The handler captures this and uses the mutex, the counters and keyring_, so service_ must be
// constructed after them; the order of the members in the class ensures it.
SecretServiceStandIn::SecretServiceStandIn(const std::string& address, Keyring keyring)
    : keyring_(keyring),
      service_(address, "org.freedesktop.secrets", {{kServicePath, kServiceXml}, {kCollectionPath, kCollectionXml}},
               [this](GDBusConnection*, const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation) {
                   answer(invocation, parameters);
               }) {}

int SecretServiceStandIn::items() {
    std::lock_guard lock(mutex_);
    return items_;
}

int SecretServiceStandIn::creations() {
    std::lock_guard lock(mutex_);
    return creations_;
}

// Each path must reply exactly once, as the GDBus return functions take over the invocation. The
// lock is held throughout, so the counters change together as the test sees them.
void SecretServiceStandIn::answer(GDBusMethodInvocation* invocation, GVariant* parameters) {
    const std::string method = g_dbus_method_invocation_get_method_name(invocation);
    std::lock_guard lock(mutex_);
    if (method == "OpenSession") {
        const gchar* algorithm = nullptr;
        GVariant* input = nullptr;
        // "&s" borrows the string from parameters, so algorithm stays valid after input is
        // released; "v" hands over a new reference, which must be released.
        g_variant_get(parameters, "(&sv)", &algorithm, &input);
        g_variant_unref(input);
        // Only plain sessions: the client then falls back from its encrypted one.
        if (std::string(algorithm) != "plain")
            return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                              "only plain sessions");
        return g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/1"));
    }
    if (method == "SearchItems") {
        // Nothing is stored before a test stores it, and no test here reads it back.
        GVariantBuilder unlocked, locked;
        g_variant_builder_init(&unlocked, G_VARIANT_TYPE("ao"));
        g_variant_builder_init(&locked, G_VARIANT_TYPE("ao"));
        // Building the tuple consumes both builders, so they need no clearing.
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(aoao)", &unlocked, &locked));
    }
    if (method == "Unlock") {
        // A prompt that cannot be shown: nothing is unlocked, and no prompt is offered.
        GVariantBuilder none;
        g_variant_builder_init(&none, G_VARIANT_TYPE("ao"));
        // The path "/" is the protocol's value for no prompt. The reply is the same for every
        // Keyring value.
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(aoo)", &none, "/"));
    }
    if (method == "ReadAlias") return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollectionPath));
    if (method == "CreateItem") {
        // Counted before the outcome is chosen, so refused attempts show as well: two tries on a
        // Locked keyring give creations() 2 and items() 0.
        ++creations_;
        if (keyring_ == Keyring::Failing)
            return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                              "the keyring could not be written");
        if (keyring_ == Keyring::Locked)
            return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked",
                                                              "the collection is locked");
        ++items_;
        // Each success returns the same item path, so items_ and not the path tells how many there
        // were.
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", kItemPath, "/"));
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method.c_str());
}

} // namespace zg::test
