/*
 * Takes an exclusive flock on a regular file, creating it if needed, and hands back a move-only
 * FileLock whose descriptor holds the lock until release or destruction.
 */
#include "platform/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zode::platform {

// Any lock this object already holds is dropped before it takes over other's descriptor; other is
// left at -1 so its destructor closes nothing.
FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() { release(); }

// Closing the descriptor drops the flock.
void FileLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// O_NOFOLLOW refuses a symbolic link as the last component and O_NONBLOCK keeps open from waiting
// on a FIFO; fstat then rejects anything that is not a regular file. The FileLock is built right
// after open so every early return closes the descriptor. LockFailure's first field is true only
// when a non-waiting attempt found the lock held.
std::expected<FileLock, LockFailure> lock_file(const std::filesystem::path& path, LockWait wait) {
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(LockFailure{false, system_error(errno)});
    FileLock lock(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected(LockFailure{false, system_error(errno)});
    if (!S_ISREG(st.st_mode)) return std::unexpected(LockFailure{false, system_error(EINVAL)});
    int operation = LOCK_EX | (wait == LockWait::No ? LOCK_NB : 0);
    while (::flock(fd, operation) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::unexpected(LockFailure{true, system_error(errno)});
        return std::unexpected(LockFailure{false, system_error(errno)});
    }
    return lock;
}

}  // namespace zode::platform
