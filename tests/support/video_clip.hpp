#pragma once

// Short H.264/AAC MP4 clips made with ffmpeg at test time.

#include <filesystem>
#include <string>

namespace zode::test {

struct ClipSpec {
    int width = 320;
    int height = 240;
    double seconds = 3;
    bool video = true;
    bool audio = true;
    // The index ("moov") before the media data, as a streamed file has it; else after it.
    bool index_first = true;
    std::string colour = "red";  // a plain picture of one ffmpeg colour
};

// Writes the clip to `path` and gives the path; throws when ffmpeg fails.
std::filesystem::path make_clip(const std::filesystem::path& path, const ClipSpec& spec = {});

// file:// URL of an absolute path.
std::string file_url(const std::filesystem::path& path);

}  // namespace zode::test
