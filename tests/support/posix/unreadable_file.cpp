#include "support/unreadable_file.hpp"

#include <fcntl.h>

#include <stdexcept>

namespace zode::test {

platform::File open_unreadable(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    return platform::File(fd);
}

}  // namespace zode::test
