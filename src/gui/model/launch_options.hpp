#pragma once

// What the command line hands to the window.

#include <filesystem>
#include <optional>
#include <string>

#include "source/source.hpp"

namespace zode {

struct LaunchOptions {
    std::string repository_url;
    std::string trusted_root;
    std::filesystem::path data_dir;
    std::optional<Source> source;  // only when it matches repository_url and trusted_root
    std::optional<std::string> theme;
    std::optional<std::filesystem::path> screenshot_path;
    std::optional<std::filesystem::path> game_dir;
    bool preview = false;
    bool shared_preferences = false;
    bool developer = false;
    bool include_test = false;

    friend bool operator==(const LaunchOptions&, const LaunchOptions&) = default;
};

}  // namespace zode
