#include "platform/media_engine.hpp"

namespace zode::platform {

bool video_size_allowed(std::uint64_t width, std::uint64_t height) {
    return width >= 1 && width <= kMaxVideoSide && height >= 1 && height <= kMaxVideoSide &&
           width * height <= kMaxVideoPixels;
}

void NativePlayerDeleter::operator()(NativePlayer* player) const noexcept { player_destroy(player); }

}  // namespace zode::platform
