#include "gui/model/video_seam.hpp"

namespace zode::gui {

Result<VideoSource> open_video_source(const SignedRepository&, const Video&, const std::filesystem::path&) {
    return fail("Воспроизведение видео не собрано");
}

PlayerHandle start_video_player(VideoSource, const platform::RepaintHandle&) { return {}; }

}  // namespace zode::gui
