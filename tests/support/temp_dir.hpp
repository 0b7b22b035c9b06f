#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zode::test {

// A new folder named `prefix` and random letters below `base`, made
// exclusively as mkdtemp makes one.
std::filesystem::path make_unique_dir(const std::filesystem::path& base, std::string_view prefix);

// A fresh folder below the system's temporary one, removed with everything in
// it when the object ends.
class TempDir {
public:
    // Memory: in /dev/shm when the system has it, for tests that write many
    // trees and check nothing that depends on the disk.
    enum class Where { Disk, Memory };
    explicit TempDir(Where where = Where::Disk);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }
    // Writes a file below the folder, creating its parents; gives its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const;

private:
    std::filesystem::path path_;
};

std::string read_text(const std::filesystem::path& path);
// Writes `data` to `path`, creating the missing parent folders.
void write_file(const std::filesystem::path& path, std::string_view data);
std::string read_file(const std::filesystem::path& path);

}  // namespace zode::test
