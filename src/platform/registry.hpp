#pragma once

// The running system's own registry, read only: a key opened for reading in
// its 64-bit or its 32-bit view. Linux has none (a Wine prefix's registry is
// read from its files, wine_registry.hpp): every key fails to open there.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zode::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };
enum class RegistryView { Bits64, Bits32 };

class RegistryKey {
public:
    // Key paths use "\" between names. Nothing when the key is missing or
    // cannot be opened for reading.
    static std::optional<RegistryKey> open(RegistryRoot root, std::string_view path, RegistryView view);
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey();

    // A direct subkey, in the same view.
    [[nodiscard]] std::optional<RegistryKey> subkey(std::string_view name) const;
    // The names of the first `limit` direct subkeys, in the registry's order.
    [[nodiscard]] std::vector<std::string> subkey_names(std::size_t limit) const;
    // A string value (plain or expandable, unexpanded) as UTF-8; nothing when
    // it is missing or holds another type.
    [[nodiscard]] std::optional<std::string> string_value(std::string_view name) const;

private:
    RegistryKey(std::uintptr_t handle, RegistryView view) : handle_(handle), view_(view) {}
    std::uintptr_t handle_ = 0;
    RegistryView view_ = RegistryView::Bits64;
};

}  // namespace zode::platform
