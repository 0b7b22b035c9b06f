/*
 * Picks a folder for the user, first through the desktop's FileChooser portal over the session
 * D-Bus and, when no portal can be used, by running zenity found on a search path. The portal
 * route checks the chooser's reported version and subscribes to the Response signal on the request
 * handle it expects. It then calls OpenFile and spins a private main context until a response or
 * the portal's disappearance marks the shared PortalWait done. Both routes turn their outcome into
 * a NativePick through failed and chosen, and system_folder_picker moves on to zenity only when
 * the portal reports kPickNoPicker.
 */
#include "platform/folder_picker.hpp"

#include <atomic>
#include <cstdlib>

#include "platform/posix/portal_bus.hpp"
#include "platform/process.hpp"

namespace zode::platform {

namespace {

constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
// Used for both the version query and the OpenFile call; it bounds only the wait for each call's
// reply, while the later wait for the user's answer has no limit.
constexpr int kCallTimeoutMs = 25000;  // a portal started on demand may take a while

// A pick that carries no paths, only a result code and a message.
NativePick failed(std::uint32_t code, std::string detail) { return {code, {}, std::move(detail)}; }

// Gives the start folder only when it is set, non-empty and names an existing directory at this
// moment; errors from the check are swallowed into nullopt, so such a folder simply leaves the
// picker at its own default.
std::optional<std::filesystem::path> existing_folder(const FolderPickRequest& request) {
    if (!request.start_folder || request.start_folder->empty()) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_directory(*request.start_folder, ec)) return std::nullopt;
    return *request.start_folder;
}

// Every path is measured against kPickPathLimit before the emptiness check, so one over-long path
// turns the whole pick into kPickPathTooLong; a limit of N accepts native strings of at most N-1
// characters.
NativePick chosen(std::vector<std::filesystem::path> paths) {
    for (const auto& p : paths)
        if (p.native().size() >= kPickPathLimit) return failed(kPickPathTooLong, "выбранный путь слишком длинный");
    if (paths.empty()) return failed(kPickFailed, "выбор не дал ни одного пути");
    return {kPickChosen, std::move(paths), {}};
}

// The thread's own main context for one portal call: the Response signal is
// delivered there, so waiting for it never runs anyone else's callbacks.
class ThreadContext {
public:
    // Pushing the new context as the thread default makes signal subscriptions and name watches
    // made afterwards on this thread dispatch their callbacks into it, so it must exist before
    // those are set up.
    ThreadContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~ThreadContext() {
        // Let the connection's queued callbacks finish before the context goes.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        // Popped before the unref so the thread's previous default context is restored.
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
    // Blocks until this context has an event and dispatches it; the portal wait calls it
    // repeatedly until PortalWait is done.
    void iterate() { g_main_context_iteration(context_, TRUE); }

private:
    GMainContext* context_;
};

// State shared by the two signal callbacks and the waiting loop; all of them run on the calling
// thread through the private context, so the plain fields need no lock, and done makes the first
// event win.
struct PortalWait {
    bool done = false;
    // Holds 2 until a Response sets it; only 0 and 1 are read as chosen and cancelled, every other
    // value as a failure.
    std::uint32_t response = 2;
    GVariant* results = nullptr;  // owned
    // Checked before response, so a vanished portal overrides whatever code is stored.
    bool vanished = false;
};

// Keeps only the first well-formed Response; a later one, or one whose body is not (ua{sv}), is
// ignored, so results is never overwritten. The @a{sv} form hands over a new reference to the
// results dictionary, released at the end of pick_folder_with_portal.
void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                 gpointer data) {
    auto* wait = static_cast<PortalWait*>(data);
    if (wait->done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    wait->response = response;
    wait->results = results;
    wait->done = true;
}

// Called when the portal's bus name loses its owner; after a response it changes nothing,
// otherwise it ends the wait as a failure.
void on_vanished(GDBusConnection*, const char*, gpointer data) {
    auto* wait = static_cast<PortalWait*>(data);
    if (wait->done) return;
    wait->vanished = true;
    wait->done = true;
}

// Built from the process id and a counter shared by all threads, so calls in one process or in
// different processes ask for different request paths; the third call in process 4242 gives
// zode_4242_3.
std::string request_token() {
    static std::atomic<unsigned> counter{0};
    return "zode_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// The handle the portal will give: .../request/SENDER/TOKEN with the unique
// name's ':' dropped and '.' made '_'.
std::string expected_handle(GDBusConnection* connection, const std::string& token) {
    // For a unique name :1.42 the sender part becomes 1_42, so the handle ends in
    // /request/1_42/TOKEN.
    std::string sender = g_dbus_connection_get_unique_name(connection);
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(portal::kObjectPath) + "/request/" + sender + "/" + token;
}

// Reads the FileChooser interface's version through the standard Properties.Get; a failed call
// puts the D-Bus error text in detail, and a reply whose inner value is not a uint32 also gives
// nullopt with its own message.
std::optional<std::uint32_t> chooser_version(GDBusConnection* connection, std::string& detail) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, portal::kBusName, portal::kObjectPath,
                                                  "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", kFileChooser, "version"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                  nullptr, &error);
    if (!reply) {
        detail = portal::take_error(error);
        return std::nullopt;
    }
    GVariant* value = nullptr;
    // The inner variant comes back as a new reference, dropped once the number is read.
    g_variant_get(reply, "(v)", &value);
    std::optional<std::uint32_t> version;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    if (!version) detail = "портал сообщил версию не числом";
    return version;
}

// Builds the OpenFile options: the handle token that makes the request path predictable, a modal
// single-choice directory chooser and, when possible, the start folder. The dictionary it returns
// is consumed by the @a{sv} in the caller's g_variant_new.
GVariant* open_file_options(const FolderPickRequest& request, const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
    if (auto start = existing_folder(request)) {
        std::error_code ec;
        // The portal runs in another process, so the start folder is made absolute first; if that
        // fails the key is left out and the dialog opens at its default.
        auto absolute = std::filesystem::absolute(*start, ec);
        if (!ec) {
            // The portal wants NUL-ended bytes; older portals ignore the key.
            g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(absolute.c_str()));
        }
    }
    return g_variant_builder_end(&options);
}

