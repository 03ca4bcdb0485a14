#pragma once
// The desktop session's message bus, found without ever starting one. A process with no bus
// (a bare window manager, a service, a build machine) must not have one launched on its X
// display just to learn that no secret service exists.
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;

namespace zg::platform::desktop {

// The address in DBUS_SESSION_BUS_ADDRESS, else the per-user bus socket under
// XDG_RUNTIME_DIR when it exists; empty when there is neither.
std::string sessionBusAddress();

// True when the bus at `address` takes a connection and answers its greeting within
// `boundMs`. The attempt runs on a thread of its own, so a bus that never answers holds the
// caller no longer than the bound; past it the attempt is cancelled and ends on its own.
bool sessionBusAnswers(const std::string& address, int boundMs);

// Before the first code that talks to the session bus without a bound of its own (the window
// system's start-up does): when the bus does not answer within `boundMs`, it is hidden from
// this whole process (DBUS_SESSION_BUS_ADDRESS becomes "disabled:") and logged, so every later
// user gives up at once instead of waiting on it. Changes the environment: call it before any
// other thread starts. The attempt's own thread has ended before the environment changes (the
// bus library and the messages it makes read it); an attempt that will not end in a second
// bound leaves the bus as it is. True when the bus was hidden.
bool hideSilentSessionBus(int boundMs);

// A client's connection to the message bus at `address`, made without a bound (callers that
// need one run it on a thread of their own, and may give it up through `cancellable`); null
// when it cannot be made. Released with g_object_unref.
GDBusConnection* connectToMessageBus(const std::string& address, GCancellable* cancellable = nullptr);

} // namespace zg::platform::desktop
