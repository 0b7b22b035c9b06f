#include "platform/media_engine.hpp"

#include <algorithm>
#include <cmath>

namespace zode::platform {

bool video_size_allowed(std::uint64_t width, std::uint64_t height) {
    return width >= 1 && width <= kMaxVideoSide && height >= 1 && height <= kMaxVideoSide &&
           width * height <= kMaxVideoPixels;
}

std::optional<double> seek_target(double seconds, double duration) {
    if (!std::isfinite(seconds)) return std::nullopt;
    seconds = std::max(seconds, 0.0);
    if (std::isfinite(duration) && duration < seconds) return duration;
    return seconds;
}

std::optional<double> volume_target(double volume) {
    if (!std::isfinite(volume)) return std::nullopt;
    return std::clamp(volume, 0.0, 1.0);
}

void NativePlayerDeleter::operator()(NativePlayer* player) const noexcept { player_destroy(player); }

}  // namespace zode::platform
