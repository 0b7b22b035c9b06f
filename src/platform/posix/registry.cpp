#include "platform/registry.hpp"

namespace zode::platform {

// Linux has no registry of its own: no key is ever opened, so the other
// members never run.
std::optional<RegistryKey> RegistryKey::open(RegistryRoot, std::string_view, RegistryView) { return std::nullopt; }
RegistryKey::RegistryKey(RegistryKey&& other) noexcept : handle_(other.handle_), view_(other.view_) {}
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    handle_ = other.handle_;
    view_ = other.view_;
    return *this;
}
RegistryKey::~RegistryKey() = default;
std::optional<RegistryKey> RegistryKey::subkey(std::string_view) const { return std::nullopt; }
std::vector<std::string> RegistryKey::subkey_names(std::size_t) const { return {}; }
std::optional<std::string> RegistryKey::string_value(std::string_view) const { return std::nullopt; }

}  // namespace zode::platform
