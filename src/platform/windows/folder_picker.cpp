#include "platform/folder_picker.hpp"

#include <algorithm>
#include <string>

#include "platform/windows/folder_dialog.hpp"
#include "platform/windows/native.hpp"

namespace zode::platform {

namespace win {

HRESULT create_system_dialog(IFileOpenDialog** dialog) {
    return ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog));
}

namespace {

// The dialog's part between COM's initialisation and its end.
HRESULT show_folder_dialog(const wchar_t* start_folder, std::wstring& chosen, const DialogFactory& make) {
    IFileOpenDialog* dialog = nullptr;
    HRESULT hr = make(&dialog);
    if (FAILED(hr)) return hr;
    if (!dialog) return E_POINTER;
    hr = dialog->SetOptions(kFolderDialogOptions);
    if (SUCCEEDED(hr)) hr = dialog->SetTitle(wide(kPickFolderTitle).c_str());
    if (SUCCEEDED(hr) && start_folder && *start_folder) {
        IShellItem* folder = nullptr;
        // A folder that cannot be named opens the dialog where the system chooses.
        if (SUCCEEDED(::SHCreateItemFromParsingName(start_folder, nullptr, IID_PPV_ARGS(&folder))) && folder) {
            dialog->SetFolder(folder);
            folder->Release();
        }
    }
    if (SUCCEEDED(hr)) hr = dialog->Show(nullptr);
    if (SUCCEEDED(hr)) {
        IShellItem* item = nullptr;
        hr = dialog->GetResult(&item);
        if (SUCCEEDED(hr) && !item) hr = E_POINTER;
        if (SUCCEEDED(hr)) {
            PWSTR path = nullptr;
            hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
            if (SUCCEEDED(hr) && path) chosen = path;
            if (SUCCEEDED(hr) && !path) hr = E_POINTER;
            ::CoTaskMemFree(path);
            item->Release();
        }
    }
    dialog->Release();
    return hr;
}

}  // namespace

std::uint32_t pick_path_native(std::uint32_t kind, const wchar_t* start_folder, wchar_t* out,
                               std::uint32_t out_len, const DialogFactory& make) {
    if (!out || out_len < 2) return kPickInvalidArgument;
    out[0] = L'\0';
    if (kind != kPickKindGame) return kPickInvalidArgument;
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(init)) return static_cast<std::uint32_t>(init);
    std::wstring chosen;
    const HRESULT hr = show_folder_dialog(start_folder, chosen, make);
    ::CoUninitialize();
    if (static_cast<std::uint32_t>(hr) == kPickCancelledBySystem) return kPickCancelled;
    if (FAILED(hr)) return static_cast<std::uint32_t>(hr);
    if (chosen.size() >= out_len) return kPickPathTooLong;
    std::copy(chosen.begin(), chosen.end(), out);
    out[chosen.size()] = L'\0';
    return kPickChosen;
}

std::vector<std::filesystem::path> split_utf16_lines(std::span<const wchar_t> text) {
    const auto end = std::find(text.begin(), text.end(), L'\0');
    std::vector<std::filesystem::path> paths;
    for (auto at = text.begin(); at != end;) {
        const auto line_end = std::find(at, end, L'\n');
        if (line_end != at) paths.emplace_back(std::wstring(at, line_end));
        at = line_end == end ? end : line_end + 1;
    }
    return paths;
}

FolderPicker folder_picker_over(DialogFactory make) {
    return [make = std::move(make)](const FolderPickRequest& request) {
        std::wstring start;
        std::error_code ec;
        if (request.start_folder && std::filesystem::is_directory(*request.start_folder, ec))
            start = request.start_folder->native();
        std::vector<wchar_t> buffer(kPickPathLimit, L'\0');
        const std::uint32_t code =
            pick_path_native(kPickKindGame, start.c_str(), buffer.data(), static_cast<std::uint32_t>(buffer.size()), make);
        // A choice that names no path is no path, as a cancel is: nothing to open, nothing failed.
        NativePick pick{code, {}, {}};
        if (code == kPickChosen) pick.paths = split_utf16_lines(buffer);
        return pick;
    };
}

}  // namespace win

FolderPicker system_folder_picker(SystemPickerSettings) { return win::folder_picker_over(win::create_system_dialog); }

}  // namespace zode::platform
