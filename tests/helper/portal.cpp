/*
 * Stands in for the desktop portal on the session bus, so tests can watch what the program asks it
 * and steer what it answers. fake_portal reads flag pairs into one Fake, connects to the bus,
 * registers the FileChooser and Settings objects at kPath as the flags allow, watches standard
 * input, then asks for the portal's well-known name and runs a GLib main loop. Every callback gets
 * that Fake as its user data and reports what it saw as a flushed line on standard output. The
 * loop ends when input ends or the name is lost; Settings reads held back in silent mode are then
 * failed before the connection is flushed and released.
 */
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/registry.hpp"

// fake_portal [--chooser-version N] [--response N] [--uri URI]... [--scheme N|absent|silent|none]
//
// A desktop portal on the session bus of its environment (run it under
// dbus-run-session). It prints "ready ADDRESS" once it owns the portal's name,
// "open-file PARENT|TITLE|OPTIONS" for every OpenFile (OPTIONS as GVariant
// text), "read NAMESPACE KEY" for every Settings.Read; reading "scheme N" on
// its input it emits a color-scheme change and prints "changed N". It ends
// with its input.
//   --chooser-version  the FileChooser version; 0 leaves the interface out (4)
//   --response         the Response code of every OpenFile (0)
//   --uri              a URI of the Response's "uris"
//   --scheme           the color-scheme Read answers: a number, absent (not
//                      set), silent (never answers), none (no Settings) (absent)

namespace {

// Both interfaces are registered at this path, SettingChanged is emitted from it, and request
// handles are built beneath it.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";

// register_interface registers only the first interface of a node, so this string and kSettingsXml
// each describe the one interface meant for it.
constexpr const char* kChooserXml = R"(<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

constexpr const char* kSettingsXml = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// Shared by all callbacks through their user data, so it must outlive the main loop; fake_portal
// keeps it on its own stack until after the loop returns.
struct Fake {
    guint32 chooser_version = 4;
    guint32 response = 0;
    std::vector<std::string> uris;
    std::string scheme = "absent";
    GDBusConnection* bus = nullptr;
    GMainLoop* loop = nullptr;
    // Invocations kept with an extra reference in silent mode; each is failed and unreferenced
    // after the loop.
    std::vector<GDBusMethodInvocation*> unanswered;
};

// The test reads this output through a pipe while the process keeps running, and standard output
// to a pipe is fully buffered, so each line is flushed at once or the test would wait for it.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Allocated by chooser_call for one idle callback; send_response deletes it.
struct PendingResponse {
    Fake* fake;
    std::string handle;
};

// Builds the results dictionary and puts "uris" in it only when URIs were given: "--uri a --uri b"
// gives {'uris': <['a', 'b']>}, and no --uri gives an empty dictionary. The signal goes out on the
// request handle's path with no destination, and G_SOURCE_REMOVE makes the idle callback run once.
gboolean send_response(gpointer data) {
    auto* pending = static_cast<PendingResponse*>(data);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (!pending->fake->uris.empty()) {
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
        for (auto& uri : pending->fake->uris) g_variant_builder_add(&uris, "s", uri.c_str());
        g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&uris));
    }
    g_dbus_connection_emit_signal(pending->fake->bus, nullptr, pending->handle.c_str(),
                                  "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", pending->fake->response, &results), nullptr);
    delete pending;
    return G_SOURCE_REMOVE;
}

// Options are taken with '@' as a new reference, so they are unreferenced once read; parent and
// title point into parameters.
void chooser_call(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* fake = static_cast<Fake*>(data);
    const char* parent = nullptr;
    const char* title = nullptr;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    g_autofree char* printed = g_variant_print(options, FALSE);
    say(std::string("open-file ") + parent + "|" + title + "|" + printed);

    const char* token = "t";
    // When the caller sent no handle_token, token keeps "t".
    g_variant_lookup(options, "handle_token", "&s", &token);
    // Skipping the unique name's leading ':' and turning dots into underscores gives, for sender
    // ":1.42" and token "abc", the handle kPath + "/request/1_42/abc".
    std::string unique = sender + 1;
    for (char& c : unique)
        if (c == '.') c = '_';
    std::string handle = std::string(kPath) + "/request/" + unique + "/" + token;
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
    // The Response is only queued here, so the method's reply carrying the handle is sent before
    // the signal.
    g_idle_add(send_response, new PendingResponse{fake, handle});
}

// Answers the FileChooser's only property, version, with the --chooser-version value.
GVariant* chooser_property(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                           gpointer data) {
    return g_variant_new_uint32(static_cast<Fake*>(data)->chooser_version);
}

