#pragma once

// The rules every relative path from outside (packages, catalogs, journals)
// passes before it names anything under a game root.

#include <string_view>

#include "core/error.hpp"

namespace zode {

// "Недопустимый путь: {}" or "Зарезервированное имя: {}".
Status validate_relative_path(std::string_view path);
// "mods/{version folder}/{package file name}".
bool is_package_path(std::string_view path);
// True for a reserved Windows device name (compared in upper case).
bool is_reserved_device_name(std::string_view stem);

}  // namespace zode
