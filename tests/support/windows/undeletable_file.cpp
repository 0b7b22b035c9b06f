#include "support/undeletable_file.hpp"

#include "platform/windows/native.hpp"

namespace zode::test {

std::optional<UndeletableFile> UndeletableFile::make(const std::filesystem::path& path) {
    // Reads and writes may share it; a removal needs the deletion share.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    return UndeletableFile(path, reinterpret_cast<std::intptr_t>(handle));
}

UndeletableFile::UndeletableFile(UndeletableFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
    other.path_.clear();
    other.handle_ = -1;
}

UndeletableFile::~UndeletableFile() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace zode::test
