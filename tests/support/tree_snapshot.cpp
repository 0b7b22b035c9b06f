#include "support/tree_snapshot.hpp"

#include <fstream>
#include <sstream>

#include "platform/files.hpp"

namespace zode::test {

namespace fs = std::filesystem;

Tree snapshot_tree(const fs::path& folder) {
    // mingw's lexical path functions know no verbatim path ("\\?\C:\…"), the
    // form of a game root on Windows.
    const fs::path root = platform::plain_path(folder);
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        TreeEntry entry;
        auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            entry.kind = 'l';
            entry.bytes = fs::read_symlink(path).string();
        } else if (fs::is_directory(status)) {
            entry.kind = 'd';
        } else if (fs::is_regular_file(status)) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            entry.bytes = content.str();
        } else {
            entry.kind = 'o';
        }
        tree.emplace(path.lexically_relative(root).generic_string(), std::move(entry));
    }
    return tree;
}

std::string tree_difference(const Tree& expected, const Tree& actual) {
    std::string out;
    int shown = 0;
    auto note = [&](const std::string& line) {
        if (shown++ < 10) out += line + "\n";
    };
    for (auto& [path, entry] : expected) {
        auto found = actual.find(path);
        if (found == actual.end())
            note("missing: " + path);
        else if (!(found->second == entry))
            note("differs: " + path);
    }
    for (auto& [path, entry] : actual)
        if (!expected.contains(path)) note("unexpected: " + path);
    return out;
}

}  // namespace zode::test
