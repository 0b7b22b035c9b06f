#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace zode {

// The path of "preferences.json" in the profile folder
// (<local application data>/marivento/Verdalio/data); trusted-source.json and
// the folder "community" are its siblings. The folder is not created.
// "Не найден профиль пользователя" when the system gives no per-user
// application-data folders.
Result<std::filesystem::path> profile_dir();

}  // namespace zode
