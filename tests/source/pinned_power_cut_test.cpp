// Pinning a source under every crash the disk recorder can show: the next
// start reads the source pinned before or the new one, whole (a damaged file
// would refuse every later pin), and once the pin returned, the new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "source/source.hpp"
#include "support/power_cut_sweep.hpp"
#include "support/temp_dir.hpp"
#include "support/trusted_source.hpp"

namespace zode {
namespace {

TEST(PinnedSourcePowerCut, TheNextStartReadsTheEarlierSourceOrTheNewOne) {
    const Source old_one = test::make_test_source();
    const Source new_one = test::make_test_source({.repository = std::string(PUBLISHER_REPOSITORY_URL)});
    const struct {
        const char* what;
        const char* file;  // below the profile folder
        std::optional<Source> before;
    } cases[] = {
        {"an earlier pin replaced", "profile/trusted-source.json", old_one},
        {"the first pin, its folder there", "trusted-source.json", std::nullopt},
        {"the first pin, its folders made", "profile/deep/trusted-source.json", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::sweep_file_replacement(c.what, dir.path(), dir / c.file, c.before, new_one, pin_source,
                                     read_source_file);
    }
}

}  // namespace
}  // namespace zode
