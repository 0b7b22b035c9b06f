#pragma once

// A chain of folders below a temporary one whose path is longer than
// MAX_PATH, made through its verbatim form, and removed with it (the standard
// library's removal knows no such path).

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace zode::test {

class LongFolder {
public:
    LongFolder() {
        for (int i = 0; deep_.native().size() <= MAX_PATH + 40; ++i)
            deep_ /= std::wstring(40, static_cast<wchar_t>(L'а' + i));
        const Status made = platform::create_directories(std::wstring(kVerbatim) + deep_.native());
        if (!made) throw std::runtime_error(made.error().full_text());
    }
    ~LongFolder() { (void)platform::remove_tree(std::wstring(kVerbatim) + (dir_.path() / std::wstring(40, L'а')).native()); }
    LongFolder(const LongFolder&) = delete;
    LongFolder& operator=(const LongFolder&) = delete;

    [[nodiscard]] const TempDir& dir() const { return dir_; }
    // The plain form of the deepest folder's path.
    [[nodiscard]] const std::filesystem::path& plain() const { return deep_; }

private:
    static constexpr std::wstring_view kVerbatim = L"\\\\?\\";
    TempDir dir_;
    std::filesystem::path deep_ = dir_.path();
};

}  // namespace zode::test
