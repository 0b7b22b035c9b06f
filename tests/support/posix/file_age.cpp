#include "support/file_age.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>

namespace zode::test {

void set_age(const std::filesystem::path& path, std::chrono::seconds age) {
    timespec times[2];
    if (::clock_gettime(CLOCK_REALTIME, &times[0]) != 0) throw std::runtime_error("clock_gettime");
    times[0].tv_sec -= age.count();
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the time of " + path.string());
}

}  // namespace zode::test
