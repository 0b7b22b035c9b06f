#include "support/file_position.hpp"

#include <unistd.h>

namespace zode::test {

std::uint64_t file_position(std::intptr_t native) {
    return static_cast<std::uint64_t>(::lseek(static_cast<int>(native), 0, SEEK_CUR));
}

}  // namespace zode::test
