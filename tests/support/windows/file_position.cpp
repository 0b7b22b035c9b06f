#include "support/file_position.hpp"

#include "platform/windows/native.hpp"

namespace zode::test {

std::uint64_t file_position(std::intptr_t native) {
    LARGE_INTEGER position{};
    ::SetFilePointerEx(reinterpret_cast<HANDLE>(native), LARGE_INTEGER{}, &position, FILE_CURRENT);
    return static_cast<std::uint64_t>(position.QuadPart);
}

}  // namespace zode::test
