#include "platform/checked_files.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/ascii.hpp"
#include "core/relative_path.hpp"
#include "platform/files.hpp"

namespace zode {

namespace {

constexpr std::size_t kHashBlock = 65'536;
constexpr std::string_view kBadFileType = "Неверный тип или слишком большой файл";

}  // namespace

Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view path) {
    if (!validate_relative_path(path) && !is_package_path(path)) return fail_f("Недопустимый путь: {}", path);
    std::filesystem::path full = root;
    for (auto component : split_parts(path, '/')) {
        full /= std::string(component);
        auto info = ZODE_TRY(platform::entry_info(full));
        if (info.kind == platform::EntryKind::Link)
            return fail_f("Ссылка или точка перенаправления: {}", full.string());
    }
    return full;
}

Result<std::string> hash_file_checked(const std::filesystem::path& path) {
    auto file = platform::open_read(path, {.follow_links = false, .require_regular = true});
    if (!file) {
        switch (file.error().problem) {
            case platform::OpenProblem::Link:
            case platform::OpenProblem::NotRegular:
            case platform::OpenProblem::TooLarge: return fail(std::string(kBadFileType));
            default: return fail(file.error().error);
        }
    }
    auto info = ZODE_TRY(platform::file_info(*file));
    if (info.kind != platform::EntryKind::File || info.size > kMaxHashedFile) return fail(std::string(kBadFileType));

    Sha256 digest;
    std::string block(kHashBlock, '\0');
    std::uint64_t total = 0;
    while (true) {
        ssize_t n = ::read(file->fd(), block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_error(errno));
        }
        if (n == 0) break;
        digest.update(block.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
        if (total > kMaxHashedFile) return fail("Файл вырос во время проверки");
    }
    if (total != info.size) return fail("Файл изменился во время проверки");
    return digest.finish_hex();
}

}  // namespace zode
