#pragma once

// Data built into the executable.

#include <cstdint>
#include <span>

namespace zode::platform {

// DejaVu Sans, the interface font registered as "Verdalio".
std::span<const std::uint8_t> embedded_sans_font();
// DejaVu Sans Mono, the monospace font.
std::span<const std::uint8_t> embedded_mono_font();
// The application icon: a 512 × 512 RGBA PNG.
std::span<const std::uint8_t> embedded_icon_png();

}  // namespace zode::platform
