#pragma once

#include <filesystem>
#include <string_view>

namespace zode::test {

// A fresh folder from mkdtemp, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating the missing parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zode::test
