#pragma once

// A file the system refuses to remove for as long as the object lives, by each
// system's own means: the immutable attribute on Linux, a handle that shares
// no deletion on Windows.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zode::test {

class UndeletableFile {
public:
    // nullopt where the file system cannot hold the file so (no immutable
    // attribute there, or no right to set it).
    static std::optional<UndeletableFile> make(const std::filesystem::path& path);
    UndeletableFile(UndeletableFile&& other) noexcept;
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;
    UndeletableFile& operator=(UndeletableFile&&) = delete;
    ~UndeletableFile();

private:
    UndeletableFile(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    std::filesystem::path path_;
    std::intptr_t handle_ = -1;  // Windows: the handle held open
};

}  // namespace zode::test
