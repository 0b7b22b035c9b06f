#include "platform/lock.hpp"

namespace zode::platform {

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = other.handle_;
        other.handle_ = kNoHandle;
    }
    return *this;
}

FileLock::~FileLock() { release(); }

}  // namespace zode::platform
