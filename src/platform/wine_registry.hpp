#pragma once

// A hive of a Wine prefix's registry, read from its text file: system.reg is
// HKEY_LOCAL_MACHINE, user.reg HKEY_CURRENT_USER. Key and value names are
// compared without regard to case, as Windows does.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zode::platform {

class RegistryHive {
public:
    // Only the keys at or below one of `keep` (all keys when empty) are
    // kept: a used prefix holds megabytes of keys nobody here asks for.
    // Files above 64 MiB are refused.
    static Result<RegistryHive> load(const std::filesystem::path& reg_file, const std::vector<std::string>& keep = {});
    // Lines that cannot be read are skipped.
    static RegistryHive parse(std::string_view text, const std::vector<std::string>& keep = {});

    // Key paths use "\" between names, without the hive's own name.
    [[nodiscard]] bool has_key(std::string_view key) const;
    // The names of the direct subkeys, at most `limit`, in name order.
    [[nodiscard]] std::vector<std::string> subkeys(std::string_view key, std::size_t limit) const;
    // A string value (plain, expandable, or their hex forms) as UTF-8, unexpanded.
    [[nodiscard]] std::optional<std::string> string_value(std::string_view key, std::string_view name) const;
    // "#arch=win32": a prefix without a 64-bit view.
    [[nodiscard]] bool is_32_bit_only() const { return arch_win32_; }

private:
    struct Key {
        std::string name;  // as written
        std::map<std::string, std::string> strings;  // folded value name -> text
    };
    std::map<std::string, Key> keys_;  // folded key path -> key
    bool arch_win32_ = false;
};

// The same key seen from a 32-bit program: "Software\X" becomes
// "Software\Wow6432Node\X" in a 64-bit prefix.
std::string registry_32_bit_key(const RegistryHive& hive, std::string_view key);

}  // namespace zode::platform
