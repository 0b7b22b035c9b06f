#include "preferences/profile.hpp"

#include "platform/system.hpp"

namespace zode {

namespace fs = std::filesystem;

Result<fs::path> profile_folder() {
    auto local = platform::local_app_data();
    if (!local || !platform::roaming_app_data()) return fail("Не найден профиль пользователя");
    return *local / "marivento" / "Verdalio" / "data";
}

fs::path preferences_file(const fs::path& profile) { return profile / "preferences.json"; }
fs::path trusted_source_file(const fs::path& profile) { return profile / "trusted-source.json"; }
fs::path community_folder(const fs::path& profile) { return profile / "community"; }

}  // namespace zode
