#include "main/profile.hpp"

#include "platform/system.hpp"

namespace zode {

Result<std::filesystem::path> profile_dir() {
    auto local = platform::local_app_data();
    if (!local || !platform::roaming_app_data()) return fail("Не найден профиль пользователя");
    return *local / "marivento" / "Verdalio" / "data" / "preferences.json";
}

}  // namespace zode
