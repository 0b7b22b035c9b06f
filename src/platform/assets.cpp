#include "platform/assets.hpp"

#include <cstddef>

// Defined in the sources the build generates from the asset files.
extern const unsigned char zode_asset_sans[];
extern const std::size_t zode_asset_sans_size;
extern const unsigned char zode_asset_mono[];
extern const std::size_t zode_asset_mono_size;
extern const unsigned char zode_asset_icon[];
extern const std::size_t zode_asset_icon_size;

namespace zode::platform {

std::span<const std::uint8_t> embedded_sans_font() { return {zode_asset_sans, zode_asset_sans_size}; }
std::span<const std::uint8_t> embedded_mono_font() { return {zode_asset_mono, zode_asset_mono_size}; }
std::span<const std::uint8_t> embedded_icon_png() { return {zode_asset_icon, zode_asset_icon_size}; }

}  // namespace zode::platform
