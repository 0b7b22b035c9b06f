#pragma once

// The desktop portal on the session bus, for the folder picker and the system
// theme: where the bus is and a private connection to it. Only for the
// platform's own sources; callers see plain records.

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace zode::platform::portal {

inline constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// The session bus: DBUS_SESSION_BUS_ADDRESS, else the user's bus socket in
// XDG_RUNTIME_DIR. None when there is neither (no bus is ever started for us).
std::optional<std::string> session_bus_address();

// `address`, or the session bus when empty.
std::optional<std::string> resolve_address(const std::string& address);

// A connection of its own to the bus at `address` (not the process-wide
// session connection, so that it can be closed and cancelled freely).
// Signals subscribed on it are delivered in the main context that is the
// thread's default at subscription.
Result<ObjectPtr<GDBusConnection>> connect(const std::string& address, GCancellable* cancellable);

// The message of a GError, which it frees.
std::string take_error(GError* error);

}  // namespace zode::platform::portal
