#pragma once

// The system's folder picker, for choosing the game folder. pick_path runs on
// the folder-pick job's thread and blocks it while the dialog is open; the
// window keeps drawing.
//
// The picker is the desktop portal's FileChooser (version 3 or later, which
// picks folders) and, without one, zenity. Both give whole paths: a folder
// name may hold a line feed, so nothing is split.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zode::platform {

// Result codes of a native picker: 0 chosen, 1 cancelled, any other a failure
// in the system's HRESULT form.
inline constexpr std::uint32_t kPickChosen = 0;
inline constexpr std::uint32_t kPickCancelled = 1;
inline constexpr std::uint32_t kPickFailed = 0x80004005;       // the dialog failed
inline constexpr std::uint32_t kPickNoPicker = 0x80070002;     // no picker on this system
inline constexpr std::uint32_t kPickPathTooLong = 0x8007007A;  // a path of kPickPathLimit bytes or more
inline constexpr std::size_t kPickPathLimit = 65536;

inline constexpr std::string_view kPickFolderTitle = "Выберите папку установленной игры или проекта";

struct FolderPickRequest {
    std::string title;
    // Where the dialog opens; only an existing folder is passed on.
    std::optional<std::filesystem::path> start_folder;
};

struct NativePick {
    std::uint32_t code = kPickFailed;
    std::vector<std::filesystem::path> paths;  // with kPickChosen
    std::string detail;                        // what went wrong, for the log
};

// Shows a folder picker and waits for it. Tests pass their own.
using FolderPicker = std::function<NativePick(const FolderPickRequest&)>;

struct SystemPickerSettings {
    std::string bus_address;  // the portal's bus; empty: the session bus
    std::string search_path;  // where zenity is looked for; empty: PATH
};

// The portal's picker, else zenity, else kPickNoPicker.
FolderPicker system_folder_picker(SystemPickerSettings settings = {});

// The two pickers on their own. The portal's gives kPickNoPicker when there
// is no bus, no portal or one older than version 3.
NativePick pick_folder_with_portal(const FolderPickRequest& request, const std::string& bus_address);
NativePick pick_folder_with_zenity(const FolderPickRequest& request, const std::string& search_path);

// The local path of a file:// URI (empty or "localhost" host), its escapes
// decoded to the path's bytes; none for any other URI.
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

// `kind` "game": an existing folder; a cancelled dialog gives no paths.
// Errors: "Неизвестный вид выбора файла" and "Не удалось открыть системное
// окно выбора: 0x{:08X}" with the picker's code.
Result<std::vector<std::filesystem::path>> pick_path(std::string_view kind,
                                                     const std::optional<std::string>& start_folder,
                                                     const FolderPicker& picker);
Result<std::vector<std::filesystem::path>> pick_path(std::string_view kind,
                                                     const std::optional<std::string>& start_folder);

}  // namespace zode::platform
