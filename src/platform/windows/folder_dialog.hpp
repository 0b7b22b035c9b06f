#pragma once

// The native layer under the folder picker: the common item dialog in folder
// mode. The dialog comes from a factory so that tests can hand in their own.

#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "platform/folder_picker.hpp"

namespace zode::platform::win {

// The kinds of the native interface; folders of the file system are the only one.
inline constexpr std::uint32_t kPickKindGame = 3;
inline constexpr std::uint32_t kPickInvalidArgument = 0x80070057;
inline constexpr std::uint32_t kPickCancelledBySystem = 0x800704C7;  // HRESULT_FROM_WIN32(ERROR_CANCELLED)
// Pick folders, file-system items only, keep the current directory, the path must exist.
inline constexpr DWORD kFolderDialogOptions = FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR |
                                              FOS_PATHMUSTEXIST;

using DialogFactory = std::function<HRESULT(IFileOpenDialog** dialog)>;

// The system's dialog, in-process.
HRESULT create_system_dialog(IFileOpenDialog** dialog);

// Shows the dialog for `kind` on the calling thread, which it makes a
// single-threaded COM apartment for the call. 0: the chosen path and its NUL
// are in `out`; 1: cancelled; anything else the failure's HRESULT (and `out`
// holds an empty text). `start_folder` null or empty: where the system chooses.
std::uint32_t pick_path_native(std::uint32_t kind, const wchar_t* start_folder, wchar_t* out,
                               std::uint32_t out_len, const DialogFactory& make = create_system_dialog);

// The text up to its first NUL (all of it without one), split at line feeds,
// empty pieces dropped; the UTF-16 units go into the paths as they are.
std::vector<std::filesystem::path> split_utf16_lines(std::span<const wchar_t> text);

// The folder picker over pick_path_native with a buffer of kPickPathLimit units.
FolderPicker folder_picker_over(DialogFactory make);

}  // namespace zode::platform::win
