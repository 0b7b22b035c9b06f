#include "platform/posix/portal_bus.hpp"

#include <cstdlib>
#include <filesystem>

namespace zode::platform::portal {

std::optional<std::string> session_bus_address() {
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return std::string(env);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code ec;
        const auto socket = std::filesystem::path(runtime) / "bus";
        if (std::filesystem::is_socket(socket, ec)) {
            g_autofree char* escaped = g_dbus_address_escape_value(socket.c_str());
            return std::string("unix:path=") + escaped;
        }
    }
    return std::nullopt;
}

std::optional<std::string> resolve_address(const std::string& address) {
    if (!address.empty()) return address;
    return session_bus_address();
}

std::string take_error(GError* error) {
    if (!error) return {};
    std::string text = error->message ? error->message : "";
    g_error_free(error);
    return text;
}

Result<ObjectPtr<GDBusConnection>> connect(const std::string& address, GCancellable* cancellable) {
    GError* error = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, cancellable, &error);
    if (!connection) return fail(take_error(error));
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return ObjectPtr<GDBusConnection>(connection);
}

}  // namespace zode::platform::portal