// Only org.freedesktop.appearance color-scheme gets a value; any other key, and color-scheme in
// absent mode, gets NotFound. In silent mode the call is kept unanswered. A number such as
// "--scheme 1" is answered as (v) holding <<uint32 1>>, a variant inside the reply's variant; a
// scheme text that is not a number reads as 0.
void settings_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                   GDBusMethodInvocation* invocation, gpointer data) {
    auto* fake = static_cast<Fake*>(data);
    const char* ns = nullptr;
    const char* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &ns, &key);
    say(std::string("read ") + ns + " " + key);
    const bool ours = std::string(ns) == "org.freedesktop.appearance" && std::string(key) == "color-scheme";
    if (ours && fake->scheme == "silent") {
        fake->unanswered.push_back(g_object_ref(invocation));
        return;
    }
    if (!ours || fake->scheme == "absent") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                   "Requested setting not found");
        return;
    }
    // As the portal does: the value inside a variant, inside the reply's v.
    auto value = static_cast<guint32>(std::strtoul(fake->scheme.c_str(), nullptr, 10));
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(value))));
}

// The Settings version is 1 whatever the flags say.
GVariant* settings_property(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                            gpointer) {
    return g_variant_new_uint32(1);
}

// Reads one line per wake-up. Any status other than NORMAL (end of input, an error) quits the loop
// and removes the watch. A line "scheme 2" emits SettingChanged with a plain uint32 2, without the
// extra variant that Read adds; any other line is ignored.
gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* fake = static_cast<Fake*>(data);
    char* line = nullptr;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status != G_IO_STATUS_NORMAL) {
        g_free(line);
        g_main_loop_quit(fake->loop);
        return G_SOURCE_REMOVE;
    }
    std::string text(line, length);
    g_free(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.starts_with("scheme ")) {
        auto value = static_cast<guint32>(std::strtoul(text.c_str() + 7, nullptr, 10));
        g_dbus_connection_emit_signal(fake->bus, nullptr, kPath, "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                    g_variant_new_uint32(value)),
                                      nullptr);
        // The signal is flushed onto the bus before "changed" is printed, so a test that sees the
        // line can count on the signal having left.
        g_dbus_connection_flush_sync(fake->bus, nullptr, nullptr);
        say("changed " + std::to_string(value));
    }
    return G_SOURCE_CONTINUE;
}

// Runs once the name is owned; the address from the environment tells the test which bus to join,
// or is empty when unset.
void on_name(GDBusConnection*, const char*, gpointer) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    say(std::string("ready ") + (address ? address : ""));
}

// With DO_NOT_QUEUE, a name already owned by another process ends up here, and the helper stops
// with status 0.
void on_name_lost(GDBusConnection*, const char*, gpointer data) {
    say("name lost");
    g_main_loop_quit(static_cast<Fake*>(data)->loop);
}

// The vtable is copied by GDBus.
void register_interface(Fake& fake, const char* xml, GDBusInterfaceMethodCallFunc call,
                        GDBusInterfaceGetPropertyFunc property) {
    // The XML is constant, so its parse error is not checked. The Fake is passed as the object's
    // user data.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    GDBusInterfaceVTable vtable{call, property, nullptr, {}};
    g_dbus_connection_register_object(fake.bus, kPath, node->interfaces[0], &vtable, &fake, nullptr, nullptr);
    g_dbus_node_info_unref(node);
}

}  // namespace

// Flags come in name-value pairs: unknown names are skipped, a last flag without a value is
// dropped, and std::stoul throws on a number flag that is not a number.
ZODE_HELPER(fake_portal) {
    Fake fake;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "--chooser-version") fake.chooser_version = static_cast<guint32>(std::stoul(value));
        else if (name == "--response") fake.response = static_cast<guint32>(std::stoul(value));
        else if (name == "--uri") fake.uris.push_back(value);
        else if (name == "--scheme") fake.scheme = value;
    }
    GError* error = nullptr;
    fake.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!fake.bus) {
        std::fprintf(stderr, "fake_portal: %s\n", error->message);
        return 1;
    }
    fake.loop = g_main_loop_new(nullptr, FALSE);
    // A chooser version of 0 leaves FileChooser out, and scheme "none" leaves Settings out, so
    // callers see the interface missing.
    if (fake.chooser_version > 0) register_interface(fake, kChooserXml, chooser_call, chooser_property);
    if (fake.scheme != "none") register_interface(fake, kSettingsXml, settings_call, settings_property);

    GIOChannel* input = g_io_channel_unix_new(0);
    // HUP and ERR also wake on_input, so closing the helper's input ends the loop.
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &fake);
    // The name is asked for only after the objects are registered, so by the time "ready" is
    // printed, calls to the name find them.
    guint owner = g_bus_own_name_on_connection(fake.bus, "org.freedesktop.portal.Desktop",
                                               G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name, on_name_lost, &fake,
                                               nullptr);
    g_main_loop_run(fake.loop);
    g_bus_unown_name(owner);
    // Held invocations are failed with "ending" and their references dropped, and the flush sends
    // these replies before the connection is released.
    for (auto* invocation : fake.unanswered) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "ending");
        g_object_unref(invocation);
    }
    g_dbus_connection_flush_sync(fake.bus, nullptr, nullptr);
    g_io_channel_unref(input);
    g_main_loop_unref(fake.loop);
    g_object_unref(fake.bus);
    return 0;
}
