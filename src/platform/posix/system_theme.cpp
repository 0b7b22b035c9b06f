#include "platform/system_theme.hpp"

#include <atomic>
#include <thread>

#include "platform/posix/portal_bus.hpp"

namespace zode::platform {

namespace {

constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Read answers a variant inside a variant (ReadOne, which came later, does
// not); SettingChanged gives the value itself. Any depth is unwrapped.
SystemTheme theme_from_value(GVariant* value) {
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    SystemTheme theme = SystemTheme::Unknown;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) theme = theme_from_color_scheme(g_variant_get_uint32(inner));
    g_variant_unref(inner);
    return theme;
}

}  // namespace

SystemTheme theme_from_color_scheme(std::uint32_t value) noexcept {
    switch (value) {
        case 1: return SystemTheme::Dark;
        case 2: return SystemTheme::Light;
        default: return SystemTheme::Unknown;
    }
}

struct SystemThemeWatch::Impl {
    Settings settings;
    std::atomic<SystemTheme> theme{SystemTheme::Unknown};
    std::atomic<bool> stop{false};
    GMainContext* context = g_main_context_new();
    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* connection = nullptr;  // the thread's
    // Bumped by every change: a Read answer that left before a change is stale.
    unsigned generation = 0;
    int reads_pending = 0;
    std::thread thread;

    explicit Impl(Settings s) : settings(std::move(s)) {}
    ~Impl() {
        g_object_unref(cancellable);
        g_main_context_unref(context);
    }

    void set(SystemTheme value) {
        if (theme.exchange(value) != value && settings.on_change) settings.on_change();
    }

    struct ReadCall {
        Impl* impl;
        unsigned generation;
    };

    void read() {
        auto* call = new ReadCall{this, generation};
        ++reads_pending;
        g_dbus_connection_call(connection, portal::kBusName, portal::kObjectPath, kSettings, "Read",
                               g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                               settings.read_timeout_ms, cancellable, &Impl::on_read, call);
    }

    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<ReadCall*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        Impl* self = call->impl;
        const bool current = call->generation == self->generation;
        delete call;
        --self->reads_pending;
        if (!reply) {
            // Not set (absent), no portal, a timeout or our own cancel: the
            // value stays as it is.
            g_error_free(error);
            return;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (current) self->set(theme_from_value(value));
        g_variant_unref(value);
        g_variant_unref(reply);
    }

    static void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant* parameters, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const char* ns = nullptr;
        const char* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
        if (std::string_view(ns) == kNamespace && std::string_view(key) == kKey) {
            ++self->generation;
            self->set(theme_from_value(value));
        }
        g_variant_unref(value);
    }

    // The portal appeared (or was there from the start): ask it.
    static void on_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
        static_cast<Impl*>(data)->read();
    }

    void run() {
        g_main_context_push_thread_default(context);
        auto address = portal::resolve_address(settings.bus_address);
        if (address && !stop) {
            auto connected = portal::connect(*address, cancellable);
            if (connected) {
                connection = connected->release();
                guint subscription = g_dbus_connection_signal_subscribe(
                    connection, portal::kBusName, kSettings, "SettingChanged", portal::kObjectPath, kNamespace,
                    G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_changed, this, nullptr);
                guint watch = g_bus_watch_name_on_connection(connection, portal::kBusName,
                                                             G_BUS_NAME_WATCHER_FLAGS_AUTO_START, &Impl::on_appeared,
                                                             nullptr, this, nullptr);
                while (!stop) g_main_context_iteration(context, TRUE);
                g_bus_unwatch_name(watch);
                g_dbus_connection_signal_unsubscribe(connection, subscription);
                // A cancelled read still reports, in this context: wait for it.
                while (reads_pending > 0) g_main_context_iteration(context, TRUE);
                g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
                g_object_unref(connection);
                connection = nullptr;
            }
        }
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }
};

SystemThemeWatch::SystemThemeWatch(Settings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

SystemThemeWatch::SystemThemeWatch() : SystemThemeWatch(Settings{}) {}

SystemThemeWatch::~SystemThemeWatch() {
    impl_->stop = true;
    g_cancellable_cancel(impl_->cancellable);
    g_main_context_wakeup(impl_->context);
    impl_->thread.join();
}

SystemTheme SystemThemeWatch::current() const noexcept { return impl_->theme.load(); }

}  // namespace zode::platform
