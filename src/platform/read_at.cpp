#include "platform/read_at.hpp"

namespace zode::platform {

Result<std::string> read_at(const File& file, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        auto got = ZODE_TRY(read_some_at(file, offset + done, bytes.data() + done, count - done));
        if (got == 0) return fail("Файл короче ожидаемого");
        done += got;
    }
    return bytes;
}

}  // namespace zode::platform
