#pragma once

// The client EXE: chosen among fixed names, its PE/COFF headers checked with
// fixed bounds, and the text of its resource and read-only data sections read
// for client markers. The EXE is never run or loaded.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zode {

// Tried in this order, relative to the game root; "win64/" admits only a
// 64-bit image.
inline constexpr std::array<std::string_view, 8> kClientExeNames = {
    "win64/Tanki.exe",       "Tanki.exe",           "win32/WorldOfTanks.exe", "win32/MirTanks.exe",
    "win64/WorldOfTanks.exe", "win64/MirTanks.exe", "WorldOfTanks.exe",       "MirTanks.exe",
};

// The first name whose file passes `check_client_exe`.
std::optional<std::string> find_client_exe(const std::filesystem::path& root);
Status check_client_exe(const std::filesystem::path& path, bool only_64_bit);
// Lower-cased UTF-8 and UTF-16 readings of the ".rsrc*" and ".rdata"
// sections, at most 4 MiB of section data in all.
Result<std::string> read_exe_marker_text(const std::filesystem::path& path);

}  // namespace zode
