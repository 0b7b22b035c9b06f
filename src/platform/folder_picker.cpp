#include "platform/folder_picker.hpp"

#include <fmt/format.h>

#include "core/path_text.hpp"

namespace zode::platform {

Result<std::vector<std::filesystem::path>> pick_path(std::string_view kind,
                                                     const std::optional<std::string>& start_folder,
                                                     const FolderPicker& picker) {
    if (kind != "game") return fail("Неизвестный вид выбора файла");
    FolderPickRequest request{std::string(kPickFolderTitle), std::nullopt};
    if (start_folder && !start_folder->empty()) request.start_folder = path_from_utf8(*start_folder);
    NativePick pick = picker(request);
    if (pick.code == kPickCancelled) return std::vector<std::filesystem::path>{};
    if (pick.code != kPickChosen) {
        Error error(fmt::format("Не удалось открыть системное окно выбора: 0x{:08X}", pick.code));
        if (!pick.detail.empty()) error.messages.push_back(std::move(pick.detail));
        return fail(std::move(error));
    }
    std::vector<std::filesystem::path> paths;
    for (auto& p : pick.paths)
        if (!p.empty()) paths.push_back(std::move(p));
    return paths;
}

Result<std::vector<std::filesystem::path>> pick_path(std::string_view kind,
                                                     const std::optional<std::string>& start_folder) {
    return pick_path(kind, start_folder, system_folder_picker());
}

}  // namespace zode::platform
