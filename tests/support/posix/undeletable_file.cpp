#include "support/undeletable_file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zode::test {

namespace {

bool set_immutable(const std::filesystem::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

}  // namespace

std::optional<UndeletableFile> UndeletableFile::make(const std::filesystem::path& path) {
    if (!set_immutable(path, true)) return std::nullopt;
    return UndeletableFile(path, -1);
}

UndeletableFile::UndeletableFile(UndeletableFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
    other.path_.clear();
}

UndeletableFile::~UndeletableFile() {
    if (!path_.empty()) set_immutable(path_, false);
}

}  // namespace zode::test
