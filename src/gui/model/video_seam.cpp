#include "gui/model/video_seam.hpp"

namespace zode::gui {

Result<VideoSource> open_video_source(const SignedRepository& repository, const Video& video,
                                      const std::filesystem::path& data_dir) {
    return open_video_stream(repository, data_dir, video.artifact);
}

PlayerHandle start_video_player(VideoSource source, const platform::RepaintHandle& repaint) {
    return media::start_player(std::move(source), repaint);
}

}  // namespace zode::gui
