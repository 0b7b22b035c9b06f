#pragma once

// The pure rules every relative path, version, digest and mod id from outside
// passes through.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/hash.hpp"

namespace zode {

// The update notifier, then the older service mod that it replaces.
struct ServiceModIds {
    static constexpr std::string_view notifier = "marivento.trv_updates";
    static constexpr std::string_view legacy = "marivento.verdalio_updater";
    static constexpr std::array<std::string_view, 2> all = {notifier, legacy};
};
bool is_service_id(std::string_view id);

inline constexpr std::uint64_t kMaxHashedFile = 134'217'728;  // 128 MiB

// "Недопустимый путь: {}" or "Зарезервированное имя: {}".
Status validate_relative_path(std::string_view path);
bool is_package_path(std::string_view path);
// root + path without following links below the root.
Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view path);

bool is_game_version(std::string_view text);
bool is_version_folder(std::string_view text);
std::vector<std::uint64_t> parse_version_parts(std::string_view text);
bool version_greater(std::string_view a, std::string_view b);

std::string sha256_hex(BytesView bytes);
Result<std::string> hash_file_checked(const std::filesystem::path& path);

bool is_mod_id(std::string_view text);

// True for a reserved Windows device name (compared in upper case).
bool is_reserved_device_name(std::string_view stem);

}  // namespace zode
