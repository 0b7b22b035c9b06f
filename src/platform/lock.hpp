#pragma once

// Whole-file exclusive locks (LockFileEx on Windows, flock here). A lock is
// held by its open handle, released when the object is destroyed, and the
// handle is never inherited by a started child.

#include <expected>
#include <filesystem>

#include "core/error.hpp"
#include "platform/files.hpp"

namespace zode::platform {

class FileLock {
public:
    FileLock() = default;
    explicit FileLock(NativeHandle handle) : handle_(handle) {}
    FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    [[nodiscard]] bool held() const { return handle_ != kNoHandle; }
    void release();

private:
    NativeHandle handle_ = kNoHandle;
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
