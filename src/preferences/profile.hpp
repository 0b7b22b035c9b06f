#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace zode {

// The profile folder (<local application data>/marivento/Verdalio/data); it is
// not created. "Не найден профиль пользователя" when the system gives no
// per-user application-data folders.
Result<std::filesystem::path> profile_folder();

// What lies in a profile folder.
std::filesystem::path preferences_file(const std::filesystem::path& profile);     // preferences.json
std::filesystem::path trusted_source_file(const std::filesystem::path& profile);  // trusted-source.json
std::filesystem::path community_folder(const std::filesystem::path& profile);     // community

}  // namespace zode
