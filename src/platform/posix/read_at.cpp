#include "platform/read_at.hpp"

#include <unistd.h>

#include <cerrno>

namespace zode::platform {

Result<std::string> read_at(const File& file, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(file.fd(), bytes.data() + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(system_error(errno));
        }
        if (got == 0) return fail("Файл короче ожидаемого");
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace zode::platform