// A missing results dictionary or uris key is a failure, and the first URI that is not a local
// file fails the whole pick with that URI in the message; an empty array reaches chosen and fails
// there. ^a&s borrows the strings from results, so g_autofree frees only the array.
NativePick paths_from_results(GVariant* results) {
    std::vector<std::filesystem::path> paths;
    g_autofree const char** uris = nullptr;
    if (!results || !g_variant_lookup(results, "uris", "^a&s", &uris) || !uris)
        return failed(kPickFailed, "портал не вернул выбранную папку");
    for (const char** uri = uris; *uri; ++uri) {
        auto path = path_from_file_uri(*uri);
        if (!path) return failed(kPickFailed, std::string("портал вернул не локальный путь: ") + *uri);
        paths.push_back(std::move(*path));
    }
    return chosen(std::move(paths));
}

}  // namespace

std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri) {
    if (uri.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string text(uri);
    char* host = nullptr;
    GError* error = nullptr;
    char* path = g_filename_from_uri(text.c_str(), &host, &error);
    if (!path) {
        g_clear_error(&error);
        return std::nullopt;
    }
    const bool local = !host || std::string_view(host) == "localhost";
    g_free(host);
    std::optional<std::filesystem::path> out;
    if (local) out = std::filesystem::path(std::string(path));
    g_free(path);
    return out;
}

// Runs one portal pick on the calling thread and blocks until the portal answers or goes away.
// Failures up to the version check return kPickNoPicker so the caller can try zenity; once
// OpenFile is attempted every failure is kPickFailed.
NativePick pick_folder_with_portal(const FolderPickRequest& request, const std::string& bus_address) {
    auto address = portal::resolve_address(bus_address);
    if (!address) return failed(kPickNoPicker, "нет сеансовой шины");
    // Outlives the context, whose last iterations may still look at it.
    PortalWait wait;
    // Declared before the connection so it is created first and destroyed last; the subscriptions
    // below pick it up as the thread default.
    ThreadContext context;
    auto connection = portal::connect(*address, nullptr);
    if (!connection) return failed(kPickNoPicker, connection.error().full_text());
    GDBusConnection* bus = connection->get();

    std::string detail;
    auto version = chooser_version(bus, detail);
    if (!version) return failed(kPickNoPicker, "портал выбора файлов недоступен: " + detail);
    // A chooser below version 3 has no directory option, so it counts as no picker and zenity gets
    // its turn.
    if (*version < 3) return failed(kPickNoPicker, "портал выбора файлов не выбирает папки");

    const std::string token = request_token();
    std::string handle = expected_handle(bus, token);
    // Subscribed before the call: the answer may come before the call returns.
    auto subscribe = [&](const std::string& path) {
        return g_dbus_connection_signal_subscribe(bus, portal::kBusName, "org.freedesktop.portal.Request",
                                                  "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                  on_response, &wait, nullptr);
    };
    guint subscription = subscribe(handle);
    // Watching the portal's name lets a portal that exits end the wait instead of leaving the loop
    // spinning.
    guint watch = g_bus_watch_name_on_connection(bus, portal::kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                 on_vanished, &wait, nullptr);

    GError* error = nullptr;
    // The empty first argument is the parent window identifier; no parent is given.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, portal::kBusName, portal::kObjectPath, kFileChooser, "OpenFile",
        g_variant_new("(ss@a{sv})", "", request.title.c_str(), open_file_options(request, token)),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    NativePick result;
    if (!reply) {
        result = failed(kPickFailed, "портал не открыл окно выбора: " + portal::take_error(error));
    } else {
        const char* given = nullptr;
        // &o borrows the path from reply, so it is compared and copied into handle before reply is
        // released.
        g_variant_get(reply, "(&o)", &given);
        if (handle != given) {
            // A portal that predates handle tokens names the request itself.
            g_dbus_connection_signal_unsubscribe(bus, subscription);
            handle = given;
            subscription = subscribe(handle);
        }
        g_variant_unref(reply);
        while (!wait.done) context.iterate();
        if (wait.vanished)
            result = failed(kPickFailed, "портал закрылся, не ответив");
        else if (wait.response == 0)
            result = paths_from_results(wait.results);
        else if (wait.response == 1)
            result = {kPickCancelled, {}, {}};
        else
            result = failed(kPickFailed, "портал ответил кодом " + std::to_string(wait.response));
    }
    // Released whichever branch ran, since a Response may have stored results even when another
    // branch produced the outcome.
    if (wait.results) g_variant_unref(wait.results);
    g_bus_unwatch_name(watch);
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    return result;
}

// Captures at most kPickPathLimit + 1 bytes of output, enough to tell an over-long answer apart
// without reading all of it. Exit 0 is a choice, 1 a cancel, -1 is reported as an end by a signal,
// and any other code is a failure carrying its number.
NativePick pick_folder_with_zenity(const FolderPickRequest& request, const std::string& search_path) {
    auto program = find_program("zenity", search_path);
    if (!program) return failed(kPickNoPicker, "zenity не найден");
    std::vector<std::string> args{"--file-selection", "--directory", "--title=" + request.title};
    if (auto start = existing_folder(request)) {
        // One argument, whatever the folder's name begins with; the slash
        // opens the folder itself rather than its parent.
        std::string folder = start->string();
        // existing_folder never returns an empty path, so back() is valid; /home/u becomes
        // /home/u/.
        if (folder.back() != '/') folder += '/';
        args.push_back("--filename=" + folder);
    }
    auto run = run_captured(*program, args, kPickPathLimit + 1);
    if (!run) return failed(kPickFailed, "zenity не запустился: " + run.error().full_text());
    switch (run->exit_code) {
        case 0: break;
        case 1: return {kPickCancelled, {}, {}};
        case -1: return failed(kPickFailed, "zenity завершён сигналом");
        default: return failed(kPickFailed, "zenity завершился с кодом " + std::to_string(run->exit_code));
    }
    // zenity ends the path with a line feed; that one is not part of it.
    std::string out = std::move(run->out);
    // Only one trailing line feed is dropped, and only from output that was not cut, because a cut
    // output's last byte is not the end of the path.
    if (!run->out_cut && !out.empty() && out.back() == '\n') out.pop_back();
    // The same length rule chosen applies, and a cut output is refused whatever its length.
    if (run->out_cut || out.size() >= kPickPathLimit) return failed(kPickPathTooLong, "выбранный путь слишком длинный");
    if (out.empty()) return failed(kPickFailed, "zenity не вывел путь");
    return chosen({std::filesystem::path(out)});
}

// The returned picker owns a copy of the settings and tries the portal on every call; a cancel or
// failure inside the portal dialog is returned as is. An empty search_path falls back to PATH read
// at call time, and when neither picker exists both reasons are joined into one detail.
FolderPicker system_folder_picker(SystemPickerSettings settings) {
    return [settings = std::move(settings)](const FolderPickRequest& request) {
        NativePick portal = pick_folder_with_portal(request, settings.bus_address);
        if (portal.code != kPickNoPicker) return portal;
        std::string search_path = settings.search_path;
        if (search_path.empty())
            if (const char* env = std::getenv("PATH")) search_path = env;
        NativePick zenity = pick_folder_with_zenity(request, search_path);
        if (zenity.code == kPickNoPicker) zenity.detail = portal.detail + "; " + zenity.detail;
        return zenity;
    };
}

}  // namespace zode::platform
