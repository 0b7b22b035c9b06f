#include "platform/assets.hpp"

#include "zode_assets.hpp"

namespace zode::platform {

std::span<const std::uint8_t> embedded_sans_font() { return {zode_asset_sans, zode_asset_sans_size}; }
std::span<const std::uint8_t> embedded_mono_font() { return {zode_asset_mono, zode_asset_mono_size}; }
std::span<const std::uint8_t> embedded_icon_png() { return {zode_asset_icon, zode_asset_icon_size}; }

}  // namespace zode::platform
