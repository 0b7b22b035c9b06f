// The folder picker's reply: the file URI the desktop portal gives for the
// chosen folder, turned into a local path.
#include <glib.h>

#include "fuzz/harness.hpp"
#include "platform/folder_picker.hpp"

ZODE_FUZZ_TARGET(picker_reply) {
    using namespace zode;
    using namespace zode::fuzz;
    auto path = platform::path_from_file_uri(input);
    if (!path) return false;
    const std::string text = path->string();
    check(path->is_absolute(), "a relative path from {}", input);
    check(text.find('\0') == std::string::npos, "a NUL in the path");
    // The path written as a URI again gives the same path.
    g_autofree char* uri = g_filename_to_uri(text.c_str(), nullptr, nullptr);
    check(uri != nullptr, "the path has no URI: {}", text);
    auto again = platform::path_from_file_uri(uri);
    check(again && *again == *path, "{} reads back as another path", uri);
    return true;
}
