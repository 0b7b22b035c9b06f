// Saving the preferences under every crash the disk recorder can show: the
// next start reads the old settings or the new ones, and once the save
// returned, the new ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "preferences/preferences.hpp"
#include "support/power_cut_sweep.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

TEST(PreferencesPowerCut, TheNextStartReadsTheOldSettingsOrTheSavedOnes) {
    Preferences old_one, new_one;
    old_one.theme = "dark";
    new_one.theme = "light";
    new_one.include_test = true;
    new_one.known_games = {"/games/Мир танков"};
    const struct {
        const char* what;
        const char* file;  // below the profile folder
        std::optional<Preferences> before;
    } cases[] = {
        {"an earlier save replaced", "config/preferences.json", old_one},
        {"the first save, its folder there", "preferences.json", std::nullopt},
        {"the first save, its folders made", "config/marivento/preferences.json", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::sweep_file_replacement(c.what, dir.path(), dir / c.file, c.before, new_one, write_preferences,
                                     read_preferences);
    }
}

}  // namespace
}  // namespace zode
