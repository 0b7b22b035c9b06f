#pragma once

// Everything under a folder: paths, kinds and contents, for comparing a whole
// tree before and after an operation.

#include <filesystem>
#include <map>
#include <string>

namespace zode::test {

struct TreeEntry {
    char kind = 'f';     // 'd' folder, 'f' file, 'l' link, 'o' anything else
    std::string bytes;   // a file's content or a link's target

    friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

// Relative path ("/"-separated) -> entry; links are not followed.
using Tree = std::map<std::string, TreeEntry>;

Tree snapshot_tree(const std::filesystem::path& root);
// The first differences between two trees, one a line; empty when equal.
std::string tree_difference(const Tree& expected, const Tree& actual);

}  // namespace zode::test
