#include <gtest/gtest.h>

#include <filesystem>

#include "platform/assets.hpp"
#include "support/build_paths.hpp"
#include "support/icon_file.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform {
namespace {

// assets/icon.ico is made by hand (tools/make_icon_file): it must still show
// the window's own icon, at every size Windows asks for.
TEST(IconFile, HoldsTheWindowsIconAtEverySize) {
    const auto png = embedded_icon_png();
    const test::RawPicture icon = test::decode_png_rgba(std::string(reinterpret_cast<const char*>(png.data()), png.size()));
    const auto entries = test::read_icon_file(test::read_file(std::filesystem::path(ZODE_SOURCE_DIR) / "assets/icon.ico"));
    ASSERT_EQ(entries.size(), test::kIconSizes.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint32_t side = test::kIconSizes[i];
        EXPECT_EQ(entries[i].width, side);
        EXPECT_EQ(entries[i].height, side);
        const test::RawPicture image = test::decode_png_rgba(entries[i].image);
        EXPECT_EQ(image.width, side);
        EXPECT_TRUE(image.samples == test::shrink_rgba(icon, side).samples) << side << " × " << side;
    }
}

}  // namespace
}  // namespace zode::platform
