#pragma once

// Whole-file exclusive locks (LockFileEx on Windows, flock here). A lock is
// held by its open descriptor, released when the object is destroyed, and the
// descriptor is close-on-exec so that a started child never inherits it.

#include <expected>
#include <filesystem>

#include "core/error.hpp"

namespace zode::platform {

class FileLock {
public:
    FileLock() = default;
    explicit FileLock(int fd) : fd_(fd) {}
    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    [[nodiscard]] bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

enum class LockWait { No, Yes };

struct LockFailure {
    bool busy = false;  // another holder has it (only with LockWait::No)
    Error error;        // the system's text
};

// Opens or creates the file (mode 0644) and locks it whole and exclusively.
// With LockWait::No a lock held elsewhere fails at once with busy = true.
std::expected<FileLock, LockFailure> lock_file(const std::filesystem::path& path, LockWait wait);

}  // namespace zode::platform
