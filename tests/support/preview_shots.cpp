#include "support/preview_shots.hpp"

#include <gtest/gtest.h>

#include "platform/screenshot.hpp"

namespace zode::test {

PreviewShots::Step PreviewShots::begin_frame(const platform::FrameInput& input, std::string_view name) {
    ++frames;
    if (!input.screenshot) return Step::Same;
    const std::filesystem::path path = folder / name;
    const Status saved = platform::write_screenshot(path, *input.screenshot);
    EXPECT_TRUE(saved) << path << ": " << (saved ? "" : saved.error().full_text());
    written.push_back(path);
    frames = 0;
    return ++shot == count ? Step::Done : Step::Next;
}

void expect_all_written(const PreviewShots& shots) {
    ASSERT_EQ(shots.written.size(), shots.count);
    for (const auto& path : shots.written) EXPECT_GT(std::filesystem::file_size(path), 10000u) << path;
}

}  // namespace zode::test
